// The bitmap reader on arbitrary bytes: ReadBmp on the bytes in memory and
// BmpFileReader on the same bytes as a file must agree, pixel for pixel or
// failure for failure, and fail only with the reader's own two errors or the
// refusal of a picture past the size limits.
#include "FuzzSupport.h"

#include "graphics/BmpReader.h"
#include "base/Exceptions.h"

#include <algorithm>
#include <typeinfo>

namespace {

using namespace bqw;

struct Outcome {
    Bitmap pixels;
    std::string failure; // empty: decoded
};

std::string Describe(const Exception& e)
{
    return std::string(typeid(e).name()) + ": " + e.what();
}

// Only the documented failures, each with its one message.
void CheckFailure(const Exception& e)
{
    const std::string message = e.what();
    const bool truncated = typeid(e) == typeid(EReadError) && message == "Stream read error";
    const bool invalid = typeid(e) == typeid(EInvalidGraphic) && message == "Bitmap image is not valid";
    const bool tooLarge = typeid(e) == typeid(EPictureTooLarge) && message.starts_with("The picture is too large: ");
    FUZZ_CHECK(truncated || invalid || tooLarge, "unexpected failure %s", Describe(e).c_str());
}

Outcome Whole(std::span<const std::uint8_t> bytes)
{
    try {
        return {ReadBmp(bytes), ""};
    } catch (const Exception& e) {
        CheckFailure(e);
        return {{}, Describe(e)};
    }
}

Outcome Streamed(const std::filesystem::path& path)
{
    try {
        BmpFileReader reader(path);
        Bitmap bitmap(reader.width(), reader.height());
        std::int32_t y = 0;
        reader.decode(AllRows(reader.height()), [&](std::int32_t, const std::uint8_t* rgb) {
            FUZZ_CHECK(y < bitmap.height(), "more rows than the height %d", bitmap.height());
            std::copy(rgb, rgb + 3 * std::size_t(bitmap.width()), bitmap.rowData(y++));
        });
        FUZZ_CHECK(y == bitmap.height(), "%d rows of %d", y, bitmap.height());
        return {std::move(bitmap), ""};
    } catch (const Exception& e) {
        CheckFailure(e);
        return {{}, Describe(e)};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::ScratchDir dir;
    fuzz::Counters::Get().input();
    const std::span<const std::uint8_t> bytes(data, size);

    const Outcome whole = Whole(bytes);
    if (whole.failure.empty()) {
        const bool empty = whole.pixels.width() == 0 && whole.pixels.height() == 0;
        FUZZ_CHECK(size == 0 ? empty : whole.pixels.width() > 0 && whole.pixels.height() > 0,
                   "decoded to %d x %d", whole.pixels.width(), whole.pixels.height());
    }

    const auto path = dir / "x.bmp";
    fuzz::WriteFile(path, bytes);
    const Outcome streamed = Streamed(path);
    FUZZ_CHECK(streamed.failure == whole.failure, "whole: '%s', row by row: '%s'", whole.failure.c_str(),
               streamed.failure.c_str());
    FUZZ_CHECK(streamed.pixels == whole.pixels, "row by row gives other pixels than the whole read");
    return 0;
}
