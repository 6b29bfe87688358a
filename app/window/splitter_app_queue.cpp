// The input queue of the main window: adding, removing and clearing files,
// and opening the selected one in the preview. Every change is time-stamped
// so that outputs written before it can be flagged as stale.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "pdf/document.h"
#include "platform/desktop.h"
#include "platform/theme.h"
#include "window/input_panel.h"
#include "window/settings_panel.h"
#include "window/splitter_app.h"

namespace pw::app {

namespace {

// Absolute and lexically normalised (no symbolic links resolved), in the
// platform's own separators: the form in which a path is queued and compared.
QString absolute_path(const QString& path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

// The status line once the outputs of this run's split no longer match.
const QString OUT_OF_DATE =
    QStringLiteral("Changed since the last split - press Split PDFs to refresh the outputs before printing.");

}  // namespace

void SplitterApp::add_files() {
    const QStringList chosen =
        desktop_.open_files(this, QStringLiteral("Select PDF files"),
                            {QStringLiteral("PDF files (*.pdf)"), QStringLiteral("All files (*.*)")});
    if (!chosen.isEmpty()) _add(chosen);
}

void SplitterApp::add_folder() {
    const QString folder = desktop_.pick_folder(this, QStringLiteral("Select a folder containing PDFs"));
    if (folder.isEmpty()) return;
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    // By character code, so upper-case names come before lower-case ones.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    QStringList pdfs;
    for (const QString& name : names)
        if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) pdfs << QDir(folder).filePath(name);
    if (pdfs.isEmpty()) {
        desktop_.info(this, QStringLiteral("No PDF files found in that folder."));
        return;
    }
    _add(pdfs);
}

void SplitterApp::_add(const QStringList& paths) {
    const bool was_empty = files_.isEmpty();
    int added = 0;
    for (const QString& given : paths) {
        const QString path = absolute_path(given);
        if (files_.contains(path) || !QFileInfo(path).isFile()) continue;  // duplicates, folders, missing paths
        if (!_unlock(path)) continue;
        files_ << path;
        input_->list()->addItem(QStringLiteral("  ") + QFileInfo(path).fileName());
        input_->list()->item(input_->list()->count() - 1)->setToolTip(path);
        ++added;
    }
    if (added == 0) return;
    _page_checks();
    preview_->set_queue(files_);
    _touch_queue();
    QLineEdit* out = settings_->out_box();
    // Proposed beside the first queued file, whichever call added it; a
    // queue started anew (after "Clear all" or removing every file) moves a
    // proposed folder to its own first file, while one the user chose stays.
    const QString current = out->text();
    if (current.isEmpty() || (was_empty && current == proposed_out_)) {
        const QString folder = QFileInfo(files_.front()).absolutePath();
        proposed_out_ = QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("split_output")));
        out->setText(proposed_out_);
    }
    scan_outputs();
    _sync_count();
    _status_follows_queue();
    if (!preview_->has_document()) {
        input_->select_quietly(0);
        load_selected();
    }
}

bool SplitterApp::_unlock(const QString& path) {
    const std::string file = path.toStdString();
    if (!needs_password(file)) return true;
    // Queued before, removed and added again: the password given then
    // still opens it.
    try {
        Document::open(file);
        return true;
    } catch (const std::exception&) {}
    // Asked once, here: every later opening of the file (preview, checks,
    // split, print) finds the password kept for it.
    const QString name = QFileInfo(path).fileName();
    QString text =
        QStringLiteral("%1 is password-protected. Type its password to queue it, or skip the file.").arg(name);
    while (const std::optional<QString> typed = desktop_.password(this, text)) {
        if (password_opens(file, typed->toStdString())) {
            set_password(file, typed->toStdString());
            return true;
        }
        text = QStringLiteral("The password for %1 is wrong. Type it again, or skip the file.").arg(name);
    }
    return false;
}

void SplitterApp::queue_arguments(const QStringList& pdfs) {
    QStringList missing;
    for (const QString& given : pdfs) {
        const QString path = QDir::toNativeSeparators(absolute_path(given));
        if (!QFileInfo::exists(path) && !missing.contains(path)) missing << path;
    }
    _add(pdfs);
    if (missing.isEmpty()) return;
    const QString text =
        (missing.size() == 1 ? QStringLiteral("This file was not found, so it was not queued:\n\n")
                             : QStringLiteral("These files were not found, so they were not queued:\n\n")) +
        missing.join(QLatin1Char('\n'));
    // Told from the event loop, so the box stands over the shown window
    // rather than before it.
    QTimer::singleShot(0, this, [this, text] { desktop_.warning(this, text); });
}

void SplitterApp::remove_selected() {
    const int row = input_->selected_row();
    if (row < 0) return;
    const QString path = files_.takeAt(row);
    input_->select_quietly(-1);
    {
        // Removing the selected entry must not read as a new selection.
        const QSignalBlocker quiet(input_->list());
        delete input_->list()->takeItem(row);
    }
    preview_->forget_cuts(path);
    preview_->set_queue(files_);
    if (preview_->has_document() && preview_->document_path() == path) _close_doc();
    _touch_queue();
    _sync_count();
    _status_follows_queue();
    if (!files_.isEmpty() && !preview_->has_document()) {
        input_->select_quietly(0);
        load_selected();
    } else if (preview_->has_document()) {
        // Keep the file on show marked in the list.
        input_->select_quietly(int(files_.indexOf(preview_->document_path())));
    }
}

void SplitterApp::clear_files() {
    files_.clear();
    {
        const QSignalBlocker quiet(input_->list());
        input_->list()->clear();
    }
    preview_->forget_all_cuts();
    preview_->set_queue(files_);
    _close_doc();
    _touch_queue();
    _sync_count();
    _status_follows_queue();
}

void SplitterApp::load_selected() {
    const int row = input_->selected_row();
    if (row < 0 || row >= files_.size()) return;
    const QString path = files_.at(row);
    if (preview_->has_document() && preview_->document_path() == path) return;  // keeps the page on show
    _close_doc();
    try {
        preview_->open_document(path);
    } catch (const std::exception& e) {
        // Said where the page would be, and by the entry's mark in the
        // queue: no box, which would come back each time the file is shown.
        QString reason = QString::fromStdString(e.what());
        if (!reason.contains(path)) reason = path + QStringLiteral(": ") + reason;
        preview_->show_failure(reason);
        return;
    }
    preview_->refresh();
}

void SplitterApp::_touch_queue() {
    files_changed_at_ = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (go_btn_) _sync_print_buttons();
}

void SplitterApp::_sync_count() {
    // Files the checks found unreadable are left out of the split, so they
    // are counted apart.
    qsizetype broken = 0;
    if (preview_->checks())
        for (const QString& f : files_)
            if (!preview_->checks()->unreadable(f).isEmpty()) ++broken;
    const auto n = files_.size() - broken;
    QString text = files_.isEmpty() ? QStringLiteral("No files loaded")
                                    : QStringLiteral("%1 file%2 queued").arg(n).arg(n == 1 ? "" : "s");
    if (broken > 0) text += QStringLiteral(", %1 unreadable").arg(broken);
    input_->count_label()->setText(text);
}

void SplitterApp::_close_doc() { preview_->close_document(); }

QueueChecks& SplitterApp::_page_checks() {
    if (!preview_->checks()) {
        preview_->start_checks(jobs_);
        connect(preview_->checks(), &QueueChecks::file_changed, this, &SplitterApp::_show_file_state);
        connect(preview_, &PreviewPanel::page_requested, this, &SplitterApp::_show_page);
        connect(preview_, &PreviewPanel::cuts_reset, this, &SplitterApp::_status_follows_queue);
    }
    return *preview_->checks();
}

void SplitterApp::_show_file_state(const QString& path) {
    const auto row = files_.indexOf(path);
    if (row < 0 || row >= input_->list()->count()) return;
    QListWidgetItem* item = input_->list()->item(int(row));
    const QString name = QFileInfo(path).fileName();
    const QueueChecks& checks = _page_checks();
    const QString reason = checks.unreadable(path);
    _sync_count();
    if (!reason.isEmpty()) {
        // The reason once, with the file by its name: the list shows no folders.
        QString shown = reason;
        shown.replace(path, name);
        item->setText(QStringLiteral("  %1  -  %2").arg(name, shown));
        item->setToolTip(reason);
        item->setForeground(QColor(CUT_CLR));
        return;
    }
    const auto flagged = checks.flagged(path);
    item->setText(flagged ? QStringLiteral("  %1  (%2)").arg(name, pages_to_check(*flagged))
                          : QStringLiteral("  ") + name);
    item->setToolTip(path);
}

void SplitterApp::_show_page(const QString& path, int page) {
    const auto row = files_.indexOf(path);
    if (row < 0) return;
    input_->select_quietly(int(row));
    load_selected();
    if (preview_->has_document() && preview_->document_path() == path) preview_->show_page(page);
}

void SplitterApp::_note_edit() {
    ++edits_;
    if (go_btn_ && go_btn_->isEnabled() && _outputs_out_of_date()) set_status(OUT_OF_DATE);
}

void SplitterApp::_status_follows_queue() {
    // A split under way keeps its own words and bar until it reports.
    if (go_btn_ && !go_btn_->isEnabled()) return;
    if (files_.isEmpty())
        set_status(QStringLiteral("Add a PDF to begin."));
    else if (_outputs_out_of_date())
        set_status(OUT_OF_DATE);
    else
        set_status(input_->count_label()->text());
    if (prog_) {
        prog_->setRange(0, 1);
        prog_->setValue(0);
    }
}

}  // namespace pw::app
