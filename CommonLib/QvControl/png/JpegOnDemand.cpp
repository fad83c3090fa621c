// libjpeg, loaded at the first JPEG picture rather than at every start (the skins' pictures are
// PNG). These definitions stand in for the functions the picture and wallpaper readers call; each
// opens the library once and forwards. Without the library the program ends as the loader would
// have ended it at the start.
// The program links these in place of the library; tests and benchmarks link the library itself.

#include "platform/rtl/OnDemandLibrary.h"

#include <cstdio>
#include <jpeglib.h>

TSL_ON_DEMAND_LIBRARY(Jpeg, "libjpeg.so.62", "libjpeg.so")

extern "C" {

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize)
{
    TSL_ON_DEMAND(Jpeg, jpeg_CreateDecompress);
    fn(cinfo, version, structsize);
}

void jpeg_destroy_decompress(j_decompress_ptr cinfo)
{
    TSL_ON_DEMAND(Jpeg, jpeg_destroy_decompress);
    fn(cinfo);
}

boolean jpeg_finish_decompress(j_decompress_ptr cinfo)
{
    TSL_ON_DEMAND(Jpeg, jpeg_finish_decompress);
    return fn(cinfo);
}

void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char *inbuffer, unsigned long insize)
{
    TSL_ON_DEMAND(Jpeg, jpeg_mem_src);
    fn(cinfo, inbuffer, insize);
}

int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image)
{
    TSL_ON_DEMAND(Jpeg, jpeg_read_header);
    return fn(cinfo, require_image);
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines)
{
    TSL_ON_DEMAND(Jpeg, jpeg_read_scanlines);
    return fn(cinfo, scanlines, max_lines);
}

boolean jpeg_start_decompress(j_decompress_ptr cinfo)
{
    TSL_ON_DEMAND(Jpeg, jpeg_start_decompress);
    return fn(cinfo);
}

struct jpeg_error_mgr * jpeg_std_error(struct jpeg_error_mgr *err)
{
    TSL_ON_DEMAND(Jpeg, jpeg_std_error);
    return fn(err);
}

void jpeg_stdio_src(j_decompress_ptr cinfo, FILE *infile)
{
    TSL_ON_DEMAND(Jpeg, jpeg_stdio_src);
    fn(cinfo, infile);
}

} // extern "C"
