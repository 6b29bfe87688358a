// The outputs that lie in the output folder, also those of earlier runs, and
// the footer buttons that depend on them.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "window/settings_panel.h"
#include "window/splitter_app.h"

namespace pw::app {

namespace {

QString output_folder(const SettingsPanel* settings) { return settings->out_box()->text().trimmed(); }

bool is_folder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

void SplitterApp::scan_outputs() {
    QStringList labels, invoices;
    const QString folder = output_folder(settings_);
    if (is_folder(folder)) {
        const QDir dir(folder);
        QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                          QDir::NoSort);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
        for (const QString& name : names) {
            const QString low = name.toLower();
            if (!low.endsWith(QStringLiteral(".pdf"))) continue;
            const QString path = QDir::toNativeSeparators(dir.filePath(name));
            // The names the split writes; labels are tested first.
            if (low == QStringLiteral("labels.pdf") || low.endsWith(QStringLiteral("_labels.pdf")))
                labels << path;
            else if (low == QStringLiteral("invoices.pdf") || low.endsWith(QStringLiteral("_invoice.pdf")))
                invoices << path;
        }
    }
    out_labels_ = labels;
    out_invoices_ = invoices;
    _sync_print_buttons();
}

void SplitterApp::_sync_print_buttons() {
    const bool any = !out_labels_.isEmpty() || !out_invoices_.isEmpty();
    print_lab_btn_->setEnabled(printing_ && !out_labels_.isEmpty());
    print_inv_btn_->setEnabled(printing_ && !out_invoices_.isEmpty());
    open_btn_->setEnabled(is_folder(output_folder(settings_)));
    view_btn_->setEnabled(any);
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
    std::optional<QDateTime> newest;
    for (const QStringList* list : {&out_labels_, &out_invoices_})
        for (const QString& path : *list) {
            const QFileInfo info(path);
            if (!info.isFile()) continue;
            const QDateTime t = info.lastModified().toLocalTime();
            if (!newest || t > *newest) newest = t;
        }
    if (!newest) return {};
    QString when = QStringLiteral("written ") + newest->toString(QStringLiteral("HH:mm"));
    const QString day = day_month(*newest);
    if (day != day_month(QDateTime::currentDateTime())) when += QStringLiteral(" on ") + day;
    const bool stale = !last_split_at_ || *last_split_at_ < files_changed_at_;
    return {when, stale};
}

}  // namespace pw::app
