#pragma once
// The main window under test: built with a scripted desktop, shown on the
// offscreen platform, with a temporary folder for input PDFs.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "orders.h"
#include "scripted_desktop.h"
#include "widgets/canvas.h"
#include "window/splitter_app.h"

namespace pw::app::testing {

// Runs the event loop until `done` holds or `ms` have passed.
inline bool wait_until(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        window = std::make_unique<SplitterApp>(desktop);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    template <class T>
    T* find(const char* name) const {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << "no widget named " << name;
        return w;
    }
    QString text_of(const char* label) const { return find<QLabel>(label)->text(); }
    void click(const char* button) { find<QAbstractButton>(button)->click(); }

    // A PDF of `pages` A4 order pages (label above a full-width rule at
    // fixture::ORDER_RULE_Y, invoice below) in the temporary folder.
    QString orders_pdf(const QString& name, int pages = 1) const {
        const QString path = tmp.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        fixture::orders_document(pages).save(path.toStdString());
        return QDir::toNativeSeparators(path);
    }
    QString path_in_tmp(const QString& name) const { return QDir::toNativeSeparators(tmp.filePath(name)); }

    Canvas* canvas() const { return window->preview()->canvas(); }

    // Fixes the canvas size and waits for the debounced redraw it causes.
    void set_canvas_size(int w, int h) {
        const int before = window->preview()->analyses();
        canvas()->setFixedSize(w, h);
        window->resize(std::max(window->width(), w + 900), std::max(window->height(), h + 250));
        ASSERT_TRUE(wait_until([&] { return canvas()->size() == QSize(w, h); }));
        if (window->preview()->has_document() && w >= 60 && h >= 60) {
            ASSERT_TRUE(wait_until([&] { return window->preview()->analyses() > before; }));
        }
    }

    // Mouse events with exact (fractional) canvas positions.
    void mouse(QEvent::Type type, double y, Qt::MouseButton button, Qt::MouseButtons held, double x = 200) {
        const QPointF pos(x, y);
        QMouseEvent e(type, pos, canvas()->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &e);
    }
    void hover(double y, double x = 200) { mouse(QEvent::MouseMove, y, Qt::NoButton, Qt::NoButton, x); }
    void press(double y) { mouse(QEvent::MouseButtonPress, y, Qt::LeftButton, Qt::LeftButton); }
    void move_held(double y) { mouse(QEvent::MouseMove, y, Qt::NoButton, Qt::LeftButton); }
    void release(double y) { mouse(QEvent::MouseButtonRelease, y, Qt::LeftButton, Qt::NoButton); }
    void drag(double from_y, double to_y) {
        press(from_y);
        move_held((from_y + to_y) / 2);
        move_held(to_y);
        release(to_y);
    }

    // The y of the dashed split line on the canvas.
    double cut_line_y() const {
        for (const CanvasItem* it : canvas()->tagged("cut"))
            if (it->kind == CanvasItem::Kind::Line) return it->points[0].y();
        ADD_FAILURE() << "no split line on the canvas";
        return -1;
    }

    QTemporaryDir tmp;
    ScriptedDesktop desktop;
    std::unique_ptr<SplitterApp> window;
};

}  // namespace pw::app::testing
