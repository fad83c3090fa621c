// PCRE2, loaded at the first address check rather than at every start. These definitions stand
// in for the functions the check calls; each opens the library once and forwards. Without the
// library the program ends as the loader would have ended it at the start.
// The program links these in place of the library; tests and benchmarks link the library itself.

#include "platform/rtl/OnDemandLibrary.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

TSL_ON_DEMAND_LIBRARY(Pcre2, "libpcre2-8.so.0", "libpcre2-8.so")

extern "C" {

void pcre2_code_free_8(pcre2_code_8 * a0)
{
    TSL_ON_DEMAND(Pcre2, pcre2_code_free_8);
    fn(a0);
}

pcre2_code_8 * pcre2_compile_8(PCRE2_SPTR8 a0, size_t a1, uint32_t a2, int * a3, size_t * a4, pcre2_compile_context_8 * a5)
{
    TSL_ON_DEMAND(Pcre2, pcre2_compile_8);
    return fn(a0, a1, a2, a3, a4, a5);
}

int pcre2_get_error_message_8(int a0, PCRE2_UCHAR8 * a1, size_t a2)
{
    TSL_ON_DEMAND(Pcre2, pcre2_get_error_message_8);
    return fn(a0, a1, a2);
}

int pcre2_match_8(const pcre2_code_8 * a0, PCRE2_SPTR8 a1, size_t a2, size_t a3, uint32_t a4, pcre2_match_data_8 * a5, pcre2_match_context_8 * a6)
{
    TSL_ON_DEMAND(Pcre2, pcre2_match_8);
    return fn(a0, a1, a2, a3, a4, a5, a6);
}

pcre2_match_data_8 * pcre2_match_data_create_from_pattern_8(const pcre2_code_8 * a0, pcre2_general_context_8 * a1)
{
    TSL_ON_DEMAND(Pcre2, pcre2_match_data_create_from_pattern_8);
    return fn(a0, a1);
}

void pcre2_match_data_free_8(pcre2_match_data_8 * a0)
{
    TSL_ON_DEMAND(Pcre2, pcre2_match_data_free_8);
    fn(a0);
}

} // extern "C"
