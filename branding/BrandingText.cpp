// Reads the branding trailer from the end of a file without loading the file,
// and splits the trailer's text into its items.
#include "branding/BrandingText.h"

#include "base/Exceptions.h"
#include "base/FileData.h"
#include "base/ByteOrder.h"
#include "base/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/stat.h>

namespace bqw {

namespace {

// Reads exactly buffer.size() bytes at offset; a file that shrinks under us
// or a read error is a BrandingError.
void ReadExactly(const UniqueFd& fd, std::int64_t offset, std::span<std::uint8_t> buffer)
{
    const ReadOutcome read = ReadAt(fd.get(), std::uint64_t(offset), buffer);
    if (read.kind == ReadOutcome::Kind::Failed)
        throw BrandingError("cannot read branding trailer: " + SystemErrorText(read.error));
    if (read.kind == ReadOutcome::Kind::Ended)
        throw BrandingError("file ended inside the branding trailer");
}

// Reads up to length bytes at offset, in chunks, and stops at the first NUL:
// everything from a NUL on is dropped anyway, and stopping there keeps a huge
// length field that happens to fit the file from pulling the whole file in.
std::string ReadTextBlock(const UniqueFd& fd, std::int64_t offset, std::int64_t length)
{
    constexpr std::int64_t kChunk = 64 * 1024;
    std::string text;
    std::array<std::uint8_t, kChunk> chunk{};
    while (length > 0) {
        const auto part = std::size_t(std::min(length, kChunk));
        ReadExactly(fd, offset, std::span(chunk.data(), part));
        const void* nul = std::memchr(chunk.data(), 0, part);
        const std::size_t keep = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - chunk.data()) : part;
        text.append(reinterpret_cast<const char*>(chunk.data()), keep);
        if (nul)
            break;
        offset += std::int64_t(part);
        length -= std::int64_t(part);
    }
    return text;
}

// Cuts text into lines at CR, LF or CR LF (one break) and ends every line
// with CR LF. A break at the very end starts no further line.
std::string NormaliseLines(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            result.append(text.substr(pos));
            result += "\r\n";
            break;
        }
        result.append(text.substr(pos, brk - pos));
        result += "\r\n";
        const bool crlf = text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n';
        pos = brk + (crlf ? 2 : 1);
    }
    return result;
}

constexpr char kQuote = '"';

// Codes 1..32: space, tabs, line breaks and the other control characters.
// Taken as unsigned so that bytes of multi-byte UTF-8 characters never count.
bool IsBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

// The byte length of the UTF-8 character at pos. A well-formed sequence is
// stepped over whole; any byte that does not start one is a character alone.
std::size_t CharLength(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // allowed range of the second byte, which
    unsigned char high = 0xBF; // also rules out overlong forms and surrogates
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        length = 3;
    } else if (lead == 0xED) {
        length = 3;
        high = 0x9F;
    } else if (lead == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        high = 0x8F;
    } else {
        return 1;
    }
    if (text.size() - pos < length)
        return 1;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (second < low || second > high)
        return 1;
    for (std::size_t i = 2; i < length; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

// Walks the text character by character for SplitDelimited.
class ItemScanner {
public:
    ItemScanner(char delimiter, std::string_view text) : delimiter_(delimiter), text_(text.substr(0, text.find('\0'))) {}

    bool Ended() const { return pos_ >= text_.size(); }

    void SkipBlanks()
    {
        while (!Ended() && IsBlank(text_[pos_]))
            ++pos_;
    }

    // Only a character of one byte can be the delimiter, so a delimiter byte
    // above 0x7F never matches inside a multi-byte character.
    bool AtDelimiter() const { return !Ended() && text_[pos_] == delimiter_ && CharLength(text_, pos_) == 1; }
    bool AtLastCharacter() const { return pos_ + 1 == text_.size(); }
    void StepOverDelimiter() { ++pos_; }

    std::string ReadItem() { return text_[pos_] == kQuote ? ReadQuoted() : ReadUnquoted(); }

private:
    // From the opening quote to the next quote that is not followed by another
    // quote; each pair of quotes inside is one quote.
    //
    // An unclosed quote takes the rest of the text. The line break at its very
    // end (the CR LF that ReadBrandingText puts after every line, or a lone
    // CR or LF) is not content: `"Title` on its own line gives `Title`.
    std::string ReadQuoted()
    {
        ++pos_;
        std::string item;
        while (!Ended()) {
            if (text_[pos_] == kQuote) {
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == kQuote) {
                    item += kQuote;
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return item;
            }
            const std::size_t length = CharLength(text_, pos_);
            item.append(text_.substr(pos_, length));
            pos_ += length;
        }
        if (item.ends_with("\r\n"))
            item.resize(item.size() - 2);
        else if (item.ends_with('\r') || item.ends_with('\n'))
            item.pop_back();
        return item;
    }

    // Up to the first blank, the delimiter or the end; quotes are ordinary.
    std::string ReadUnquoted()
    {
        const std::size_t start = pos_;
        while (!Ended() && !IsBlank(text_[pos_]) && !AtDelimiter())
            pos_ += CharLength(text_, pos_);
        return std::string(text_.substr(start, pos_ - start));
    }

    char delimiter_;
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::string ReadBrandingText(const std::filesystem::path& path)
{
    OpenedFile file = OpenForReading(path);
    if (file.failure == OpenedFile::Failure::Open) {
        if (file.error == ENOENT || file.error == ENOTDIR)
            return {};
        throw BrandingError("cannot open " + path.string() + ": " + SystemErrorText(file.error));
    }
    if (file.failure == OpenedFile::Failure::Status)
        throw BrandingError("cannot inspect " + path.string() + ": " + SystemErrorText(file.error));
    UniqueFd fd = std::move(file.fd);
    const struct stat& info = file.status;
    if (!S_ISREG(info.st_mode))
        throw BrandingError(path.string() + " is no regular file");

    const std::int64_t size = info.st_size;
    if (size < 4)
        throw BrandingError(path.string() + " is too short to hold a branding length field");

    std::array<std::uint8_t, 4> field{};
    ReadExactly(fd, size - 4, field);
    const std::int32_t length = std::int32_t(LoadLe32(field.data()));
    // An unbranded file ends in arbitrary bytes; a length beyond the file
    // means there is no trailer.
    if (std::int64_t{length} > size)
        return {};
    if (length < 4)
        throw BrandingError("branding length field " + std::to_string(length) + " is below 4");

    const std::string block = ReadTextBlock(fd, size - length, std::int64_t{length} - 4);
    fd.close();
    return NormaliseLines(block);
}

void SplitDelimited(char delimiter, std::string_view text, std::vector<std::string>& list)
{
    list.clear();
    ItemScanner scanner(delimiter, text);
    scanner.SkipBlanks();
    while (!scanner.Ended()) {
        list.push_back(scanner.ReadItem());
        scanner.SkipBlanks();
        if (scanner.AtDelimiter()) {
            if (scanner.AtLastCharacter())
                list.emplace_back();
            scanner.StepOverDelimiter();
            scanner.SkipBlanks();
        }
    }
}

} // namespace bqw
