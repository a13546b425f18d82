/*
 * Builds the three texts drawn from the command table: the usage lines, the help, and the man
 * page's SYNOPSIS in troff. Shown picks one command's row or every row, and Forms splits each
 * command into its own usage line plus one line per option that brings its own operands.
 * LineOptions and OperandsOf then fill each line. UsageText and ManSynopsis walk that same path,
 * so a usage line and its synopsis line list the same words. HelpText starts from UsageText and
 * adds summaries, option help, notes, examples and exit statuses, with all line breaking done by
 * Wrapped.
 */
#include "cli/Usage.h"

#include <sstream>
#include <vector>

namespace bqw::cli {
namespace {

// Usage lines wrap at 90 columns and help at 80, and an option's help text starts at column 22.
constexpr std::size_t kUsageWidth = 90;
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpColumn = 22;

// With no command every row is kept in table order; otherwise only the rows of that command are
// kept.
std::vector<const CommandRow*> Shown(std::optional<Command> command)
{
    std::vector<const CommandRow*> rows;
    for (const CommandRow& row : CommandRows())
        if (!command || row.command == *command)
            rows.push_back(&row);
    return rows;
}

// The command's name as its usage line starts, optional for the default.
std::string CommandWord(const CommandRow& row)
{
    // Icon is the default command, so its name stands bracketed as optional, as in "[" + name +
    // "]".
    return row.command == Command::Icon ? "[" + std::string(row.name) + "]" : std::string(row.name);
}

// The options of a usage line: the command's own line (form null), or the
// line of an option that brings its own operands (--batch).
std::vector<const OptionRow*> LineOptions(const CommandRow& command, const OptionRow* form)
{
    std::vector<const OptionRow*> rows;
    for (const OptionRow* row : OptionsOf(command.command)) {
        // An empty needsIn entry puts the option on the command's own line; a non-empty one puts
        // it only on the line of the option form it names. Options that have operands are left out
        // here because Forms gives each of them a line of its own.
        const std::string_view needs = row->needsIn[unsigned(command.command)];
        if (row->inUsage && row->operands.empty() && (needs.empty() || (form && needs == form->name)))
            rows.push_back(row);
    }
    return rows;
}

// Each usage line of the command: its own form, then one for each option
// that brings its own operands.
std::vector<const OptionRow*> Forms(const CommandRow& command)
{
    // The null entry stands for the command's own line, so every command has at least one line and
    // it comes before the option forms.
    std::vector<const OptionRow*> forms{nullptr};
    for (const OptionRow* row : OptionsOf(command.command))
        if (!row->operands.empty())
            forms.push_back(row);
    return forms;
}

std::span<const OperandRow> OperandsOf(const CommandRow& command, const OptionRow* form)
{
    // An option form's operands replace the command's own operands on that line.
    return form ? form->operands : command.operands;
}

// The words of the command's usage line after the program's name.
std::vector<std::string> UsageWords(const CommandRow& command, const OptionRow* form)
{
    std::vector<std::string> words{CommandWord(command)};
    if (form)
        words.push_back("--" + std::string(form->name));
    for (const OptionRow* row : LineOptions(command, form)) {
        const std::string value = ValueText(*row);
        // A short letter comes before the long name, so a row with letter 'x', name "xy" and value
        // "V" gives "[-x|--xy V]".
        const std::string letter = row->letter != 0 ? std::string("-") + row->letter + "|" : "";
        words.push_back("[" + letter + "--" + std::string(row->name) + (value.empty() ? "" : " " + value) + "]");
    }
    for (const OperandRow& operand : OperandsOf(command, form))
        words.push_back(operand.optional ? "[" + std::string(operand.name) + "]" : std::string(operand.name));
    return words;
}

// The actions (--help, --version), each taken by every command.
std::vector<const OptionRow*> Actions()
{
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : OptionRows())
        if (row.action != Request::Action::Run)
            rows.push_back(&row);
    return rows;
}

// words after lead, wrapped at width, continued under the first word.
std::string Wrapped(const std::string& lead, const std::vector<std::string>& words, std::size_t width)
{
    std::string text = lead;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // lineStart marks where the current line begins in text, so the width test counts the
        // indent as well. For example, with width 10, lead "ab " and words "cde", "fgh", "ij": the
        // text becomes "ab cde fgh" (6+1+3 = 10, not over), then 10+1+2 = 13 breaks before "ij".
        // The first word is never moved to a new line, even when it passes the width.
        if (i > 0 && text.size() - lineStart + 1 + words[i].size() > width) {
            lineStart = text.size() + 1;
            text += "\n" + std::string(lead.size(), ' ');
        } else if (i > 0) {
            text += " ";
        }
        text += words[i];
    }
    return text + "\n";
}

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    // Splitting on whitespace drops the table's own line breaks and repeated spaces before the
    // text is wrapped again.
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// "  --size N[,N...]     the icon's edge …", wrapped under the text's column.
std::string HelpLine(const OptionRow& row, Command command)
{
    const std::string value = ValueText(row);
    std::string head = "  --" + std::string(row.name) + (value.empty() ? "" : " " + value);
    // The head and at least one space must fit before column 22, or else the text starts on the
    // next line. For example, "  --size N[,N...]" is 17 characters, 18 < 22, so 5 spaces pad it
    // out to the column.
    head = head.size() + 1 < kHelpColumn ? head + std::string(kHelpColumn - head.size(), ' ')
                                         : head + "\n" + std::string(kHelpColumn, ' ');
    // The body is wrapped under a 22-space lead so its continuation lines line up, and substr then
    // drops that first lead because the head already fills those columns.
    const std::string body = Wrapped(std::string(kHelpColumn, ' '), Words(row.helpFor(command)), kHelpWidth);
    return head + body.substr(kHelpColumn);
}

} // namespace

std::string UsageText(std::optional<Command> command)
{
    std::string text;
    std::string lead = "usage: ";
    const auto line = [&](const std::vector<std::string>& words) {
        // Only the first line says "usage: "; later lines get spaces of the same width, so every
        // program name stands in one column.
        text += Wrapped(lead + kProgram + " ", words, kUsageWidth);
        lead = std::string(lead.size(), ' ');
    };
    for (const CommandRow* row : Shown(command))
        for (const OptionRow* form : Forms(*row))
            line(UsageWords(*row, form));
    // The actions line appears only in the usage of every command.
    if (!command) {
        std::vector<std::string> actions;
        for (const OptionRow* row : Actions())
            actions.push_back((actions.empty() ? "--" : "| --") + std::string(row->name));
        line(actions);
    }
    return text;
}

std::string HelpText(std::optional<Command> command)
{
    std::string text = UsageText(command) + "\n";
    text += Wrapped("", Words("Turns a JPEG, Windows bitmap, PNG or SVG picture into a Windows icon (.ico), or into "
                              "a site's whole favicon set; and checks a site's favicons."),
                    kHelpWidth);
    for (const CommandRow* row : Shown(command)) {
        text += "\n" + Wrapped("", Words(std::string(row->name) + ": " + std::string(row->summary)), kHelpWidth);
        for (const OptionRow* option : OptionsOf(row->command))
            if (option->action == Request::Action::Run)
                text += HelpLine(*option, row->command);
    }
    text += "\n";
    for (const OptionRow* action : Actions())
        text += HelpLine(*action, command.value_or(Command::Icon));
    for (const CommandRow* row : Shown(command))
        text += "\n" + Wrapped("", Words(row->notes()), kHelpWidth);
    text += "\nExamples:\n";
    for (const CommandRow* row : Shown(command))
        for (const std::string_view example : row->examples)
            text += "  " + std::string(kProgram) + " " + std::string(example) + "\n";
    // The check's statuses are its verdict.
    const std::string making = "0 written, 1 the picture or the icon failed, 2 usage error";
    const std::string checking = "0 passed, 1 a fault found or the page unread";
    // With no command both sets of statuses are listed, Check gets its own with the usage error,
    // and any other command gets those for making.
    const std::string statuses = !command                      ? making + "; check: " + checking
                                 : *command == Command::Check ? checking + ", 2 usage error"
                                                              : making;
    return text + "\nExit status: " + statuses + ".\n";
}

std::string ManSynopsis()
{
    // troff: a minus as \-, the command and options bold, values italic.
    const auto dashes = [](std::string_view name) {
        std::string text;
        for (const char c : name)
            text += c == '-' ? std::string("\\-") : std::string(1, c);
        return text;
    };
    const auto value = [](const OptionRow& row) {
        // Choices bold between roman bars; a placeholder italic, its brackets,
        // commas and dots roman: .IR N [, N ...]]
        std::vector<std::string> runs;
        if (row.value.empty()) {
            for (const std::string& choice : row.choices())
                runs.insert(runs.end(), {choice, "|"});
            // The runs alternate choice and "|", and the last "|" becomes "]" to close the bracket
            // that the ".RB [" line opened.
            runs.back() = "]";
            std::string line = ".BR";
            for (const std::string& run : runs)
                line += " " + run;
            return line;
        }
        // One that begins with a bracket begins roman: .RI [ N= ] PICTURE ]
        const auto isLetter = [](char c) { return c != '[' && c != ']' && c != ',' && c != '.'; };
        // .IR and .RI switch font at each argument, so a space is put in at each change between
        // placeholder letters and punctuation. For example, "N[,N...]" gives ".IR N [, N ...]" and
        // then "]", because it ends roman.
        bool italic = isLetter(row.value.front());
        std::string line = italic ? ".IR " : ".RI ";
        for (const char c : row.value) {
            const bool letter = isLetter(c);
            if (letter != italic) {
                line += " ";
                italic = letter;
            }
            line += c;
        }
        return line + (italic ? " ]" : "]");
    };
    std::string text = ".SH SYNOPSIS\n";
    for (const CommandRow& command : CommandRows())
        for (const OptionRow* form : Forms(command)) {
            // For Icon the name follows the program in optional brackets, since it is the default
            // command.
            text += command.command == Command::Icon
                        ? ".B " + std::string(kProgram) + "\n.RB [ " + std::string(command.name) + " ]\n"
                        : ".B " + std::string(kProgram) + " " + std::string(command.name) + "\n";
            if (form)
                text += ".B \\-\\-" + dashes(form->name) + "\n";
            for (const OptionRow* row : LineOptions(command, form)) {
                // A short form first: .RB [ \-0 " | " \-\-null ]
                const std::string name =
                    (row->letter != 0 ? "\\-" + std::string(1, row->letter) + " \" | \" " : std::string()) +
                    "\\-\\-" + dashes(row->name);
                text += row->takesValue() ? ".RB [ " + name + "\n" + value(*row) + "\n" : ".RB [ " + name + " ]\n";
            }
            std::string operands;
            bool anyOptional = false;
            for (const OperandRow& operand : OperandsOf(command, form)) {
                operands += " " + std::string(operand.name);
                anyOptional = anyOptional || operand.optional;
            }
            // An optional operand in roman brackets: .RI [ LIST ]
            text += anyOptional ? ".RI [" + operands + " ]\n" : ".I" + operands + "\n";
            // .br ends the form's line, so that each form starts on a line of its own in the
            // synopsis.
            text += ".br\n";
        }
    text += ".B " + std::string(kProgram) + "\n.RB";
    for (const OptionRow* row : Actions())
        text += (row == Actions().front() ? " \\-\\-" : " \" | \" \\-\\-") + dashes(row->name);
    return text + "\n";
}

} // namespace bqw::cli
