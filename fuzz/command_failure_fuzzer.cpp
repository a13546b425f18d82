// Arbitrary bytes as a picture file under every extension the table of kinds
// names (and one it does not), through the headless command's icon and set
// (render/IconCommand.h, render/SetCommand.h) as brightquillwerk-cli runs
// them, failure lines and all, as cli/main.cpp's catch ladder prints them: an icon of the input's
// sizes, and the set too where the picture failed the icon. Each run must end in its icon
// (or set) or in a bqw::Exception with a message, followed by the lines the
// command prints under it: libjpeg's text, the help of "Invalid image size",
// and the line that says what the file holds when that is not what its
// extension names (ContentMismatch, which reads the file's first bytes once
// more). Nothing may throw past them, crash or hang: a picture of a few
// bytes once ended the command in std::terminate there.
#include "FuzzSupport.h"

#include "base/Exceptions.h"
#include "render/IconCommand.h"
#include "render/PictureKinds.h"
#include "render/SetCommand.h"

#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace bqw;

// The lines the command prints after the failure's message.
void CheckLines(const Exception& e, const std::filesystem::path& picture)
{
    FUZZ_CHECK(e.what()[0] != '\0', "%s without a message", typeid(e).name());
    std::vector<std::optional<std::string>> lines;
    if (const auto* jpeg = dynamic_cast<const EJPEG*>(&e))
        lines.emplace_back(jpeg->libraryText());
    if (dynamic_cast<const ECommandRefused*>(&e)) {
        // Refused before any work: the message alone.
    } else if (const auto* size = dynamic_cast<const EInvalidImageSize*>(&e)) {
        FUZZ_CHECK(size->help().empty() || size->help().starts_with("The picture is "), "help: %s",
                   size->help().c_str());
        lines.emplace_back(size->help());
    } else {
        const std::optional<std::string> mismatch = ContentMismatch(picture);
        FUZZ_CHECK(!mismatch || mismatch->starts_with("The file holds "), "mismatch line: %s", mismatch->c_str());
        lines.push_back(mismatch);
    }
    for (const std::optional<std::string>& line : lines)
        if (line)
            FUZZ_CHECK(line->find('\0') == std::string::npos, "a line with a NUL after %s", e.what());
}

IconRequest CommandRequest(std::size_t size)
{
    IconRequest request = IconCommand::CommandDefaults();
    // The options vary with the input's length, so that the bytes stay the picture's.
    request.edges = size % 2 == 0 ? std::vector<std::int64_t>{16} : std::vector<std::int64_t>{16, 32, 48};
    request.filter = size / 2 % 2 == 0 ? Filter::Point : Filter::Box;
    request.fit = size / 4 % 3 == 0 ? Fit::Squeeze : size / 4 % 3 == 1 ? Fit::Contain : Fit::Cover;
    return request;
}

// One icon to a file; true when the picture itself failed: neither written
// nor too small for the sizes.
bool PictureFails(const std::filesystem::path& picture, const std::filesystem::path& icon, const IconRequest& request)
{
    IconCommand command;
    command.picture = picture.string();
    command.icon = icon.string();
    command.request = request;
    try {
        FUZZ_CHECK(RunIconCommand(command, [](const std::string&) {}).starts_with("Wrote "), "no line for the icon");
        return false;
    } catch (const EInvalidImageSize& e) {
        CheckLines(e, picture);
        return false;
    } catch (const Exception& e) {
        CheckLines(e, picture);
    }
    return true;
}

void MakeSet(const std::filesystem::path& picture, const std::filesystem::path& folder)
{
    SetCommand command;
    command.request.picture = picture;
    command.folder = folder;
    try {
        FUZZ_CHECK(!RunSetCommand(command, [](const std::string&) {}).empty(), "a set without the head's lines");
    } catch (const Exception& e) {
        CheckLines(e, picture);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchDir dir;
    fuzz::Counters::Get().input();
    const IconRequest request = CommandRequest(size);
    std::vector<std::string> extensions{"gif"};
    for (const PictureKindRow& row : PictureKindRows())
        extensions.emplace_back(row.extension);
    for (const std::string& extension : extensions) {
        const std::filesystem::path picture = dir / ("x." + extension);
        fuzz::WriteFile(picture, {data, size});
        // The set costs far more than an icon where the picture is good (it
        // scales small pictures up to 512 x 512): it runs where the picture
        // failed the icon, on the command's failure path.
        if (PictureFails(picture, dir / "x.ico", request))
            MakeSet(picture, dir / "set");
        std::filesystem::remove(picture);
        std::filesystem::remove(dir / "x.ico");
        std::filesystem::remove_all(dir / "set");
    }
    return 0;
}
