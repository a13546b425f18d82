// Tests for the branding trailer: reading it from the end of a file, splitting
// its text into items, writing it with tools/brand, and opening the link.
#include "branding/BrandingText.h"
#include "branding/BrowserLauncher.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bqw {
namespace {

using namespace std::string_literals;
using test::TempDir;

// Three quoted items joined by '|' and ended by CR LF, 27 bytes in all; with its 4-byte length
// field the trailer is 31 bytes, so the field holds 0x1f.
const std::string kShippedBlock = "\"Brightquillwerk\"|\"_\"|\"_\"\r\n";

// Copies every char of the string, embedded NULs included, because std::string keeps its own size
// instead of stopping at a NUL.
std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// payload, then text, then the 4-byte little-endian length field holding length.
std::vector<std::uint8_t> WithTrailer(const std::string& payload, const std::string& text, std::uint32_t length)
{
    std::vector<std::uint8_t> bytes = Bytes(payload + text);
    // The length is written low byte first, one byte per shift of 0, 8, 16 and 24; for example
    // 0x1f gives 1f 00 00 00. It is taken apart from the text so cases can write a field that
    // disagrees with the text.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(std::uint8_t(length >> shift));
    return bytes;
}

// A well-formed trailer: the length field counts the text and itself.
std::vector<std::uint8_t> Branded(const std::string& payload, const std::string& text)
{
    // The field counts itself as well as the text, so empty text gives 4, and "ab" gives 6.
    return WithTrailer(payload, text, std::uint32_t(text.size() + 4));
}

// Built from s-literals so the embedded NULs stay part of the string; a plain char literal would
// end at the first NUL.
const std::string kPayload = "\x7f"s + "ELF\x02\x01\x01\0\0\0program bytes\0\0"s;

// ---------------------------------------------------------------------------
// ReadBrandingText

struct ReadCase {
    // Handed to SCOPED_TRACE, so a failing assertion names its case.
    const char* name;
    std::vector<std::uint8_t> file;
    std::optional<std::string> expected; // nullopt: BrandingError
};

std::vector<ReadCase> ReadCases()
{
    const std::string longLine(70000, 'x'); // spans more than one read chunk
    // Taken together, these cases show the rules ReadBrandingText must keep. A length below 4, or
    // one with its top bit set, throws. A length past the file size gives empty text, not an
    // error. The first NUL ends the text. Any CR, LF or CR LF ends a line and is written as CR LF,
    // and a last unbroken line also gets CR LF. Example: "ab" plus field 6 makes a 6-byte file, so
    // the field equals the size, and the text is the 2 bytes before it, giving "ab\r\n".
    return {
        {"shipped trailer", Branded(kPayload, kShippedBlock), kShippedBlock},
        {"length one past the file size", WithTrailer("abcdef", "", 11), ""},
        {"length far past the file size", WithTrailer(kPayload, "text", 0x7fffffff), ""},
        {"length equal to the file size", WithTrailer("", "ab", 6), "ab\r\n"},
        {"length exactly 4 reads no text", WithTrailer(kPayload, "\"T\"|\"L\"|\"U\"", 4), ""},
        {"four-byte file holding 4", WithTrailer("", "", 4), ""},
        {"length 3", WithTrailer(kPayload, "", 3), std::nullopt},
        {"length 0", WithTrailer(kPayload, "", 0), std::nullopt},
        {"negative length -1", WithTrailer(kPayload, "", 0xffffffffu), std::nullopt},
        {"negative length, only top bit set", WithTrailer(kPayload, "", 0x80000000u), std::nullopt},
        {"file of 3 bytes", Bytes("\x1f\0\0"s), std::nullopt},
        {"empty file", {}, std::nullopt},
        {"text ends at a NUL", Branded(kPayload, "ab\0cd\nef"s), "ab\r\n"},
        {"NUL first", Branded(kPayload, "\0\"T\""s), ""},
        {"CR only breaks", Branded(kPayload, "a\rb\rc"), "a\r\nb\r\nc\r\n"},
        {"LF only breaks", Branded(kPayload, "a\nb\nc\n"), "a\r\nb\r\nc\r\n"},
        {"CR LF breaks", Branded(kPayload, "a\r\nb\r\nc\r\n"), "a\r\nb\r\nc\r\n"},
        {"CR before CR LF is an empty line", Branded(kPayload, "a\r\r\nb"), "a\r\n\r\nb\r\n"},
        {"LF CR is two breaks", Branded(kPayload, "a\n\rb"), "a\r\n\r\nb\r\n"},
        {"a lone break is one empty line", Branded(kPayload, "\n"), "\r\n"},
        {"empty text block", Branded(kPayload, ""), ""},
        {"text read from the end, not the start", Branded(std::string(100000, 'p'), "tail"), "tail\r\n"},
        {"text longer than a read chunk", Branded(kPayload, longLine + "\ny"), longLine + "\r\ny\r\n"},
        {"NUL beyond the first read chunk", Branded(kPayload, longLine + "\0z"s), longLine + "\r\n"},
    };
}

TEST(ReadBrandingText, TableOfTrailers)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, so no file from one case is left for the next.
        TempDir dir;
        const auto file = dir / "program";
        test::WriteBytes(file, c.file);
        // nullopt marks a case that must throw instead of returning text.
        if (c.expected) {
            EXPECT_EQ(ReadBrandingText(file), *c.expected);
        } else {
            EXPECT_THROW(ReadBrandingText(file), BrandingError);
        }
    }
}

TEST(ReadBrandingText, MissingFileGivesEmptyText)
{
    TempDir dir;
    EXPECT_EQ(ReadBrandingText(dir / "absent"), "");
    test::WriteText(dir / "plain", "x");
    // A path whose parent is a regular file cannot exist either, and it also reads as empty text
    // rather than an error.
    EXPECT_EQ(ReadBrandingText(dir / "plain" / "below-a-file"), "");
}

TEST(ReadBrandingText, WhatCannotBeReadIsAnError)
{
    TempDir dir;
    // A directory exists but is no file, so unlike a missing path it is an error.
    EXPECT_THROW(ReadBrandingText(dir.path()), BrandingError);

    // A FIFO must fail at once instead of blocking on a writer.
    const auto fifo = dir / "fifo";
    // ASSERT stops the test if the FIFO cannot be made, rather than checking a path that was never
    // created.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(ReadBrandingText(fifo), BrandingError);

    if (::geteuid() != 0) { // root opens any file
        const auto locked = dir / "locked";
        test::WriteBytes(locked, Branded(kPayload, kShippedBlock));
        // Clearing every permission makes opening fail for a caller that is not root.
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_THROW(ReadBrandingText(locked), BrandingError);
    }
}

// ---------------------------------------------------------------------------
// SplitDelimited

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> items;
    // Defaults to '|', and only the cases with a multi-byte delimiter byte set it.
    char delimiter = '|';
};

std::vector<SplitCase> SplitCases()
{
    // These cases show SplitDelimited's rules. Unquoted items end at blanks, and blanks are bytes
    // 1 to 32 but no byte of 128 or above. A quoted item keeps delimiters and blanks, and a
    // doubled quote inside it stands for one quote. A delimiter followed only by blanks adds no
    // item, but a delimiter as the very last character adds an empty one. The scan moves by whole
    // UTF-8 characters, so a delimiter byte inside a character does not split it. An unclosed
    // quote takes the rest of the text, less one final line break.
    return {
        {"shipped trailer", kShippedBlock, {"Brightquillwerk", "_", "_"}},
        {"unquoted items end at blanks", "My Icons|Home|_", {"My", "Icons", "Home", "_"}},
        {"empty middle item", "\"A\"||\"C\"", {"A", "", "C"}},
        {"empty first item", "|\"L\"|\"U\"", {"", "L", "U"}},
        {"delimiter before the final line break", "\"A\"|\"B\"|\r\n", {"A", "B"}},
        {"delimiter as the very last character", "\"A\"|\"B\"|", {"A", "B", ""}},
        {"delimiter followed by a space", "\"A\"|\"B\"| ", {"A", "B"}},
        {"lone delimiter", "|", {"", ""}},
        {"doubled quotes", "\"Say \"\"hi\"\"\"|\"x\"|\"y\"", {"Say \"hi\"", "x", "y"}},
        {"only a quote, doubled", "\"\"\"\"", {"\""}},
        {"text right after a closing quote", "\"a\"b|c|d", {"a", "b", "c", "d"}},
        {"quote inside an unquoted item", "ab\"c|d", {"ab\"c", "d"}},
        {"quoted delimiter and blanks", "\"a|b c\"|d", {"a|b c", "d"}},
        {"empty quoted items", "\"\"|\"\"|\"\"\r\n", {"", "", ""}},
        {"items on LF lines", "\"T\"\n\"L\"\n\"U\"", {"T", "L", "U"}},
        {"items on CR lines", "\"T\"\r\"L\"\r\"U\"", {"T", "L", "U"}},
        {"items on CR LF lines", "\"T\"\r\n\"L\"\r\n\"U\"\r\n", {"T", "L", "U"}},
        {"blanks around delimiters", "  \"A\" |\t \"B\"\t|\x01\"C\"  \r\n", {"A", "B", "C"}},
        {"empty text", "", {}},
        {"only blanks", " \t\r\n", {}},
        {"text ends at a NUL", "\"A\"|\"B\"\0|\"C\""s, {"A", "B"}},
        {"delimiter right before a NUL is the last character", "\"A\"|\0\"B\""s, {"A", ""}},
        {"UTF-8 quoted", "\"Ünïcødé Icons\"|\"Über uns\"|\"https://例え.jp/\"",
         {"Ünïcødé Icons", "Über uns", "https://例え.jp/"}},
        // As signed chars these bytes are negative, i.e. "below 33".
        {"UTF-8 bytes are no blanks", "Ünïcødé|é", {"Ünïcødé", "é"}},
        // U+00A0 and U+0085 are a space and a line break to some, not to us.
        {"no-break space and next-line are no blanks", "a\u00a0b|c\u0085d", {"a\u00a0b", "c\u0085d"}},
        // U+00A9 is C2 A9: its second byte equals the delimiter byte.
        {"delimiter byte inside a character", "\u00a9x\xa9y", {"\u00a9x", "y"}, '\xa9'},
        // U+1F4A9 is F0 9F 92 A9.
        {"delimiter byte ending a four-byte character", "\U0001F4A9a\xa9" "b", {"\U0001F4A9a", "b"}, '\xa9'},
        {"invalid byte steps one byte", "a\xff" "b|c", {"a\xff" "b", "c"}},
        {"truncated sequence before a delimiter", "a\xe2\x82|b", {"a\xe2\x82", "b"}},
        {"truncated sequence at the end", "ab\xe2\x82", {"ab\xe2\x82"}},
        {"unclosed quote takes the rest", "\"Title", {"Title"}},
        {"unclosed quote drops the final line break", "\"A\"|\"open \"\"q\"\" rest\r\n", {"A", "open \"q\" rest"}},
        {"unclosed quote keeps inner breaks", "\"A\"|\"B\r\nC\r\n", {"A", "B\r\nC"}},
        {"unclosed quote drops a final lone LF", "\"B\n", {"B"}},
        {"unclosed quote right at the end", "\"A\"|\"", {"A", ""}},
        {"unclosed quote before the final break", "\"A\"|\"\r\n", {"A", ""}},
    };
}

TEST(SplitDelimited, TableOfTexts)
{
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(c.name);
        // The list starts non-empty, and no expected list holds "left over", so SplitDelimited
        // must clear the list before filling it.
        std::vector<std::string> list{"left over"};
        SplitDelimited(c.delimiter, c.text, list);
        EXPECT_EQ(list, c.items);
    }
}

// ---------------------------------------------------------------------------
// tools/brand

std::filesystem::path BrandTool()
{
    // tests/data sits in tests/, next to tools/ one level up.
    return std::filesystem::path(BQW_TEST_DATA_DIR).parent_path().parent_path() / "tools" / "brand";
}

int RunBrand(const std::string& title, const std::string& caption, const std::string& address,
             const std::filesystem::path& file, std::string* output = nullptr)
{
    // Each word is passed through test::Quote, so the shell hands the tool each item as one
    // argument even when it holds blanks, quotes or '$'. Whatever the tool printed is kept in
    // output, when it is given, for the failure message.
    return test::RunCommand(test::Quote(BrandTool()) + " " + test::Quote(title) + " " + test::Quote(caption) + " " +
                                test::Quote(address) + " " + test::Quote(file),
                            output);
}

TEST(BrandTool, ShippedCallAppendsTheShippedTrailer)
{
    TempDir dir;
    const auto exe = dir / "brightquillwerk";
    test::WriteText(exe, kPayload);
    std::string output;
    ASSERT_EQ(RunBrand("Brightquillwerk", "_", "_", exe, &output), 0) << output;

    std::vector<std::uint8_t> expected = Bytes(kPayload + kShippedBlock);
    // The expected length field is 0x1f = 31: the 27 text bytes plus the 4-byte field itself.
    for (std::uint8_t b : {std::uint8_t{0x1f}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
        expected.push_back(b);
    EXPECT_EQ(test::ReadBytes(exe), expected);
    EXPECT_EQ(expected.size() - kPayload.size(), 31u);
}

TEST(BrandTool, BrandedItemsReadBack)
{
    // The items hold quotes, the delimiter, blanks, non-ASCII text, empty strings and shell
    // syntax. Each must pass through the tool's quoting and back through ReadBrandingText and
    // SplitDelimited unchanged.
    const std::vector<std::vector<std::string>> cases = {
        {"My \"Best\" Icons", "Visit \"us\" today", "https://example.org/?q=\"x\"&y=1"},
        {"  spaced  out  ", "a|b", "https://example.org/a b"},
        {"Ünïcødé Icons", "Über uns", "https://例え.jp/"},
        {"", "", ""},
        {"\"", "\"\"", "'$(true)';"},
    };
    for (const auto& items : cases) {
        SCOPED_TRACE(items[0]);
        TempDir dir;
        const auto exe = dir / "copy";
        test::WriteText(exe, kPayload);
        std::string output;
        ASSERT_EQ(RunBrand(items[0], items[1], items[2], exe, &output), 0) << output;

        std::vector<std::string> list;
        SplitDelimited('|', ReadBrandingText(exe), list);
        EXPECT_EQ(list, items);
        // The program's own bytes stay in front, untouched.
        const auto bytes = test::ReadBytes(exe);
        // Only the first kPayload.size() bytes are compared, since the trailer follows them.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(kPayload.size())), kPayload);
    }
}

TEST(BrandTool, MissingFileIsNotCreated)
{
    TempDir dir;
    // The tool must fail on a path that does not exist, and it must not create the file on the
    // way.
    EXPECT_NE(RunBrand("T", "L", "U", dir / "absent"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// ---------------------------------------------------------------------------
// Opening the link

TEST(BrowserLauncher, AddressFromParameters)
{
    // The address sits between "-new " and exactly one trailing space. With two trailing spaces,
    // one is kept, and blanks inside the address stay. Text without the prefix comes back whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-new https://example.org/ ", "https://example.org/"},
        {"-new  ", ""},
        {"-new a b ", "a b"},
        {"-new https://example.org/  ", "https://example.org/ "},
        {"https://example.org/", "https://example.org/"},
    };
    for (const auto& [parameters, address] : cases)
        EXPECT_EQ(AddressFromBrowserParameters(parameters), address) << parameters;
}

TEST(BrowserLauncher, CommandPassesTheAddressAsOneArgument)
{
    using Argv = std::vector<std::string>;
    // Blanks and ';' stay inside the single argument after the program name, because no shell
    // splits or interprets it.
    EXPECT_EQ(BrowserCommand("xdg-open", "https://example.org/a b;c"), (Argv{"xdg-open", "https://example.org/a b;c"}));
    // A leading blank keeps the address from starting with '-', so it is not refused.
    EXPECT_EQ(BrowserCommand("xdg-open", " -x"), (Argv{"xdg-open", " -x"}));
    // An empty address, one starting with '-', or one holding a NUL gives an empty argument list.
    for (const std::string& refused : {""s, "-"s, "--help"s, "-new"s, "a\0b"s})
        EXPECT_EQ(BrowserCommand("xdg-open", refused), Argv{}) << refused;
}

// A stand-in for xdg-open that writes its arguments, NUL-terminated, to
// dir/args, then lingers the way a browser does.
class RecordingOpener {
public:
    RecordingOpener()
    {
        const std::string part = test::Quote(dir_ / "args.part");
        // The script writes into args.part and then renames it to args, so Recorded() never sees a
        // half-written file. exec sleep then keeps the process alive with its standard streams
        // detached from the test's.
        test::WriteText(script_, "#!/bin/sh\n"
                                 "for arg in \"$@\"; do printf '%s\\0' \"$arg\"; done > " +
                                     part + "\nmv " + part + " " + test::Quote(args_) +
                                     "\nexec sleep 30 </dev/null >/dev/null 2>&1\n");
        // owner_all makes the script executable for its owner.
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    }
    const std::filesystem::path& program() const { return script_; }
    const TempDir& dir() const { return dir_; }
    bool Recorded() const { return std::filesystem::exists(args_); }

    // The recorded arguments, waiting a while for the detached opener.
    std::vector<std::string> WaitForArguments() const
    {
        // Polls every 20 ms for up to 20 s, since the opener runs detached and may start late.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Recorded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!Recorded())
            return {"<opener never ran>"};
        const auto bytes = test::ReadBytes(args_);
        std::vector<std::string> args;
        std::string current;
        // Every argument is ended by a NUL, so splitting at each NUL gives the arguments with no
        // partial one left over.
        for (std::uint8_t b : bytes) {
            if (b == 0) {
                args.push_back(current);
                current.clear();
            } else {
                current += char(b);
            }
        }
        return args;
    }

private:
    // dir_ must be declared before script_ and args_, because their initializers read it and
    // members are initialized in declaration order.
    TempDir dir_;
    std::filesystem::path script_ = dir_ / "opener";
    std::filesystem::path args_ = dir_ / "args";
};

TEST(BrowserLauncher, OpensTheAddressWithoutAShellAndWithoutWaiting)
{
    RecordingOpener opener;
    const auto marker = opener.dir() / "injected";
    // The quotes, ';', $( ), the backticks and the newline would each run touch if a shell parsed
    // the address, so the marker file shows any such parsing.
    const std::string address = "https://example.org/?a=1&b=\"2\" 'x'; touch " + marker.string() + " $(touch " +
                                marker.string() + ")\n`touch " + marker.string() + "`";
    BrowserLauncher launcher(opener.program().string());

    const auto start = std::chrono::steady_clock::now();
    // The parameters are built in the "-new address " form that AddressFromBrowserParameters takes
    // apart.
    launcher.shellExecute("open", "iexplore.exe", "-new " + address + " ", 1);
    // The opener lingers for 30 s; the call must not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // The opener must receive the whole address, unchanged, as its only argument.
    EXPECT_EQ(opener.WaitForArguments(), std::vector<std::string>{address});
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(BrowserLauncher, RefusedAddressesStartNothing)
{
    RecordingOpener opener;
    BrowserLauncher launcher(opener.program().string());
    EXPECT_FALSE(launcher.open(""));
    EXPECT_FALSE(launcher.open("--help"));
    // Open decides before starting anything, so nothing can appear later.
    EXPECT_FALSE(opener.Recorded());

    // An opener program that does not exist makes open return false.
    EXPECT_FALSE(BrowserLauncher((opener.dir() / "no-such-opener").string()).open("https://example.org/"));
}

} // namespace
} // namespace bqw
