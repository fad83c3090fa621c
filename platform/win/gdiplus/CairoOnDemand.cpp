// cairo, loaded at the first transformed or anti-aliased drawing rather than at every start
// (the skinned windows' first frames draw without it). These definitions stand in for the
// functions that the drawing layer and the busy pointer call; each opens the library once and
// forwards. Without the library the program ends as the loader would have ended it at the start.
// The program links these in place of the library; tests and benchmarks link the library itself.

#include "platform/rtl/OnDemandLibrary.h"

#include <cairo.h>

// Sets up the library under the tag Cairo, which each TSL_ON_DEMAND line below repeats as its
// first argument. Two file names are given, the versioned one first.
TSL_ON_DEMAND_LIBRARY(Cairo, "libcairo.so.2", "libcairo.so")

extern "C" {

// The definition repeats the prototype from cairo.h. extern "C" gives it the plain symbol that
// callers link to, and a different parameter list would clash with the header's declaration.
void cairo_arc(cairo_t *cr, double xc, double yc, double radius, double angle1, double angle2)
{
    // The macro provides fn, the pointer to the library function named in its second argument.
    // That name must be the enclosing function's own.
    TSL_ON_DEMAND(Cairo, cairo_arc);
    fn(cr, xc, yc, radius, angle1, angle2);
}

void cairo_arc_negative(cairo_t *cr, double xc, double yc, double radius, double angle1, double angle2)
{
    // cairo_arc has the same signature, so naming it here by mistake would still compile and sweep
    // the arc the other way round.
    TSL_ON_DEMAND(Cairo, cairo_arc_negative);
    fn(cr, xc, yc, radius, angle1, angle2);
}

void cairo_clip(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_clip);
    fn(cr);
}

void cairo_close_path(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_close_path);
    fn(cr);
}

cairo_t * cairo_create(cairo_surface_t *target)
{
    TSL_ON_DEMAND(Cairo, cairo_create);
    // The context goes back unchanged and its reference belongs to the caller, who releases it
    // with cairo_destroy, as Graphics::DrawImage does.
    return fn(target);
}

void cairo_destroy(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_destroy);
    fn(cr);
}

void cairo_fill(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_fill);
    fn(cr);
}

// The pattern is borrowed from the context, so callers must not destroy it. DrawImage uses it to
// set filter and extend on the source it has just installed.
cairo_pattern_t * cairo_get_source(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_get_source);
    return fn(cr);
}

cairo_surface_t * cairo_image_surface_create(cairo_format_t format, int width, int height)
{
    TSL_ON_DEMAND(Cairo, cairo_image_surface_create);
    return fn(format, width, height);
}

// The pixels are not copied: data must stay allocated until the surface is finished with, and
// stride counts bytes per row.
cairo_surface_t * cairo_image_surface_create_for_data(unsigned char *data, cairo_format_t format, int width, int height, int stride)
{
    TSL_ON_DEMAND(Cairo, cairo_image_surface_create_for_data);
    return fn(data, format, width, height, stride);
}

// The pointer leads into the surface itself. Step through rows with
// cairo_image_surface_get_stride, not with the width, since rows may be padded.
unsigned char * cairo_image_surface_get_data(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_image_surface_get_data);
    return fn(surface);
}

int cairo_image_surface_get_height(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_image_surface_get_height);
    return fn(surface);
}

int cairo_image_surface_get_stride(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_image_surface_get_stride);
    return fn(surface);
}

int cairo_image_surface_get_width(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_image_surface_get_width);
    return fn(surface);
}

// Needs no context and touches just the caller's struct, yet it still goes through the library.
// The order xx, yx, xy, yy, x0, y0 is that of Matrix::m.
void cairo_matrix_init(cairo_matrix_t *matrix, double xx, double yx, double xy, double yy, double x0, double y0)
{
    TSL_ON_DEMAND(Cairo, cairo_matrix_init);
    fn(matrix, xx, yx, xy, yy, x0, y0);
}

void cairo_move_to(cairo_t *cr, double x, double y)
{
    TSL_ON_DEMAND(Cairo, cairo_move_to);
    fn(cr, x, y);
}

void cairo_paint(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_paint);
    fn(cr);
}

void cairo_paint_with_alpha(cairo_t *cr, double alpha)
{
    TSL_ON_DEMAND(Cairo, cairo_paint_with_alpha);
    fn(cr, alpha);
}

void cairo_pattern_set_extend(cairo_pattern_t *pattern, cairo_extend_t extend)
{
    TSL_ON_DEMAND(Cairo, cairo_pattern_set_extend);
    fn(pattern, extend);
}

void cairo_pattern_set_filter(cairo_pattern_t *pattern, cairo_filter_t filter)
{
    TSL_ON_DEMAND(Cairo, cairo_pattern_set_filter);
    fn(pattern, filter);
}

void cairo_rectangle(cairo_t *cr, double x, double y, double width, double height)
{
    TSL_ON_DEMAND(Cairo, cairo_rectangle);
    fn(cr, x, y, width, height);
}

void cairo_restore(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_restore);
    fn(cr);
}

void cairo_rotate(cairo_t *cr, double angle)
{
    TSL_ON_DEMAND(Cairo, cairo_rotate);
    fn(cr, angle);
}

void cairo_save(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_save);
    fn(cr);
}

// A zero factor makes the matrix singular and puts the context into an error state; DrawImage
// refuses empty sizes before it gets here.
void cairo_scale(cairo_t *cr, double sx, double sy)
{
    TSL_ON_DEMAND(Cairo, cairo_scale);
    fn(cr, sx, sy);
}

void cairo_set_antialias(cairo_t *cr, cairo_antialias_t antialias)
{
    TSL_ON_DEMAND(Cairo, cairo_set_antialias);
    fn(cr, antialias);
}

void cairo_set_source_surface(cairo_t *cr, cairo_surface_t *surface, double x, double y)
{
    TSL_ON_DEMAND(Cairo, cairo_set_source_surface);
    fn(cr, surface, x, y);
}

// Errors stick to a context: after the first one, later drawing calls do nothing, so one check
// after a series of calls is enough.
cairo_status_t cairo_status(cairo_t *cr)
{
    TSL_ON_DEMAND(Cairo, cairo_status);
    return fn(cr);
}

void cairo_surface_destroy(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_surface_destroy);
    fn(surface);
}

void cairo_surface_flush(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_surface_flush);
    fn(surface);
}

// The counterpart of cairo_surface_flush: flush before touching the pixels directly, mark dirty
// after changing them, or cairo may go on with stale contents.
void cairo_surface_mark_dirty(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_surface_mark_dirty);
    fn(surface);
}

cairo_status_t cairo_surface_status(cairo_surface_t *surface)
{
    TSL_ON_DEMAND(Cairo, cairo_surface_status);
    return fn(surface);
}

void cairo_transform(cairo_t *cr, const cairo_matrix_t *matrix)
{
    TSL_ON_DEMAND(Cairo, cairo_transform);
    fn(cr, matrix);
}

void cairo_translate(cairo_t *cr, double tx, double ty)
{
    TSL_ON_DEMAND(Cairo, cairo_translate);
    fn(cr, tx, ty);
}

} // extern "C"
