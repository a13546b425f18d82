/*
 * Decodes JPEG data with libjpeg itself, to give rows and sizes that tests compare against. All of
 * libjpeg's state sits in a heap-held Decompressor, so when the error handler jumps back to the
 * setjmp in either function, that state is intact and Fail can turn it into EJPEG.
 * ReferenceJpegRows sets the scale, DCT method, smoothing and colour handling before
 * jpeg_start_decompress. It then reads every scanline in order and keeps only the wanted ones, as
 * r, g, b triples. ReferenceJpegSize stops after the header.
 */
#include "ReferenceJpeg.h"

#include "base/Exceptions.h"
#include "graphics/JpegCodec.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace bqw::test {
namespace {

// Everything that lives across libjpeg's calls, so that a jump back to the
// setjmp leaves no local in doubt.
struct Decompressor {
    jpeg_detail::ErrorManager error;
    jpeg_decompress_struct cinfo{};
    DecodedRows rows;
    std::vector<std::uint8_t> rgb;
    Decompressor() { cinfo.err = jpeg_detail::InstallErrorManager(error); }
    // Destroying here releases libjpeg's memory on a normal return and on a throw from Fail alike.
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

[[noreturn]] void Fail(Decompressor& d)
{
    // The message code and libjpeg's formatted text of the last error, read from the state that
    // survived the jump.
    throw EJPEG(d.error.pub.msg_code, jpeg_detail::LibraryText(reinterpret_cast<j_common_ptr>(&d.cinfo)));
}

std::uint8_t Scale255(unsigned a, unsigned b)
{
    // a × b / 255 rounded to nearest: 200 and 128 give (25600 + 127) / 255 = 100.
    return std::uint8_t((a * b + 127) / 255);
}

} // namespace

DecodedRows ReferenceJpegRows(const std::vector<std::uint8_t>& data, const std::vector<std::int32_t>& wanted,
                              int denominator)
{
    const auto d = std::make_unique<Decompressor>();
    jpeg_decompress_struct& cinfo = d->cinfo;
    DecodedRows& rows = d->rows;
    std::vector<std::uint8_t>& rgb = d->rgb;
    // Returns non-zero only when libjpeg's error handler jumps back, so every later failure ends
    // in Fail.
    if (setjmp(d->error.jump))
        Fail(*d);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // These settings take effect only between jpeg_read_header and jpeg_start_decompress.
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denominator);
    // The float DCT at full scale, the integer slow DCT at reduced scales.
    cinfo.dct_method = denominator == 1 ? JDCT_FLOAT : JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    if (cinfo.out_color_space == JCS_GRAYSCALE) {
        // Quantised greyscale gives colormap indices, which the loop below maps back to levels
        // through colormap[0].
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = 236;
        cinfo.two_pass_quantize = FALSE;
        cinfo.dither_mode = JDITHER_FS;
    } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        // CMYK and YCCK data both come out as CMYK, turned into r, g, b per pixel below.
        cinfo.out_color_space = JCS_CMYK;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&cinfo);
    const JDIMENSION width = cinfo.output_width;
    // One row, from the image pool that libjpeg frees itself; its width counts 1, 3 or 4
    // components per pixel as the output space has.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                width * JDIMENSION(cinfo.out_color_components), 1);
    rgb.resize(std::size_t(width) * 3);
    // Every scanline is read, because libjpeg gives rows only in order; wanted must be sorted for
    // binary_search.
    while (cinfo.output_scanline < cinfo.output_height) {
        const auto y = std::int32_t(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        if (!std::binary_search(wanted.begin(), wanted.end(), y))
            continue;
        const JSAMPLE* in = row[0];
        for (JDIMENSION x = 0; x < width; ++x) {
            std::uint8_t* out = rgb.data() + 3 * x;
            if (cinfo.out_color_space == JCS_GRAYSCALE) {
                out[0] = out[1] = out[2] = cinfo.colormap[0][in[x]];
            } else if (cinfo.out_color_space == JCS_CMYK) {
                unsigned c = in[4 * x], m = in[4 * x + 1], yellow = in[4 * x + 2], k = in[4 * x + 3];
                // Without an Adobe marker the four values are inverted before scaling; with one
                // they are used as read.
                if (!cinfo.saw_Adobe_marker) {
                    c = 255 - c;
                    m = 255 - m;
                    yellow = 255 - yellow;
                    k = 255 - k;
                }
                out[0] = Scale255(c, k);
                out[1] = Scale255(m, k);
                out[2] = Scale255(yellow, k);
            } else {
                std::copy_n(in + 3 * x, 3, out);
            }
        }
        // A copy of rgb is stored, so the buffer is reused for the next wanted row.
        rows[y] = rgb;
    }
    jpeg_finish_decompress(&cinfo);
    return std::move(rows);
}

JpegSize ReferenceJpegSize(const std::vector<std::uint8_t>& data)
{
    const auto d = std::make_unique<Decompressor>();
    if (setjmp(d->error.jump))
        Fail(*d);
    jpeg_create_decompress(&d->cinfo);
    jpeg_mem_src(&d->cinfo, data.data(), static_cast<unsigned long>(data.size()));
    // Header only: the full, unscaled size, with no decompression started.
    jpeg_read_header(&d->cinfo, TRUE);
    return {std::int32_t(d->cinfo.image_width), std::int32_t(d->cinfo.image_height)};
}

} // namespace bqw::test
