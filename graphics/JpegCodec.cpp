/*
 * Routes libjpeg's error exit to a longjmp and silences its messages.
 */
#include "graphics/JpegCodec.h"

namespace bqw::jpeg_detail {
namespace {

void ErrorExit(j_common_ptr cinfo)
{
    // err points at pub, the first member of ErrorManager, so the cast reaches jump. The caller
    // must have set jump with setjmp before entering libjpeg.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

} // namespace

jpeg_error_mgr* InstallErrorManager(ErrorManager& manager)
{
    jpeg_error_mgr* err = jpeg_std_error(&manager.pub);
    err->error_exit = ErrorExit;
    err->emit_message = EmitMessage;
    err->output_message = OutputMessage;
    return err;
}

std::string LibraryText(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    return text;
}

} // namespace bqw::jpeg_detail
