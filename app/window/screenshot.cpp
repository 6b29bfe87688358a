#include "window/screenshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QThread>
#include <iostream>

#include "window/splitter_app.h"

namespace pw::app {

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

}  // namespace

int save_screenshot(SplitterApp& window, const QString& path) {
    window.show();
    // The page is drawn once the canvas has its size and the resize
    // debounce has run out.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && !window.files().isEmpty() && window.preview()->renders() == 0) settle(20);
    settle(200);
    if (!window.grab().save(path, "PNG")) {
        std::cerr << "Parcelwise: could not write " << path.toStdString() << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace pw::app
