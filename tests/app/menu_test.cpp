// The menu bar: File (Add files, Add folder, Recent files, Quit), Edit (Undo,
// Redo of the cuts and page choices) and Help (About), and the recent files
// it keeps between runs.

#include <QMenu>
#include <QMenuBar>

#include "dialogs/about.h"
#include "split_fixture.h"

namespace pw::app::testing {
namespace {

QStringList texts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST_F(SplitWindow, MenusOfferTheFileActionsAndAbout) {
    auto* bar = find<QMenuBar>("menu_bar");
    QStringList top;
    for (const QAction* a : bar->actions()) top << a->text();
    EXPECT_EQ(top, QStringList({"&File", "&Edit", "&Help"}));
    EXPECT_EQ(texts(find<QMenu>("edit_menu")), QStringList({"&Undo", "&Redo"}));
    EXPECT_EQ(texts(find<QMenu>("file_menu")),
              QStringList({"&Add files...", "Add &folder...", "&Recent files", "-", "&Quit"}));
    EXPECT_EQ(texts(find<QMenu>("help_menu")), QStringList({"&About Parcelwise"}));

    // The same pickers as the queue's buttons.
    const QString a = orders_pdf("a.pdf");
    desktop.set_next_files({a});
    find<QAction>("add_files_action")->trigger();
    EXPECT_EQ(window->files(), QStringList({a}));

    find<QAction>("about_action")->trigger();
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].kind, "info");
    EXPECT_EQ(desktop.shown[0].text, about_text());

    find<QAction>("quit_action")->trigger();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SplitWindow, RecentFilesAreKeptNewestFirstAcrossRestartsAndQueueAgain) {
    const QString a = orders_pdf("a.pdf"), b = orders_pdf("b.pdf"), c = orders_pdf("c.pdf");
    auto recent = [&] {
        QMenu* menu = find<QMenu>("recent_menu");
        emit menu->aboutToShow();
        return texts(menu);
    };
    EXPECT_EQ(recent(), QStringList({"(none)"}));
    window->_add({a, b});
    window->_add({c, a});  // a is queued already: not queued again, not moved
    EXPECT_EQ(recent(), QStringList({c, b, a, "-", "Clear list"}));

    // As after a restart: the list is still there, and picking an entry
    // queues that file, which moves it to the front.
    window.reset();
    window = std::make_unique<SplitterApp>(desktop);
    window->show();
    EXPECT_EQ(recent(), QStringList({c, b, a, "-", "Clear list"}));
    find<QMenu>("recent_menu")->actions().at(2)->trigger();
    EXPECT_EQ(window->files(), QStringList({a}));
    EXPECT_EQ(recent(), QStringList({a, c, b, "-", "Clear list"}));

    // A file that is gone is shown but cannot be picked.
    ASSERT_TRUE(QFile::remove(c));
    recent();
    EXPECT_FALSE(find<QMenu>("recent_menu")->actions().at(1)->isEnabled());
    EXPECT_TRUE(find<QMenu>("recent_menu")->actions().at(2)->isEnabled());

    find<QMenu>("recent_menu")->actions().last()->trigger();
    EXPECT_EQ(recent(), QStringList({"(none)"}));
}

// Undo takes back a cut or a page choice and Redo puts it back, from the
// menu and the keys; a new edit forgets what could be redone.
TEST_F(SplitWindow, EditMenuUndoesAndRedoesCutsAndPageChoices) {
    const QString a = orders_pdf("a.pdf", 2);
    queue({a});
    set_canvas_size(400, 560);
    auto* undo = find<QAction>("undo_action");
    auto* redo = find<QAction>("redo_action");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    drag(cut_line_y(), 150);
    ASSERT_TRUE(window->manual().contains({a, 0}));
    const double cut = window->manual().at({a, 0});
    auto* holds = find<QComboBox>("holds_box");
    holds->setCurrentIndex(1);
    emit holds->activated(1);
    ASSERT_TRUE(window->preview()->holds().contains({a, 0}));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    undo->trigger();  // the page choice
    EXPECT_FALSE(window->preview()->holds().contains({a, 0}));
    EXPECT_TRUE(redo->isEnabled());
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);  // the cut
    EXPECT_FALSE(window->manual().contains({a, 0}));
    EXPECT_FALSE(undo->isEnabled());

    QTest::keyClick(canvas(), Qt::Key_Y, Qt::ControlModifier);  // the cut again
    ASSERT_TRUE(window->manual().contains({a, 0}));
    EXPECT_DOUBLE_EQ(window->manual().at({a, 0}), cut);
    redo->trigger();  // the page choice again
    EXPECT_TRUE(window->preview()->holds().contains({a, 0}));
    EXPECT_FALSE(redo->isEnabled());

    // Undone, then a new edit: nothing is left to redo.
    undo->trigger();
    EXPECT_TRUE(redo->isEnabled());
    drag(cut_line_y(), 200);
    EXPECT_FALSE(redo->isEnabled());
    redo->trigger();
    EXPECT_FALSE(window->preview()->holds().contains({a, 0}));
}

}  // namespace
}  // namespace pw::app::testing
