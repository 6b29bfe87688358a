// The window and the output viewer from the keyboard: Enter presses the
// default action, Tab goes from the queue straight to "Split PDFs", and
// the viewer pages with PageUp/PageDown, the arrows, Home and End and leaves with
// Escape. An open drop-down list keeps Return and Escape to itself.

#include <QAbstractItemView>
#include <QListWidget>

#include "split_fixture.h"

namespace pw::app::testing {
namespace {

class Keyboard : public SplitWindow {
protected:
    void activate(QWidget* w) {
        w->raise();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == w; }));
    }
    // Tab presses from `from` until `to` has the focus; -1 when it never does.
    int tabs_between(QWidget* from, QWidget* to) {
        from->setFocus(Qt::TabFocusReason);
        for (int n = 1; n <= 60; ++n) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == to) return n;
        }
        return -1;
    }
};

TEST_F(Keyboard, TabGoesFromTheQueueToSplitAndEnterSplits) {
    queue({orders_pdf("a.pdf", 3)});
    activate(window.get());
    auto* list = find<QListWidget>("files_list");
    EXPECT_EQ(tabs_between(list, go()), 1);
    // The footer's other actions come next, then the queue's own buttons.
    // Before a split they are all off (no outputs, no output folder yet),
    // and Tab passes them by.
    QStringList after;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        after << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(after, QStringList({"add_files_btn", "add_folder_btn", "remove_btn", "clear_btn"}))
        << after.join(", ").toStdString();

    // Enter, wherever the focus is in the window, presses "Split PDFs".
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return !go()->isEnabled(); }, 2000)) << "Enter did not start the split";
    ASSERT_TRUE(wait_until([&] { return go()->isEnabled(); }, 30000));
    EXPECT_EQ(status(), done_line(3, 3));
}

TEST_F(Keyboard, ViewerPagesWithTheKeysAndClosesWithEscape) {
    queue({orders_pdf("a.pdf", 3)});
    split_and_wait();
    OutputViewer* v = drawn_viewer();
    ASSERT_NE(v, nullptr);
    activate(v);
    const struct {
        Qt::Key key;
        const char* page;
    } steps[] = {
        {Qt::Key_PageDown, "2 / 3"}, {Qt::Key_Right, "3 / 3"}, {Qt::Key_PageDown, "3 / 3"},
        {Qt::Key_PageUp, "2 / 3"},   {Qt::Key_Left, "1 / 3"},  {Qt::Key_Left, "1 / 3"},
    };
    for (const auto& s : steps) {
        // Sent to the file list, which has the focus when the viewer opens:
        // the keys page all the same, and do not change the file.
        QTest::keyClick(in_viewer<QComboBox>("viewer_file"), s.key);
        EXPECT_EQ(viewer_text("viewer_page_lbl"), s.page) << QKeySequence(s.key).toString().toStdString();
        EXPECT_EQ(in_viewer<QComboBox>("viewer_file")->currentIndex(), 0);
    }
    const QPointer<OutputViewer> gone(v);
    QTest::keyClick(in_viewer<QComboBox>("viewer_file"), Qt::Key_Escape);
    EXPECT_EQ(window->viewer(), nullptr);
    EXPECT_TRUE(wait_until([&] { return gone.isNull(); }));

    // Enter presses Close, the viewer's default button.
    click("view_btn");
    ASSERT_NE(window->viewer(), nullptr);
    activate(window->viewer());
    QTest::keyClick(in_viewer<QComboBox>("viewer_file"), Qt::Key_Return);
    EXPECT_TRUE(wait_until([&] { return window->viewer() == nullptr; }));
}

// Return and Escape pressed in an open drop-down list choose or close the
// list and nothing else: no split in the main window, no closing of the
// viewer. The same keys with the list closed keep their window-wide meaning.
TEST_F(Keyboard, AnOpenListKeepsReturnAndEscape) {
    queue({orders_pdf("a.pdf", 2)});
    activate(window.get());
    for (const char* name : {"holds_box", "v_mode", "v_lpage"}) {
        auto* box = find<QComboBox>(name);
        box->setFocus();
        const int before = box->currentIndex();
        box->showPopup();
        ASSERT_TRUE(wait_until([&] { return box->view()->isVisible(); })) << name;
        QWidget* list = box->view();
        QTest::keyClick(list, before + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(wait_until([&] { return !box->view()->isVisible(); })) << name;
        EXPECT_NE(box->currentIndex(), before) << name << ": Return did not choose";
        QTest::qWait(100);
        EXPECT_TRUE(go()->isEnabled()) << name << ": Return in the list started a split";
        EXPECT_EQ(window->viewer(), nullptr) << name;
        box->setCurrentIndex(before);
    }

    split_and_wait();
    OutputViewer* v = drawn_viewer();
    ASSERT_NE(v, nullptr);
    activate(v);
    auto* files = in_viewer<QComboBox>("viewer_file");
    files->showPopup();
    ASSERT_TRUE(wait_until([&] { return files->view()->isVisible(); }));
    QTest::keyClick(files->view(), Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return !files->view()->isVisible(); }));
    QTest::qWait(100);
    EXPECT_EQ(window->viewer(), v) << "Escape in the file list closed the viewer";
    // Closed, the list passes Escape on to the viewer.
    QTest::keyClick(files, Qt::Key_Escape);
    EXPECT_TRUE(wait_until([&] { return window->viewer() == nullptr; }));
}

// Home and End go to the first and last page, in the main window's preview
// and in the viewer, wherever the focus is; the viewer keeps its file.
TEST_F(Keyboard, HomeAndEndGoToTheFirstAndLastPage) {
    queue({orders_pdf("a.pdf", 3)});
    set_canvas_size(400, 560);
    activate(window.get());
    auto* list = find<QListWidget>("files_list");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(text_of("page_lbl"), "3 / 3");
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(text_of("page_lbl"), "1 / 3");
    // A line edit keeps them for its cursor.
    auto* out = out_box();
    out->setFocus();
    out->setCursorPosition(0);
    QTest::keyClick(out, Qt::Key_End);
    EXPECT_EQ(out->cursorPosition(), out->text().size());
    EXPECT_EQ(text_of("page_lbl"), "1 / 3");

    split_and_wait();
    OutputViewer* v = drawn_viewer();
    ASSERT_NE(v, nullptr);
    activate(v);
    auto* files = in_viewer<QComboBox>("viewer_file");
    QTest::keyClick(files, Qt::Key_End);
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "3 / 3");
    EXPECT_EQ(files->currentIndex(), 0);
    QTest::keyClick(files, Qt::Key_Home);
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "1 / 3");
    EXPECT_EQ(files->currentIndex(), 0);
}

}  // namespace
}  // namespace pw::app::testing
