#pragma once
// What the window knows of the page checks of every queued file: whether
// each file can be read, the barcode evidence of its pages, and each page's
// checks under the settings it was checked with. The preview reads it to
// draw its warning strip and to find the next page to check; the queue
// shows each file's count from it.
//
// The checks are made by a background job (jobs/queue_checks_job.h); this
// object lives on the UI thread, starts that job again whenever the queue,
// the settings, a cut or a page's holds change, and takes in its messages.
// A page already known under its present settings is not checked again.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "checks/checks.h"
#include "jobs/job_runner.h"
#include "jobs/queue_checks_job.h"
#include "page_result.h"
#include "reading/page_evidence.h"
#include "settings.h"
#include "window/cut_edits.h"

namespace pw::app {

// "no page to check", "1 page to check", "3 pages to check".
QString pages_to_check(int n);

class QueueChecks : public QObject {
    Q_OBJECT
public:
    // Waits this long after a change before starting the job again, so a
    // slider being dragged does not start a job at every step.
    static constexpr int RESTART_AFTER_MS = 150;

    QueueChecks(JobRunner& jobs, QObject* parent = nullptr);
    ~QueueChecks() override;

    // The queue and what its pages are checked with; starts the job for
    // whatever is not known yet (after RESTART_AFTER_MS). Files no longer
    // queued are forgotten.
    void update(const QStringList& queue, const SplitConfig& cfg, const PlacedCuts& cuts, const HeldPages& holds);

    // The evidence of a page read at `dpi`, or null while it is not read.
    const PageEvidence* evidence(const QString& path, int page, double dpi) const;
    // The checks of a page worked out elsewhere (the preview's redraw).
    void store(const QString& path, int page, const SplitConfig& key, std::vector<PageCheck> checks);

    // Why a queued file cannot be read; empty while it is not known to fail.
    QString unreadable(const QString& path) const;
    // Pages of `path` to check under the present settings; none until every
    // page of it is known.
    std::optional<int> flagged(const QString& path) const;
    // The next flagged page after (path, page), in queue order, going round
    // to the start; none when no known page is flagged.
    std::optional<std::pair<QString, int>> next_flagged(const QString& path, int page) const;
    bool running() const { return job_.running(); }

signals:
    // The probe or the checks of `path` moved on.
    void file_changed(const QString& path);
    // The evidence of a page arrived: the preview redraws it with checks.
    void evidence_ready(const QString& path, int page);

private:
    struct PageState {
        SplitConfig key;
        bool flagged = false;
    };
    struct FileState {
        bool probed = false;
        int pages = -1;
        QString reason;
        std::map<int, PageEvidence> evidence;
        std::map<int, PageState> checked;
    };
    SplitConfig _key(const QString& path, int page) const;
    bool _flagged_now(const QString& path, const FileState& f, int page) const;
    void _start();
    void _take(ChecksMessage& message);

    JobRunner& jobs_;
    Job job_;
    QTimer restart_;
    QStringList queue_;
    SplitConfig cfg_;
    PlacedCuts cuts_;
    HeldPages holds_;
    bool started_ = false;
    std::map<QString, FileState> files_;
};

}  // namespace pw::app
