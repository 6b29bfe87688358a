/*
 * Keeps what the background checks have found out about each queued file and answers the window's
 * questions from it. update() copies the new settings and arms a timer; when that fires, _start()
 * hands the job the files with what is already known of them, and _take() folds the job's messages
 * back into files_. Each page result is stored with the settings key it was made under and counts
 * only while that key equals what _key() gives now. A change of settings therefore clears nothing:
 * old results just stop matching.
 */
#include "reading/page_evidence.h"
#include "window/queue_checks.h"

namespace pw::app {

QString pages_to_check(int n) {
    if (n == 0) return QStringLiteral("no page to check");
    return n == 1 ? QStringLiteral("1 page to check") : QStringLiteral("%1 pages to check").arg(n);
}

QueueChecks::QueueChecks(JobRunner& jobs, QObject* parent) : QObject(parent), jobs_(jobs) {
    restart_.setSingleShot(true);
    restart_.setInterval(RESTART_AFTER_MS);
    connect(&restart_, &QTimer::timeout, this, &QueueChecks::_start);
}

// Stopped here, while the members that _take() writes to still exist.
QueueChecks::~QueueChecks() { job_.stop(); }

void QueueChecks::update(const QStringList& queue, const SplitConfig& cfg, const PlacedCuts& cuts,
                         const HeldPages& holds) {
    // Cuts and holds carried in the settings are taken out of the base, because _key() adds back
    // only those of the page asked for. An edit to one page then leaves the keys of the other
    // pages as they were.
    SplitConfig base = cfg;
    base.manual_cuts.clear();
    base.page_holds.clear();
    // An unchanged call leaves a running job alone. started_ lets the very first call through even
    // when its arguments equal the still empty members.
    if (started_ && queue == queue_ && base == cfg_ && cuts == cuts_ && holds == holds_) return;
    started_ = true;
    queue_ = queue;
    cfg_ = std::move(base);
    cuts_ = cuts;
    holds_ = holds;
    std::erase_if(files_, [&](const auto& entry) { return !queue_.contains(entry.first); });
    // The old job is stopped at once, but the new one waits for the timer, and each further change
    // begins that wait again.
    job_.stop();
    restart_.start();
}

SplitConfig QueueChecks::_key(const QString& path, int page) const {
    std::map<int, double> cuts;
    std::map<int, PageHolds> holds;
    if (auto it = cuts_.find({path, page}); it != cuts_.end()) cuts[page] = it->second;
    if (auto it = holds_.find({path, page}); it != holds_.end()) holds[page] = it->second;
    return page_key(cfg_, page, cuts, holds);
}

void QueueChecks::_start() {
    job_.stop();
    QueueChecksJob job;
    job.cfg = cfg_;
    for (const QString& path : queue_) {
        CheckedFile file;
        file.path = path.toStdString();
        const auto found = files_.find(path);
        if (found != files_.end()) {
            const FileState& f = found->second;
            if (f.probed && f.pages < 0) continue;  // unreadable
            file.probed = f.probed;
            file.evidence = f.evidence;
            // Only the keys go along, not whether the page was flagged: they tell which settings
            // each page was last checked under.
            for (const auto& [page, state] : f.checked) file.known[page] = state.key;
        }
        for (const auto& [key, y] : cuts_)
            if (key.first == path) file.cuts[key.second] = y;
        for (const auto& [key, h] : holds_)
            if (key.first == path) file.holds[key.second] = h;
        job.files.push_back(std::move(file));
    }
    if (job.files.empty()) return;
    try {
        job_ = jobs_.start<ChecksMessage>(
            this, [job = std::move(job)](const JobContext<ChecksMessage>& context) { run_queue_checks(job, context); },
            [this](ChecksMessage& message) { _take(message); });
    } catch (const std::exception&) {
        // No thread to spare: the checks wait for the next change.
    }
}

void QueueChecks::_take(ChecksMessage& message) {
    std::visit(overloaded{
                   [this](FileProbed& p) {
                       const QString path = QString::fromStdString(p.path);
                       // A message can come in after its file has left the queue; without this
                       // test files_[path] would bring the forgotten entry back.
                       if (!queue_.contains(path)) return;
                       FileState& f = files_[path];
                       f.probed = true;
                       f.pages = p.pages;
                       f.reason = QString::fromStdString(p.reason);
                       emit file_changed(path);
                   },
                   [this](PageChecked& c) {
                       const QString path = QString::fromStdString(c.path);
                       if (!queue_.contains(path)) return;
                       FileState& f = files_[path];
                       const bool new_evidence = c.evidence.has_value();
                       if (new_evidence) f.evidence[c.page] = std::move(*c.evidence);
                       // A job started before the last change may answer for
                       // settings no longer in force: its evidence still holds.
                       if (c.key == _key(path, c.page))
                           f.checked[c.page] = PageState{std::move(c.key), !c.checks.empty() || !c.failure.empty()};
                       // The signals go out after the state is stored, so a listener can call
                       // evidence() or flagged() at once and see the new page.
                       emit file_changed(path);
                       if (new_evidence) emit evidence_ready(path, c.page);
                   },
                   // The job reports each file's and page's failure itself;
                   // anything else leaves the checks unknown until the next change.
                   [](JobFailed&) {},
               },
               message);
}

const PageEvidence* QueueChecks::evidence(const QString& path, int page, double dpi) const {
    const auto f = files_.find(path);
    if (f == files_.end()) return nullptr;
    const auto e = f->second.evidence.find(page);
    // The resolution must match exactly: evidence read at another dpi counts as not there.
    return e != f->second.evidence.end() && e->second.dpi == dpi ? &e->second : nullptr;
}

void QueueChecks::store(const QString& path, int page, const SplitConfig& key, std::vector<PageCheck> checks) {
    if (!queue_.contains(path)) return;
    FileState& f = files_[path];
    f.checked[page] = PageState{key, !checks.empty()};
    emit file_changed(path);
}

QString QueueChecks::unreadable(const QString& path) const {
    const auto f = files_.find(path);
    return f == files_.end() ? QString() : f->second.reason;
}

bool QueueChecks::_flagged_now(const QString& path, const FileState& f, int page) const {
    const auto c = f.checked.find(page);
    return c != f.checked.end() && c->second.flagged && c->second.key == _key(path, page);
}

// One page with no result, or with one made under an older key, makes the whole answer none rather
// than a partial count. A file that was read and has no pages gives 0.
std::optional<int> QueueChecks::flagged(const QString& path) const {
    const auto found = files_.find(path);
    if (found == files_.end() || found->second.pages < 0) return std::nullopt;
    const FileState& f = found->second;
    int n = 0;
    for (int page = 0; page < f.pages; ++page) {
        const auto c = f.checked.find(page);
        if (c == f.checked.end() || !(c->second.key == _key(path, page))) return std::nullopt;
        if (c->second.flagged) ++n;
    }
    return n;
}

std::optional<std::pair<QString, int>> QueueChecks::next_flagged(const QString& path, int page) const {
    // Walk the queue from the page after (path, page) round to it again.
    const int start = std::max<int>(0, int(queue_.indexOf(path)));
    // With files A, B, C and a start at B page 2, step 0 looks at B from page 3, steps 1 and 2 at
    // C and A in full, and step 3 at B up to page 2. The starting page comes last, so it is
    // returned when it alone is flagged. A path not in the queue starts the walk at the first
    // file.
    const int n = int(queue_.size());
    if (n == 0) return std::nullopt;
    for (int step = 0; step <= n; ++step) {
        const QString& at = queue_[(start + step) % n];
        const auto found = files_.find(at);
        if (found == files_.end()) continue;
        const FileState& f = found->second;
        for (int p = 0; p < f.pages; ++p) {
            const bool after = step > 0 || at != path || p > page;
            const bool before_wrap = step < n || p <= page;
            if (after && before_wrap && _flagged_now(at, f, p)) return std::make_pair(at, p);
        }
    }
    return std::nullopt;
}

}  // namespace pw::app
