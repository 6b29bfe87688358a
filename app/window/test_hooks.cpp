#include "window/test_hooks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <functional>
#include <iostream>

#include "dialogs/print_dialog.h"
#include "window/settings_panel.h"
#include "window/splitter_app.h"

namespace pw::app {

namespace {

constexpr int STEP_BOUND_MS = 60000;

// Runs the event loop until `done` holds or the bound passes. A message box
// the step opens runs a loop of its own, which these events reach too, so a
// failure that asks for a click still ends the wait (on the bound).
bool wait_for(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > STEP_BOUND_MS) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString status_of(const SplitterApp& window) {
    const auto* status = window.findChild<QLabel*>(QStringLiteral("status"));
    return status ? status->text() : QString();
}

int fail(const SplitterApp& window, const char* what) {
    std::cerr << "Parcelwise: " << what << "; status: " << status_of(window).toStdString() << std::endl;
    return 1;
}

}  // namespace

int split_through_window(SplitterApp& window, const QString& out_dir, const QString& printer) {
    window.show();
    auto* go = window.findChild<QPushButton*>(QStringLiteral("go_btn"));
    if (!go) return fail(window, "no Split PDFs button");
    window.settings()->out_box()->setText(out_dir);
    go->click();
    // The button is disabled while the split runs and enabled when it has
    // reported, whichever way it ended.
    if (!wait_for([&] { return go->isEnabled() && !status_of(window).startsWith(QStringLiteral("Working")); }))
        return fail(window, "the split did not end in time");
    if (!status_of(window).startsWith(QStringLiteral("Done"))) return fail(window, "the split failed");
    std::cerr << status_of(window).toStdString() << std::endl;
    if (printer.isEmpty()) return 0;

    auto* print_labels = window.findChild<QPushButton*>(QStringLiteral("print_lab_btn"));
    if (!print_labels || !print_labels->isEnabled()) return fail(window, "Print labels... is not available");
    print_labels->click();
    PrintDialog* dialog = nullptr;
    if (!wait_for([&] {
            dialog = window.findChild<PrintDialog*>(QStringLiteral("print_dialog"));
            return dialog && dialog->isVisible() && !dialog->working();
        }))
        return fail(window, "the labels' print dialog did not get ready");
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("print_printer"));
    if (!printers) return fail(window, "the print dialog has no printer list");
    QStringList offered;
    for (int i = 0; i < printers->count(); ++i) offered << printers->itemText(i);
    std::cerr << "Printers offered: " << offered.join(QStringLiteral(", ")).toStdString() << std::endl;
    const int at = printers->findText(printer);
    if (at < 0) return fail(window, "the printer is not offered in the print dialog");
    printers->setCurrentIndex(at);
    if (!wait_for([&] { return !dialog->working(); })) return fail(window, "the print preview did not finish");
    auto* print = dialog->findChild<QPushButton*>(QStringLiteral("print_go"));
    if (!print || !print->isEnabled()) return fail(window, "the dialog's Print button is not available");
    print->click();
    // The dialog closes itself when the job has ended and leaves its report
    // in the window's status line.
    if (!wait_for([&] { return status_of(window).startsWith(QStringLiteral("Sent ")); }))
        return fail(window, "the print job did not report");
    std::cerr << status_of(window).toStdString() << std::endl;
    return 0;
}

}  // namespace pw::app
