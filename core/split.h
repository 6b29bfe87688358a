#pragma once
// Split runs: page analysis and the crop writers over whole documents, and
// the outputs on disk. This is the one loop that turns inputs into labels
// and invoices, for the window and the command line alike.
//
// Every call opens, writes, saves and closes its own documents, on the
// calling thread; callbacks run synchronously on it. Page analysis may run
// ahead on worker threads of the call's own (SplitRun::threads), each with
// its own openings of the input; they are joined before the call returns.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "page_result.h"
#include "settings.h"
#include "writing/writer_options.h"

namespace pw {

// The two outputs a split writes.
enum class Stream { Labels, Invoices };

// "labels" or "invoices": the word the outputs' file names and the printer
// remembered for each output are keyed by.
const char* stream_key(Stream stream);

// The file a merged run writes a stream to: "labels.pdf", "invoices.pdf".
std::string merged_output_name(Stream stream);
// The file a per-input run writes a stream of the input with output stem
// `stem` (output_stems) to: "{stem}_labels.pdf", "{stem}_invoice.pdf".
std::string input_output_name(const std::string& stem, Stream stream);
// The stream a file of that name (no folder) holds by the names the split
// writes, in any letter case, or none: "labels.pdf" and "x_LABELS.pdf" are
// labels, "invoices.pdf" and "x_invoice.pdf" invoices, "picklist.pdf" and
// "x_invoices.pdf" neither. Labels are tested first.
std::optional<Stream> output_stream(const std::string& file_name);

using ProgressFn = std::function<void(int done, int total)>;
using LogFn = std::function<void(const std::string& line)>;

struct DocumentSplit {
    std::vector<PageResult> results;  // analysed pages, in page order
    int labels = 0;
    int invoices = 0;
};

// Splits one PDF into `label_out` and `invoice_out` (either may be absent or
// empty: that stream is not written). An output that received no page is
// neither written nor touched on disk. Pages are analysed on `threads`
// threads, the calling one included (0: one per processor); see SplitRun.
DocumentSplit split_document(const std::string& src_path, const SplitConfig& cfg,
                             const std::optional<std::string>& label_out, const std::optional<std::string>& invoice_out,
                             const ProgressFn& progress = {}, const std::optional<std::set<int>>& page_filter = {},
                             int threads = 0);

// The checks of an analysed page that flag it for the seller's eye, in the
// order found: those asking for a look (PageCheck::to_check). A cut placed
// by hand is checked and flagged like any other; its sentences say whose
// cut it is, so the seller knows to move it again. What was only handled
// (a page of one document kept whole, a picture page cut in a wide white
// band) is word, not a flag. The window's marks, its split log and
// `split --check` all flag by this.
std::vector<PageCheck> checks_to_flag(const PageResult& result);

// Cuts placed by hand, per input path: page index to the cut's y in points.
using ManualCuts = std::map<std::string, std::map<int, double>>;
// What pages hold, set by hand, per input path: page index to its holds.
using ManualHolds = std::map<std::string, std::map<int, PageHolds>>;

// Everything a batch split needs, copied by whoever starts it.
struct SplitRun {
    std::vector<std::string> inputs;  // UTF-8 paths, in order
    std::string out_dir;
    // Settings for every input. Its manual cuts apply to every input; an
    // input listed in `manual` has those cuts on top, page by page.
    SplitConfig cfg;
    // One "labels.pdf" and "invoices.pdf" for all inputs, or one
    // "{stem}_labels.pdf" and "{stem}_invoice.pdf" per input. An order other
    // than the files' (cfg.order) sorts across all inputs when merged, and
    // within each input's own pair when not.
    bool combine = true;
    ManualCuts manual;
    // Like `manual`: laid over cfg.page_holds, page by page, for that input.
    ManualHolds holds{};
    // Threads that analyse an input's pages, the calling one included; 0
    // means one per processor, 1 analyses every page on the calling thread.
    // Each further thread opens the input itself and reads pages ahead; the
    // outputs, the results and the hooks are the same whatever the number.
    int threads = 0;
    // How the crops are written; tests set the older ways to compare.
    WriterOptions writer{};
};

enum class SplitStage {
    Opening,  // an input is about to be opened
    Page,     // a page of it is about to be analysed and written (its analysis may have run ahead)
    Saving,   // an output is about to be saved
};

struct SplitProgress {
    SplitStage stage = SplitStage::Opening;
    int file = 0;      // the input worked on, from 0
    int files = 0;     // inputs in the run
    int page = 0;      // the page about to be analysed, from 0 (stage Page)
    int pages = 0;     // pages of the input (0 while opening)
    std::string path;  // the input, or the output being saved
};

// A page analysed and handed to the writers.
struct PageDone {
    int file = 0;      // the input, from 0
    std::string path;  // the input as given
    const PageResult& result;
};

struct SplitHooks {
    // Before every input, every page and every save.
    std::function<void(const SplitProgress&)> progress;
    // One line per input done, as the split log shows them, and one per
    // page whose crops carry the whole page (it could not be filtered).
    LogFn log;
    // After every page, with what analysis found (its checks among it).
    std::function<void(const PageDone&)> page;
    // Read before every page and every save; once set, the run stops with
    // SplitCancelled and writes nothing more.
    const std::atomic<bool>* cancel = nullptr;
};

// The run stopped because it was asked to. Outputs saved before (earlier
// inputs of a per-input run) stay; nothing else was written.
class SplitCancelled : public Error {
public:
    SplitCancelled() : Error("The split was stopped.", {}, ErrorCode::Cancelled) {}
};

// The pick list's file name, in the output folder (SplitConfig::picklist).
inline constexpr char PICKLIST_NAME[] = "picklist.pdf";

struct BatchSplit {
    // Saved paths, in the order saved; "picklist.pdf" in the output folder
    // last, when asked for (SplitConfig::picklist), for the whole batch.
    std::vector<std::string> written;
    int labels = 0;
    int invoices = 0;
    // Source pages that count as orders, as the window counts them: merged,
    // a page with at least one crop written; per input, a page whose
    // analysis found a label or an invoice crop.
    int orders = 0;
    // Label crops per courier, in the order "by courier" writes them, when
    // the run read the order fields (any order but the files', or a pick
    // list); empty otherwise.
    std::vector<std::pair<std::string, int>> couriers;
};

// The one split loop. Inputs of a per-input batch whose stems clash
// (compared ignoring letter case) are written as "{stem} (2)", "{stem} (3)"
// in list order. A failure throws pw::Error naming the file; an output whose
// save failed or never came keeps its older file on disk.
BatchSplit split_many(const SplitRun& run, const SplitHooks& hooks = {});

// Output stems of a per-input batch, in list order: each input's file name
// without its folder and last extension, made distinct as split_many does.
std::vector<std::string> output_stems(const std::vector<std::string>& paths);

}  // namespace pw
