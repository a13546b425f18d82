// The command's table (cli/CommandTable.h) against what is written apart
// from it: the man page's synopsis and options, the bash completion (run in
// bash, word by word), and cli/'s includes, which reach render/, check/ and a few of base/ alone.
#include "TestSupport.h"

#include "cli/CommandTable.h"
#include "cli/Usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace bqw::cli {
namespace {

namespace fs = std::filesystem;
using test::Quote;

// The source tree's root, two folders above the test data folder; the man page, the completion
// script and cli/ are all read from under it.
const fs::path kSource = fs::path(BQW_TEST_DATA_DIR).parent_path().parent_path();

// Reads the whole file through its stream buffer; a file that cannot be opened gives an empty
// string, so the synopsis search below fails its ASSERT.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CliTable, TheManPageHasTheTablesSynopsisAndEveryOption)
{
    const std::string page = ReadText(kSource / "packaging" / "brightquillwerk-cli.1");
    const std::size_t start = page.find(".SH SYNOPSIS\n");
    ASSERT_NE(start, std::string::npos);
    // start + 1 steps past the SYNOPSIS heading, so the next ".SH " found is the following
    // section's; with none, end is npos and substr keeps the rest of the page.
    const std::size_t end = page.find(".SH ", start + 1);
    EXPECT_EQ(page.substr(start, end - start), ManSynopsis());
    // Each '-' of a name becomes \\- in the pattern, matching roff's escaped \-; href-prefix, for
    // example, is sought as \-\-href\-prefix.
    for (const OptionRow& row : OptionRows()) {
        std::string name;
        for (const char c : row.name)
            name += c == '-' ? std::string("\\\\-") : std::string(1, c);
        // An entry is a .TP line, then .B, .BI or .BR and the escaped option followed by a space
        // or a line end, so an entry for a longer name that begins with this one does not count.
        const std::regex entry("\n\\.TP\n\\.B[IR]? \\\\-\\\\-" + name + "[ \n]");
        EXPECT_TRUE(std::regex_search(page, entry)) << "no entry in OPTIONS for --" << row.name;
    }
}

// What the completion offers for the words, the last one being completed,
// in a folder with a picture, an icon, a page, a text file and a folder.
std::set<std::string> Completed(const std::vector<std::string>& words)
{
    // Each call makes a fresh folder whose four empty files and one subfolder are all the
    // completion can list, so OperandCompletion's sets name exactly these.
    test::TempDir dir;
    for (const char* file : {"a.png", "b.ico", "c.txt", "e.html"})
        test::WriteText(dir / file, "");
    fs::create_directory(dir / "d");
    // line feeds COMP_LINE as typed; array feeds COMP_WORDS with each word quoted, so an empty
    // last word stays an element of its own.
    std::string line = "brightquillwerk-cli";
    std::string array = "brightquillwerk-cli";
    for (const std::string& word : words) {
        line += " " + word;
        array += " " + Quote(word);
    }
    // COMP_CWORD is words.size() because word 0 is the command's name: for {"--"} it is 1, the
    // "--" being completed. COMP_POINT at the line's end puts the cursor after the last word, and
    // the replies are printed one per line.
    const std::string script = "cd " + Quote(dir.path()) + " && bash -c " +
                               Quote("source /usr/share/bash-completion/bash_completion && source " +
                                     Quote(kSource / "packaging" / "brightquillwerk-cli.bash-completion") +
                                     " && COMP_WORDS=(" + array + ") COMP_CWORD=" + std::to_string(words.size()) +
                                     " COMP_LINE=" + Quote(line) + " COMP_POINT=" + std::to_string(line.size()) +
                                     " && { _brightquillwerk_cli; printf '%s\\n' \"${COMPREPLY[@]}\"; }");
    std::string output;
    EXPECT_EQ(test::RunCommand(script, &output), 0) << output;
    std::set<std::string> offered;
    std::istringstream lines(output);
    // printf with an empty COMPREPLY prints one empty line, dropped here, so no offer gives an
    // empty set; order and duplicates are lost in the set.
    for (std::string word; std::getline(lines, word);)
        if (!word.empty())
            offered.insert(word);
    return offered;
}

// The offers expected in Completed's folder for each kind: the folder d comes with every file
// kind, Picture and PngFile both give only the PNG, and Choices is left empty for the caller to
// fill from the option's own list.
std::set<std::string> OperandCompletion(Completion completion)
{
    switch (completion) {
    case Completion::Picture:
    case Completion::PngFile: return {"a.png", "d"};
    case Completion::Page: return {"e.html", "d"};
    case Completion::IconFile: return {"b.ico", "d"};
    case Completion::Folder: return {"d"};
    case Completion::File: return {"a.png", "b.ico", "c.txt", "e.html", "d"};
    case Completion::Nothing:
    case Completion::Choices: break;
    }
    return {};
}

TEST(CliTable, TheCompletionOffersWhatTheTableHolds)
{
    // Each command by its name, the default, and the set by --set.
    struct Way {
        Command command;
        std::vector<std::string> words;
    };
    // The default way has no command word and is checked as Icon; --set alone is checked as Set,
    // besides each command by its name below.
    std::vector<Way> ways{{Command::Icon, {}}, {Command::Set, {"--set"}}};
    for (const CommandRow& row : CommandRows())
        ways.push_back({row.command, {std::string(row.name)}});
    for (const Way& way : ways) {
        const auto after = [&](std::vector<std::string> more) {
            std::vector<std::string> words = way.words;
            words.insert(words.end(), more.begin(), more.end());
            return Completed(words);
        };
        SCOPED_TRACE(way.words.empty() ? "(default)" : way.words.front());
        std::set<std::string> options;
        for (const OptionRow* row : OptionsOf(way.command))
            options.insert("--" + std::string(row->name));
        EXPECT_EQ(after({"--"}), options);
        for (const OptionRow* row : OptionsOf(way.command)) {
            SCOPED_TRACE(row->name);
            const std::string option = "--" + std::string(row->name);
            // Options with another action are checked only by the "--" offer above; no operand or
            // value completion is expected after them.
            if (row->action != Request::Action::Run)
                continue;
            // A value given apart is no operand; a flag takes none.
            const std::vector<std::string> before =
                row->takesValue() ? std::vector<std::string>{option, "x"} : std::vector<std::string>{option};
            // A value written as its own word, here x, must not count as an operand: the empty
            // word after it is the first operand.
            std::vector<std::string> operand = before;
            operand.emplace_back("");
            // The first operand's kind comes from the option's own operands if it has any;
            // otherwise, on the Icon way, an option whose becomes is set expects a picture;
            // otherwise it is the command's own first operand.
            const Completion next = !row->operands.empty() ? row->operands[0].completion
                                    : way.command == Command::Icon && row->becomes
                                        ? Completion::Picture
                                        : RowOf(way.command).operands[0].completion;
            EXPECT_EQ(after(operand), OperandCompletion(next));
            if (!row->takesValue())
                continue;
            std::set<std::string> values;
            if (row->completion == Completion::Choices)
                for (const std::string& choice : row->choices())
                    values.insert(choice);
            else
                values = OperandCompletion(row->completion);
            EXPECT_EQ(after({option, ""}), values);
        }
        const std::vector<OperandRow> operands(RowOf(way.command).operands.begin(), RowOf(way.command).operands.end());
        for (std::size_t i = 0; i < operands.size(); ++i) {
            // i earlier operands filled with a.png, then an empty word: for i = 1 the words are
            // {"a.png", ""}, and the second operand's completion is expected.
            std::vector<std::string> words(i, "a.png");
            words.emplace_back("");
            std::set<std::string> expected = OperandCompletion(operands[i].completion);
            // Only the default way's first word may also be a command name, so there the command
            // names join the file offers.
            if (way.words.empty() && i == 0)
                for (const CommandRow& row : CommandRows())
                    expected.insert(std::string(row.name));
            EXPECT_EQ(after(words), expected) << operands[i].name;
        }
    }
}

TEST(CliTable, TheCommandIncludesNothingOfIconsOrGraphics)
{
    // Only quoted includes of the form folder/Name.h with a lowercase folder match; angle-bracket
    // includes and includes without a folder are not checked.
    const std::regex include("#include \"([a-z]+)/([A-Za-z]+)\\.h\"");
    for (const fs::directory_entry& entry : fs::directory_iterator(kSource / "cli")) {
        const std::string text = ReadText(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
            const std::string folder = (*it)[1], header = (*it)[2];
            // check/ is the checker's command path, as render/ is the icon's and the set's.
            EXPECT_TRUE(folder == "cli" || folder == "render" || folder == "check" ||
                        (folder == "base" &&
                         (header == "Exceptions" || header == "Interrupts" || header == "StandardDescriptors")))
                << entry.path().filename() << " includes " << folder << "/" << header << ".h";
        }
    }
}

} // namespace
} // namespace bqw::cli
