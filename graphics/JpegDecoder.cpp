#include "graphics/JpegDecoder.h"

#include "graphics/Exceptions.h"
#include "graphics/JpegCodec.h"

#include <vector>

namespace bqw {

using jpeg_detail::ErrorManager;

// Everything libjpeg touches lives here, so that its address stays fixed.
// Code between a setjmp and libjpeg's calls holds no object with a destructor:
// a jump back skips nothing.
struct JpegDecoder::State {
    ErrorManager error;
    jpeg_decompress_struct cinfo{};
    bool created = false;
    std::vector<std::uint8_t> rgb; // one output row as r, g, b

    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

std::uint8_t Scale255(unsigned a, unsigned b)
{
    return std::uint8_t((a * b + 127) / 255);
}

} // namespace

JpegDecoder::JpegDecoder(std::span<const std::uint8_t> data) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.cinfo.err = jpeg_detail::InstallErrorManager(s.error);
    if (setjmp(s.error.jump))
        throw EJPEG(s.error.pub.msg_code);
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&s.cinfo, TRUE);

    s.cinfo.scale_num = 1;
    s.cinfo.scale_denom = 1;
    s.cinfo.dct_method = JDCT_FLOAT;
    s.cinfo.do_fancy_upsampling = TRUE;
    s.cinfo.do_block_smoothing = TRUE;
    s.cinfo.buffered_image = FALSE;
    if (s.cinfo.out_color_space == JCS_GRAYSCALE) {
        s.cinfo.quantize_colors = TRUE;
        s.cinfo.desired_number_of_colors = 236;
        s.cinfo.two_pass_quantize = FALSE;
        s.cinfo.dither_mode = JDITHER_FS;
    } else if (s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK) {
        s.cinfo.out_color_space = JCS_CMYK;
    } else {
        s.cinfo.out_color_space = JCS_RGB;
    }
}

JpegDecoder::~JpegDecoder() = default;

std::int32_t JpegDecoder::width() const
{
    return std::int32_t(state_->cinfo.image_width);
}

std::int32_t JpegDecoder::height() const
{
    return std::int32_t(state_->cinfo.image_height);
}

bool JpegDecoder::greyscale() const
{
    return state_->cinfo.out_color_space == JCS_GRAYSCALE;
}

void JpegDecoder::decode(std::span<const std::int32_t> wanted, const RowSink& sink)
{
    State& s = *state_;
    jpeg_decompress_struct& cinfo = s.cinfo;
    if (setjmp(s.error.jump))
        throw EJPEG(s.error.pub.msg_code);
    jpeg_start_decompress(&cinfo);

    const JDIMENSION width = cinfo.output_width;
    const int components = cinfo.out_color_components;
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                width * JDIMENSION(components), 1);
    s.rgb.resize(std::size_t(width) * 3);
    std::size_t next = 0;
    const bool inverted = cinfo.saw_Adobe_marker;

    while (cinfo.output_scanline < cinfo.output_height) {
        const auto y = std::int32_t(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        if (next >= wanted.size() || wanted[next] != y)
            continue;
        ++next;
        const JSAMPLE* in = row[0];
        std::uint8_t* out = s.rgb.data();
        if (cinfo.quantize_colors) {
            const JSAMPLE* levels = cinfo.colormap[0];
            for (JDIMENSION x = 0; x < width; ++x)
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = levels[in[x]];
        } else if (cinfo.out_color_space == JCS_CMYK) {
            for (JDIMENSION x = 0; x < width; ++x) {
                unsigned c = in[4 * x], m = in[4 * x + 1], yy = in[4 * x + 2], k = in[4 * x + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                out[3 * x] = Scale255(c, k);
                out[3 * x + 1] = Scale255(m, k);
                out[3 * x + 2] = Scale255(yy, k);
            }
        } else {
            std::copy(in, in + std::size_t(width) * 3, out);
        }
        sink(y, out);
    }
    jpeg_finish_decompress(&cinfo);
}

} // namespace bqw
