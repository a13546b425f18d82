// The floor of decoding a JPEG picture with libjpeg: its entropy decoding and
// nothing more. Every row is passed by with jpeg_skip_scanlines, so no inverse
// DCT, upsampling or colour conversion runs, save for the last row, which is
// read so that libjpeg decodes the scan to its end (skipping up to the bottom
// would end the scan unread). A progressive picture is entropy-decoded whole
// by jpeg_start_decompress into its coefficient buffer, as any decoder of it
// must. The file is mapped into memory, so that libjpeg always has the data at
// hand for its fast Huffman path and no copy is made.
//
//   jpeg_floor [--scale N] PICTURE.jpg
//
// The decoder is set up as the program sets it up (floating-point inverse DCT,
// smooth upsampling, block smoothing): these settings decide how skipping
// works. With --scale N (2, 4 or 8) it reads every row of the picture scaled
// down to 1/N instead, set up as the program's scaled decode is (integer
// inverse DCT): what shrinking on load costs beside the floor, under the same
// conditions. Built and run by bench/run; no C++ library is used, so that
// start-up costs what a C program's would.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <jpeglib.h>
}

int main(int argc, char** argv)
{
    const bool scaled = argc == 4 && std::strcmp(argv[1], "--scale") == 0;
    const int denominator = scaled ? std::atoi(argv[2]) : 1;
    if (argc != (scaled ? 4 : 2) || (scaled && denominator != 2 && denominator != 4 && denominator != 8)) {
        std::fputs("usage: jpeg_floor [--scale 2|4|8] PICTURE.jpg\n", stderr);
        return 2;
    }
    const char* picture = argv[argc - 1];
    const int fd = ::open(picture, O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        std::perror(picture);
        return 1;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) {
        std::perror(picture);
        return 1;
    }

    // libjpeg's own error exit prints the message and ends the process.
    jpeg_error_mgr err{};
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(denominator);
    cinfo.dct_method = scaled ? JDCT_ISLOW : JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    if (cinfo.out_color_space != JCS_GRAYSCALE)
        cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);

    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    if (scaled) {
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, row, 1);
    } else {
        if (cinfo.output_height > 1)
            jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
        jpeg_read_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    ::munmap(data, size);
    ::close(fd);
    return 0;
}
