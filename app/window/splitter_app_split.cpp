// "Split PDFs" and what follows it: the checks, the split job's start on the
// window's job runner, its messages taken in on the UI thread, the output
// viewer and the print actions of the footer.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "dialogs/output_viewer.h"
#include "dialogs/print_all_dialog.h"
#include "dialogs/print_dialog.h"
#include "fields/order_fields.h"
#include "platform/desktop.h"
#include "platform/preferences.h"
#include "split.h"
#include "window/settings_panel.h"
#include "window/splitter_app.h"

namespace pw::app {

void SplitterApp::run_split() {
    if (files_.isEmpty()) {
        desktop_.warning(this, QStringLiteral("Add at least one PDF first."));
        return;
    }
    if (!settings_->makes_labels() && !settings_->makes_invoices()) {
        desktop_.warning(this, QStringLiteral("Nothing to do - enable labels, invoices, or both."));
        return;
    }
    const QString out_dir = settings_->out_box()->text().trimmed();
    if (out_dir.isEmpty()) {
        desktop_.warning(this, QStringLiteral("Choose an output folder."));
        return;
    }
    // Read before anything changes on screen: a margin that is not a number
    // refuses the split and leaves the window as ready as it was.
    SplitRun run;
    try {
        run.cfg = cfg();
        // The window's split checks every page, as the preview does.
        run.cfg.checks = true;
    } catch (const std::exception& e) {
        desktop_.warning(this, QString::fromStdString(e.what()));
        return;
    }

    go_btn_->setEnabled(false);
    running_edits_ = edits_;
    prog_->setRange(0, std::max<int>(1, int(files_.size())));
    prog_->setValue(0);
    set_status(QStringLiteral("Working..."));

    // Everything the job needs is copied here, on the UI thread: later
    // changes in the window (cuts dragged meanwhile included) wait for the
    // next split.
    for (const QString& f : files_) run.inputs.push_back(f.toStdString());
    run.out_dir = out_dir.toStdString();
    run.combine = settings_->combine();
    // Every cut the window placed is the preview's, per file and page: the
    // run's own map, which would reach every input, stays empty.
    run.cfg.manual_cuts.clear();
    run.manual = preview_->edits().split_cuts();
    run.holds = preview_->edits().split_holds();
    run.cfg.couriers = load_courier_names();
    try {
        jobs_.start<SplitMessage>(
            this, [run = std::move(run)](const JobContext<SplitMessage>& context) { run_split_job(run, context); },
            [this](SplitMessage& message) { _on_split_message(message); });
    } catch (const std::exception& e) {
        // No thread, no job: the window must still hear that it failed.
        _on_split_failed(QString::fromStdString(describe_failure(e, "starting the split")));
    }
}

void SplitterApp::_on_split_message(SplitMessage& message) {
    std::visit(overloaded{
                   [this](const SplitFilesDone& p) { prog_->setValue(p.files); },
                   [this](const SplitDone& done) { _on_split_done(done); },
                   // Only closing the window stops a split, and then no
                   // message is delivered; should one arrive, the window is
                   // simply ready again.
                   [this](const SplitStopped&) { go_btn_->setEnabled(true); },
                   [this](const JobFailed& failed) { _on_split_failed(QString::fromStdString(failed.text)); },
               },
               message);
}

void SplitterApp::_on_split_done(const SplitDone& done) {
    const int n_lab = done.labels;
    const int n_inv = done.invoices;
    const int orders = done.orders;
    go_btn_->setEnabled(true);
    open_btn_->setEnabled(true);
    prog_->setValue(prog_->maximum());
    split_log_.clear();
    for (const std::string& line : done.flagged) split_log_ << QString::fromStdString(line);
    flagged_at_.clear();
    for (const auto& [path, page] : done.flagged_at) flagged_at_.emplace_back(QString::fromStdString(path), page);
    flagged_labels_ = done.flagged_labels;
    // The files left out, by name: "1 file skipped: empty.pdf is empty".
    QString skipped;
    if (!done.skipped.empty()) {
        QStringList reasons;
        for (const auto& [path, reason] : done.skipped) {
            const QString file = QString::fromStdString(path);
            reasons << QString::fromStdString(reason).replace(file, QFileInfo(file).fileName());
        }
        skipped = QStringLiteral("%1 file%2 skipped: %3")
                      .arg(done.skipped.size())
                      .arg(done.skipped.size() == 1 ? "" : "s")
                      .arg(reasons.join(QStringLiteral("; ")));
    }
    if (done.written.empty() && !done.skipped.empty() && n_lab == 0 && n_inv == 0) {
        // Every file was left out: nothing was written, nothing to view.
        set_status(QStringLiteral("Nothing was split - ") + skipped);
        return;
    }
    // Where the outputs went: the folder the job wrote to, which the box
    // may no longer name.
    const QString folder = done.written.empty()
                               ? settings_->out_box()->text().trimmed()
                               : QFileInfo(QString::fromStdString(done.written.front())).absolutePath();
    set_status(QStringLiteral("Done - %1 label page(s), %2 invoice page(s) in %3")
                   .arg(n_lab)
                   .arg(n_inv)
                   .arg(QDir::toNativeSeparators(folder)) +
               (skipped.isEmpty() ? QString() : QStringLiteral("  -  ") + skipped));
    // The flagged pages, one a line, where the pointer rests on the status.
    status_->setToolTip(split_log_.join(QLatin1Char('\n')));
    // Stamped when the result is taken in, not when the job ended: queue
    // changes made while it ran came before this and leave the outputs fresh.
    last_split_at_ = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    split_edits_ = running_edits_;
    QStringList written;
    for (const std::string& path : done.written) written << QString::fromStdString(path);
    take_split_outputs(written);
    split_picklist_.clear();
    for (const QString& path : written)
        if (QFileInfo(path).fileName() == QLatin1String(PICKLIST_NAME)) split_picklist_ = path;
    split_couriers_ = done.couriers.empty() ? QString() : QString::fromStdString(courier_counts_text(done.couriers));
    scan_outputs();
    split_summary_ =
        done.flagged_pages > 0
            ? QStringLiteral("%1 order(s) - %2").arg(orders).arg(pages_to_check(done.flagged_pages))
            : QStringLiteral("%1 order(s)  -  %2 label page(s), %3 invoice page(s)").arg(orders).arg(n_lab).arg(n_inv);
    open_viewer(split_summary_);
}

void SplitterApp::_on_split_failed(const QString& text) {
    go_btn_->setEnabled(true);
    set_status(QStringLiteral("Failed."));
    desktop_.error(this, QStringLiteral("Something went wrong:\n\n") + text);
}

OutputViewer* SplitterApp::open_viewer(const QString& given) {
    // Opened again without a summary, the viewer still shows the counts of
    // the split that wrote the files on show.
    const QString summary = given.isEmpty() ? split_summary_ : given;
    if (viewer_ && viewer_->isVisible()) {
        // A later split's counts replace the earlier ones in the header; a
        // header that kept them would describe files no longer on disk.
        viewer_->set_summary(summary);
        viewer_->populate();
        viewer_->raise();
        viewer_->activateWindow();
        viewer_->setFocus();
        return viewer_;
    }
    // A viewer that exists but is no longer shown is on its way out.
    if (viewer_) viewer_->_close();
    ViewerLinks links;
    links.rescan = [this] {
        scan_outputs();
        FoundOutputs found{out_labels_, out_invoices_, outputs_status()};
        if (!split_picklist_.isEmpty() && QFileInfo(split_picklist_).isFile()) found.picklist = split_picklist_;
        found.couriers = split_couriers_;
        // By file name: the viewer has no room for folders.
        for (std::size_t i = 0; i < flagged_at_.size() && i < std::size_t(split_log_.size()); ++i) {
            QString line = split_log_.at(qsizetype(i));
            line.replace(flagged_at_[i].first, QFileInfo(flagged_at_[i].first).fileName());
            found.flagged << line;
        }
        return found;
    };
    links.show_flagged = [this](int index) {
        if (index < 0 || std::size_t(index) >= flagged_at_.size()) return;
        const auto& [path, page] = flagged_at_[std::size_t(index)];
        if (!files_.contains(path)) {
            set_status(QStringLiteral("%1 is no longer queued.").arg(QFileInfo(path).fileName()));
            return;
        }
        _show_page(path, page);
        raise();
        activateWindow();
    };
    links.print_file = [this](const QString& title, std::vector<std::string> files, Stream stream) {
        _open_print_dialog(title, std::move(files), stream);
    };
    links.print_all = [this] { open_print_all(); };
    links.open_folder = [this] { open_out(viewer_); };
    // The viewer tells the window it is going, so the next open builds anew.
    links.closed = [this](OutputViewer* v) {
        if (viewer_ == v) viewer_ = nullptr;
    };
    viewer_ = new OutputViewer(this, look_, desktop_, printing_, std::move(links), summary);
    return viewer_;
}

PrintSetup SplitterApp::print_setup() {
    return PrintSetup{
        look_,          desktop_, jobs_, printers_, [this](const QString& text) { set_status(text); }, outputs_status(),
        flagged_labels_};
}

namespace {

std::vector<std::string> std_paths(const QStringList& paths) {
    std::vector<std::string> out;
    for (const QString& p : paths) out.push_back(p.toStdString());
    return out;
}

}  // namespace

bool SplitterApp::_may_print_stale() {
    if (!outputs_status().stale) return true;
    return desktop_.ask(this,
                        QStringLiteral("These PDFs were written before the latest changes to the queue, the cuts or "
                                       "the settings, so they may not match them. Press Split PDFs to refresh them.\n\n"
                                       "Print them as they are?"),
                        QStringLiteral("Print anyway"));
}

void SplitterApp::open_print_all() {
    if (!printing_) {
        desktop_.info(this, printing_unavailable_text());
        return;
    }
    if (out_labels_.isEmpty() && out_invoices_.isEmpty()) {
        desktop_.info(this, QStringLiteral("Nothing to print yet - split first."));
        return;
    }
    if (!_may_print_stale()) return;
    // The dialog is owned by the window (a Qt child) and deletes itself on close.
    new PrintAllDialog(this, print_setup(), {std_paths(out_labels_), std_paths(out_invoices_)});
    emit print_all_requested();
}

void SplitterApp::open_print(Stream stream) {
    if (!printing_) {
        desktop_.info(this, printing_unavailable_text());
        return;
    }
    const QString which = QString::fromLatin1(stream_key(stream));
    const QStringList& paths = stream == Stream::Labels ? out_labels_ : out_invoices_;
    if (paths.isEmpty()) {
        desktop_.info(this, QStringLiteral("No %1 PDF to print yet - split first.").arg(which));
        return;
    }
    if (!_may_print_stale()) return;
    _open_print_dialog(QStringLiteral("Print ") + which, std_paths(paths), stream);
}

void SplitterApp::_open_print_dialog(const QString& title, std::vector<std::string> files, Stream stream) {
    // The footer's print buttons and the output viewer's "Print this file..."
    // both come through here; `printers_` is the printer memory the dialog
    // reads and writes.
    QStringList listed;
    for (const std::string& f : files) listed << QString::fromStdString(f);
    auto* dialog = new PrintDialog(this, print_setup(), title, std::move(files), stream);
    if (stream == Stream::Labels) dialog->set_flagged(flagged_labels_);
    emit print_dialog_requested(title, listed, QString::fromLatin1(stream_key(stream)));
}

}  // namespace pw::app
