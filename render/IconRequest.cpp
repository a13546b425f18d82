#include "render/IconRequest.h"

#include "render/ConvertBmpToJpeg.h"

namespace bqw {
namespace {

// The extension from the last dot of the last path component, dot included,
// with A to Z lower-cased.
std::string LowerExtension(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

} // namespace

std::filesystem::path IntermediateJpegBase(ScratchFolder& scratch)
{
    return scratch.file("intermediate");
}

std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, const WriteCall& write)
{
    std::filesystem::path source = picture;
    if (LowerExtension(picture) == ".bmp") {
        const std::filesystem::path base = IntermediateJpegBase(scratch);
        ConvertBmpToJpeg(picture, base);
        source = base;
        source += ".jpg";
    }
    return RenderIcon(source, destination, choice, write);
}

} // namespace bqw

#include <sys/stat.h>

namespace bqw {

bool NamesExistingFile(const std::string& text)
{
    struct stat st{};
    return !text.empty() && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace bqw
