// What the JPEG decoder and encoder share: libjpeg's error handling turned into
// EJPEG exceptions. libjpeg's default error exit ends the process; ours jumps
// back to the call that entered libjpeg, which then throws.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

extern "C" {
#include <jpeglib.h>
}

namespace bqw::jpeg_detail {

struct ErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
};

// Installs our handlers: errors jump back, warnings and messages are dropped.
jpeg_error_mgr* InstallErrorManager(ErrorManager& manager);

// libjpeg's own text for the error it stopped on ("Unsupported JPEG data
// precision 12").
std::string LibraryText(j_common_ptr cinfo);

} // namespace bqw::jpeg_detail
