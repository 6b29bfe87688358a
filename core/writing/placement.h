#pragma once
// Page placement: a crop drawn into a page of the output, turned, scaled to
// fit and centred, through its form in the placement cache.

#include <optional>

#include "base/geometry.h"
#include "pdf/document.h"
#include "pdf/mu.h"
#include "settings.h"
#include "writing/placement_cache.h"
#include "writing/writer_options.h"

namespace pw {

// Appends one page holding the crop to `out`. Without `cache` the page form
// is made for this call alone.
void _place(pdf_document* out, const Document& src, int pno, const Rect& clip, PageChoice preset, Rotation rotate,
            std::optional<Size> size_override, PlacementCache* cache = nullptr);

// Shows the region `clip` of page `pno` of `src` in `box` of the output page
// `page`, turned by `angle` degrees (counter-clockwise on screen), scaled
// uniformly to fit and centred; drawn on top of what the page shows.
void place_region(PlacementCache& cache, pdf_obj* page, const Document& src, int pno, const Rect& clip, const Rect& box,
                  int angle);

// Appends a page of `size` to `out` whose /Contents is the stream `contents`
// (none when null) and returns a reference to its page dictionary.
mu::ObjPtr append_page(pdf_document* out, Size size, pdf_obj* contents = nullptr, const WriterOptions& options = {});

}  // namespace pw
