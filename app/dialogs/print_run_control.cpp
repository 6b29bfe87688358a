#include "dialogs/print_run_control.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "platform/desktop.h"

namespace pw::app {

namespace {

int clamp_int(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

PrintRunControl::PrintRunControl(QDialog& dialog, Desktop& desktop, JobRunner& jobs)
    : dialog_(dialog), desktop_(desktop), jobs_(jobs) {}

PrintRunControl::~PrintRunControl() { job_.stop(); }

void PrintRunControl::go_busy() {
    busy_ = true;
    parts_.go->setEnabled(false);
    parts_.cancel->setText(QStringLiteral("Stop"));
}

void PrintRunControl::progress(const SheetsSent& sent) {
    parts_.bar->setMaximum(clamp_int(std::max(1LL, sent.total)));
    parts_.bar->setValue(clamp_int(sent.sheets));
    parts_.status->setText(QStringLiteral("Sheet %1 of %2").arg(sent.sheets).arg(sent.total));
}

void PrintRunControl::failed(const QString& text) {
    busy_ = false;
    parts_.go->setEnabled(true);
    parts_.cancel->setText(QStringLiteral("Cancel"));
    parts_.status->setText(QStringLiteral("Failed."));
    desktop_.error(&dialog_, text);
}

void PrintRunControl::finished() {
    busy_ = false;
    close(true);
}

void PrintRunControl::close(bool force) {
    if (busy_ && !force) {
        // The job stops before its next sheet and skips the remaining files
        // (and streams); its end closes the dialog.
        job_.stop();
        parts_.status->setText(QStringLiteral("Cancelling..."));
        return;
    }
    // Hiding ends the modality; the dialog goes once control is back in the
    // event loop, never in the middle of one of its own handlers.
    dialog_.hide();
    dialog_.deleteLater();
}

}  // namespace pw::app
