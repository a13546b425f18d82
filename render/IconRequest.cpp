#include "render/IconRequest.h"

#include "graphics/Exceptions.h"
#include "render/ConvertBmpToJpeg.h"
#include "render/OpenPicture.h"

#include <sys/stat.h>
#include <unistd.h>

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
    if (PictureKindOf(picture) != PictureKind::Bitmap)
        return picture;
    const std::filesystem::path base = IntermediateJpegBase(scratch);
    ConvertBmpToJpeg(picture, base);
    std::filesystem::path source = base;
    source += ".jpg";
    return source;
}

namespace {

bool Same(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && Same(sa, sb);
}

bool IsStandardOutput(const std::filesystem::path& path)
{
    struct stat out{}, named{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 && Same(out, named);
}

void RefuseToWriteOverThePicture(const std::filesystem::path& picture, const std::filesystem::path& destination)
{
    if (SameFile(picture, destination))
        throw EInvalidOperation("Cannot write the icon to \"" + destination.string() + "\": it is the picture itself");
}

std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, const WriteCall& write)
{
    RefuseToWriteOverThePicture(picture, destination);
    return RenderIcon(PrepareIconSource(picture, scratch), destination, choice, write);
}

std::optional<WriteReport> RunIconRequest(const std::filesystem::path& picture,
                                          const std::filesystem::path& destination, const IconChoice& choice,
                                          ScratchFolder& scratch, SampleCache& cache, const WriteCall& write)
{
    RefuseToWriteOverThePicture(picture, destination);
    const auto source = [&] { return PrepareIconSource(picture, scratch); };
    return WriteSampledIcon(cache.samples(picture, choice.edge, source), destination, choice.depthCode, write);
}

} // namespace bqw
