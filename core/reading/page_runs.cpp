// Runs of text, for reading tables by their columns: MuPDF joins the cells of
// a table row into one line when they sit on one baseline, with spaces of its
// own making in between, so the cells are told apart by the width of the gap.
#include "reading/page_content.h"
#include "base/text_norm.h"

namespace pw {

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

}  // namespace pw
