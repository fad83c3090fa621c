// libzip, loaded when the first archive is made rather than at every start of the program (it
// brings OpenSSL's crypto library with it, the largest of a start's libraries). The program may
// open it beforehand on another thread (rtl::PreloadLibraries). These definitions stand in for
// the functions the pack calls; each opens the library once and forwards. Without the library
// the program ends as the loader would have ended it at the start. The program links these in
// place of the library; tests and benchmarks link the library itself.

#include "platform/rtl/OnDemandLibrary.h"

#include <zip.h>

#include <cstdarg>

TSL_ON_DEMAND_LIBRARY(Zip, "libzip.so.4", "libzip.so")

extern "C" {

int zip_close(zip_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_close);
    return fn(a0);
}

zip_int64_t zip_dir_add(zip_t * a0, const char * a1, zip_flags_t a2)
{
    TSL_ON_DEMAND(Zip, zip_dir_add);
    return fn(a0, a1, a2);
}

void zip_discard(zip_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_discard);
    fn(a0);
}

void zip_error_fini(zip_error_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_error_fini);
    fn(a0);
}

void zip_error_init(zip_error_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_error_init);
    fn(a0);
}

void zip_error_set(zip_error_t * a0, int a1, int a2)
{
    TSL_ON_DEMAND(Zip, zip_error_set);
    fn(a0, a1, a2);
}

const char * zip_error_strerror(zip_error_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_error_strerror);
    return fn(a0);
}

zip_int64_t zip_error_to_data(const zip_error_t * a0, void * a1, zip_uint64_t a2)
{
    TSL_ON_DEMAND(Zip, zip_error_to_data);
    return fn(a0, a1, a2);
}

zip_int64_t zip_file_add(zip_t * a0, const char * a1, zip_source_t * a2, zip_flags_t a3)
{
    TSL_ON_DEMAND(Zip, zip_file_add);
    return fn(a0, a1, a2, a3);
}

int zip_file_set_encryption(zip_t * a0, zip_uint64_t a1, zip_uint16_t a2, const char * a3)
{
    TSL_ON_DEMAND(Zip, zip_file_set_encryption);
    return fn(a0, a1, a2, a3);
}

zip_t * zip_open_from_source(zip_source_t * a0, int a1, zip_error_t * a2)
{
    TSL_ON_DEMAND(Zip, zip_open_from_source);
    return fn(a0, a1, a2);
}

int zip_set_file_compression(zip_t * a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3)
{
    TSL_ON_DEMAND(Zip, zip_set_file_compression);
    return fn(a0, a1, a2, a3);
}

zip_source_t * zip_source_filep(zip_t * a0, FILE * a1, zip_uint64_t a2, zip_int64_t a3)
{
    TSL_ON_DEMAND(Zip, zip_source_filep);
    return fn(a0, a1, a2, a3);
}

void zip_source_free(zip_source_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_source_free);
    fn(a0);
}

zip_source_t * zip_source_function_create(zip_source_callback a0, void * a1, zip_error_t * a2)
{
    TSL_ON_DEMAND(Zip, zip_source_function_create);
    return fn(a0, a1, a2);
}

zip_int64_t zip_source_seek_compute_offset(zip_uint64_t a0, zip_uint64_t a1, void * a2, zip_uint64_t a3, zip_error_t * a4)
{
    TSL_ON_DEMAND(Zip, zip_source_seek_compute_offset);
    return fn(a0, a1, a2, a3, a4);
}

void zip_stat_init(zip_stat_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_stat_init);
    fn(a0);
}

const char * zip_strerror(zip_t * a0)
{
    TSL_ON_DEMAND(Zip, zip_strerror);
    return fn(a0);
}

// The one variadic function: a list of commands ended by -1, as a bitmap (a pure helper, built
// here rather than forwarded).
zip_int64_t zip_source_make_command_bitmap(zip_source_cmd_t cmd0, ...)
{
    zip_int64_t bitmap = ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd0);
    va_list args;
    va_start(args, cmd0);
    for (int cmd = va_arg(args, int); cmd >= 0; cmd = va_arg(args, int)) bitmap |= ZIP_SOURCE_MAKE_COMMAND_BITMASK(cmd);
    va_end(args);
    return bitmap;
}

} // extern "C"
