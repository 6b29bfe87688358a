/*
 * Builds the footer of a print dialog and moves it between idle, busy and closed. The footer must
 * be built first, since the other methods use its widgets through pointers that start out null.
 * One flag, busy_, decides what closing means: with it set, an unforced close only asks the job to
 * stop, and the dialog stays until finished() forces it shut.
 */
#include "dialogs/print_run_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "platform/desktop.h"
#include "platform/theme.h"

namespace pw::app {

namespace {

// Sheet counts are long long but the bar takes int, so 3,000,000,000 becomes 2,147,483,647 instead
// of wrapping negative.
int clamp_int(long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

PrintRunControl::PrintRunControl(QDialog& dialog, Desktop& desktop, JobRunner& jobs)
    : dialog_(dialog), desktop_(desktop), jobs_(jobs) {}

PrintRunControl::~PrintRunControl() { job_.stop(); }

void PrintRunControl::build_footer(QVBoxLayout* into, const Footer& footer, std::function<void()> go) {
    parts_.bar = new QProgressBar;
    parts_.bar->setObjectName(footer.names + QStringLiteral("_prog"));
    parts_.bar->setFixedWidth(footer.bar_width);
    parts_.bar->setRange(0, 1);
    parts_.bar->setValue(0);
    parts_.bar->setTextVisible(false);
    into->addWidget(parts_.bar, 0, footer.bar_align);
    parts_.status = new QLabel;
    parts_.status->setObjectName(footer.names + QStringLiteral("_status"));
    set_role(parts_.status, role::HINT);
    into->addWidget(parts_.status);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    parts_.cancel = new QPushButton(QStringLiteral("Cancel"));
    parts_.cancel->setObjectName(footer.names + QStringLiteral("_cancel"));
    // Buttons in a QDialog are auto-default, so with focus here Enter would press Cancel instead
    // of the main action.
    parts_.cancel->setAutoDefault(false);
    parts_.go = new QPushButton(footer.go_text);
    parts_.go->setObjectName(footer.names + QStringLiteral("_go"));
    // Enter presses it once enabled; Escape cancels, as reject().
    parts_.go->setDefault(true);
    set_role(parts_.go, role::GO);
    parts_.go->setEnabled(false);
    buttons->addWidget(parts_.cancel);
    buttons->addWidget(parts_.go);
    into->addLayout(buttons);
    QObject::connect(parts_.go, &QPushButton::clicked, &dialog_, std::move(go));
    QObject::connect(parts_.cancel, &QPushButton::clicked, &dialog_, [this] { close(); });
}

void PrintRunControl::go_busy() {
    busy_ = true;
    parts_.go->setEnabled(false);
    parts_.cancel->setText(QStringLiteral("Stop"));
}

void PrintRunControl::progress(const SheetsSent& sent) {
    // The maximum goes first because QProgressBar ignores a value outside its range: sheet 3 of 10
    // would be dropped while the range is still 0 to 1. A total of 0 is raised to 1, as a 0 to 0
    // range shows the endless busy animation.
    parts_.bar->setMaximum(clamp_int(std::max(1LL, sent.total)));
    parts_.bar->setValue(clamp_int(sent.sheets));
    parts_.status->setText(QStringLiteral("Sheet %1 of %2").arg(sent.sheets).arg(sent.total));
}

void PrintRunControl::failed(const QString& text) {
    // Idle is restored before the error is shown, so the run can be started again or the dialog
    // closed without force.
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
        // busy_ stays set here, so the main action remains off and a repeated Cancel only asks
        // again.
        parts_.status->setText(QStringLiteral("Cancelling..."));
        return;
    }
    // Hiding ends the modality; the dialog goes once control is back in the
    // event loop, never in the middle of one of its own handlers.
    dialog_.hide();
    dialog_.deleteLater();
}

}  // namespace pw::app
