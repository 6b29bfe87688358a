// Parcelwise, the desktop program: PDF paths on the command line are queued.

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "dialogs/about.h"
#include "jobs/job_runner.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "window/screenshot.h"
#include "window/splitter_app.h"
#include "window/test_hooks.h"

namespace {

// Takes "--name VALUE" out of `args`; empty when absent.
QString take_option(QStringList& args, const QString& name) {
    const auto at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size()) return {};
    QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (pw::app::asks_for_version(argc, argv)) {  // before QApplication, which needs a display
        std::fputs(pw::app::version_text().toUtf8().constData(), stdout);
        return 0;
    }
    if (pw::app::asks_for_help(argc, argv)) {
        std::fputs(pw::app::usage_text().toUtf8().constData(), stdout);
        return 0;
    }
    pw::platform::enable_dpi_awareness();  // before any window exists
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Parcelwise"));
    QCoreApplication::setApplicationName(QStringLiteral("Parcelwise"));
    // Ties the windows to the installed desktop entry (icon, grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.parcelwise.Parcelwise"));

    QStringList args = app.arguments().mid(1);
    // Hidden option for the documentation: write a picture of the window.
    const QString screenshot = take_option(args, QStringLiteral("--screenshot"));
    // Hidden options for the tests of ending the program: press "Split PDFs"
    // once the window is up, and close the window as soon as the split has
    // reported its first finished file ("progress") or the output viewer has
    // opened ("viewer"). The status line at that moment goes to the error
    // output.
    const bool split_on_start = args.removeAll(QStringLiteral("--split-on-start")) > 0;
    const QString close_when = take_option(args, QStringLiteral("--close-when"));
    // Hidden options for the Windows build's tests under Wine: split the
    // queued files into DIR through the window's own controls, then print
    // the labels to PRINTER through its print dialog (window/test_hooks.h).
    const QString split_to = take_option(args, QStringLiteral("--split-to"));
    const QString print_labels_to = take_option(args, QStringLiteral("--print-labels-to"));

    pw::app::SystemDesktop desktop;
    pw::app::SplitterApp window(desktop);
    if (const QStringList pdfs = pw::app::pdf_arguments(args); !pdfs.isEmpty()) window.queue_arguments(pdfs);
    if (!screenshot.isEmpty()) return pw::app::save_screenshot(window, screenshot);
    if (!split_to.isEmpty()) return pw::app::split_through_window(window, split_to, print_labels_to);
    window.show();
    if (split_on_start) QTimer::singleShot(0, &window, [&window] { window.run_split(); });
    QTimer closer;
    if (!close_when.isEmpty()) {
        QObject::connect(&closer, &QTimer::timeout, &window, [&window, &closer, close_when] {
            const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("prog"));
            const bool now =
                close_when == QStringLiteral("viewer") ? window.viewer() != nullptr : bar && bar->value() >= 1;
            if (!now) return;
            closer.stop();
            const auto* status = window.findChild<QLabel*>(QStringLiteral("status"));
            std::cerr << "closing the window; status: " << (status ? status->text().toStdString() : "") << std::endl;
            window.close();
        });
        closer.start(5);
    }
    const int rc = app.exec();

    // Closing the window stopped its background jobs and joined them. Only
    // a job caught inside one long library call past the bound is still
    // running, detached (JobRunner::stop_all); the static objects it may
    // read (the engine's tables, the print backend) must not be destroyed
    // under it, so in that case alone the program ends here without
    // destroying anything. No output is damaged by it: the engine saves to
    // a hidden temporary file that replaces the real one only when whole.
    if (pw::app::JobRunner::threads_alive() > 0) {
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
