// HarfBuzz (with GLib, which it brings), loaded when the first face is opened rather than linked:
// a program may open it beforehand on another thread (rtl::PreloadLibraries). These definitions
// stand in for the functions the text layer calls; each opens the library once and forwards.
// Without the library the program ends as the loader would have ended it at the start.
// The program links these in place of the library; tests and benchmarks link the library itself.

#include "platform/rtl/OnDemandLibrary.h"

#include <hb-ft.h>
#include <hb.h>

TSL_ON_DEMAND_LIBRARY(HarfBuzz, "libharfbuzz.so.0", "libharfbuzz.so")

extern "C" {

void hb_buffer_add_utf16(hb_buffer_t *buffer, const uint16_t *text, int text_length, unsigned int item_offset, int item_length)
{
    TSL_ON_DEMAND(HarfBuzz, hb_buffer_add_utf16);
    fn(buffer, text, text_length, item_offset, item_length);
}

hb_buffer_t * hb_buffer_create(void)
{
    TSL_ON_DEMAND(HarfBuzz, hb_buffer_create);
    return fn();
}

void hb_buffer_destroy(hb_buffer_t *buffer)
{
    TSL_ON_DEMAND(HarfBuzz, hb_buffer_destroy);
    fn(buffer);
}

hb_glyph_info_t * hb_buffer_get_glyph_infos(hb_buffer_t *buffer, unsigned int *length)
{
    TSL_ON_DEMAND(HarfBuzz, hb_buffer_get_glyph_infos);
    return fn(buffer, length);
}

hb_glyph_position_t * hb_buffer_get_glyph_positions(hb_buffer_t *buffer, unsigned int *length)
{
    TSL_ON_DEMAND(HarfBuzz, hb_buffer_get_glyph_positions);
    return fn(buffer, length);
}

void hb_buffer_guess_segment_properties(hb_buffer_t *buffer)
{
    TSL_ON_DEMAND(HarfBuzz, hb_buffer_guess_segment_properties);
    fn(buffer);
}

void hb_font_destroy(hb_font_t *font)
{
    TSL_ON_DEMAND(HarfBuzz, hb_font_destroy);
    fn(font);
}

hb_font_t * hb_ft_font_create_referenced(FT_Face ft_face)
{
    TSL_ON_DEMAND(HarfBuzz, hb_ft_font_create_referenced);
    return fn(ft_face);
}

void hb_ft_font_set_load_flags(hb_font_t *font, int load_flags)
{
    TSL_ON_DEMAND(HarfBuzz, hb_ft_font_set_load_flags);
    fn(font, load_flags);
}

hb_unicode_funcs_t * hb_unicode_funcs_get_default(void)
{
    TSL_ON_DEMAND(HarfBuzz, hb_unicode_funcs_get_default);
    return fn();
}

hb_unicode_general_category_t hb_unicode_general_category(hb_unicode_funcs_t *ufuncs, hb_codepoint_t unicode)
{
    TSL_ON_DEMAND(HarfBuzz, hb_unicode_general_category);
    return fn(ufuncs, unicode);
}

void hb_shape(hb_font_t* font, hb_buffer_t* buffer, const hb_feature_t* features, unsigned int num_features)
{
    TSL_ON_DEMAND(HarfBuzz, hb_shape);
    fn(font, buffer, features, num_features);
}

} // extern "C"
