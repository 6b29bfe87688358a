#pragma once
// The devices a page's contents are run through to read it: one that records
// where pictures and paths are drawn (and may pass the text on to MuPDF's
// structured-text device in the same run), and one that passes the text on
// alone.
//
// MuPDF calls the device from inside its own fz_try frames and unwinds with
// longjmp, so the callbacks keep no C++ object alive across a MuPDF call and
// let no C++ exception out: the collector catches everything itself. When
// storing fails (out of memory) that kind stops collecting and keeps what it
// has, so a part of the page is still better than nothing.

#include <cstddef>
#include <vector>

#include "base/geometry.h"
#include "pdf/mu.h"

namespace pw {

// A straight line segment ("l") of a path, both ends in page space.
struct LineItem {
    Point p1;
    Point p2;
};

// One painted path: its box around the transformed points (not widened by
// the stroke) and its straight line items, a range of Graphics::lines.
// Curves, rectangles and other items are not kept: nothing reads them.
struct Drawing {
    Rect bbox;
    std::size_t first_line = 0;
    std::size_t line_count = 0;
};

struct Graphics {
    // False when MuPDF could not run the page through the recording device
    // to the end; images and drawings then hold what came before the failure.
    bool ok = true;
    std::vector<Rect> images;
    std::vector<Drawing> drawings;
    std::vector<LineItem> lines;
};

struct Collector {
    Graphics* g;
    bool images_stopped = false;
    bool drawings_stopped = false;

    void add_image(fz_rect r) noexcept {
        if (images_stopped) return;
        try {
            g->images.push_back(mu::to_rect(r));
        } catch (...) {
            images_stopped = true;
        }
    }
    // Starts a path; false when drawings are no longer collected.
    bool begin_path(fz_rect r) noexcept {
        if (drawings_stopped) return false;
        try {
            g->drawings.push_back(Drawing{mu::to_rect(r), g->lines.size(), 0});
            return true;
        } catch (...) {
            drawings_stopped = true;
            return false;
        }
    }
    void add_line(fz_point a, fz_point b) noexcept {
        if (drawings_stopped) return;
        try {
            g->lines.push_back(LineItem{{a.x, a.y}, {b.x, b.y}});
            ++g->drawings.back().line_count;
        } catch (...) {
            drawings_stopped = true;
        }
    }
};

// What a shared run met that a run for the text alone would not have met,
// or not met the same way. The text device alone has no image callbacks, so
// MuPDF skips images then; in a shared run it shows them, and showing one can
// run content of its own (the soft mask in force, the pattern that fills a
// stencil) that may hold text. An image clipped by its own mask runs nothing.
struct Watch {
    int masks = 0;                     // soft masks begun
    fz_image* clip_pending = nullptr;  // an image mask clip not yet followed by its image
    bool odd = false;                  // anything else between a clip and its image
};

// Counts every error MuPDF raises during a run, also those it swallows and
// goes on after, and passes each on to whoever listened before.
struct ErrorTap {
    fz_error_cb* before;
    void* before_user;
    int errors;
};
// An fz_error_cb: counts the error and hands it on.
void tap_error(void* user, const char* message);

// A device recording the pictures and paths drawn into `out`. With `text`,
// the text goes to that structured-text device from the same run, and
// `watch` notes what such a run meets that a run of the text alone would
// not. Made inside the caller's fz_try; dropped with fz_drop_device.
fz_device* new_recording_device(fz_context* ctx, Collector* out, fz_device* text = nullptr, Watch* watch = nullptr);

// A device handing text to the structured-text device `text` by calling its
// functions directly, so that clip calls never fill its clip stack: text is
// read for the whole page, clipped to the page only.
fz_device* new_text_only(fz_context* ctx, fz_device* text);

}  // namespace pw
