#include "split_job.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "analysis.h"
#include "document.h"
#include "emitter.h"
#include "errors.h"
#include "split.h"

namespace pw::app {
namespace fs = std::filesystem;

namespace {

// Paths travel as UTF-8 text; a narrow std::filesystem path would be read in
// the local code page on Windows.
fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string from_path(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

void make_output_folder(const std::string& out_dir) {
    const fs::path dir = to_path(out_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (fs::is_directory(dir)) return;
    // "Not a directory" says little to a seller whose folder box names a file.
    std::error_code probe;
    const bool file_in_the_way = fs::exists(dir, probe);
    throw Error("The folder " + out_dir + " could not be created (" +
                    (file_in_the_way ? std::string("a file of that name is in the way")
                                     : (ec ? ec.message() : std::string("unknown reason"))) +
                    ")",
                out_dir);
}

int page_count(pdf_document* doc) {
    int n = 0;
    mu::guard([&]() noexcept { n = pdf_count_pages(mu::ctx(), doc); });
    return n;
}

Emitter* ptr(std::optional<Emitter>& em) { return em ? &*em : nullptr; }

std::string type_name(const std::type_info& t) {
#if defined(__GNUG__)
    // GCC and Clang give mangled names ("St9bad_alloc").
    int status = 0;
    char* readable = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && readable) ? readable : t.name();
    std::free(readable);
    return out;
#else
    return t.name();  // MSVC's are readable already ("class std::bad_alloc")
#endif
}

// What the job is doing, kept up to date so that a failure can say where it
// arose: GCC 12 gives no stack trace, and the user needs the file and page
// more than the function anyway.
struct Stage {
    std::string where;
    void at(std::string text) { where = std::move(text); }
};

std::string nth_file(std::size_t i, std::size_t n) {
    return "file " + std::to_string(i + 1) + " of " + std::to_string(n);
}

struct Totals {
    long long labels = 0;
    long long invoices = 0;
    long long orders = 0;
};

void merged_run(const SplitJob& job, MessageQueue& q, Stage& stage, Totals& t) {
    // Declared so that labels close before invoices.
    mu::PdfDocPtr inv_doc, lab_doc;
    if (job.cfg.make_labels) lab_doc = new_output_document();
    if (job.cfg.make_invoices) inv_doc = new_output_document();
    {
        // One pair of writers for the whole queue: tiled sheets run on from
        // one input into the next. They hold references into the outputs
        // that the save renumbers, so they are gone before it.
        auto [lab_em, inv_em] = make_emitters(lab_doc.get(), inv_doc.get(), job.cfg);
        const std::size_t n = job.files.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& path = job.files[i];
            const SplitConfig cfg = file_config(job.cfg, job.manual, path);
            stage.at("opening " + path + " (" + nth_file(i, n) + ")");
            const Document src = Document::open(path);  // closed at the end of the turn, also on a throw
            for (int p = 0; p < src.page_count(); ++p) {
                stage.at("page " + std::to_string(p + 1) + " of " + path + " (" + nth_file(i, n) + ")");
                const Page page(src, p);
                const PageResult res = analyse_page(page, cfg, p);
                const auto [lab, inv] = place_page(ptr(lab_em), ptr(inv_em), src, p, res, cfg);
                t.labels += lab;
                t.invoices += inv;
                if (lab == 1 || inv == 1) ++t.orders;
            }
            q.post("progress", static_cast<long long>(i + 1));
        }
    }
    const fs::path dir = to_path(job.out_dir);
    for (auto [doc, name] : {std::pair{lab_doc.get(), "labels.pdf"}, std::pair{inv_doc.get(), "invoices.pdf"}}) {
        if (!doc) continue;
        const std::string target = from_path(dir / name);
        stage.at("saving " + target);
        // An empty stream is not written: an older file of that name stays.
        if (page_count(doc) > 0) _save(doc, target);
    }
}

void per_input_run(const SplitJob& job, MessageQueue& q, Stage& stage, Totals& t) {
    // Inputs whose names clash get "name (2)"... as the command-line split
    // names them, so no input overwrites another's outputs.
    const std::vector<std::string> stems = output_stems(job.files);
    const fs::path dir = to_path(job.out_dir);
    const std::size_t n = job.files.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& path = job.files[i];
        const SplitConfig cfg = file_config(job.cfg, job.manual, path);
        std::optional<std::string> lab_path, inv_path;
        if (cfg.make_labels) lab_path = from_path(dir / to_path(stems[i] + "_labels.pdf"));
        if (cfg.make_invoices) inv_path = from_path(dir / to_path(stems[i] + "_invoice.pdf"));

        const std::string file_part = path + " (" + nth_file(i, n) + ")";
        stage.at(file_part);
        // The engine reports every finished page, which narrows a failure
        // down to the page after the last one reported, or to the saving.
        const ProgressFn pages = [&](int done, int total) {
            stage.at(done < total ? "page " + std::to_string(done + 1) + " of " + file_part
                                  : "saving the outputs of " + file_part);
        };
        const DocumentSplit one = split_document(path, cfg, lab_path, inv_path, pages);
        t.labels += one.labels;
        t.invoices += one.invoices;
        // Here a page counts when analysis found a crop, written or not.
        for (const PageResult& r : one.results)
            if (r.label_rect || r.invoice_rect) ++t.orders;
        q.post("progress", static_cast<long long>(i + 1));
    }
}

}  // namespace

SplitConfig file_config(const SplitConfig& run, const JobCuts& manual, const std::string& path) {
    SplitConfig cfg = run;
    cfg.manual_cuts.clear();
    for (auto it = manual.lower_bound({path, std::numeric_limits<int>::min()});
         it != manual.end() && it->first.first == path; ++it)
        cfg.manual_cuts[it->first.second] = it->second;
    return cfg;
}

std::string describe_failure(const std::string& kind, const std::string& message, const std::string& where) {
    std::string text = kind + ": " + message;
    if (!where.empty()) text += "\nWhere: " + where;
    return text;
}

void _worker(const SplitJob& job, MessageQueue& q) {
    Stage stage;
    try {
        stage.at("creating the output folder " + job.out_dir);
        make_output_folder(job.out_dir);
        Totals t;
        if (job.combine)
            merged_run(job, q, stage, t);
        else
            per_input_run(job, q, stage, t);
        q.post("done", std::vector<long long>{t.labels, t.invoices, t.orders});
    } catch (const Error& e) {
        q.post("error", describe_failure("Error", e.what(), stage.where));
    } catch (const std::exception& e) {
        q.post("error", describe_failure(type_name(typeid(e)), e.what(), stage.where));
    } catch (...) {
        q.post("error", describe_failure("Error", "an unknown failure stopped the split", stage.where));
    }
}

void start_split(SplitJob job, std::shared_ptr<MessageQueue> q) {
    try {
        std::thread([job = std::move(job), q]() { _worker(job, *q); }).detach();
    } catch (const std::exception& e) {
        // No thread, no job: the window must still hear that it failed.
        q->post("error", describe_failure(type_name(typeid(e)), e.what(), "starting the split"));
    }
}

}  // namespace pw::app
