#include "render/IconRequest.h"

#include "render/ConvertBmpToJpeg.h"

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

std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, const WriteCall& write)
{
    return RenderIcon(PrepareIconSource(picture, scratch), destination, choice, write);
}

} // namespace bqw

#include <sys/stat.h>

namespace bqw {

bool NamesExistingFile(const std::string& text)
{
    struct stat st{};
    return !text.empty() && ::stat(text.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string NotAnExistingFileMessage(const std::string& text)
{
    return "\"" + text + "\" is not an existing file";
}

} // namespace bqw
