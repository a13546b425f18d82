// The icon writer on icons built from the input: colour bitmap and mask each
// present or not, 24-bit or monochrome, 0 to 300 pixels a side (a monochrome
// icon's mask up to 601 rows), any depth code, any file name of up to 255
// bytes, and write calls that fail, come up short or are interrupted.
//
// The result must be the documented code for the icon; a written file must be
// as long as the result says and read back with the project's reader to the
// icon's size, bit count, colour table, pixels (exact at 24 and 32 bits, the
// nearest table colour below) and mask bits. A failure must leave an earlier
// file at the destination as it was, and no call may leave a stray file.
#include "FuzzSupport.h"

#include "graphics/Palette.h"
#include "icons/DepthCodes.h"
#include "icons/IcoReader.h"
#include "icons/IcoWriter.h"
#include "icons/WriteFailureMessage.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>

namespace {

using namespace bqw;

constexpr std::int32_t kMaxSide = 300;

struct Depth {
    std::uint16_t bitCount;
    std::span<const Rgb> table;
};

Depth DepthOf(std::uint8_t code)
{
    const DepthCode& depth = DepthOfCode(code);
    return {depth.bits, depth.palette()};
}

std::int64_t Stride(std::int64_t width, int bits)
{
    return (width * bits + 31) / 32 * 4;
}

// Pixels from a pool of input bytes, repeated as needed.
class Painter {
public:
    explicit Painter(std::vector<std::uint8_t> pool) : pool_(std::move(pool)) {}
    std::uint8_t next() { return pool_.empty() ? 0 : pool_[at_++ % pool_.size()]; }
    Bitmap paint(std::int32_t width, std::int32_t height, Bitmap::Format format)
    {
        Bitmap bitmap(width, height, format);
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                if (format == Bitmap::Format::Mono)
                    bitmap.setBit(x, y, next() & 1);
                else
                    bitmap.setPixel(x, y, {next(), next(), next()});
            }
        return bitmap;
    }

private:
    std::vector<std::uint8_t> pool_;
    std::size_t at_ = 0;
};

std::size_t CharacterCount(const std::string& name)
{
    std::size_t n = 0;
    for (unsigned char c : name)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The bitmaps the file must hold: the colour image and the mask, after a
// monochrome icon's mask is split into its halves.
struct Parts {
    Bitmap color, mask;
};

// The documented result for the icon, and the parts of a file that is written.
std::int32_t ExpectedResult(const std::string& name, const Icon* icon, std::uint8_t depthCode,
                            std::optional<Parts>& parts)
{
    if (CharacterCount(name) < 4)
        return -1;
    if (!icon)
        return -2;
    std::optional<Bitmap> color = icon->color;
    std::optional<Bitmap> mask = icon->mask;
    if (!color && mask) {
        const std::int32_t half = mask->height() / 2;
        if (mask->width() > 0 && half > 0) {
            Bitmap image(mask->width(), half, Bitmap::Format::Mono), upper(mask->width(), half, Bitmap::Format::Mono);
            for (std::int32_t y = 0; y < half; ++y)
                for (std::int32_t x = 0; x < mask->width(); ++x) {
                    upper.setPixel(x, y, mask->pixel(x, y));
                    image.setPixel(x, y, mask->pixel(x, y + half));
                }
            color = image;
            mask = upper;
        }
    }
    if (!color)
        return -3;
    if (!mask)
        return -4;
    // No DIB of no rows, and no 8-bit section of no columns.
    if (color->height() == 0 || mask->height() == 0 || (depthCode == 2 && color->width() == 0))
        return -4;
    const Depth depth = DepthOf(depthCode);
    const std::int64_t colorBytes = Stride(color->width(), depth.bitCount) * color->height();
    const std::int64_t maskBytes = Stride(mask->width(), 1) * mask->height();
    if (colorBytes == 0 || maskBytes == 0)
        return -5;
    parts = Parts{*color, *mask};
    return std::int32_t(22 + 40 + 4 * std::int64_t(depth.table.size()) + colorBytes + maskBytes);
}

void CheckFile(const std::vector<std::uint8_t>& bytes, const Parts& parts, std::uint8_t depthCode)
{
    IcoFile file;
    try {
        file = ReadIco(bytes);
    } catch (const std::exception& e) {
        fuzz::Fail("the written icon does not read back: %s", e.what());
    }
    FUZZ_CHECK(file.type == 1 && file.images.size() == 1, "type %d, %zu images", file.type, file.images.size());
    const IcoImage& image = file.images[0];
    const Depth depth = DepthOf(depthCode);
    const std::int32_t width = parts.color.width(), height = parts.color.height();
    FUZZ_CHECK(image.entry.width == std::uint8_t(width) && image.entry.height == std::uint8_t(height),
               "entry %d x %d for %d x %d", image.entry.width, image.entry.height, width, height);
    FUZZ_CHECK(image.header.width == width && image.header.height == 2 * height, "header %d x %d for %d x %d",
               image.header.width, image.header.height, width, height);
    FUZZ_CHECK(image.header.bitCount == depth.bitCount && image.entry.bitCount == depth.bitCount,
               "%d bits for depth code %d", image.header.bitCount, depthCode);
    FUZZ_CHECK(std::equal(image.table.begin(), image.table.end(), depth.table.begin(), depth.table.end()),
               "a colour table of %zu entries for depth code %d", image.table.size(), depthCode);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            Rgb expected = parts.color.pixel(x, y);
            if (!depth.table.empty())
                expected = depth.table[NearestIndex(depth.table, expected)];
            const Rgb got = image.color.pixel(x, y);
            FUZZ_CHECK(got == expected, "pixel %d,%d of %d x %d at %d bits: %d,%d,%d for %d,%d,%d", x, y, width,
                       height, depth.bitCount, got.r, got.g, got.b, expected.r, expected.g, expected.b);
            const bool transparent = NearestIndex(MonoPalette(), parts.mask.pixel(x, y)) == 1;
            FUZZ_CHECK(image.mask.bit(x, y) == transparent, "mask bit %d,%d", x, y);
        }
    for (std::uint8_t alpha : image.alpha)
        FUZZ_CHECK(alpha == 255, "alpha %d", alpha);
}

// A write call that, as the input says, fails with ENOSPC or with 0 bytes at
// its n-th call, is interrupted once, or writes at most a few bytes a time.
class FaultyWrite {
public:
    enum class Fault : std::uint8_t { None, NoSpace, Nothing, Interrupted };

    FaultyWrite(Fault fault, int at, std::size_t chunk) : fault_(fault), at_(at), chunk_(chunk) {}

    WriteCall call()
    {
        return [this](int fd, const void* data, std::size_t size) -> ssize_t {
            if (++calls_ == at_ && fault_ != Fault::None) {
                fuzz::Counters::Get().fault();
                injected_ = fault_;
                switch (fault_) {
                case Fault::NoSpace: errno = ENOSPC; return -1;
                case Fault::Nothing: return 0;
                case Fault::Interrupted: errno = EINTR; return -1;
                case Fault::None: break;
                }
            }
            return ::write(fd, data, std::min(size, chunk_));
        };
    }
    // The failure that was injected, if any (an interrupted call is retried).
    std::optional<int> failure() const
    {
        switch (injected_) {
        case Fault::NoSpace: return ENOSPC;
        case Fault::Nothing: return EIO;
        default: return std::nullopt;
        }
    }

private:
    Fault fault_;
    int at_;
    std::size_t chunk_;
    int calls_ = 0;
    Fault injected_ = Fault::None;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Relative file names are relative to the scratch folder.
    static const fuzz::ScratchDir dir;
    static const bool inDir = ::chdir(dir.path().c_str()) == 0;
    FUZZ_CHECK(inDir, "cannot enter %s", dir.path().c_str());
    fuzz::Counters::Get().input();

    FuzzedDataProvider in(data, size);
    const auto depthCode = in.ConsumeIntegral<std::uint8_t>();
    const auto flags = in.ConsumeIntegral<std::uint16_t>();
    const bool hasColor = flags & 1, hasMask = flags & 2, monoColor = flags & 4, colorMask = flags & 8;
    const bool mismatched = flags & 16, earlier = flags & 32, noIcon = (flags & 0x1C0) == 0x1C0;
    const std::int32_t width = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxSide);
    const std::int32_t height = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxSide);
    const std::int32_t maskHeight =
        hasColor ? (mismatched ? in.ConsumeIntegralInRange<std::int32_t>(0, kMaxSide) : height)
                 : in.ConsumeIntegralInRange<std::int32_t>(0, 2 * kMaxSide + 1);
    const std::int32_t maskWidth =
        hasColor && mismatched ? in.ConsumeIntegralInRange<std::int32_t>(0, kMaxSide) : width;
    const auto fault = FaultyWrite::Fault(in.ConsumeIntegralInRange<int>(0, 3));
    const int faultAt = in.ConsumeIntegralInRange<int>(1, 8);
    const auto chunk = in.ConsumeIntegralInRange<std::size_t>(1, 70000);

    // A file name of 1 to 255 bytes: anything but '/' and NUL, so always one
    // name in the scratch folder. Mostly long enough to be written.
    std::string name = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(1, 255));
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "x.ico";

    Painter painter(in.ConsumeRemainingBytes<std::uint8_t>());
    Icon icon;
    if (hasColor)
        icon.color = painter.paint(width, height, monoColor ? Bitmap::Format::Mono : Bitmap::Format::Rgb24);
    if (hasMask)
        icon.mask = painter.paint(maskWidth, maskHeight, colorMask ? Bitmap::Format::Rgb24 : Bitmap::Format::Mono);
    icon.cursor = flags & 0x200;
    const Icon* iconArgument = noIcon ? nullptr : &icon;

    const std::vector<std::uint8_t> earlierBytes = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    if (earlier)
        fuzz::WriteFile(name, earlierBytes);

    std::optional<Parts> parts;
    const std::int32_t expected = ExpectedResult(name, iconArgument, depthCode, parts);
    FaultyWrite write(fault, faultAt, chunk);
    const std::span<const Icon> icons = noIcon ? std::span<const Icon>() : std::span(&icon, 1);
    const WriteReport report = WriteIconSetFile(name, icons, depthCode, write.call());

    if (expected > 0 && write.failure()) {
        FUZZ_CHECK(report.result == -7 && report.systemError == *write.failure(), "result %d (errno %d) for errno %d",
                   report.result, report.systemError, *write.failure());
    } else {
        FUZZ_CHECK(report.result == expected, "result %d (%s), expected %d, for %zu-byte name '%s'", report.result,
                   WriteFailureMessage(name, report).c_str(), expected, name.size(), name.c_str());
    }

    const std::vector<std::string> names = fuzz::Listing(".");
    if (report.result > 0) {
        FUZZ_CHECK(names == std::vector<std::string>{name}, "%zu files after writing one", names.size());
        const std::vector<std::uint8_t> bytes = fuzz::ReadFile(name);
        FUZZ_CHECK(bytes.size() == std::size_t(report.result), "%zu bytes written, result %d", bytes.size(),
                   report.result);
        // A mask of another size than the image has no place in the layout.
        if (!mismatched || (maskWidth == width && maskHeight == height))
            CheckFile(bytes, *parts, depthCode);
    } else if (earlier) {
        FUZZ_CHECK(names == std::vector<std::string>{name}, "%zu files after a failure", names.size());
        FUZZ_CHECK(fuzz::ReadFile(name) == earlierBytes, "a failure (%d) changed the earlier file", report.result);
    } else {
        FUZZ_CHECK(names.empty(), "%zu files after a failure", names.size());
    }
    std::filesystem::remove(name);
    return 0;
}
