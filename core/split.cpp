#include "split.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <filesystem>
#include <unordered_set>

#include "analysis.h"
#include "base/text_util.h"
#include "base/utf8_path.h"
#include "checks/checks.h"
#include "fields/order_fields.h"
#include "fields/order_reading.h"
#include "fields/pick_list.h"
#include "page_feed.h"
#include "pdf/document.h"
#include "writing/emitter.h"
#include "writing/placement.h"
#include "writing/save.h"

namespace pw {

const char* stream_key(Stream stream) { return stream == Stream::Labels ? "labels" : "invoices"; }

std::string merged_output_name(Stream stream) { return stream == Stream::Labels ? "labels.pdf" : "invoices.pdf"; }

std::string input_output_name(const std::string& stem, Stream stream) {
    return stem + (stream == Stream::Labels ? "_labels.pdf" : "_invoice.pdf");
}

std::optional<Stream> output_stream(const std::string& file_name) {
    const std::string low = ascii_lower(file_name);
    for (const Stream s : {Stream::Labels, Stream::Invoices})
        if (low == merged_output_name(s) || low.ends_with(input_output_name("", s))) return s;
    return std::nullopt;
}

std::vector<PageCheck> checks_to_flag(const PageResult& result) {
    std::vector<PageCheck> out;
    std::copy_if(result.checks.begin(), result.checks.end(), std::back_inserter(out),
                 [](const PageCheck& c) { return c.to_check(); });
    return out;
}

namespace fs = std::filesystem;

namespace {

std::string file_name(const std::string& path) { return from_path(to_path(path).filename()); }
std::string file_stem(const std::string& path) { return from_path(to_path(path).stem()); }

// Failures without a file named in them get the input's name, so the user
// learns which of several files failed.
template <class F>
void naming_file(const std::string& path, F&& work) {
    try {
        work();
    } catch (const SplitCancelled&) {
        throw;
    } catch (const Error& e) {
        if (!e.file().empty()) throw;
        throw Error::in_file(path, e.what());
    }
}

Emitter* ptr(std::optional<Emitter>& em) { return em ? &*em : nullptr; }

// The settings of one input: the run's, with that input's hand-placed cuts
// laid over the run's own.
SplitConfig input_config(const SplitRun& run, const std::string& path) {
    SplitConfig cfg = run.cfg;
    if (const auto it = run.manual.find(path); it != run.manual.end())
        for (const auto& [page, y] : it->second) cfg.manual_cuts[page] = y;
    if (const auto it = run.holds.find(path); it != run.holds.end())
        for (const auto& [page, holds] : it->second) cfg.page_holds[page] = holds;
    return cfg;
}

// Reports where the run is and stops it when it was asked to.
class Reporter {
public:
    Reporter(const SplitHooks& hooks, int files) : hooks_(hooks), files_(files) {}

    void opening(int file, const std::string& path) {
        check();
        tell({SplitStage::Opening, file, files_, 0, 0, path});
    }
    void page(int file, int page, int pages, const std::string& path) {
        check();
        tell({SplitStage::Page, file, files_, page, pages, path});
    }
    void saving(int file, const std::string& target) {
        check();
        tell({SplitStage::Saving, file, files_, 0, 0, target});
    }
    void log(const std::string& line) const {
        if (hooks_.log) hooks_.log(line);
    }
    // Between crops written apart from their analysis.
    void checkpoint() const { check(); }
    void page_done(int file, const std::string& path, const PageResult& res) const {
        if (hooks_.page) hooks_.page(PageDone{file, path, res});
    }

private:
    void check() const {
        if (hooks_.cancel && hooks_.cancel->load()) throw SplitCancelled();
    }
    void tell(const SplitProgress& p) const {
        if (hooks_.progress) hooks_.progress(p);
    }
    const SplitHooks& hooks_;
    int files_;
};

// Places page `i`'s crops; a crop that had to go as a picture (its contents
// could not be filtered) gets a check on the page and a line in `log`.
std::pair<int, int> place_logged(Emitter* lab, Emitter* inv, const Document& src, int i, PageResult& res,
                                 const SplitConfig& cfg, const LogFn& log) {
    const auto counts = place_page(lab, inv, src, i, res, cfg);
    // Both asked, so that neither carries the page over to the next.
    const bool lab_picture = lab && lab->take_unfiltered();
    const bool inv_picture = inv && inv->take_unfiltered();
    for (const auto& [pictured, half] : {std::pair{lab_picture, "label"}, std::pair{inv_picture, "invoice"}}) {
        if (!pictured) continue;
        const std::string text =
            std::string("The ") + half + " crop was written as a 600 dpi picture: its content could not be filtered.";
        res.checks.push_back(PageCheck{CheckCode::CropAsPicture, text});
        if (log) log("page " + std::to_string(i + 1) + ": " + check_clause(res.checks.back()));
    }
    return counts;
}

// Analyses every page of `src`, opened from `path` (of `filter` only, when
// given), on `threads` threads, and hands each result to the writers in page
// order, or in cfg.order once all are read; `each` sees the result and its
// counts, in page order.
template <class Before, class Each>
void run_pages(const std::string& path, const Document& src, const SplitConfig& cfg, int threads, Emitter* lab,
               Emitter* inv, const std::optional<std::set<int>>& filter, const LogFn& log, Before&& before,
               Each&& each) {
    const int total = src.page_count();
    PageFeed feed(path, src, cfg, threads, filter);
    if (cfg.order == OutputOrder::Files) {
        for (std::size_t k = 0; k < feed.pages().size(); ++k) {
            const int i = feed.pages()[k];
            before(i, total);
            PageResult res = feed.take(k);
            const auto counts = place_logged(lab, inv, src, i, res, cfg, log);
            each(i, std::move(res), counts);
        }
        return;
    }
    // Another order needs every page's fields before the first crop goes.
    std::vector<PageResult> held;
    for (std::size_t k = 0; k < feed.pages().size(); ++k) {
        before(feed.pages()[k], total);
        held.push_back(feed.take(k));
    }
    std::vector<OrderEntry> entries;
    for (const PageResult& r : held) entries.push_back({0, &r});
    std::vector<std::pair<int, int>> counts(held.size());
    for (const std::size_t k : writing_order(entries, cfg.order))
        counts[k] = place_logged(lab, inv, src, held[k].index, held[k], cfg, log);
    for (std::size_t k = 0; k < held.size(); ++k) {
        const int i = held[k].index;
        each(i, std::move(held[k]), counts[k]);
    }
}

// What a run read from its pages, kept for the counts and the pick list.
struct Gathered {
    std::deque<PageResult> results;  // a deque: entries point into it
    std::vector<OrderEntry> entries;
    void add(int file, PageResult r) {
        results.push_back(std::move(r));
        entries.push_back({file, &results.back()});
    }
};

// The counts per courier, and the pick list beside the outputs.
void finish(BatchSplit& batch, const Gathered& read, const SplitConfig& cfg, Reporter& report, int last,
            const fs::path& dir) {
    if (!wants_fields(cfg)) return;
    batch.couriers = labels_per_courier(read.entries);
    if (!cfg.picklist) return;
    const std::string target = from_path(dir / PICKLIST_NAME);
    report.saving(last, target);
    write_pick_list(make_pick_list(read.entries), target);
    batch.written.push_back(target);
}

// One input into its own pair of outputs.
template <class Before>
DocumentSplit split_one(const std::string& src_path, const SplitConfig& cfg,
                        const std::optional<std::string>& label_out, const std::optional<std::string>& invoice_out,
                        const std::optional<std::set<int>>& page_filter, int threads, Before&& before,
                        const std::function<void(const std::string&)>& saving, const ProgressFn& progress,
                        const LogFn& log, const WriterOptions& writer) {
    Document src = Document::open(src_path);
    // Declared so that they close labels first, then invoices, then the source.
    mu::PdfDocPtr inv_doc, lab_doc;
    if (cfg.make_labels && label_out && !label_out->empty()) lab_doc = new_output_document();
    if (cfg.make_invoices && invoice_out && !invoice_out->empty()) inv_doc = new_output_document();

    DocumentSplit out;
    {
        // Named members rather than a structured binding: lambdas below use
        // them, which clang before 16 does not allow for bindings.
        auto emitters = make_emitters(lab_doc.get(), inv_doc.get(), cfg, writer);
        auto& lab_em = emitters.first;
        auto& inv_em = emitters.second;
        naming_file(src_path, [&] {
            run_pages(src_path, src, cfg, threads, ptr(lab_em), ptr(inv_em), page_filter, log, before,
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
    for (auto [doc, target] : {std::pair{lab_doc.get(), &label_out}, std::pair{inv_doc.get(), &invoice_out}}) {
        if (!doc || page_count(doc) == 0) continue;
        if (saving) saving(**target);
        _save(doc, **target, writer);
    }
    return out;
}

// Saves the merged outputs that received a page.
void save_merged(pdf_document* lab_doc, pdf_document* inv_doc, BatchSplit& batch, Reporter& report, int last,
                 const fs::path& dir, const WriterOptions& writer) {
    for (auto [doc, stream] : {std::pair{lab_doc, Stream::Labels}, std::pair{inv_doc, Stream::Invoices}}) {
        // An empty stream is not written: an older file of that name stays.
        if (!doc || page_count(doc) == 0) continue;
        const std::string target = from_path(dir / to_path(merged_output_name(stream)));
        report.saving(last, target);
        _save(doc, target, writer);
        batch.written.push_back(target);
    }
}

// A merged run in an order of its own: every input is analysed first, then
// the crops of all of them are written in that order. The inputs stay open
// until the last crop is written, as the writer copies from the source
// pages themselves; an open input costs its cross-reference table and the
// page objects read so far, not its pages' content, and opening each input
// again on every switch between them would cost far more.
BatchSplit merged_sorted_run(const SplitRun& run, Reporter& report, const fs::path& dir) {
    const SplitConfig& cfg = run.cfg;
    const int n = int(run.inputs.size());
    BatchSplit batch;
    std::vector<Document> sources;
    sources.reserve(std::size_t(n));
    Gathered read;
    for (int k = 0; k < n; ++k) {
        const std::string& path = run.inputs[k];
        report.opening(k, path);
        naming_file(path, [&] {
            sources.push_back(Document::open(path));
            const Document& src = sources.back();
            PageFeed feed(path, src, input_config(run, path), run.threads);
            for (std::size_t j = 0; j < feed.pages().size(); ++j) {
                report.page(k, feed.pages()[j], src.page_count(), path);
                PageResult res = feed.take(j);
                report.page_done(k, path, res);
                read.add(k, std::move(res));
            }
        });
        report.log("Processed " + file_name(path));
    }
    // Declared so that they close labels first, then invoices, then the sources.
    mu::PdfDocPtr inv_doc, lab_doc;
    if (cfg.make_labels) lab_doc = new_output_document();
    if (cfg.make_invoices) inv_doc = new_output_document();
    {
        auto emitters = make_emitters(lab_doc.get(), inv_doc.get(), cfg, run.writer);
        for (auto* em : {ptr(emitters.first), ptr(emitters.second)})
            if (em) em->forms().keep_sources();
        for (const std::size_t at : writing_order(read.entries, cfg.order)) {
            report.checkpoint();
            const OrderEntry& e = read.entries[at];
            const std::string& path = run.inputs[e.file];
            naming_file(path, [&] {
                // Pages of several inputs interleave here: the line names the file.
                // The entries point into read.results, which this run owns.
                const auto counts =
                    place_logged(ptr(emitters.first), ptr(emitters.second), sources[e.file], e.result->index,
                                 const_cast<PageResult&>(*e.result), cfg,
                                 [&](const std::string& line) { report.log(file_name(path) + " " + line); });
                batch.labels += counts.first;
                batch.invoices += counts.second;
                if (counts.first || counts.second) ++batch.orders;
            });
        }
    }
    save_merged(lab_doc.get(), inv_doc.get(), batch, report, n - 1, dir, run.writer);
    finish(batch, read, cfg, report, n - 1, dir);
    return batch;
}

BatchSplit merged_run(const SplitRun& run, Reporter& report, const fs::path& dir) {
    const SplitConfig& cfg = run.cfg;
    if (cfg.order != OutputOrder::Files) return merged_sorted_run(run, report, dir);
    const int n = int(run.inputs.size());
    BatchSplit batch;
    Gathered read;
    mu::PdfDocPtr inv_doc, lab_doc;
    if (cfg.make_labels) lab_doc = new_output_document();
    if (cfg.make_invoices) inv_doc = new_output_document();
    {
        // One pair of writers for the whole batch: tiled sheets run on from
        // one input into the next.
        auto emitters = make_emitters(lab_doc.get(), inv_doc.get(), cfg, run.writer);
        auto& lab_em = emitters.first;
        auto& inv_em = emitters.second;
        for (int k = 0; k < n; ++k) {
            const std::string& path = run.inputs[k];
            const SplitConfig file_cfg = input_config(run, path);
            report.opening(k, path);
            {
                const Document src = Document::open(path);  // closed at the end of the turn, also on a throw
                naming_file(path, [&] {
                    run_pages(
                        path, src, file_cfg, run.threads, ptr(lab_em), ptr(inv_em), std::nullopt,
                        [&](const std::string& line) { report.log(line); },
                        [&](int i, int total) { report.page(k, i, total, path); },
                        [&](int, PageResult&& res, std::pair<int, int> counts) {
                            report.page_done(k, path, res);
                            batch.labels += counts.first;
                            batch.invoices += counts.second;
                            if (counts.first || counts.second) ++batch.orders;
                            if (wants_fields(cfg)) read.add(k, std::move(res));
                        });
                });
            }
            report.log("Processed " + file_name(path));
        }
    }
    save_merged(lab_doc.get(), inv_doc.get(), batch, report, n - 1, dir, run.writer);
    finish(batch, read, cfg, report, n - 1, dir);
    return batch;
}

BatchSplit per_input_run(const SplitRun& run, Reporter& report, const fs::path& dir) {
    const SplitConfig& cfg = run.cfg;
    const int n = int(run.inputs.size());
    BatchSplit batch;
    Gathered read;
    const std::vector<std::string> stems = output_stems(run.inputs);
    for (int k = 0; k < n; ++k) {
        const std::string& path = run.inputs[k];
        const std::string& stem = stems[k];
        std::optional<std::string> lab_path, inv_path;
        if (cfg.make_labels) lab_path = from_path(dir / to_path(input_output_name(stem, Stream::Labels)));
        if (cfg.make_invoices) inv_path = from_path(dir / to_path(input_output_name(stem, Stream::Invoices)));
        report.opening(k, path);
        const DocumentSplit one = split_one(
            path, input_config(run, path), lab_path, inv_path, std::nullopt, run.threads,
            [&](int i, int total) { report.page(k, i, total, path); },
            [&](const std::string& target) { report.saving(k, target); }, {},
            [&](const std::string& line) { report.log(line); }, run.writer);
        for (const auto& r : one.results) report.page_done(k, path, r);
        batch.labels += one.labels;
        batch.invoices += one.invoices;
        // Here a page counts when analysis found a crop, written or not.
        for (const auto& r : one.results)
            if (r.label_rect || r.invoice_rect) ++batch.orders;
        if (lab_path && one.labels > 0) batch.written.push_back(*lab_path);
        if (inv_path && one.invoices > 0) batch.written.push_back(*inv_path);
        std::string line = file_name(path) + ": " + std::to_string(one.labels) + " label(s), " +
                           std::to_string(one.invoices) + " invoice(s)";
        if (stem != file_stem(path)) line += " (saved as \"" + stem + "\": an earlier input has the same name)";
        report.log(line);
        if (wants_fields(cfg))
            for (const auto& r : one.results) read.add(k, r);
    }
    // One pick list and one set of counts for the whole batch: goods are
    // picked once, whichever file their orders came in.
    finish(batch, read, cfg, report, n - 1, dir);
    return batch;
}

}  // namespace

DocumentSplit split_document(const std::string& src_path, const SplitConfig& cfg,
                             const std::optional<std::string>& label_out, const std::optional<std::string>& invoice_out,
                             const ProgressFn& progress, const std::optional<std::set<int>>& page_filter, int threads) {
    return split_one(
        src_path, cfg, label_out, invoice_out, page_filter, threads, [](int, int) {}, {}, progress, {},
        WriterOptions{});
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

BatchSplit split_many(const SplitRun& run, const SplitHooks& hooks) {
    const fs::path dir = to_path(run.out_dir);
    make_folder(dir, run.out_dir);
    Reporter report(hooks, int(run.inputs.size()));
    return run.combine ? merged_run(run, report, dir) : per_input_run(run, report, dir);
}

}  // namespace pw
