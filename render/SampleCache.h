// The point samples of the last picture rendered, kept so that the next render
// of the same, unchanged picture needs no decode: a change of the icon's size
// or depth then only writes the icon.
//
// One decode takes the samples for both list sizes, 16 and 32. They are used
// again only for the same path whose file is unchanged: the same device,
// inode, size, and modification and change times to the nanosecond, as one
// stat before each use finds them. Anything else (another path, a touched or
// replaced file, a failed stat) decodes afresh. Only a successful decode is
// kept, and only of one picture: a picture that fails is decoded, and fails,
// every time.
#pragma once

#include "render/Downscale.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace bqw {

// A file as one stat tells it apart from every other file and from its own
// earlier contents.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{};
    std::timespec changed{};

    // Nothing when the file cannot be stat'ed.
    static std::optional<FileIdentity> Of(const std::filesystem::path& path);
    friend bool operator==(const FileIdentity& a, const FileIdentity& b);
};

class SampleCache {
public:
    // The point samples of picture at edge, as the window's SampleIcons gives
    // them (nothing when the picture is too small for the edge). On a miss,
    // source() names the file to decode: picture itself, or the intermediate
    // JPEG of a bitmap, which it then writes. Other edges than 16 and 32 are
    // decoded alone and not kept.
    std::optional<RgbaImage> samples(const std::filesystem::path& picture, std::int64_t edge,
                                  const std::function<std::filesystem::path()>& source);

private:
    struct Kept {
        std::filesystem::path picture;
        FileIdentity identity;
        std::vector<std::optional<RgbaImage>> samples; // one per list size
    };
    std::optional<Kept> kept_;
};

} // namespace bqw
