#include "reading/recording_device.h"

namespace pw {

void tap_error(void* user, const char* message) {
    auto* tap = static_cast<ErrorTap*>(user);
    ++tap->errors;
    if (tap->before) tap->before(tap->before_user, message);
}

namespace {

// Plain struct: fz_new_derived_device allocates it with calloc.
struct RecDev {
    fz_device super;
    Collector* out;
    fz_device* text;  // the structured-text device fed from the same run, or null
    Watch* watch;     // null when recording alone
};

// Any call but the image a pending mask clip belongs to breaks the pair.
void note_call(fz_device* dev) {
    Watch* w = reinterpret_cast<RecDev*>(dev)->watch;
    if (w && w->clip_pending) w->odd = true;
}

// Walking state of one path, in the path's own coordinates.
struct Walk {
    Collector* out;
    fz_matrix ctm;
    fz_point current;
    fz_point start;
};

void walk_moveto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<Walk*>(arg);
    w->current = w->start = fz_make_point(x, y);
}

void walk_lineto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<Walk*>(arg);
    const fz_point to = fz_make_point(x, y);
    w->out->add_line(fz_transform_point(w->current, w->ctm), fz_transform_point(to, w->ctm));
    w->current = to;
}

void walk_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
    static_cast<Walk*>(arg)->current = fz_make_point(x3, y3);
}

// closepath gives no segment of its own: only explicit "l" items are lines.
void walk_closepath(fz_context*, void* arg) {
    auto* w = static_cast<Walk*>(arg);
    w->current = w->start;
}

// A rectangle ("re") is an item of its own kind, never a line; without this
// callback MuPDF would hand it over as three lines, and a table's top edge
// would pass for a rule.
void walk_rectto(fz_context*, void* arg, float x1, float y1, float, float) {
    auto* w = static_cast<Walk*>(arg);
    w->current = w->start = fz_make_point(x1, y1);
}

// quadto, curvetov and curvetoy left null: MuPDF then delivers them as curveto.
const fz_path_walker WALKER = {walk_moveto, walk_lineto, walk_curveto, walk_closepath,
                               nullptr,     nullptr,     nullptr,      walk_rectto};

void record_path(fz_context* ctx, fz_device* dev, const fz_path* path, fz_matrix ctm) {
    Collector* out = reinterpret_cast<RecDev*>(dev)->out;
    // Box around the transformed points; with a stroke state MuPDF would
    // widen it by line width x miter limit, and a hairline rule must stay
    // zero high.
    const fz_rect box = fz_bound_path(ctx, path, nullptr, ctm);
    if (!out->begin_path(box)) return;
    Walk w{out, ctm, fz_make_point(0, 0), fz_make_point(0, 0)};
    fz_walk_path(ctx, path, &WALKER, &w);
}

void rec_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
                   const float*, float, fz_color_params) {
    note_call(dev);
    record_path(ctx, dev, path, ctm);
}

void rec_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace*, const float*, float, fz_color_params) {
    note_call(dev);
    record_path(ctx, dev, path, ctm);
}

void record_image(fz_device* dev, const fz_image* img, fz_matrix ctm) {
    auto* rd = reinterpret_cast<RecDev*>(dev);
    if (Watch* w = rd->watch; w && w->clip_pending) {
        if (img->mask != w->clip_pending) w->odd = true;
        w->clip_pending = nullptr;
    }
    rd->out->add_image(fz_transform_rect(fz_unit_rect, ctm));
}

void rec_fill_image(fz_context*, fz_device* dev, fz_image* img, fz_matrix ctm, float, fz_color_params) {
    record_image(dev, img, ctm);
}

void rec_fill_image_mask(fz_context*, fz_device* dev, fz_image* img, fz_matrix ctm, fz_colorspace*, const float*, float,
                         fz_color_params) {
    record_image(dev, img, ctm);
}

// ---- The shared run's own callbacks ------------------------------------------
//
// Text goes straight to the structured-text device's own functions, not
// through fz_fill_text and the like: those would open a try level more than
// a run of that device alone opens, and deep content runs out of MuPDF's
// levels exactly where they are counted.

fz_device* text_of(fz_device* dev) { return reinterpret_cast<RecDev*>(dev)->text; }

void tee_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->fill_text) t->fill_text(ctx, t, text, ctm, cs, color, alpha, cp);
}

void tee_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->stroke_text) t->stroke_text(ctx, t, text, stroke, ctm, cs, color, alpha, cp);
}

void tee_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->clip_text) t->clip_text(ctx, t, text, ctm, scissor);
}

void tee_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->clip_stroke_text) t->clip_stroke_text(ctx, t, text, stroke, ctm, scissor);
}

void tee_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    note_call(dev);
    fz_device* t = text_of(dev);
    if (t->ignore_text) t->ignore_text(ctx, t, text, ctm);
}

void tee_clip_image_mask(fz_context*, fz_device* dev, fz_image* img, fz_matrix, fz_rect) {
    Watch* w = reinterpret_cast<RecDev*>(dev)->watch;
    if (w->clip_pending) w->odd = true;
    w->clip_pending = img;
}

void tee_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    ++reinterpret_cast<RecDev*>(dev)->watch->masks;
}

// The structured-text device drops glyphs outside the clip its own clip
// stack holds (FZ_STEXT_CLIP: the current clip path cut to the page). Text
// is read for the whole page, as a viewer's search finds it, clipped to the
// page only: so text goes to that device through a device of our own, whose
// callbacks call the device's functions directly, and the clip calls that
// would fill its stack never reach it. The shared run above does the same.
struct TextOnly {
    fz_device super;
    fz_device* text;
};

fz_device* text_of_only(fz_device* dev) { return reinterpret_cast<TextOnly*>(dev)->text; }

void only_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                    const float* color, float alpha, fz_color_params cp) {
    fz_device* t = text_of_only(dev);
    if (t->fill_text) t->fill_text(ctx, t, text, ctm, cs, color, alpha, cp);
}

void only_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    fz_device* t = text_of_only(dev);
    if (t->stroke_text) t->stroke_text(ctx, t, text, stroke, ctm, cs, color, alpha, cp);
}

void only_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    fz_device* t = text_of_only(dev);
    if (t->clip_text) t->clip_text(ctx, t, text, ctm, scissor);
}

void only_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                           fz_matrix ctm, fz_rect scissor) {
    fz_device* t = text_of_only(dev);
    if (t->clip_stroke_text) t->clip_stroke_text(ctx, t, text, stroke, ctm, scissor);
}

void only_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_device* t = text_of_only(dev);
    if (t->ignore_text) t->ignore_text(ctx, t, text, ctm);
}

}  // namespace

fz_device* new_recording_device(fz_context* ctx, Collector* out, fz_device* text, Watch* watch) {
    RecDev* dev = fz_new_derived_device(ctx, RecDev);
    dev->out = out;
    dev->super.fill_path = rec_fill_path;
    dev->super.stroke_path = rec_stroke_path;
    dev->super.fill_image = rec_fill_image;
    dev->super.fill_image_mask = rec_fill_image_mask;
    if (text) {
        dev->text = text;
        dev->watch = watch;
        dev->super.fill_text = tee_fill_text;
        dev->super.stroke_text = tee_stroke_text;
        dev->super.clip_text = tee_clip_text;
        dev->super.clip_stroke_text = tee_clip_stroke_text;
        dev->super.ignore_text = tee_ignore_text;
        dev->super.clip_image_mask = tee_clip_image_mask;
        dev->super.begin_mask = tee_begin_mask;
    }
    return &dev->super;
}

fz_device* new_text_only(fz_context* ctx, fz_device* text) {
    auto* dev = fz_new_derived_device(ctx, TextOnly);
    dev->text = text;
    dev->super.fill_text = only_fill_text;
    dev->super.stroke_text = only_stroke_text;
    dev->super.clip_text = only_clip_text;
    dev->super.clip_stroke_text = only_clip_stroke_text;
    dev->super.ignore_text = only_ignore_text;
    return &dev->super;
}

}  // namespace pw
