/*
 * Test helpers: fixtures whose destructors undo what their constructors set up (a scratch folder,
 * an environment variable, a tmpfs mount), file and shell helpers, and little-endian BMP, PPM/PNM
 * and PNG encoders and decoders for making and checking pictures. Cjpeg and Djpeg move pictures
 * through a TempDir and RunCommand to libjpeg-turbo's tools and back through EncodePpm and
 * DecodePnm. The last functions are thin wrappers over the icon pipeline: SampleIcons, then
 * MakeIcons, then WriteIconSetFile, with requests built the way the window or the command builds
 * them.
 */
#include "TestSupport.h"

#include "icons/DepthCodes.h"
#include "icons/IcoWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <memory>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spng.h>

namespace bqw::test {

// mkdtemp replaces the trailing six X characters in place and creates the folder with mode 0700.
// Writing through pattern.data() is allowed for a std::string, so the filled-in name is read
// straight back from pattern.
TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "bqw-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Every call here takes an error_code, so the destructor never throws. Permissions are added
    // to a folder while the iterator stands on it, before increment descends into it, so folders
    // without read or execute permission can still be listed.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable to remove them.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // The iterator visits only entries below path_, so the root's own permissions are added
    // separately before remove_all.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// The previous value is copied into old_ before any change, so the destructor can restore it. A
// null value unsets the variable rather than setting it.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    if (const char* old = std::getenv(name))
        old_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

// A variable that was absent before is unset again, not left with the test's value.
ScopedEnv::~ScopedEnv()
{
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

// dir_ is declared before mounted_, so the folder exists by the time mount runs in this
// initializer. When the mount fails, mounted_ is false and dir_ stays an ordinary folder.
Tmpfs::Tmpfs(const std::string& options)
    : mounted_(::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0)
{
}

// MNT_DETACH detaches the mount even while files on it are still open. dir_ is destroyed after
// this body, so its folder is removed only once the tmpfs is gone.
Tmpfs::~Tmpfs()
{
    if (mounted_)
        ::umount2(dir_.path().c_str(), MNT_DETACH);
}

int GonePid()
{
    // The child exits at once. waitpid reaps it, so no zombie keeps the ID in use.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

std::filesystem::path CorpusDir()
{
    return BQW_CORPUS_DIR;
}

std::filesystem::path CorpusFile(const std::string& relative)
{
    return CorpusDir() / relative;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    // The whole file is read in binary mode. It throws only when opening fails.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The stream state is checked after the write, so a failed open and a failed write both throw.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> EncodePngRgba(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgba)
{
    // unique_ptr frees the encoder context on every path, including the throws below. Any nonzero
    // libspng return code counts as failure.
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(width);
    ihdr.height = std::uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    std::vector<std::uint8_t> pixels = rgba; // libspng takes a non-const image
    // rgba must hold width * height * 4 bytes. For example, 2 x 2 pixels need 16 bytes.
    if (!ctx || spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) || spng_set_ihdr(ctx.get(), &ihdr) ||
        spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
        throw std::runtime_error("PNG encoding failed");
    std::size_t size = 0;
    int error = 0;
    // libspng allocates the buffer and the caller owns it. It is freed with std::free once its
    // bytes have been copied into the returned vector.
    const std::unique_ptr<void, void (*)(void*)> png(spng_get_png_buffer(ctx.get(), &size, &error), std::free);
    if (!png || error)
        throw std::runtime_error("PNG encoding failed");
    const auto* bytes = static_cast<const std::uint8_t*>(png.get());
    return {bytes, bytes + size};
}

int RunCommand(const std::string& command, std::string* output)
{
    // Standard error is merged into the pipe. The fread loop runs until end of file, and pclose
    // then waits for the command to finish.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    std::string text;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    // A command killed by a signal does not exit normally, so it reports -1. output is assigned
    // only when the pointer is not null.
    const int status = ::pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::filesystem::path& path)
{
    // Each single quote closes the quoting, adds an escaped quote and reopens it. For example, a'b
    // becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : path.string()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace bqw::test

namespace bqw::test {
namespace {

// Low byte first, so Put32(out, 54) appends 36 00 00 00 in hex.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

std::vector<std::uint8_t> EncodeBmp24(const Bitmap& bitmap)
{
    // Each row is padded to a multiple of 4 bytes. Width 5 gives 15 bytes of pixels, and (15 + 3)
    // / 4 * 4 = 18, so 3 padding bytes follow.
    const std::uint32_t stride = (std::uint32_t(bitmap.width()) * 3 + 3) / 4 * 4;
    const std::uint32_t imageSize = stride * std::uint32_t(bitmap.height());
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + imageSize);
    Put32(out, 0);
    // Pixel data begins after the 14-byte file header and the 40-byte info header.
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, std::uint32_t(bitmap.width()));
    Put32(out, std::uint32_t(bitmap.height()));
    Put16(out, 1);
    Put16(out, 24);
    // The remaining fields are compression none, image size, resolution and colour counts, with
    // zero meaning no palette.
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // A positive height stores the bottom row first, and each pixel is written as blue, green,
    // red.
    for (std::int32_t y = bitmap.height() - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            const Rgb c = bitmap.pixel(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        for (std::uint32_t pad = std::uint32_t(bitmap.width()) * 3; pad < stride; ++pad)
            out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> EncodePpm(const Bitmap& bitmap)
{
    // Rows are written top first as r, g, b bytes, with no padding.
    const std::string header =
        "P6\n" + std::to_string(bitmap.width()) + " " + std::to_string(bitmap.height()) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            const Rgb c = bitmap.pixel(x, y);
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    return out;
}

Bitmap DecodePnm(const std::vector<std::uint8_t>& file)
{
    std::size_t at = 0;
    // Skips whitespace, then collects bytes up to the next whitespace. At the end of the file it
    // returns an empty token.
    auto token = [&]() {
        while (at < file.size() && std::isspace(file[at]))
            ++at;
        std::string t;
        while (at < file.size() && !std::isspace(file[at]))
            t += char(file[at++]);
        return t;
    };
    const std::string magic = token();
    const int width = std::stoi(token());
    const int height = std::stoi(token());
    token(); // maximum value, 255
    // Skips the single whitespace byte after the maximum value; the pixel bytes start right after
    // it. The magic is checked only after this point, and std::stoi throws on a non-numeric size.
    ++at;
    const bool grey = magic == "P5";
    if (!grey && magic != "P6")
        throw std::runtime_error("not a binary PNM");
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (grey) {
                // at() throws out_of_range when the file is shorter than width * height pixels.
                const std::uint8_t v = file.at(at++);
                bitmap.setPixel(x, y, {v, v, v});
            } else {
                bitmap.setPixel(x, y, {file.at(at), file.at(at + 1), file.at(at + 2)});
                at += 3;
            }
        }
    return bitmap;
}

Bitmap TestPicture(std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    Bitmap bitmap(width, height);
    // Each pixel advances a linear congruential step. Its top 4 bits, minus 8, give noise from -8
    // to 7; for example, state >> 28 = 3 gives -5.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int(state >> 28) - 8;
            auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            // Red ramps 0 to 255 across, green ramps down the rows, and blue is a checkerboard of
            // 4 x 4 blocks at 40 or 200. std::max keeps a width or height of 1 from dividing by
            // zero.
            bitmap.setPixel(x, y,
                            {clamp(x * 255 / std::max(width - 1, 1) + noise),
                             clamp(y * 255 / std::max(height - 1, 1) - noise),
                             clamp(((x / 4 + y / 4) % 2) * 160 + 40 + noise)});
        }
    return bitmap;
}

std::vector<std::uint8_t> Cjpeg(const Bitmap& picture, const std::string& options)
{
    // dir is removed on return and on throw alike, so out.jpg is read before it goes.
    TempDir dir;
    WriteBytes(dir / "in.ppm", EncodePpm(picture));
    std::string output;
    if (RunCommand("cjpeg " + options + " -outfile " + Quote(dir / "out.jpg") + " " + Quote(dir / "in.ppm"), &output) != 0)
        throw std::runtime_error("cjpeg (libjpeg-turbo-progs) must be installed: " + output);
    return ReadBytes(dir / "out.jpg");
}

Bitmap Djpeg(const std::filesystem::path& jpeg, const std::string& options)
{
    TempDir dir;
    std::string output;
    // 2: it warned, as of a file cut short.
    const int rc = RunCommand("djpeg " + options + " -pnm -outfile " + Quote(dir / "out.pnm") + " " + Quote(jpeg), &output);
    if (rc != 0 && rc != 2)
        throw std::runtime_error("djpeg (libjpeg-turbo-progs) must be installed: " + output);
    // djpeg writes P5 for greyscale, which DecodePnm expands into grey pixels.
    return DecodePnm(ReadBytes(dir / "out.pnm"));
}

DecodedRows DecodeRows(JpegDecoder& decoder, const std::vector<std::int32_t>& wanted)
{
    DecodedRows rows;
    const std::size_t bytes = std::size_t(decoder.width()) * 3;
    // The decoder calls back once per row it hands over. Each row is copied as width * 3 bytes,
    // and a repeated row index overwrites the earlier copy.
    decoder.decode(wanted, [&](std::int32_t y, const std::uint8_t* rgb) { rows[y].assign(rgb, rgb + bytes); });
    return rows;
}

int StartCommand(const std::vector<std::string>& arguments, const std::filesystem::path& scratchRoot, int out,
                 int err)
{
    // argv points into the arguments strings and is built before fork, so the child only changes
    // its environment and descriptors before execv.
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", scratchRoot.c_str(), 1);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

std::optional<WriteReport> RenderIcon(const std::filesystem::path& picture, const std::filesystem::path& destination,
                                      const IconRequest& request)
{
    // Only the edges are kept from request. Icons are made at kDefaultDepthCode when no depth code
    // is given, so sampling and making still run, and may throw, before nullopt is returned.
    IconRequest window;
    window.edges = request.edges;
    const std::vector<Icon> icons =
        MakeIcons(SampleIcons(picture, window).images, request.depthCode.value_or(kDefaultDepthCode));
    if (!request.depthCode)
        return std::nullopt;
    return WriteIconSetFile(destination.string(), icons, *request.depthCode);
}

WriteReport WriteOneIcon(const std::string& fileName, const Icon& icon, std::uint8_t depthCode, const WriteCall& write)
{
    return WriteIconSetFile(fileName, std::span(&icon, 1), depthCode, write);
}

RgbaImage IconRgba(const Icon& icon)
{
    const Bitmap& color = *icon.color;
    RgbaImage out{color.width(), color.height(), {}};
    out.rgba.reserve(std::size_t(out.width) * std::size_t(out.height) * 4);
    for (std::int32_t y = 0; y < out.height; ++y)
        for (std::int32_t x = 0; x < out.width; ++x) {
            const Rgb c = color.pixel(x, y);
            // Row-major index. alpha.at throws when a non-empty alpha is shorter than the bitmap.
            const std::size_t k = std::size_t(y) * std::size_t(out.width) + std::size_t(x);
            out.rgba.insert(out.rgba.end(), {c.r, c.g, c.b, icon.alpha.empty() ? std::uint8_t(255) : icon.alpha.at(k)});
        }
    return out;
}

IconRequest WindowRequest(std::int64_t edge, std::optional<std::uint8_t> depthCode)
{
    IconRequest request;
    request.edges = {edge};
    request.depthCode = depthCode;
    return request;
}

std::vector<Icon> RenderIcons(const std::filesystem::path& picture, const IconRequest& request,
                              ScratchFolder& scratch)
{
    // The samples come from the request's source picture, and the depth code is chosen from the
    // request and those samples.
    const std::vector<std::optional<RgbaImage>> pixels = SampleIcons(IconSource(picture, request, scratch), request).images;
    return MakeIcons(pixels, MadeDepthCode(request, pixels));
}

IconRequest CommandRequest(std::vector<std::int64_t> edges, std::uint8_t depthCode, Filter filter)
{
    IconRequest request;
    request.edges = std::move(edges);
    request.depthCode = depthCode;
    request.filter = filter;
    request.requester = Requester::Command;
    return request;
}

} // namespace bqw::test
