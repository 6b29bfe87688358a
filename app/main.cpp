// Parcelwise, the desktop program: PDF paths on the command line are queued.

#include <QApplication>

#include "desktop.h"
#include "main_window.h"
#include "platform.h"
#include "screenshot.h"

int main(int argc, char** argv) {
    pw::platform::enable_dpi_awareness();  // before any window exists
    QApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    // Hidden option for the documentation: write a picture of the window.
    QString screenshot;
    if (const auto at = args.indexOf(QStringLiteral("--screenshot")); at >= 0 && at + 1 < args.size()) {
        screenshot = args.at(at + 1);
        args.remove(at, 2);
    }

    pw::app::SystemDesktop desktop;
    pw::app::SplitterApp window(desktop);
    if (const QStringList pdfs = pw::app::pdf_arguments(args); !pdfs.isEmpty()) window._add(pdfs);
    if (!screenshot.isEmpty()) return pw::app::save_screenshot(window, screenshot);
    window.show();
    return app.exec();
}
