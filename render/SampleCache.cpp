#include "render/SampleCache.h"

#include "render/IconRequest.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <sys/stat.h>

namespace bqw {
namespace {

// The edges of the size list, sampled together: their rows come from one decode.
constexpr std::array<std::int64_t, 2> kListEdges = {16, 32};

// The window's request: the whole picture squeezed, point samples.
std::vector<std::optional<RgbaImage>> Sample(const std::filesystem::path& source, std::span<const std::int64_t> edges)
{
    IconRequest request;
    request.edges.assign(edges.begin(), edges.end());
    return SampleIcons(source, request).images;
}

bool SameTime(const std::timespec& a, const std::timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

std::optional<FileIdentity> FileIdentity::Of(const std::filesystem::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
           SameTime(a.changed, b.changed);
}

std::optional<RgbaImage> SampleCache::samples(const std::filesystem::path& picture, std::int64_t edge,
                                           const std::function<std::filesystem::path()>& source)
{
    const auto slot = std::find(kListEdges.begin(), kListEdges.end(), edge);
    if (slot == kListEdges.end()) {
        const std::int64_t edges[] = {edge};
        return Sample(source(), edges).front();
    }
    const auto index = std::size_t(std::distance(kListEdges.begin(), slot));

    // Stat'ed before the decode: a change while it runs gives the file a new
    // identity, so what was decoded from it is not taken again.
    const std::optional<FileIdentity> identity = FileIdentity::Of(picture);
    if (kept_ && identity && kept_->picture == picture && kept_->identity == *identity)
        return kept_->samples[index];

    // What is kept is always the last picture rendered; a failing one leaves nothing.
    kept_.reset();
    std::vector<std::optional<RgbaImage>> samples = Sample(source(), kListEdges);
    std::optional<RgbaImage> wanted = samples[index];
    if (identity)
        kept_ = Kept{picture, *identity, std::move(samples)};
    return wanted;
}

} // namespace bqw
