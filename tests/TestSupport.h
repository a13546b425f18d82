// Small fixtures shared by the tests: scratch folders, file bytes, corpus paths,
// pictures made and decoded by libjpeg-turbo's own tools.
#pragma once

#include "graphics/Bitmap.h"
#include "graphics/JpegDecoder.h"
#include "render/IconRequest.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bqw::test {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A process ID that no process has: a child's, once it has ended.
int GonePid();

// One environment variable set (or, given nothing, unset) while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The scratch root pointed at folder (XDG_RUNTIME_DIR unset, TMPDIR = folder)
// while it lives.
class ScratchRootIs {
public:
    explicit ScratchRootIs(const std::filesystem::path& folder)
        : runtime_("XDG_RUNTIME_DIR", nullptr), tmp_("TMPDIR", folder.c_str())
    {
    }

private:
    ScopedEnv runtime_;
    ScopedEnv tmp_;
};

// A tmpfs mounted on a fresh folder with the given mount options ("size=1M",
// "nr_inodes=1") while it lives; mounted() is false where that is not allowed
// (not root), and the test then says it skips.
class Tmpfs {
public:
    explicit Tmpfs(const std::string& options);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool mounted_;
};

std::filesystem::path CorpusDir();
std::filesystem::path CorpusFile(const std::string& relative);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);

// Runs a command line through the shell and returns its exit status (-1 when it
// did not exit normally); its standard output and error go to `output`.
int RunCommand(const std::string& command, std::string* output = nullptr);
std::string Quote(const std::filesystem::path& path);

// A 24-bit uncompressed .bmp file of the bitmap's pixels.
std::vector<std::uint8_t> EncodeBmp24(const Bitmap& bitmap);
// A binary PPM (P6) of the bitmap's pixels, and the pixels of a P5 or P6 file.
std::vector<std::uint8_t> EncodePpm(const Bitmap& bitmap);
Bitmap DecodePnm(const std::vector<std::uint8_t>& file);
// An 8-bit RGBA PNG (colour type 6, not interlaced) of width x height pixels
// given as r, g, b, a bytes, top row first.
std::vector<std::uint8_t> EncodePngRgba(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgba);
// A picture with gradients and detail, the same for the same seed.
Bitmap TestPicture(std::int32_t width, std::int32_t height, std::uint32_t seed = 1);

// libjpeg-turbo's own tools (libjpeg-turbo-progs): the JPEG file that cjpeg
// makes of the bitmap with those options, and the pixels that djpeg decodes
// from a file with those options ("-dct float" for the settings of a
// full-size decode); a greyscale decode comes as grey pixels.
std::vector<std::uint8_t> Cjpeg(const Bitmap& picture, const std::string& options);
Bitmap Djpeg(const std::filesystem::path& jpeg, const std::string& options);
// djpeg's options for what the decoder does to greyscale pictures: 236
// levels, quantised in one pass with Floyd-Steinberg dithering.
inline constexpr char kDjpegGreyLevels[] = "-colors 236 -onepass -dither fs";

// The rows a JPEG decode hands over, as r, g, b bytes, by row index.
using DecodedRows = std::map<std::int32_t, std::vector<std::uint8_t>>;
DecodedRows DecodeRows(JpegDecoder& decoder, const std::vector<std::int32_t>& wanted);

// Starts the program arguments[0] with its arguments in a child process that
// has only scratchRoot to make scratch folders in (no XDG_RUNTIME_DIR, TMPDIR
// set), its standard output and error on out and err and no other descriptor
// of ours. The child's process ID, or -1 when it cannot be started.
int StartCommand(const std::vector<std::string>& arguments, const std::filesystem::path& scratchRoot, int out,
                 int err);

// The window's request run on picture as it is, a bitmap read directly rather
// than through the intermediate JPEG: the sampler and the writer alone.
std::optional<WriteReport> RenderIcon(const std::filesystem::path& picture, const std::filesystem::path& destination,
                                      const IconRequest& request);

// The icon as the window's file of one image, written by the icon writer.
WriteReport WriteOneIcon(const std::string& fileName, const Icon& icon, std::uint8_t depthCode,
                         const WriteCall& write = {});

// A colour icon's pixels as r, g, b, a: its colour bitmap, and its alpha
// values where it has them (255 where it has none).
RgbaImage IconRgba(const Icon& icon);

// The headless command's request of those edges, depth code and filter.
IconRequest CommandRequest(std::vector<std::int64_t> edges, std::uint8_t depthCode, Filter filter);

// The window's request of one edge and depth code (none: nothing written), as
// FromIndices makes it for the sizes and depths of its lists.
IconRequest WindowRequest(std::int64_t edge, std::optional<std::uint8_t> depthCode);

// The icons RunIconRequest writes of picture, before they are written: the
// samples of its source (render/IconRequest.h's step 2) made icons at
// MadeDepthCode. "Invalid image size" without the command's help.
std::vector<Icon> RenderIcons(const std::filesystem::path& picture, const IconRequest& request,
                              ScratchFolder& scratch);

} // namespace bqw::test
