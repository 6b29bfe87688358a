#include "jobs/split_job.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <typeinfo>

#include "base/errors.h"
#include "checks/checks.h"
#include "jobs/queue_checks_job.h"
#include "pdf/document.h"
#include "split.h"

namespace pw::app {

namespace {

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

std::string failure_text(const std::string& kind, const std::string& message, const std::string& where) {
    std::string text = kind + ": " + message;
    if (!where.empty()) text += "\nWhere: " + where;
    return text;
}

std::string nth_file(std::size_t i, std::size_t n) {
    return "file " + std::to_string(i + 1) + " of " + std::to_string(n);
}

// The stage a progress report names, in the words the error box uses: GCC
// 12 gives no stack trace, and the user needs the file and page more than
// the function anyway.
std::string stage_text(const SplitProgress& p) {
    const std::string file = p.path + " (" + nth_file(std::size_t(p.file), std::size_t(p.files)) + ")";
    switch (p.stage) {
        case SplitStage::Opening:
            return "opening " + file;
        case SplitStage::Page:
            return "page " + std::to_string(p.page + 1) + " of " + file;
        case SplitStage::Saving:
            return "saving " + p.path;
    }
    return {};
}

}  // namespace

std::string describe_failure(const std::exception& e, const std::string& where) {
    const bool ours = dynamic_cast<const Error*>(&e) != nullptr;
    return failure_text(ours ? "Error" : type_name(typeid(e)), e.what(), where);
}

namespace {

namespace fs = std::filesystem;

// The folders of `dir`'s path that do not exist yet, the deepest first:
// those a split into `dir` would create.
std::vector<fs::path> missing_folders(const std::string& dir) {
    std::vector<fs::path> out;
    if (dir.empty()) return out;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(std::u8string(dir.begin(), dir.end())), ec);
    if (ec) return out;
    p = p.lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    while (!p.empty() && !fs::exists(p, ec) && p != p.root_path()) {
        out.push_back(p);
        p = p.parent_path();
    }
    return out;
}

// Takes away the folders a failed or stopped split created and left empty,
// so that no empty output folder stays behind; any that holds a file stays.
void remove_empty(const std::vector<fs::path>& created) {
    for (const fs::path& p : created) {
        std::error_code ec;
        if (!fs::is_directory(p, ec) || !fs::is_empty(p, ec) || !fs::remove(p, ec)) return;
    }
}

// Why `path` cannot be split (it does not open, has no pages or a page
// that does not load), or empty when it can. Read before the run, so that
// one broken file is left out instead of stopping the others.
std::string unreadable_reason(const std::string& path) {
    try {
        const Document doc = Document::open(path);
        if (doc.page_count() == 0) return path + " has no pages";
        for (int i = 0; i < doc.page_count(); ++i) (void)Page(doc, i).rect();
        return {};
    } catch (const std::exception& e) {
        std::string reason = e.what();
        if (reason.find(path) == std::string::npos) reason = path + ": " + reason;
        return reason;
    }
}

}  // namespace

void run_split_job(const SplitRun& request, const JobContext<SplitMessage>& context) {
    std::string where;
    const std::vector<fs::path> created = missing_folders(request.out_dir);
    try {
        std::vector<std::pair<std::string, std::string>> skipped;
        std::vector<std::string> usable;
        for (const std::string& f : request.inputs) {
            if (context.stopping()) throw SplitCancelled();
            std::string reason = unreadable_reason(f);
            if (reason.empty())
                usable.push_back(f);
            else
                skipped.emplace_back(f, std::move(reason));
        }
        if (usable.empty()) {
            // Nothing to split: no output folder is made and nothing written.
            SplitDone done;
            done.skipped = std::move(skipped);
            context.post(std::move(done));
            return;
        }
        SplitRun run = request;
        run.inputs = std::move(usable);

        // Files finished so far, posted as each next one starts (merged runs:
        // also once every page is in, before the outputs are saved).
        int files_done = 0;
        auto finished = [&](int n) {
            for (; files_done < n; ++files_done) context.post(SplitFilesDone{files_done + 1});
        };
        SplitHooks hooks;
        hooks.progress = [&](const SplitProgress& p) {
            where = stage_text(p);
            if (p.stage == SplitStage::Opening) finished(p.file);
            if (p.stage == SplitStage::Saving && run.combine) finished(p.files);
        };
        hooks.cancel = &context.stop_flag();
        // The flagged pages, as the preview flags them.
        std::vector<std::string> flagged;
        std::vector<std::pair<std::string, int>> flagged_at;
        int flagged_labels = 0;
        hooks.page = [&](const PageDone& p) {
            const int page = p.result.index;
            const std::vector<PageCheck> checks = checks_to_flag(p.result);
            if (checks.empty()) return;
            std::string line = p.path + " page " + std::to_string(page + 1) + ": ";
            for (std::size_t i = 0; i < checks.size(); ++i) line += (i ? "; " : "") + check_clause(checks[i]);
            flagged.push_back(std::move(line));
            flagged_at.emplace_back(p.path, page);
            if (p.result.label_rect && run.cfg.make_labels) ++flagged_labels;
        };
        where = "creating the output folder " + run.out_dir;
        BatchSplit batch = split_many(run, hooks);
        finished(int(request.inputs.size()));
        SplitDone done;
        done.labels = batch.labels;
        done.invoices = batch.invoices;
        done.orders = batch.orders;
        done.written = std::move(batch.written);
        done.skipped = std::move(skipped);
        done.couriers = std::move(batch.couriers);
        done.flagged_pages = int(flagged.size());
        done.flagged = std::move(flagged);
        done.flagged_at = std::move(flagged_at);
        done.flagged_labels = flagged_labels;
        context.post(std::move(done));
    } catch (const SplitCancelled&) {
        remove_empty(created);
        context.post(SplitStopped{});
    } catch (const std::exception& e) {
        remove_empty(created);
        context.post(JobFailed{describe_failure(e, where)});
    } catch (...) {
        remove_empty(created);
        context.post(JobFailed{failure_text("Error", "an unknown failure stopped the split", where)});
    }
}

}  // namespace pw::app
