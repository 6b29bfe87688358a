#include "split.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "analysis.h"
#include "layout_rules.h"
#include "text_util.h"

namespace pw {
namespace fs = std::filesystem;

namespace {

// Paths travel as UTF-8 text; std::filesystem on Windows would read a narrow
// string in the local code page instead.
fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string from_path(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string file_name(const std::string& path) { return from_path(to_path(path).filename()); }
std::string file_stem(const std::string& path) { return from_path(to_path(path).stem()); }

void make_folder(const fs::path& dir, const std::string& shown) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw Error("The folder " + shown + " could not be created (" +
                        (ec ? ec.message() : std::string("a file of that name is in the way")) + ")",
                    shown);
}

int page_count(pdf_document* doc) {
    int n = 0;
    mu::guard([&]() noexcept { n = pdf_count_pages(mu::ctx(), doc); });
    return n;
}

// Failures without a file named in them get the input's name, so the user
// learns which of several files failed.
template <class F>
void naming_file(const std::string& path, F&& work) {
    try {
        work();
    } catch (const Error& e) {
        if (!e.file().empty()) throw;
        throw Error::in_file(path, e.what());
    }
}

Emitter* ptr(std::optional<Emitter>& em) { return em ? &*em : nullptr; }

// Analyses every page of `src` (of `filter` only, when given) and hands
// each result to the writers; `each` sees the result and its counts.
void run_pages(const Document& src, const SplitConfig& cfg, Emitter* lab, Emitter* inv,
               const std::optional<std::set<int>>& filter,
               const std::function<void(int, PageResult&&, std::pair<int, int>)>& each) {
    const int total = src.page_count();
    for (int i = 0; i < total; ++i) {
        if (filter && !filter->contains(i)) continue;
        PageResult res = [&] {
            Page page(src, i);
            return analyse_page(page, cfg, i);
        }();
        const auto counts = place_page(lab, inv, src, i, res, cfg);
        each(i, std::move(res), counts);
    }
}

// A MuPDF output that counts what it is given and keeps none of it.
struct Discard {
    std::int64_t written;
};
void discard_write(fz_context*, void* state, const void*, size_t n) {
    static_cast<Discard*>(state)->written += std::int64_t(n);
}
int64_t discard_tell(fz_context*, void* state) { return static_cast<Discard*>(state)->written; }
void discard_seek(fz_context*, void* state, int64_t offset, int whence) {
    auto* d = static_cast<Discard*>(state);
    if (whence == SEEK_SET) d->written = offset;
    if (whence == SEEK_CUR) d->written += offset;
}

}  // namespace

mu::PdfDocPtr new_output_document() {
    pdf_document* doc = nullptr;
    mu::guard([&]() noexcept { doc = pdf_create_document(mu::ctx()); });
    return mu::PdfDocPtr(doc);
}

std::pair<int, int> place_page(Emitter* lab_em, Emitter* inv_em, const Document& src, int pno, const PageResult& res,
                               const SplitConfig& cfg) {
    int labels = 0, invoices = 0;
    std::optional<Size> label_size;
    if (res.label_rect) label_size = output_size(*res.label_rect, cfg.label_page, cfg.label_rotate);
    if (lab_em && res.label_rect) {
        lab_em->add(src, pno, *res.label_rect);
        labels = 1;
    }
    if (inv_em && res.invoice_rect) {
        inv_em->add(src, pno, *res.invoice_rect, cfg.invoice_page == MATCH_LABEL ? label_size : std::nullopt);
        invoices = 1;
    }
    return {labels, invoices};
}

DocumentSplit split_document(const std::string& src_path, const SplitConfig& cfg,
                             const std::optional<std::string>& label_out, const std::optional<std::string>& invoice_out,
                             const ProgressFn& progress, const std::optional<std::set<int>>& page_filter) {
    Document src = Document::open(src_path);
    // Declared so that they close labels first, then invoices, then the source.
    mu::PdfDocPtr inv_doc, lab_doc;
    if (cfg.make_labels && label_out && !label_out->empty()) lab_doc = new_output_document();
    if (cfg.make_invoices && invoice_out && !invoice_out->empty()) inv_doc = new_output_document();

    DocumentSplit out;
    {
        // Named members rather than a structured binding: lambdas below use
        // them, which clang before 16 does not allow for bindings.
        auto emitters = make_emitters(lab_doc.get(), inv_doc.get(), cfg);
        auto& lab_em = emitters.first;
        auto& inv_em = emitters.second;
        naming_file(src_path, [&] {
            run_pages(src, cfg, ptr(lab_em), ptr(inv_em), page_filter,
                      [&](int i, PageResult&& res, std::pair<int, int> counts) {
                          out.results.push_back(std::move(res));
                          out.labels += counts.first;
                          out.invoices += counts.second;
                          if (progress) progress(i + 1, src.page_count());
                      });
        });
        // The writers hold references into the outputs; the save renumbers
        // objects, so they go before it.
    }
    if (lab_doc && page_count(lab_doc.get()) > 0) _save(lab_doc.get(), *label_out);
    if (inv_doc && page_count(inv_doc.get()) > 0) _save(inv_doc.get(), *invoice_out);
    return out;
}

std::vector<std::string> output_stems(const std::vector<std::string>& paths) {
    std::vector<std::string> stems;
    std::unordered_set<std::string> taken;  // lower case: Windows folders ignore case
    for (const auto& path : paths) {
        const std::string stem = file_stem(path);
        std::string chosen = stem;
        for (int k = 2; taken.contains(ascii_lower(chosen)); ++k) chosen = stem + " (" + std::to_string(k) + ")";
        taken.insert(ascii_lower(chosen));
        stems.push_back(chosen);
    }
    return stems;
}

BatchSplit split_many(const std::vector<std::string>& paths, const SplitConfig& cfg, const std::string& out_dir,
                      bool combine, const ProgressFn& progress, const LogFn& log) {
    const fs::path dir = to_path(out_dir);
    make_folder(dir, out_dir);
    const int n_inputs = int(paths.size());
    BatchSplit batch;

    if (combine) {
        mu::PdfDocPtr inv_doc, lab_doc;
        if (cfg.make_labels) lab_doc = new_output_document();
        if (cfg.make_invoices) inv_doc = new_output_document();
        {
            // One pair of writers for the whole batch: tiled sheets run on
            // from one input into the next.
            auto emitters = make_emitters(lab_doc.get(), inv_doc.get(), cfg);
            auto& lab_em = emitters.first;
            auto& inv_em = emitters.second;
            for (int k = 0; k < n_inputs; ++k) {
                const std::string& path = paths[k];
                {
                    Document src = Document::open(path);
                    naming_file(path, [&] {
                        run_pages(src, cfg, ptr(lab_em), ptr(inv_em), std::nullopt,
                                  [&](int, PageResult&&, std::pair<int, int> counts) {
                                      batch.labels += counts.first;
                                      batch.invoices += counts.second;
                                      if (counts.first || counts.second) ++batch.orders;
                                  });
                    });
                }
                if (log) log("Processed " + file_name(path));
                if (progress) progress(k + 1, n_inputs);
            }
        }
        if (lab_doc && page_count(lab_doc.get()) > 0) {
            const std::string p = from_path(dir / "labels.pdf");
            _save(lab_doc.get(), p);
            batch.written.push_back(p);
        }
        if (inv_doc && page_count(inv_doc.get()) > 0) {
            const std::string p = from_path(dir / "invoices.pdf");
            _save(inv_doc.get(), p);
            batch.written.push_back(p);
        }
        return batch;
    }

    const std::vector<std::string> stems = output_stems(paths);
    for (int k = 0; k < n_inputs; ++k) {
        const std::string& path = paths[k];
        const std::string& stem = stems[k];
        std::optional<std::string> lab_path, inv_path;
        if (cfg.make_labels) lab_path = from_path(dir / to_path(stem + "_labels.pdf"));
        if (cfg.make_invoices) inv_path = from_path(dir / to_path(stem + "_invoice.pdf"));
        const DocumentSplit one = split_document(path, cfg, lab_path, inv_path);
        batch.labels += one.labels;
        batch.invoices += one.invoices;
        for (const auto& r : one.results)
            if (r.label_rect || r.invoice_rect) ++batch.orders;
        if (lab_path && one.labels > 0) batch.written.push_back(*lab_path);
        if (inv_path && one.invoices > 0) batch.written.push_back(*inv_path);
        if (log) {
            std::string line = file_name(path) + ": " + std::to_string(one.labels) + " label(s), " +
                               std::to_string(one.invoices) + " invoice(s)";
            if (stem != file_stem(path))
                line += " (saved as \"" + stem + "\": an earlier input has the same name)";
            log(line);
        }
        if (progress) progress(k + 1, n_inputs);
    }
    return batch;
}

void _clean_contents(pdf_document* doc) {
    // MuPDF 1.21 loads the fonts of every page while it cleans and keeps
    // them in its store, keyed by objects of the document they came from;
    // a font looked up later is compared with those keys, and the compare
    // looks the keys' objects up in their own documents. Two ways that went
    // wrong: after a collecting save renumbered this document, its keys
    // pointed past the end of its tables (the next output's cleaning wrote
    // there, valgrind saw it, and with our locks the merged split hung);
    // and a damaged source's keys did the same while its output was
    // cleaned (found by the fuzzer). So the store is emptied before
    // cleaning, cleaning runs as a save of its own into nothing, with no
    // renumbering, and the store is emptied again before the real save.
    pdf_write_options opts = pdf_default_write_options;
    opts.do_clean = 1;
    opts.do_sanitize = 1;
    // Cleaning loads each image it meets, so one MuPDF refuses (too wide,
    // broken) stops it although the crops copied fine: such an output is
    // written uncleaned rather than not at all.
    Discard sink{0};
    mu::try_guard([]() noexcept { fz_empty_store(mu::ctx()); });
    mu::try_guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_output* out = nullptr;
        fz_var(out);
        fz_try(c) {
            out = fz_new_output(c, 0, &sink, discard_write, nullptr, nullptr);
            out->tell = discard_tell;
            out->seek = discard_seek;
            pdf_write_document(c, doc, out, &opts);
            fz_close_output(c, out);
        }
        fz_always(c) { fz_drop_output(c, out); }
        fz_catch(c) { fz_rethrow(c); }
    });
    mu::try_guard([]() noexcept { fz_empty_store(mu::ctx()); });
}

void _save(pdf_document* doc, const std::string& path) {
    std::error_code ec;
    fs::path target = fs::absolute(to_path(path), ec);
    if (ec) target = to_path(path);
    make_folder(target.parent_path(), from_path(target.parent_path()));

    // MuPDF removes the target before it writes: a save that fails halfway
    // would lose the previous output. Write beside it, then rename over it.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::size_t who = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::string tmp_name = ".";
    tmp_name += from_path(target.filename());
    tmp_name += '.';
    tmp_name += std::to_string((who ^ std::size_t(stamp)) % 1000000007);
    tmp_name += '-';
    tmp_name += std::to_string(counter++);
    tmp_name += ".part";
    const fs::path tmp = target.parent_path() / to_path(tmp_name);
    const std::string tmp_utf8 = from_path(tmp);
    const char* tmp_c = tmp_utf8.c_str();

    _clean_contents(doc);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = 4;  // level 4 also merges identical streams
    opts.do_compress = 1;
    try {
        mu::guard([&]() noexcept { pdf_save_document(mu::ctx(), doc, tmp_c, &opts); });
    } catch (const Error& e) {
        fs::remove(tmp, ec);
        // MuPDF names the file it was writing: name the one the user asked for.
        std::string why = e.what();
        for (auto at = why.find(tmp_utf8); at != std::string::npos; at = why.find(tmp_utf8, at + path.size()))
            why.replace(at, tmp_utf8.size(), path);
        throw Error(path + " could not be written (" + why + ")", path);
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw Error(path + " could not be written (" + ec.message() + ")", path);
    }
}

}  // namespace pw
