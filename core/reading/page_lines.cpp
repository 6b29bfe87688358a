// Lines of text with their boxes, for the page checks: a check asks whether
// the cut passes through a line, and a block's box cannot tell (a cut
// between two lines of one block crosses no text).
#include "reading/page_content.h"

namespace pw {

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

}  // namespace pw
