// The menu bar: File (Add files, Add folder, Recent files, Quit) and Help
// (About), and the recent files it keeps between runs.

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
    EXPECT_EQ(top, QStringList({"&File", "&Help"}));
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

}  // namespace
}  // namespace pw::app::testing
