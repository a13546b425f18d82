// The libjpeg decompressor behind JpegDecoder: our own data source over a file
// descriptor (libjpeg's stdio source would need a FILE*, and reading the whole
// file first costs as much memory as the file), the settings of each scale, the
// row loop that skips what the caller does not want, and greyscale dithering
// that gives libjpeg's bytes in less time.
#include "graphics/JpegDecoder.h"

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "base/FileData.h"
#include "base/Interrupts.h"
#include "graphics/ExifOrientation.h"
#include "graphics/JpegCodec.h"
#include "base/Limits.h"
#include "base/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" {
#include <jerror.h>
}

namespace bqw {

using jpeg_detail::ErrorManager;

namespace {

// Large enough that reading costs few system calls, small beside the 8 MB
// that a whole request may take.
constexpr std::size_t kReadChunk = 64 * 1024;

// The scales libjpeg's inverse DCT gives here, as denominators.
constexpr std::array<int, 4> kScaleDenominators = {1, 2, 4, 8};

// The settings of a decode scaled down by denominator. At full size they are
// those the icons have always been made with. Scaled down, libjpeg's smaller
// inverse DCTs (4 x 4, 2 x 2, and at 1/8 the DC coefficient alone) are integer
// ones whatever the method, which then only picks the 8 x 8 transform that
// 4:2:0 chroma gets at 1/2: the integer one there, which costs less than
// floating point and gives the same bytes on every machine. Smooth upsampling
// and block smoothing cost nothing measurable at a reduced scale (libjpeg
// decodes 4:2:0 chroma at twice the luma's scale, with nothing to upsample,
// and smooths only progressive pictures whose last scans are missing) and
// keep the pictures that use them, 4:2:2 and cut-short progressive ones,
// looking as at full size.
void UseScale(jpeg_decompress_struct& cinfo, int denominator)
{
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denominator);
    cinfo.dct_method = denominator == 1 ? JDCT_FLOAT : JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
}

std::uint8_t Scale255(unsigned a, unsigned b)
{
    return std::uint8_t((a * b + 127) / 255);
}

// A data source over a file descriptor, reading a chunk at a time.
struct FileSource {
    std::filesystem::path path;
    UniqueFd fd;
    jpeg_source_mgr manager{};
    bool startOfFile = true;
    int readError = 0; // errno of a failed read, reported as the loader reports it
    std::array<JOCTET, kReadChunk> buffer{};
};

// What our callbacks reach through client_data.
struct Client {
    FileSource file;
    // The first APP1 segment that holds EXIF, from "Exif\0\0" on.
    std::vector<std::uint8_t> exif;
};

Client& ClientOf(j_decompress_ptr cinfo)
{
    return *static_cast<Client*>(cinfo->client_data);
}

FileSource& SourceOf(j_decompress_ptr cinfo)
{
    return ClientOf(cinfo).file;
}

// The source callbacks behave as libjpeg's stdio source does: an empty file is
// JERR_INPUT_EMPTY, and a premature end warns and supplies an EOI marker, so
// that a truncated picture decodes with its missing part left grey.
void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    FileSource& s = SourceOf(cinfo);
    ssize_t n = ReadSome(s.fd.get(), s.buffer);
    if (n < 0) {
        s.readError = errno;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (n == 0) {
        if (s.startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s.buffer[0] = JOCTET(0xFF);
        s.buffer[1] = JOCTET(JPEG_EOI);
        n = 2;
    }
    s.manager.next_input_byte = s.buffer.data();
    s.manager.bytes_in_buffer = std::size_t(n);
    s.startOfFile = false;
    return TRUE;
}

// Markers that are not kept (comments, application data) are read past, as the
// stdio source does, so that a file cut short inside one ends the same way.
void SkipInputData(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr& src = *cinfo->src;
    if (count <= 0)
        return;
    while (count > long(src.bytes_in_buffer)) {
        count -= long(src.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src.next_input_byte += count;
    src.bytes_in_buffer -= std::size_t(count);
}

void TermSource(j_decompress_ptr) {}

// The next byte of the data. Neither source suspends: at the end of the data
// both hand over an EOI marker.
JOCTET NextByte(j_decompress_ptr cinfo)
{
    jpeg_source_mgr& src = *cinfo->src;
    if (src.bytes_in_buffer == 0)
        (*src.fill_input_buffer)(cinfo);
    --src.bytes_in_buffer;
    return *src.next_input_byte++;
}

// libjpeg's processor of APP1 segments while it reads the header: the first
// one that holds EXIF is kept, every other one read past as libjpeg does
// by itself (a bogus length below 2 reads nothing). jpeg_save_markers would
// keep every APP1 segment, up to 64 KB each, as many as the file holds.
boolean KeepExif(j_decompress_ptr cinfo)
{
    const std::array<std::uint8_t, 2> field{NextByte(cinfo), NextByte(cinfo)}; // in order, as braces read them
    const long length = long(LoadBe16(field.data())) - 2;
    std::vector<std::uint8_t>& exif = ClientOf(cinfo).exif;
    long read = 0;
    if (exif.empty() && length >= long(kExifHeader.size())) {
        std::array<std::uint8_t, kExifHeader.size()> head{};
        for (std::uint8_t& byte : head)
            byte = NextByte(cinfo);
        read = long(head.size());
        if (head == kExifHeader) {
            exif.assign(head.begin(), head.end());
            for (; read < length; ++read)
                exif.push_back(NextByte(cinfo));
        }
    }
    if (length > read)
        (*cinfo->src->skip_input_data)(cinfo, length - read);
    return TRUE;
}

// libjpeg's one-pass quantiser for one component, with Floyd-Steinberg
// dithering, to kGreyLevels levels: the same arithmetic, row for row. Its
// levels are spread evenly over 0..255 (both ends included), and a value maps
// to the level whose half-way breakpoints enclose it.
constexpr int kGreyLevels = 236;

// The level of every value 0..255, found in one sweep over the breakpoints
// (a search per value would take clang's constant evaluator past its limit).
constexpr std::array<std::uint8_t, 256> MakeGreyLevels()
{
    constexpr int top = kGreyLevels - 1;
    std::array<std::uint8_t, 256> levels{};
    int level = 0;
    for (int value = 0; value < 256; ++value) {
        while (value > ((2 * level + 1) * 255 + top) / (2 * top)) // the largest value of level
            ++level;
        levels[std::size_t(value)] = std::uint8_t((level * 255 + top / 2) / top);
    }
    return levels;
}

constexpr auto kGreyLevelOf = MakeGreyLevels();

constexpr int GreyLevel(int value)
{
    return kGreyLevelOf[std::size_t(value)];
}

constexpr bool ErrorsWithinOne()
{
    for (int value = 0; value < 256; ++value)
        if (value - GreyLevel(value) < -1 || value - GreyLevel(value) > 1)
            return false;
    return true;
}
// Levels lie 255/235 apart, so no error exceeds 1. Then an error kept for the
// row below is at most 1 + 5 + 3 = 9 sixteenths, the one carried along the row
// 7, and a pixel's corrected value, rounded, within -1..256.
static_assert(ErrorsWithinOne());

// What one pixel gives, looked up by its corrected value in sixteenths before
// rounding: 16 x value + the errors it receives + 8.
struct alignas(4) DitherStep { // four bytes, so that a lookup is one scaled load
    std::int8_t carried; // 7/16 of the error: what the next pixel in the row gets
    std::int8_t error;   // the clamped, rounded value minus its level
    std::uint8_t level;
};

constexpr int kSixteenthsOffset = 16 * 16; // the index of 0, so values from -16 fit
constexpr std::size_t kDitherTableSize = 16 * (256 + 32);

constexpr std::array<DitherStep, kDitherTableSize> MakeDitherTable()
{
    std::array<DitherStep, kDitherTableSize> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Rounding towards minus infinity, as libjpeg's shift does.
        const int value = std::clamp((int(i) - kSixteenthsOffset) >> 4, 0, 255);
        const int error = value - GreyLevel(value);
        table[i] = {std::int8_t(7 * error), std::int8_t(error), std::uint8_t(GreyLevel(value))};
    }
    return table;
}

constexpr auto kDitherTable = MakeDitherTable();

class GreyDither {
public:
    explicit GreyDither(std::size_t width) : width_(width), errors_(width + 2, 0) {}

    // Dithers the next row in place: grey values in, grey levels out. Rows
    // run left to right and right to left by turns, the first left to right.
    void apply(std::uint8_t* row)
    {
        // errors_[x + 1] holds column x's error in sixteenths: from the row
        // above for columns not yet done, for the row below once done.
        std::int16_t* errors = errors_.data();
        const std::size_t width = width_;
        const DitherStep* table = kDitherTable.data() + kSixteenthsOffset;
        std::ptrdiff_t carried = 0; // error carried to the next pixel of this row
        int below = 0;              // the last pixel's share for the row below
        int belowLast = 0;          // the row below's sum at the column just passed
        // Only carried runs from pixel to pixel through the lookup; the rest of
        // a pixel's sum is known before, so each step waits for one add and one load.
        auto step = [&](std::size_t x) {
            const std::ptrdiff_t sixteenths = 16 * std::ptrdiff_t(row[x]) + errors[x + 1] + 8;
            const DitherStep result = table[sixteenths + carried];
            carried = result.carried;
            row[x] = result.level;
            const int error = result.error;
            const int finished = belowLast + 3 * error; // the column passed, below
            belowLast = below + 5 * error;
            below = error;
            return finished;
        };
        if (!rightToLeft_) {
            for (std::size_t x = 0; x < width; ++x)
                errors[x] = std::int16_t(step(x));
            errors[width] = std::int16_t(belowLast);
        } else {
            for (std::size_t x = width; x-- > 0;)
                errors[x + 2] = std::int16_t(step(x));
            errors[1] = std::int16_t(belowLast);
        }
        rightToLeft_ = !rightToLeft_;
    }

private:
    std::size_t width_;
    std::vector<std::int16_t> errors_; // one entry per column and a spare at each end
    bool rightToLeft_ = false;
};

} // namespace

// libjpeg calls the progress monitor before each piece of input it consumes
// while it reads a multi-scan picture's scans (inside jpeg_start_decompress)
// and at each jpeg_read_scanlines: there it looks for an interrupt and counts
// the scans, as djpeg -maxscans does, and stops libjpeg by its error exit.
struct Progress {
    jpeg_progress_mgr pub{};
    enum class Stop { None, Interrupted, TooManyScans };
    Stop stop = Stop::None;
    int signal = 0;
};

void MonitorProgress(j_common_ptr cinfo)
{
    Progress& progress = *reinterpret_cast<Progress*>(cinfo->progress);
    if (const int signal = CaughtInterrupt()) {
        progress.stop = Progress::Stop::Interrupted;
        progress.signal = signal;
    } else if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > limits::kMaxJpegScans) {
        progress.stop = Progress::Stop::TooManyScans;
    } else {
        return;
    }
    (*cinfo->err->error_exit)(cinfo);
}

// Rows skipped in one call at most, so that an interrupt is looked for
// between the calls.
constexpr JDIMENSION kSkipStep = 1024;

// Everything libjpeg touches lives here, so that its address stays fixed.
// Code between a setjmp and libjpeg's calls holds no object with a destructor:
// a jump back skips nothing.
namespace {

// One decoded row as r, g, b: grey levels, CMYK converted (Adobe's inverted
// CMYK read as such), or the row itself when libjpeg gave r, g, b. out holds
// width x 3.
const std::uint8_t* ToRgb(const jpeg_decompress_struct& cinfo, const JSAMPLE* in, std::uint8_t* out)
{
    const JDIMENSION width = cinfo.output_width;
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
        for (JDIMENSION x = 0; x < width; ++x)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        return out;
    }
    if (cinfo.out_color_space == JCS_CMYK) {
        const bool inverted = cinfo.saw_Adobe_marker;
        for (JDIMENSION x = 0; x < width; ++x) {
            unsigned c = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            out[3 * x] = Scale255(c, k);
            out[3 * x + 1] = Scale255(m, k);
            out[3 * x + 2] = Scale255(y, k);
        }
        return out;
    }
    return in;
}

} // namespace

struct JpegDecoder::State {
    ErrorManager error;
    Progress progress;
    jpeg_decompress_struct cinfo{};
    bool created = false;
    std::vector<std::uint8_t> rgb; // one output row as r, g, b
    Client client; // its file unused for data in memory
    std::optional<GreyDither> dither; // while rows are being dithered
    std::uint64_t dataSize = 0;       // bytes of JPEG data, in the file or in memory

    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }

    [[noreturn]] void fail()
    {
        if (progress.stop == Progress::Stop::Interrupted)
            throw EInterrupted(progress.signal);
        if (progress.stop == Progress::Stop::TooManyScans)
            throw EPictureTooLarge(limits::TooLargeMessage("more than " + std::to_string(limits::kMaxJpegScans) +
                                                           " scans of progressive JPEG data"));
        if (client.file.readError != 0)
            throw OpenError(client.file.path.string(), client.file.readError);
        throw EJPEG(error.pub.msg_code, jpeg_detail::LibraryText(reinterpret_cast<j_common_ptr>(&cinfo)));
    }
};

void CheckJpegHeaderSize(std::uint64_t width, std::uint64_t height, std::uint64_t dataBytes)
{
    limits::CheckPictureSize(limits::kJpeg, width, height, dataBytes);
}

int JpegScaleFor(std::int64_t width, std::int64_t height, std::int64_t neededWidth, std::int64_t neededHeight)
{
    if (width < 1 || height < 1 || neededWidth < 1 || neededHeight < 1)
        return 1;
    // libjpeg's output size, rounded up without overflowing.
    auto scaled = [](std::int64_t side, std::int64_t d) { return side / d + (side % d != 0 ? 1 : 0); };
    for (auto d = kScaleDenominators.rbegin(); d != kScaleDenominators.rend(); ++d)
        if (scaled(width, *d) >= neededWidth && scaled(height, *d) >= neededHeight)
            return *d;
    return 1;
}

JpegDecoder::JpegDecoder(const std::filesystem::path& path) : state_(std::make_unique<State>())
{
    State& s = *state_;
    FileSource& file = s.client.file;
    file.path = path;
    file.fd = OpenRegularFile(path, &s.dataSize);
    file.manager.init_source = InitSource;
    file.manager.fill_input_buffer = FillInputBuffer;
    file.manager.skip_input_data = SkipInputData;
    file.manager.resync_to_restart = jpeg_resync_to_restart;
    file.manager.term_source = TermSource;
    readHeader({});
}

JpegDecoder::JpegDecoder(std::span<const std::uint8_t> data) : state_(std::make_unique<State>())
{
    state_->dataSize = data.size();
    readHeader(data);
}

void JpegDecoder::readHeader(std::span<const std::uint8_t> memory)
{
    State& s = *state_;
    s.cinfo.err = jpeg_detail::InstallErrorManager(s.error);
    if (setjmp(s.error.jump))
        s.fail();
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    s.progress.pub.progress_monitor = MonitorProgress;
    s.cinfo.progress = &s.progress.pub;
    s.cinfo.client_data = &s.client;
    if (s.client.file.fd)
        s.cinfo.src = &s.client.file.manager;
    else
        jpeg_mem_src(&s.cinfo, memory.data(), static_cast<unsigned long>(memory.size()));
    jpeg_set_marker_processor(&s.cinfo, JPEG_APP0 + 1, KeepExif);
    jpeg_read_header(&s.cinfo, TRUE);

    // A multi-scan picture is held whole, as coefficients, while its scans are read.
    limits::CheckPictureSize(jpeg_has_multiple_scans(&s.cinfo) ? limits::kMultiScanJpeg : limits::kJpeg,
                             s.cinfo.image_width, s.cinfo.image_height, s.dataSize);
    // Without a backing store, libjpeg fails (JERR_NO_BACKING_STORE) instead of
    // allocating whole-picture buffers beyond this.
    s.cinfo.mem->max_memory_to_use = limits::kMaxJpegMemory;

    UseScale(s.cinfo, 1);
    s.cinfo.buffered_image = FALSE;
    if (s.cinfo.out_color_space == JCS_GRAYSCALE) {
        // Dithered to 236 levels in decode().
    } else if (s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK) {
        s.cinfo.out_color_space = JCS_CMYK;
    } else {
        s.cinfo.out_color_space = JCS_RGB;
    }
    jpeg_calc_output_dimensions(&s.cinfo);
}

void JpegDecoder::scaleDown(int denominator)
{
    if (std::find(kScaleDenominators.begin(), kScaleDenominators.end(), denominator) == kScaleDenominators.end())
        throw std::invalid_argument("JpegDecoder::scaleDown: a denominator of 1, 2, 4 or 8");
    State& s = *state_;
    UseScale(s.cinfo, denominator);
    if (setjmp(s.error.jump))
        s.fail();
    jpeg_calc_output_dimensions(&s.cinfo);
}

JpegDecoder::~JpegDecoder() = default;

std::int32_t JpegDecoder::width() const
{
    return std::int32_t(state_->cinfo.output_width);
}

std::int32_t JpegDecoder::height() const
{
    return std::int32_t(state_->cinfo.output_height);
}

std::span<const std::uint8_t> JpegDecoder::exif()
{
    return state_->client.exif;
}

void JpegDecoder::decode(std::span<const std::int32_t> wanted, const RowSink& sink)
{
    State& s = *state_;
    jpeg_decompress_struct& cinfo = s.cinfo;
    if (setjmp(s.error.jump))
        s.fail();
    jpeg_start_decompress(&cinfo);

    const JDIMENSION width = cinfo.output_width;
    const int components = cinfo.out_color_components;
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                width * JDIMENSION(components), 1);
    s.rgb.resize(std::size_t(width) * 3);
    // Greyscale: our own dithering, the same as libjpeg's one-pass quantiser
    // but quicker, and none for the rows after the last wanted one.
    if (cinfo.out_color_space == JCS_GRAYSCALE)
        s.dither.emplace(width);

    // Brings the decoder to row target, passing the rows before it by. Rows
    // that are dithered must all be read: Floyd-Steinberg dithering carries
    // each row's error into the next.
    auto advanceTo = [&](JDIMENSION target) {
        if (s.dither) {
            while (cinfo.output_scanline < target) {
                jpeg_read_scanlines(&cinfo, row, 1);
                s.dither->apply(row[0]);
            }
            return;
        }
        while (target > cinfo.output_scanline) {
            ThrowIfInterrupted();
            // A skip must begin on a row group (max_v_samp_factor rows): from
            // inside one, where nothing is upsampled with its neighbours (as
            // with 4:2:0 at 1/2 and 1/4), libjpeg-turbo 2.1 hands over the
            // rest of the group as the rows after the skip (its issue 915).
            // Those rows are already upsampled: reading them costs little.
            if (cinfo.output_scanline % JDIMENSION(cinfo.max_v_samp_factor) != 0)
                jpeg_read_scanlines(&cinfo, row, 1);
            else
                jpeg_skip_scanlines(&cinfo, std::min(target - cinfo.output_scanline, kSkipStep));
        }
    };

    for (const std::int32_t wantedRow : wanted) {
        ThrowIfInterrupted();
        const auto y = JDIMENSION(wantedRow);
        if (wantedRow < 0 || y < cinfo.output_scanline || y >= cinfo.output_height)
            continue;
        advanceTo(y);
        jpeg_read_scanlines(&cinfo, row, 1);
        if (s.dither)
            s.dither->apply(row[0]);
        sink(wantedRow, ToRgb(cinfo, row[0], s.rgb.data()));
    }

    // The rest of the picture is still decoded, so that it fails as a full
    // decode would; past the last wanted row nothing needs dithering. Skipping
    // right to the end would make libjpeg take the data as ended without
    // reading it; reading the last row makes it read to the end of the scan,
    // and jpeg_finish_decompress reads on to the EOI marker.
    s.dither.reset();
    ThrowIfInterrupted();
    if (cinfo.output_height > 0)
        advanceTo(cinfo.output_height - 1);
    if (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
}

} // namespace bqw
