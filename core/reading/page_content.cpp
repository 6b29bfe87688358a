#include "reading/page_content.h"

#include <cmath>
#include <exception>
#include <new>
#include <tuple>
#include <utility>

#include "base/text_norm.h"
#include "pdf/doc_handles.h"
#include "reading/text_search.h"

namespace pw {
namespace {

// ---- Text -------------------------------------------------------------------

void append_utf8(std::string& out, int rune) {
    char buf[8];
    const int n = fz_runetochar(buf, rune);
    out.append(buf, std::size_t(n));
}

bool centre_in(const fz_quad& q, const Rect& r) {
    const double cx = (double(q.ul.x) + q.ur.x + q.ll.x + q.lr.x) / 4.0;
    const double cy = (double(q.ul.y) + q.ur.y + q.ll.y + q.lr.y) / 4.0;
    return cx >= r.x0 && cx <= r.x1 && cy >= r.y0 && cy <= r.y1;
}

}  // namespace

// One run of the page contents into both devices. Its results are kept only
// when the run can vouch that each device saw what a run of its own would
// have shown it:
//   - the run finished and MuPDF raised no error on the way, swallowed or not
//     (an error can end a stream early, or fall at another try level than in
//     a run of one device);
//   - no soft mask was run and every image mask clip was an image's own mask
//     (content the text run alone would have skipped, see Watch);
//   - the file was not repaired meanwhile (a repair mid-run changes what
//     later reads find).
// Otherwise nothing is kept, and the text and the drawings are each read by a
// run of their own when asked for, exactly as before.
void PageContent::read_once() const {
    if (how_ != Runs::Shared || tried_one_run_) return;
    tried_one_run_ = true;
    if (stext_ || graphics_) return;

    Graphics g;
    Collector col{&g};
    Watch watch;
    ErrorTap tap{nullptr, nullptr, 0};
    fz_page* p = mu::handle(page_);
    pdf_document* pdoc = nullptr;
    mu::try_guard([&]() noexcept { pdoc = pdf_document_from_fz_document(mu::ctx(), mu::handle(page_.document())); });
    const int repaired_before = pdoc ? pdf_was_repaired(mu::ctx(), pdoc) : 0;
    fz_stext_page* st = nullptr;
    const bool ran = mu::try_guard([&]() noexcept {
        fz_context* ctx = mu::ctx();
        fz_device* text_dev = nullptr;
        fz_device* dev = nullptr;
        fz_var(text_dev);
        fz_var(dev);
        tap.before = fz_error_callback(ctx, &tap.before_user);
        fz_set_error_callback(ctx, tap_error, &tap);
        fz_try(ctx) {
            // As fz_new_stext_page_from_page makes it, with the options of
            // load_text below.
            st = fz_new_stext_page(ctx, fz_bound_page(ctx, p));
            fz_stext_options opts{};
            opts.flags = FZ_STEXT_CLIP;
            text_dev = fz_new_stext_device(ctx, st, &opts);
            dev = new_recording_device(ctx, &col, text_dev, &watch);
            fz_run_page_contents(ctx, p, dev, fz_identity, nullptr);
            fz_close_device(ctx, text_dev);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx) {
            fz_set_error_callback(ctx, tap.before, tap.before_user);
            fz_drop_device(ctx, dev);
            fz_drop_device(ctx, text_dev);
        }
        fz_catch(ctx) {
            fz_drop_stext_page(ctx, st);
            st = nullptr;
            fz_rethrow(ctx);
        }
    });
    mu::StextPtr owned(st);
    const bool repaired = pdoc && pdf_was_repaired(mu::ctx(), pdoc) != repaired_before;
    if (!ran || tap.errors > 0 || watch.masks > 0 || watch.odd || watch.clip_pending || repaired) return;
    stext_ = std::move(owned);
    graphics_ = std::move(g);
    one_run_used_ = true;
}

void PageContent::load_text() const {
    read_once();
    if (stext_) return;
    fz_stext_page* st = nullptr;
    fz_page* p = mu::handle(page_);
    mu::guard(
        [&]() noexcept {
            // As fz_new_stext_page_from_page makes it, but with the text
            // handed to the structured-text device through a device of our
            // own (see TextOnly): clipped to the page, not to clip paths.
            fz_context* ctx = mu::ctx();
            fz_device* text_dev = nullptr;
            fz_device* dev = nullptr;
            fz_var(text_dev);
            fz_var(dev);
            fz_try(ctx) {
                st = fz_new_stext_page(ctx, fz_bound_page(ctx, p));
                fz_stext_options opts{};
                opts.flags = FZ_STEXT_CLIP;
                text_dev = fz_new_stext_device(ctx, st, &opts);
                dev = new_text_only(ctx, text_dev);
                fz_run_page(ctx, p, dev, fz_identity, nullptr);
                fz_close_device(ctx, text_dev);
                fz_close_device(ctx, dev);
            }
            fz_always(ctx) {
                fz_drop_device(ctx, dev);
                fz_drop_device(ctx, text_dev);
            }
            fz_catch(ctx) {
                fz_drop_stext_page(ctx, st);
                st = nullptr;
                fz_rethrow(ctx);
            }
        },
        page_.document().path());
    stext_.reset(st);
}

const std::vector<TextBlock>& PageContent::text_blocks() const {
    if (blocks_) return *blocks_;
    load_text();
    std::vector<TextBlock> blocks;
    for (fz_stext_block* b = stext_->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        TextBlock tb{mu::to_rect(b->bbox), {}};
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            if (l != b->u.t.first_line) tb.text += '\n';
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) append_utf8(tb.text, ch->c);
        }
        blocks.push_back(std::move(tb));
    }
    blocks_ = std::move(blocks);
    return *blocks_;
}

std::string PageContent::text_in(const Rect& r) const {
    load_text();
    std::string out;
    for (fz_stext_block* b = stext_->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            bool started = false;
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                if (!centre_in(ch->quad, r)) continue;
                if (!started && !out.empty()) out += '\n';
                started = true;
                append_utf8(out, ch->c);
            }
        }
    }
    return out;
}

// ---- Lines ------------------------------------------------------------------
//
// Lines of text with their boxes, for the page checks: a check asks whether
// the cut passes through a line, and a block's box cannot tell (a cut
// between two lines of one block crosses no text).

std::vector<TextLine> PageContent::text_lines() const {
    load_text();
    std::vector<TextLine> out;
    for (fz_stext_block* b = stext_->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            TextLine line{mu::to_rect(l->bbox), {}};
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                char buf[8];
                const int n = fz_runetochar(buf, ch->c);
                line.text.append(buf, std::size_t(n));
            }
            out.push_back(std::move(line));
        }
    }
    return out;
}

// ---- Runs -------------------------------------------------------------------
//
// Runs of text, for reading tables by their columns: MuPDF joins the cells of
// a table row into one line when they sit on one baseline, with spaces of its
// own making in between, so the cells are told apart by the width of the gap.

namespace {

// Wider than two spaces of the font and narrower than the gap between table
// columns on the invoices seen.
constexpr double RUN_GAP_EM = 0.8;

void close_run(std::vector<TextRun>& out, TextRun& run, bool& open) {
    if (!open) return;
    while (!run.text.empty() && run.text.back() == ' ') run.text.pop_back();
    if (!run.text.empty()) out.push_back(std::move(run));
    run = TextRun{};
    open = false;
}

}  // namespace

std::vector<TextRun> PageContent::text_runs(const Rect& r) const {
    load_text();
    std::vector<TextRun> out;
    for (fz_stext_block* b = stext_->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            TextRun run;
            bool open = false;
            double last_x1 = 0.0;
            bool pending_space = false;
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const fz_rect box = fz_rect_from_quad(ch->quad);
                const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
                const bool inside = cx >= r.x0 && cx <= r.x1 && cy >= r.y0 && cy <= r.y1;
                if (!inside) {
                    close_run(out, run, open);
                    continue;
                }
                if (is_unicode_space(char32_t(ch->c))) {
                    // Spaces MuPDF adds span the whole gap: measure between inked letters.
                    pending_space = open;
                    continue;
                }
                if (open && box.x0 - last_x1 > RUN_GAP_EM * ch->size) close_run(out, run, open);
                if (!open) {
                    run.bbox = mu::to_rect(box);
                    open = true;
                } else {
                    if (pending_space) run.text += ' ';
                    run.bbox = run.bbox.unite(mu::to_rect(box));
                }
                pending_space = false;
                char buf[8];
                const int n = fz_runetochar(buf, ch->c);
                run.text.append(buf, std::size_t(n));
                last_x1 = box.x1;
            }
            close_run(out, run, open);
        }
    }
    return out;
}

// ---- Search -----------------------------------------------------------------

std::vector<Rect> PageContent::search(std::string_view phrase) const {
    try {
        load_text();
    } catch (const Error&) {
        return {};
    }
    // MuPDF reads past the end of both strings for a phrase that ends in
    // white space; such a phrase goes to MuPDF itself, which alone knows
    // what it then finds.
    if (TextHaystack::searchable(phrase)) {
        try {
            if (!haystack_) haystack_ = std::make_shared<const TextHaystack>(stext_.get());
            return haystack_->find(stext_.get(), phrase);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }
    return mupdf_search(stext_.get(), phrase);
}

const Graphics& PageContent::graphics() const {
    read_once();
    if (!graphics_) load_graphics_alone();
    return *graphics_;
}

void PageContent::load_graphics_alone() const {
    Graphics g;
    Collector col{&g};
    fz_page* p = mu::handle(page_);
    const bool ok = mu::try_guard([&]() noexcept {
        fz_context* ctx = mu::ctx();
        fz_device* dev = new_recording_device(ctx, &col);
        fz_try(ctx) {
            fz_run_page_contents(ctx, p, dev, fz_identity, nullptr);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx) { fz_drop_device(ctx, dev); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    // The page could not be run to the end (an image too large for MuPDF,
    // nesting too deep): what was gathered before the failure stays usable
    // as content, but rule detection treats the drawings as unread.
    if (!ok) g.ok = false;
    graphics_ = std::move(g);
}

}  // namespace pw
