#include "jobs/split_job.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <exception>
#include <limits>
#include <typeinfo>

#include "checks.h"
#include "errors.h"
#include "jobs/queue_checks_job.h"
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
        case SplitStage::Opening: return "opening " + file;
        case SplitStage::Page: return "page " + std::to_string(p.page + 1) + " of " + file;
        case SplitStage::Saving: return "saving " + p.path;
    }
    return {};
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

std::string describe_failure(const std::exception& e, const std::string& where) {
    const bool ours = dynamic_cast<const Error*>(&e) != nullptr;
    return failure_text(ours ? "Error" : type_name(typeid(e)), e.what(), where);
}

void run_split_job(const SplitJob& job, const JobContext<SplitMessage>& context) {
    std::string where;
    try {
        SplitRun run;
        run.inputs = job.files;
        run.out_dir = job.out_dir;
        run.cfg = job.cfg;
        run.cfg.manual_cuts.clear();  // every cut the window placed is in job.manual
        run.combine = job.combine;
        for (const auto& [key, y] : job.manual) run.manual[key.first][key.second] = y;
        for (const auto& [key, h] : job.holds) run.holds[key.first][key.second] = h;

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
            if (p.stage == SplitStage::Saving && job.combine) finished(p.files);
        };
        hooks.cancel = &context.stop_flag();
        // The flagged pages, as the preview flags them: a cut placed by hand
        // through content was the user's choice.
        std::vector<std::string> flagged;
        int flagged_labels = 0;
        hooks.page = [&](const PageDone& p) {
            const int page = p.result.index;
            const bool by_hand = job.manual.contains({p.path, page});
            const std::vector<PageCheck> checks = checks_to_flag(p.result, by_hand);
            if (checks.empty()) return;
            std::string line = p.path + " page " + std::to_string(page + 1) + ": ";
            for (std::size_t i = 0; i < checks.size(); ++i) line += (i ? "; " : "") + check_clause(checks[i]);
            flagged.push_back(std::move(line));
            if (p.result.label_rect && job.cfg.make_labels) ++flagged_labels;
        };
        where = "creating the output folder " + job.out_dir;
        BatchSplit batch = split_many(run, hooks);
        finished(int(job.files.size()));
        SplitDone done;
        done.labels = batch.labels;
        done.invoices = batch.invoices;
        done.orders = batch.orders;
        done.written = std::move(batch.written);
        done.couriers = std::move(batch.couriers);
        done.flagged_pages = int(flagged.size());
        done.flagged = std::move(flagged);
        done.flagged_labels = flagged_labels;
        context.post(std::move(done));
    } catch (const SplitCancelled&) {
        context.post(SplitStopped{});
    } catch (const std::exception& e) {
        context.post(JobFailed{describe_failure(e, where)});
    } catch (...) {
        context.post(JobFailed{failure_text("Error", "an unknown failure stopped the split", where)});
    }
}

}  // namespace pw::app
