/*
 * Checks queued files in two passes and posts what it finds as messages. The first pass opens the
 * files not probed yet and notes their page counts; the second opens each usable file again and
 * analyses its pages. Each page gets a key, its own reduced settings, which decides whether an
 * earlier result still holds and goes out with the new one.
 */
#include "jobs/queue_checks_job.h"

#include "analysis.h"
#include "pdf/document.h"
#include "reading/page_evidence.h"
#include "split.h"

namespace pw::app {

SplitConfig page_key(const SplitConfig& cfg, int page, const std::map<int, double>& cuts,
                     const std::map<int, PageHolds>& holds) {
    SplitConfig key = cfg;
    key.checks = true;
    key.manual_cuts.clear();
    key.page_holds.clear();
    // Only this page's cut goes in, so moving the cut on page 4 leaves the key of page 3 equal and
    // its checks stay known.
    if (auto it = cuts.find(page); it != cuts.end()) key.manual_cuts[page] = it->second;
    if (auto it = holds.find(page); it != holds.end()) key.page_holds[page] = it->second;
    return key;
}

namespace {

void check_file(const CheckedFile& file, const SplitConfig& cfg, const JobContext<ChecksMessage>& context) {
    std::optional<Document> doc;
    try {
        doc.emplace(Document::open(file.path));
    } catch (const std::exception&) {
        // Read once already; a file that changed since is told by the probe
        // of its next queueing, not here.
        return;
    }
    for (int i = 0; i < doc->page_count(); ++i) {
        if (context.stopping()) return;
        PageChecked out;
        out.path = file.path;
        out.page = i;
        out.key = page_key(cfg, i, file.cuts, file.holds);
        // Compared before the page is loaded, so an unchanged page costs almost nothing; no
        // message is posted for it.
        if (auto known = file.known.find(i); known != file.known.end() && known->second == out.key) continue;
        try {
            const Page page(*doc, i);
            const PageEvidence* evidence = nullptr;
            // Earlier evidence serves only at the same resolution: read at 200 dpi, it is read
            // anew when the key says 300.
            if (auto it = file.evidence.find(i); it != file.evidence.end() && it->second.dpi == out.key.barcode_dpi)
                evidence = &it->second;
            else
                evidence = &out.evidence.emplace(read_page_evidence(page, out.key.barcode_dpi));
            const PageResult result = analyse_page(page, out.key, i, *evidence);
            out.checks = checks_to_flag(result);
            out.label_written = result.label_rect.has_value();
        } catch (const std::exception& e) {
            // The failure ends this page only. Evidence read before the analysis threw is already
            // in the message and still goes out with it.
            out.failure = e.what();
        }
        context.post(std::move(out));
    }
}

}  // namespace

void run_queue_checks(const QueueChecksJob& job, const JobContext<ChecksMessage>& context) {
    // Every file is probed before any page is checked: an unreadable file in
    // the queue is told at once, not after the pages of the files before it.
    std::map<std::string, int> pages;
    for (const CheckedFile& file : job.files) {
        if (context.stopping()) return;
        if (file.probed) continue;
        FileProbed probed{file.path, -1, {}};
        try {
            const Document doc = Document::open(file.path);
            probed.pages = doc.page_count();
            if (probed.pages == 0) {
                probed.pages = -1;
                probed.reason = file.path + " has no pages";
            }
        } catch (const std::exception& e) {
            probed.reason = e.what();
        }
        pages[file.path] = probed.pages;
        context.post(std::move(probed));
    }
    for (const CheckedFile& file : job.files) {
        if (context.stopping()) return;
        // A file that failed to open or has no pages stands at -1 and is passed over. One probed
        // earlier has no count here, so its flag is tested first.
        if (file.probed || pages[file.path] > 0) check_file(file, job.cfg, context);
    }
}

}  // namespace pw::app
