#include "render/IconRequest.h"

#include "graphics/Exceptions.h"
#include "render/ConvertBmpToJpeg.h"

#include <sys/stat.h>

namespace bqw {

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

std::filesystem::path IntermediateJpegBase(ScratchFolder& scratch)
{
    return scratch.file("intermediate");
}

std::filesystem::path PrepareIconSource(const std::filesystem::path& picture, ScratchFolder& scratch)
{
    if (LowerExtension(picture) != ".bmp")
        return picture;
    const std::filesystem::path base = IntermediateJpegBase(scratch);
    ConvertBmpToJpeg(picture, base);
    std::filesystem::path source = base;
    source += ".jpg";
    return source;
}

void RefuseToWriteOverThePicture(const std::filesystem::path& picture, const std::filesystem::path& destination)
{
    struct stat p{}, d{};
    if (::stat(picture.c_str(), &p) == 0 && ::stat(destination.c_str(), &d) == 0 && p.st_dev == d.st_dev &&
        p.st_ino == d.st_ino)
        throw EInvalidOperation("Cannot write the icon to \"" + destination.string() + "\": it is the picture itself");
}

std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, const WriteCall& write)
{
    RefuseToWriteOverThePicture(picture, destination);
    return RenderIcon(PrepareIconSource(picture, scratch), destination, choice, write);
}

} // namespace bqw

namespace bqw {

bool NamesExistingFile(const std::string& text)
{
    struct stat st{};
    return !text.empty() && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace bqw
