// The outputs that lie in the output folder, also those of earlier runs, and
// the footer buttons that depend on them.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <optional>

#include "split.h"
#include "window/settings_panel.h"
#include "window/splitter_app.h"

namespace pw::app {

namespace {

QString output_folder(const SettingsPanel* settings) { return settings->out_box()->text().trimmed(); }

bool is_folder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// One text per file however its path was spelt (separators, "..", case
// where the file system ignores it), so that the files a split reports and
// those a scan finds can be matched.
QString file_key(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef _WIN32
    return clean.toLower();
#else
    return clean;
#endif
}

struct Recognised {
    QStringList labels;
    QStringList invoices;
};

// The label and invoice PDFs in `folder`, by the names the split writes,
// each list ordered by character code; sub-folders are not looked into.
Recognised recognised_outputs(const QString& folder) {
    Recognised out;
    if (!is_folder(folder)) return out;
    const QDir dir(folder);
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    for (const QString& name : names) {
        const std::optional<Stream> stream = output_stream(name.toStdString());
        if (!stream) continue;
        const QString path = QDir::toNativeSeparators(dir.filePath(name));
        (*stream == Stream::Labels ? out.labels : out.invoices) << path;
    }
    return out;
}

}  // namespace

void SplitterApp::take_split_outputs(const QStringList& written) {
    split_written_.clear();
    for (const QString& p : written) split_written_ << file_key(p);
}

void SplitterApp::scan_outputs() {
    const Recognised found = recognised_outputs(output_folder(settings_));
    out_labels_.clear();
    out_invoices_.clear();
    earlier_labels_.clear();
    earlier_invoices_.clear();
    for (const QString& p : found.labels) (split_written_.contains(file_key(p)) ? out_labels_ : earlier_labels_) << p;
    for (const QString& p : found.invoices)
        (split_written_.contains(file_key(p)) ? out_invoices_ : earlier_invoices_) << p;
    _sync_print_buttons();
}

void SplitterApp::_sync_print_buttons() {
    // Only what the last split wrote is offered for printing; earlier files
    // can still be looked at.
    const bool any = !out_labels_.isEmpty() || !out_invoices_.isEmpty();
    const bool any_earlier = !earlier_labels_.isEmpty() || !earlier_invoices_.isEmpty();
    print_lab_btn_->setEnabled(printing_ && !out_labels_.isEmpty());
    print_inv_btn_->setEnabled(printing_ && !out_invoices_.isEmpty());
    open_btn_->setEnabled(is_folder(output_folder(settings_)));
    view_btn_->setEnabled(any || any_earlier);
    print_all_btn_->setEnabled(printing_ && any);
}

// Day and month as "05 Mar", in English whatever the desktop's language, so
// the text reads the same as the rest of the window.
static QString day_month(const QDateTime& t) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = t.date();
    return QStringLiteral("%1 %2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(QLatin1String(MONTHS[d.month() - 1]));
}

OutputsStatus SplitterApp::outputs_status() const {
    auto newest_of = [](std::initializer_list<const QStringList*> lists) {
        std::optional<QDateTime> newest;
        for (const QStringList* list : lists)
            for (const QString& path : *list) {
                const QFileInfo info(path);
                if (!info.isFile()) continue;
                const QDateTime t = info.lastModified().toLocalTime();
                if (!newest || t > *newest) newest = t;
            }
        return newest;
    };
    // The time of what would be printed; with nothing of this window's
    // own, that of the earlier files on show.
    std::optional<QDateTime> newest = newest_of({&out_labels_, &out_invoices_});
    if (!newest) newest = newest_of({&earlier_labels_, &earlier_invoices_});
    OutputsStatus status;
    status.earlier_labels = earlier_labels_;
    status.earlier_invoices = earlier_invoices_;
    if (!newest) return status;
    QString when = QStringLiteral("written ") + newest->toString(QStringLiteral("HH:mm"));
    const QString day = day_month(*newest);
    if (day != day_month(QDateTime::currentDateTime())) when += QStringLiteral(" on ") + day;
    status.when = when;
    status.stale = !last_split_at_ || *last_split_at_ < files_changed_at_ || split_edits_ != edits_;
    return status;
}

bool SplitterApp::_outputs_out_of_date() const {
    if (!last_split_at_) return false;
    return (out_labels_.size() + out_invoices_.size()) > 0 && outputs_status().stale;
}

}  // namespace pw::app
