// The input queue: what gets queued from the command line, the file and
// folder dialogs, the output-folder proposal, removing and clearing.

#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include "pdf/document.h"
#include "window_fixture.h"

namespace pw::app::testing {
namespace {

class Queue : public WindowTest {
protected:
    QListWidget* list() const { return find<QListWidget>("files_list"); }
    QStringList entries() const {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
        return out;
    }
    void user_selects(int row) {
        QListWidgetItem* item = list()->item(row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
    }
    QLineEdit* out_box() const { return find<QLineEdit>("v_out"); }
};

TEST_F(Queue, CommandLineQueuesExistingPdfsOnceAndInOrder) {
    const QString upper = orders_pdf("A.PDF");
    const QString lower = orders_pdf("b.pdf");
    QFile notes(tmp.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    QDir(tmp.path()).mkdir("folder.pdf");

    // Relative paths are resolved against the working folder.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    window->_add(pdf_arguments({"A.PDF", "notes.txt", "b.pdf", "folder.pdf", "missing.pdf", "b.pdf",
                                QDir::toNativeSeparators(tmp.filePath("./sub/../b.pdf"))}));
    QDir::setCurrent(cwd);

    EXPECT_EQ(window->files(), QStringList({upper, lower}));
    EXPECT_EQ(entries(), QStringList({"  A.PDF", "  b.pdf"}));
    EXPECT_EQ(text_of("count_lbl"), "2 files queued");
    // The first file opens at once, its entry selected.
    EXPECT_EQ(window->preview()->document_path(), upper);
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_TRUE(list()->item(0)->isSelected());
}

TEST_F(Queue, CountLineAndTimeStampFollowRealChangesOnly) {
    EXPECT_EQ(window->files_changed_at(), 0.0);
    const QString a = orders_pdf("a.pdf");
    window->_add({a});
    EXPECT_EQ(text_of("count_lbl"), "1 file queued");
    const double stamped = window->files_changed_at();
    EXPECT_GT(stamped, 1.6e9);

    QTest::qWait(5);
    window->_add({a});  // already queued: nothing moves
    EXPECT_EQ(window->files_changed_at(), stamped);
    EXPECT_EQ(window->files().size(), 1);

    // Clearing an empty queue still counts as a change.
    click("clear_btn");
    const double cleared = window->files_changed_at();
    EXPECT_GT(cleared, stamped);
    QTest::qWait(5);
    click("clear_btn");
    EXPECT_GT(window->files_changed_at(), cleared);
    EXPECT_EQ(text_of("count_lbl"), "No files loaded");
}

TEST_F(Queue, AddFilesPassesTheDialogsChoiceAndIgnoresACancel) {
    const QString a = orders_pdf("a.pdf");
    const QString b = orders_pdf("b.pdf");
    click("add_files_btn");  // cancelled: no answer queued
    EXPECT_TRUE(window->files().isEmpty());
    EXPECT_EQ(desktop.asked, QStringList({"Select PDF files"}));

    desktop.set_next_files({b, a});
    click("add_files_btn");
    EXPECT_EQ(window->files(), QStringList({b, a}));
}

TEST_F(Queue, AddFolderQueuesItsPdfsSortedByCharacterCode) {
    orders_pdf("in/b.pdf");
    orders_pdf("in/A.PDF");
    orders_pdf("in/a.pdf");
    orders_pdf("in/sub/deeper.pdf");
    QFile(tmp.filePath("in/readme.txt")).open(QIODevice::WriteOnly);
    desktop.set_next_folder(path_in_tmp("in"));
    click("add_folder_btn");
    EXPECT_EQ(desktop.asked, QStringList({"Select a folder containing PDFs"}));
    EXPECT_EQ(entries(), QStringList({"  A.PDF", "  a.pdf", "  b.pdf"}));
    EXPECT_TRUE(desktop.shown.empty());

    // Everything there is queued already: no change, no message.
    const double stamped = window->files_changed_at();
    QTest::qWait(5);
    desktop.set_next_folder(path_in_tmp("in"));
    click("add_folder_btn");
    EXPECT_EQ(window->files().size(), 3);
    EXPECT_EQ(window->files_changed_at(), stamped);
    EXPECT_TRUE(desktop.shown.empty());

    // A folder without PDFs says so; a cancelled dialog says nothing.
    desktop.set_next_folder(path_in_tmp("in/sub/.."));
    QDir(tmp.path()).mkpath("empty");
    desktop.set_next_folder(path_in_tmp("empty"));
    click("add_folder_btn");  // "in" again (through ".."): nothing new
    click("add_folder_btn");
    click("add_folder_btn");
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].kind, "info");
    EXPECT_EQ(desktop.shown[0].text, "No PDF files found in that folder.");
}

TEST_F(Queue, OutputFolderIsProposedBesideTheFirstQueuedFile) {
    const QString x = orders_pdf("in/x.pdf");
    const QString y = orders_pdf("other/y.pdf");
    const QString z = orders_pdf("third/z.pdf");
    window->_add({x});
    const QString proposed = path_in_tmp("in/split_output");
    EXPECT_EQ(out_box()->text(), proposed);
    EXPECT_FALSE(QFileInfo::exists(proposed));  // not created here
    window->_add({y});
    EXPECT_EQ(out_box()->text(), proposed);
    // Emptied by the user: filled again from the first file in the queue,
    // not from the one just added.
    out_box()->setText("");
    window->_add({z});
    EXPECT_EQ(out_box()->text(), proposed);
    // Blanks count as a choice: only an empty box is filled.
    out_box()->setText(" ");
    window->_add({orders_pdf("w.pdf")});
    EXPECT_EQ(out_box()->text(), " ");
}

TEST_F(Queue, RemovingTheFileOnShowOpensTheFirstRemainingOne) {
    const QString a = orders_pdf("a.pdf", 2);
    const QString b = orders_pdf("b.pdf", 3);
    const QString c = orders_pdf("c.pdf", 1);
    window->_add({a, b, c});
    set_canvas_size(400, 560);
    drag(cut_line_y(), 170);  // a, page 1
    user_selects(1);
    ASSERT_EQ(window->preview()->document_path(), b);
    drag(cut_line_y(), 150);  // b, page 1
    click("next_btn");
    drag(cut_line_y(), 160);  // b, page 2
    ASSERT_EQ(window->manual().size(), 3u);

    // Another file's entry selected without showing it (selecting by
    // program does not open a file): removing it keeps document and page.
    {
        const QSignalBlocker quiet(list());
        list()->setCurrentRow(2);
    }
    click("remove_btn");
    EXPECT_EQ(window->files(), QStringList({a, b}));
    EXPECT_EQ(window->preview()->document_path(), b);
    EXPECT_EQ(text_of("page_lbl"), "2 / 3");
    EXPECT_EQ(window->manual().size(), 3u);

    // Removing the file on show drops the cuts of all its pages and shows
    // the first remaining file at its first page.
    ASSERT_TRUE(list()->item(1)->isSelected());
    click("remove_btn");
    EXPECT_EQ(window->files(), QStringList({a}));
    EXPECT_EQ(text_of("count_lbl"), "1 file queued");
    EXPECT_EQ(window->preview()->document_path(), a);
    EXPECT_EQ(text_of("page_lbl"), "1 / 2");
    ASSERT_EQ(window->manual().size(), 1u);
    EXPECT_EQ(window->manual().begin()->first.first, a);
    // Nothing selected: Remove does nothing.
    list()->clearSelection();
    click("remove_btn");
    EXPECT_EQ(window->files(), QStringList({a}));
}

TEST_F(Queue, ClearAllEmptiesQueuePreviewAndCutsButKeepsTheFolder) {
    const QString a = orders_pdf("a.pdf", 2);
    window->_add({a});
    set_canvas_size(400, 560);
    const double line = cut_line_y();
    drag(line, 150);
    ASSERT_FALSE(window->manual().empty());
    const QString folder = out_box()->text();

    click("clear_btn");
    EXPECT_TRUE(window->files().isEmpty());
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(window->manual().empty());
    EXPECT_FALSE(window->preview()->has_document());
    EXPECT_TRUE(canvas()->items().empty());
    EXPECT_EQ(text_of("page_lbl"), "- / -");
    EXPECT_EQ(text_of("detect_lbl"), "");
    EXPECT_EQ(text_of("count_lbl"), "No files loaded");
    EXPECT_EQ(out_box()->text(), folder);

    // Where the line was, the pointer finds nothing to drag.
    hover(150);
    EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);
    drag(150, 300);
    EXPECT_TRUE(window->manual().empty());
    EXPECT_TRUE(canvas()->items().empty());
}

TEST_F(Queue, SelectingTheFileOnShowAgainKeepsItsPage) {
    const QString a = orders_pdf("a.pdf", 3);
    const QString b = orders_pdf("b.pdf", 1);
    window->_add({a, b});
    set_canvas_size(400, 560);
    click("next_btn");
    user_selects(0);
    EXPECT_EQ(text_of("page_lbl"), "2 / 3");
    user_selects(1);
    EXPECT_EQ(window->preview()->document_path(), b);
    EXPECT_EQ(text_of("page_lbl"), "1 / 1");
    user_selects(0);  // another file's return starts at its first page
    EXPECT_EQ(text_of("page_lbl"), "1 / 3");
}

TEST_F(Queue, AFileThatCannotBeOpenedStaysQueuedAndSelectedWithoutABox) {
    QFile broken(tmp.filePath("broken.pdf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is not a PDF at all");
    broken.close();
    const QString path = path_in_tmp("broken.pdf");
    window->_add({path});

    // The preview says why; no box, now or each time the file is shown.
    EXPECT_EQ(window->files(), QStringList({path}));
    EXPECT_TRUE(list()->item(0)->isSelected());
    EXPECT_FALSE(window->preview()->has_document());
    EXPECT_EQ(text_of("page_lbl"), "- / -");
    window->_add({orders_pdf("good.pdf")});
    user_selects(1);
    EXPECT_TRUE(window->preview()->has_document());
    user_selects(0);
    EXPECT_FALSE(window->preview()->has_document());
    EXPECT_TRUE(desktop.shown.empty()) << desktop.shown[0].text.toStdString();
}

// An encrypted file asks for its password once, as it is queued: a wrong
// one says so and asks again, and skipping leaves the file out. Once given,
// the preview and the split open it without asking again.
TEST_F(Queue, AProtectedFileAsksForItsPasswordOnceWhenQueued) {
    const QString fixture = QStringLiteral(PW_TEST_DATA_DIR "/encrypted/order_a4_password.pdf");
    const QString kept = path_in_tmp("protected.pdf"), skipped = path_in_tmp("skipped.pdf");
    ASSERT_TRUE(QFile::copy(fixture, kept));
    ASSERT_TRUE(QFile::copy(fixture, skipped));
    const auto cleanup = qScopeGuard([&] { forget_password(kept.toStdString()); });

    desktop.set_next_password(QStringLiteral("wrong-guess"));
    desktop.set_next_password(QStringLiteral("parcel-2024"));
    desktop.set_next_files({kept});
    click("add_files_btn");
    EXPECT_EQ(window->files(), QStringList({kept}));
    EXPECT_EQ(desktop.password_prompts,
              QStringList({"protected.pdf is password-protected. Type its password to queue it, or skip the file.",
                           "The password for protected.pdf is wrong. Type it again, or skip the file."}));
    EXPECT_TRUE(window->preview()->has_document());
    EXPECT_TRUE(desktop.shown.empty());

    // Skipped (no password typed): not queued, and asked once only.
    desktop.set_next_files({skipped});
    click("add_files_btn");
    EXPECT_EQ(window->files(), QStringList({kept}));
    EXPECT_EQ(desktop.password_prompts.size(), 3);

    // Removed and queued again: the password given before still opens it.
    click("clear_btn");
    desktop.set_next_files({kept});
    click("add_files_btn");
    EXPECT_EQ(window->files(), QStringList({kept}));
    EXPECT_EQ(desktop.password_prompts.size(), 3);

    // The split opens it on its own thread with the password given.
    const QString out = path_in_tmp("out");
    find<QLineEdit>("v_out")->setText(out);
    click("go_btn");
    ASSERT_TRUE(wait_until([&] { return find<QPushButton>("go_btn")->isEnabled(); }, 30000));
    EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath("labels.pdf")));
    EXPECT_TRUE(desktop.shown.empty()) << desktop.shown[0].text.toStdString();
    EXPECT_EQ(desktop.password_prompts.size(), 3);
}

// After "Clear all" a proposed output folder moves to the next queue's first
// file; a folder the user chose stays whatever is queued.
TEST_F(Queue, AProposedOutputFolderFollowsANewQueueAndAChosenOneStays) {
    const QString a = orders_pdf("one/a.pdf");
    const QString b = orders_pdf("two/b.pdf");
    window->_add({a});
    EXPECT_EQ(out_box()->text(), path_in_tmp("one/split_output"));
    window->_add({b});  // a second file leaves the proposal beside the first
    EXPECT_EQ(out_box()->text(), path_in_tmp("one/split_output"));
    click("clear_btn");
    window->_add({b});
    EXPECT_EQ(out_box()->text(), path_in_tmp("two/split_output"));

    const QString chosen = path_in_tmp("chosen");
    QDir().mkpath(chosen);
    desktop.set_next_folder(chosen);
    click("pick_out_btn");
    click("clear_btn");
    window->_add({a});
    EXPECT_EQ(out_box()->text(), chosen);
}

// A long name in a narrow queue wraps instead of running off the side, and
// the pointer on an entry shows the whole path.
TEST_F(Queue, LongEntriesWrapAndShowTheirPath) {
    const QString shortname = orders_pdf("a.pdf");
    const QString longname = orders_pdf("marketplace-orders-2026-03-14-batch-seventeen-courier-pickup.pdf");
    window->_add({shortname, longname});
    list()->setFixedWidth(180);
    ASSERT_TRUE(wait_until([&] { return list()->width() == 180; }));
    QApplication::processEvents();
    const QRect one = list()->visualItemRect(list()->item(0));
    const QRect wrapped = list()->visualItemRect(list()->item(1));
    EXPECT_LE(wrapped.right(), list()->viewport()->width());
    EXPECT_GT(wrapped.height(), one.height() * 3 / 2) << "the long name is on one cut line";
    EXPECT_EQ(list()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(list()->item(1)->toolTip(), longname);
}

}  // namespace
}  // namespace pw::app::testing
