// brightquillwerk-cli: the window's icon request from the command line
// (icon, the default command), a site's whole favicon set (set), and the
// checker of a site's favicons (check). The
// commands and their options are cli/CommandTable.h's; this file reads the
// command line, runs the command's path in render/ (or check/) and turns what it throws
// into a message and an exit code.
//
// Exit codes: 0 the icon (or the set, or every icon of a batch) was written;
// 1 the picture could not be rendered or the icon could not be written (the
// message on standard error), or any pair of a batch failed;
// 2 a usage error; 128 + the signal's number when SIGINT, SIGTERM or SIGHUP
// ended it before the icon was in place. A signal that comes once it is in
// place ends the run as written. check's are its verdict: 0 nothing wrong, 1
// a fault found or the page unread, 2 a usage error.
#include "base/Exceptions.h"
#include "base/Interrupts.h"
#include "base/StandardDescriptors.h"
#include "check/CheckCommand.h"
#include "cli/ParseCommandLine.h"
#include "cli/Usage.h"
#include "render/BatchCommand.h"
#include "render/IconCommand.h"
#include "render/PictureKinds.h"
#include "render/SetCommand.h"

#include <cerrno>
#include <exception>
#include <functional>
#include <initializer_list>
#include <malloc.h>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using bqw::cli::kProgram;

int UsageError(const bqw::cli::UsageProblem& usage)
{
    std::cerr << kProgram << ": " << usage.problem << "\n" << bqw::cli::UsageText(usage.command);
    return 2;
}

// The message whole on its own line, then each line of help there is.
int Fail(const std::string& message, const std::vector<std::optional<std::string>>& help = {})
{
    std::cerr << kProgram << ": " << bqw::DisplayText(message) << "\n";
    for (const std::optional<std::string>& line : help)
        if (line && !line->empty())
            std::cerr << kProgram << ": " << *line << "\n";
    return 1;
}

void Note(const std::string& line) { std::cerr << kProgram << ": " << line << "\n"; }

// Writes the text whole on standard output, also through a signal that comes
// while the write waits for a reader: the icon is in place by then, and the
// text says so. A reader that is gone changes nothing about the save.
void SayDone(const std::string& text)
{
    std::cout.flush();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

// The pictures a command reads, for the line that says what a file holds
// when its content is another kind than its extension names.
std::vector<std::filesystem::path> PicturesOf(const bqw::cli::Request& request)
{
    switch (request.command) {
    case bqw::cli::Command::Icon: return {request.icon.picture};
    case bqw::cli::Command::Set: return bqw::SetPictures(request.set.request);
    case bqw::cli::Command::Check: break;
    }
    return {};
}

// What the command prints once its files are in place.
std::string Run(const bqw::cli::Request& request)
{
    switch (request.command) {
    case bqw::cli::Command::Icon: return bqw::RunIconCommand(request.icon, Note);
    case bqw::cli::Command::Set: return bqw::RunSetCommand(request.set, Note);
    case bqw::cli::Command::Check: break; // its exit status is its verdict: see RunAndReport
    }
    return {};
}

using Lines = std::vector<std::optional<std::string>>;

// The failure's message and its help lines: what the library said, the
// pictures that are not what their names say (mismatches reads them, only
// for a failure that shows them), and which further picture of a set failed
// (after its own failure, nested in it).
int Report(const std::exception_ptr& error, const std::function<Lines()>& mismatches)
{
    const bqw::ReportedFailure reported = bqw::UnwrapFurtherPicture(error);
    const auto with = [&](Lines help) {
        help.push_back(reported.which);
        return help;
    };
    try {
        std::rethrow_exception(reported.failure);
    } catch (const bqw::EInterrupted& e) {
        return e.exitStatus(); // what the command made is gone by now
    } catch (const bqw::ECommandRefused& e) {
        return Fail(e.what());
    } catch (const bqw::EJPEG& e) {
        // The window shows the number alone; here libjpeg's own text follows it.
        Lines help{e.libraryText()};
        for (std::optional<std::string>& line : mismatches())
            help.push_back(std::move(line));
        return Fail(e.what(), with(std::move(help)));
    } catch (const std::bad_alloc&) {
        return Fail("Out of memory");
    } catch (const bqw::EInvalidImageSize& e) {
        return Fail(e.what(), with({e.help()}));
    } catch (const std::exception& e) {
        return Fail(e.what(), with(mismatches()));
    }
}

// Runs the command and reports its failure.
int RunAndReport(const bqw::cli::Request& request)
{
    if (request.command == bqw::cli::Command::Check) {
        bqw::check::CheckOptions options = request.check;
        options.colour = ::isatty(STDOUT_FILENO) == 1;
        return bqw::check::RunCheck(options, std::cout, std::cerr);
    }
    try {
        if (request.command == bqw::cli::Command::Icon && request.batchGiven)
            return bqw::RunBatchCommand(request.batch, Note, SayDone);
        SayDone(Run(request));
        return 0;
    } catch (...) {
        return Report(std::current_exception(), [&] {
            Lines lines;
            for (const std::filesystem::path& picture : PicturesOf(request))
                lines.push_back(bqw::ContentMismatch(picture));
            return lines;
        });
    }
}

// Reads the command line and runs what it asks.
int Command(int argc, char** argv)
{
    const auto parsed = bqw::cli::ParseCommandLine(argc, argv);
    if (const auto* usage = std::get_if<bqw::cli::UsageProblem>(&parsed))
        return UsageError(*usage);
    const bqw::cli::Request& request = std::get<bqw::cli::Request>(parsed);
    switch (request.action) {
    case bqw::cli::Request::Action::Help:
        std::cout << bqw::cli::HelpText(request.named.empty() ? std::nullopt : std::optional(request.command));
        return 0;
    case bqw::cli::Request::Action::Version: std::cout << kProgram << " " << BQW_VERSION << "\n"; return 0;
    case bqw::cli::Request::Action::Run: break;
    }
    return RunAndReport(request);
}

} // namespace

int main(int argc, char** argv)
{
    bqw::OpenStandardDescriptors();
    bqw::CatchInterrupts();
    // One malloc arena for every thread: the PNG batch's few threads each
    // take and free a few large buffers, and an arena of their own would
    // keep each one's freed pages resident to the end (2 to 3 MB of a set's
    // peak), where one arena hands them to the next encoding.
    ::mallopt(M_ARENA_MAX, 1);
    try {
        return Command(argc, argv);
    } catch (...) {
        // Out of memory before a command ran, or while its message was made: said without allocating.
        constexpr std::string_view kOutOfMemory = "brightquillwerk-cli: Out of memory\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kOutOfMemory.data(), kOutOfMemory.size());
        return 1;
    }
}
