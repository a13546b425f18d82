/*
 * Wraps libjpeg compression. The constructor sets up an RGB encode and starts it, writeRow feeds
 * one scanline at a time, and finish ends the picture; a libjpeg error in any of them becomes
 * EJPEG.
 */
#include "graphics/JpegEncoder.h"

#include "base/Exceptions.h"
#include "graphics/JpegCodec.h"

namespace bqw {

using jpeg_detail::ErrorManager;

struct JpegEncoder::State {
    ErrorManager error;
    jpeg_compress_struct cinfo{};
    bool created = false;

    ~State()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }

    [[noreturn]] void fail()
    {
        throw EJPEG(error.pub.msg_code, jpeg_detail::LibraryText(reinterpret_cast<j_common_ptr>(&cinfo)));
    }
};

JpegEncoder::JpegEncoder(std::FILE* out, std::int32_t width, std::int32_t height)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.cinfo.err = jpeg_detail::InstallErrorManager(s.error);
    // A libjpeg error comes back through this setjmp with a nonzero result, so each entry point
    // arms the buffer again in its own running frame.
    if (setjmp(s.error.jump))
        s.fail();
    jpeg_create_compress(&s.cinfo);
    // Set only after creation, so the destructor never destroys an uncreated struct.
    s.created = true;
    jpeg_stdio_dest(&s.cinfo, out);
    s.cinfo.image_width = JDIMENSION(width);
    s.cinfo.image_height = JDIMENSION(height);
    s.cinfo.input_components = 3;
    s.cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must follow it; quality and DCT method then
    // override the defaults.
    jpeg_set_defaults(&s.cinfo);
    jpeg_set_quality(&s.cinfo, 90, TRUE);
    s.cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&s.cinfo, TRUE);
}

JpegEncoder::~JpegEncoder() = default;

void JpegEncoder::writeRow(const std::uint8_t* rgb)
{
    State& s = *state_;
    if (setjmp(s.error.jump))
        s.fail();
    JSAMPROW row = const_cast<JSAMPROW>(rgb); // libjpeg only reads it
    jpeg_write_scanlines(&s.cinfo, &row, 1);
}

void JpegEncoder::finish()
{
    State& s = *state_;
    if (setjmp(s.error.jump))
        s.fail();
    jpeg_finish_compress(&s.cinfo);
}

} // namespace bqw
