#pragma once
// Crops without what they hide: the filter that copies a page's contents
// into the output keeping only what a crop shows.

#include "base/geometry.h"
#include "pdf/mu.h"

namespace pw {

// A crop whose contents cannot be filtered is drawn as a picture at this
// resolution: barcodes stay readable at any label printer's. Crops larger
// than an A4 page are drawn in as many pixels as A4 takes at it.
inline constexpr float PICTURE_DPI = 600.0f;

// Images up to this size (an A4 page scanned at 600 dpi) are cut to what a
// crop shows; larger ones would cost their decoded size in memory, and are
// left whole under the clip.
inline constexpr double MAX_CUT_PIXELS = 36e6;

// The contents of `page` (of `sdoc`) filtered for the crop `keep` (the
// page's user space) in the output document: glyphs, paths and images
// wholly outside it left out, every form the page draws (nested too)
// filtered into a copy of its own in `out`, images crossing its edge cut
// down to what it shows. Returns the new contents and the resources they use
// (a direct dictionary of `out`). The page's resources come over through
// `map`; its contents through a map of their own, and are deleted again, as
// only the filtered copy is kept. Nothing of the source is changed. Throws
// when the contents could not be read whole.
void filter_crop(fz_context* c, pdf_document* out, pdf_graft_map* map, pdf_obj* page, const fz_rect& keep,
                 fz_buffer** out_buf, pdf_obj** out_res);

// The crop `clip` (page space) of a page at `ctm` showing `bounds`, in the
// page's user space: the form's own space, and the key of its form.
fz_rect crop_in_user_space(const fz_matrix& ctm, const Rect& bounds, const Rect& clip);

}  // namespace pw
