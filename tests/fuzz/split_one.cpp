#include "split_one.h"

#include <vector>

#include "analysis.h"
#include "page_result.h"
#include "pdf/document.h"
#include "settings.h"
#include "split.h"
#include "writing/emitter.h"
#include "writing/save.h"

namespace pw::fuzz {
namespace {

// One per page at the source's size; turned onto thermal stock next to A4
// invoices; tiled onto sheets without tight crops.
SplitConfig settings_for(std::size_t size) {
    SplitConfig cfg;
    switch (size % 3) {
        case 1:
            cfg.label_page = *PageChoice::named("4x6 in (thermal)");
            cfg.label_rotate = Rotation::Auto;
            cfg.invoice_page = PageChoice::a4_portrait();
            break;
        case 2:
            cfg.label_nup = Tiling::autofit();
            cfg.invoice_nup = Tiling::per_sheet(2);
            cfg.tight_crop = false;
            break;
        default:
            break;
    }
    return cfg;
}

// The save of _save, with its options, into memory instead of a file.
void save_to_memory(pdf_document* doc) {
    mu::guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_buffer* buf = nullptr;
        fz_output* out = nullptr;
        fz_var(buf);
        fz_var(out);
        fz_try(c) {
            pdf_write_options opts = output_write_options();
            buf = fz_new_buffer(c, 4096);
            out = fz_new_output_with_buffer(c, buf);
            pdf_write_document(c, doc, out, &opts);
            fz_close_output(c, out);
        }
        fz_always(c) {
            fz_drop_output(c, out);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c) { fz_rethrow(c); }
    });
}

}  // namespace

Outcome split_one_page(const std::uint8_t* data, std::size_t size) {
    try {
        const std::vector<unsigned char> bytes(data, data + size);
        const Document src = Document::open_memory(bytes, "fuzz.pdf");
        if (src.page_count() == 0) return Outcome::refused;
        const SplitConfig cfg = settings_for(size);
        const PageResult res = analyse_page(Page(src, 0), cfg, 0);
        mu::PdfDocPtr labels = new_output_document(), invoices = new_output_document();
        {
            auto [lab, inv] = make_emitters(labels.get(), invoices.get(), cfg);
            // Twice, so that a tiled sheet gets a second cell.
            for (int i = 0; i < 2; ++i) place_page(lab ? &*lab : nullptr, inv ? &*inv : nullptr, src, 0, res, cfg);
        }
        save_to_memory(labels.get());
        save_to_memory(invoices.get());
        return Outcome::split;
    } catch (const Error&) {
        return Outcome::refused;
    }
}

}  // namespace pw::fuzz
