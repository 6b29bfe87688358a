// "Split PDFs" through the window: the checks before a split, merged and
// per-input splits of the samples with their status line, progress and
// viewer, failures, staleness and the viewer a second split refreshes; the
// order of the outputs and the pick list.

#include <QDateTime>
#include <QListWidget>
#include <QScopeGuard>

#include "platform/preferences.h"
#include "split.h"
#include "split_fixture.h"

namespace pw::app::testing {
namespace {

const QString NOT_STALE;
const QString STALE_TAIL = QStringLiteral("  -  these are from an earlier run; press Split PDFs to refresh them.");

QString kb_of(const QString& path) { return QString::number(std::llround(double(QFileInfo(path).size()) / 1024.0)); }

TEST_F(SplitWindow, ChecksRunInOrderAndOnlyTheFirstFailingOneIsShown) {
    struct Case {
        const char* name;
        bool queued;
        bool labels;
        bool invoices;
        QString folder;
        QString margin;
        QString warning;
    };
    const Case cases[] = {
        {"empty queue, nothing to make", false, false, false, "", "abc", "Add at least one PDF first."},
        {"nothing to make, no folder", true, false, false, "   ", "abc",
         "Nothing to do - enable labels, invoices, or both."},
        {"blank folder", true, false, true, "   ", "abc", "Choose an output folder."},
        {"margin not a number", true, true, false, "", "abc",
         "The margin must be a number of points; \"abc\" is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.queued && window->files().isEmpty()) queue({orders_pdf("a.pdf")});
        const QString before = status();  // the queue's words once a file is queued
        set_check("v_mklab", c.labels);
        set_check("v_mkinv", c.invoices);
        out_box()->setText(c.folder.isEmpty() ? out_dir : c.folder);
        type_margin(c.margin);
        desktop.shown.clear();

        click("go_btn");
        ASSERT_EQ(desktop.shown.size(), 1u);
        EXPECT_EQ(desktop.shown[0].kind, "warning");
        EXPECT_EQ(desktop.shown[0].text, c.warning);
        // Nothing started: the window is as ready as it was.
        EXPECT_TRUE(go()->isEnabled());
        EXPECT_EQ(status(), before);
        EXPECT_EQ(bar()->maximum(), 1);
        QTest::qWait(300);
        EXPECT_EQ(status(), before);
        EXPECT_EQ(desktop.shown.size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(out_dir));
    }

    // Corrected, the same window splits.
    type_margin("6");
    split_and_wait();
    EXPECT_EQ(status(), done_line(1, 0));
}

TEST_F(SplitWindow, MergedSplitOfTheSamples) {
    queue({sample("sample-label-below.pdf"), sample("sample-orders.pdf")});
    out_box()->setText("  " + out_dir + "  ");  // blanks around the folder are not part of it
    set_combo("v_lpage", "4x6 in (thermal)");
    std::vector<int> values;
    QObject::connect(bar(), &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });

    const double started = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    click("go_btn");
    EXPECT_FALSE(go()->isEnabled());
    EXPECT_EQ(status(), "Working...");
    EXPECT_EQ(bar()->maximum(), 2);
    EXPECT_EQ(bar()->value(), 0);
    ASSERT_TRUE(wait_until([&] { return go()->isEnabled(); }, 30000));

    EXPECT_TRUE(desktop.shown.empty());
    EXPECT_EQ(status(), done_line(7, 7));
    EXPECT_EQ(values, (std::vector<int>{1, 2}));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    ASSERT_TRUE(window->last_split_at());
    EXPECT_GE(*window->last_split_at(), started - 0.001);
    EXPECT_EQ(window->out_labels(), QStringList({QDir::toNativeSeparators(out_dir + "/labels.pdf")}));
    EXPECT_EQ(window->out_invoices(), QStringList({QDir::toNativeSeparators(out_dir + "/invoices.pdf")}));
    EXPECT_TRUE(find<QPushButton>("view_btn")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("open_btn")->isEnabled());

    OutputViewer* v = drawn_viewer();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(viewer_text("viewer_summary"), "   7 order(s)  -  7 label page(s), 7 invoice page(s)");
    EXPECT_EQ(viewer_text("viewer_stale"), NOT_STALE);
    EXPECT_EQ(viewer_titles(), QStringList({"Labels - labels.pdf", "Invoices - invoices.pdf"}));
    EXPECT_EQ(in_viewer<QComboBox>("viewer_file")->currentText(), "Labels - labels.pdf");
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "1 / 7");
    EXPECT_EQ(viewer_text("viewer_size_lbl"), "4.00 x 6.00 in   -   102 x 152 mm   -   288 x 432 pt  (4x6 in)");
    EXPECT_EQ(viewer_text("viewer_meta_lbl"), "7 page(s)  -  " + kb_of(out_dir + "/labels.pdf") + " KB");

    // The invoices keep their own size.
    auto* files = in_viewer<QComboBox>("viewer_file");
    files->setFocus();
    QTest::keyClick(files, Qt::Key_Down);
    EXPECT_EQ(v->path(), QDir::toNativeSeparators(out_dir + "/invoices.pdf"));
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "1 / 7");
    EXPECT_EQ(viewer_text("viewer_meta_lbl"), "7 page(s)  -  " + kb_of(out_dir + "/invoices.pdf") + " KB");
    const Rect first = [&] {
        const Document d = Document::open((out_dir + "/invoices.pdf").toStdString());
        return Page(d, 0).rect();
    }();
    EXPECT_EQ(viewer_text("viewer_size_lbl"), describe_size(first.width(), first.height()));
}

// Sorted by courier with a pick list: the window writes what the engine
// writes for those settings (the courier the user added in the settings
// file included), the viewer counts the labels per courier and lists the
// pick list after this split's outputs.
TEST_F(SplitWindow, ByCourierWithAPickListWritesTheSortedOutputsAndCountsThem) {
    const auto prefs = open_preferences();
    prefs->setValue("couriers/names", QStringList{"Speedy Parcel", " "});
    const auto forget = qScopeGuard([] { open_preferences()->remove("couriers"); });
    prefs->sync();

    queue({sample("sample-picking.pdf")});
    set_combo("v_order", "by courier");
    set_check("v_picklist", true);
    split_and_wait();
    EXPECT_TRUE(desktop.shown.empty());
    EXPECT_EQ(status(), done_line(10, 10));
    ASSERT_NE(drawn_viewer(), nullptr);
    EXPECT_EQ(viewer_text("viewer_couriers"),
              "Labels per courier: Blue Dart 1, Delhivery 3, Ekart 2, Shadowfax 1, Speedy Parcel 1, Xpressbees 2");
    EXPECT_EQ(viewer_titles(),
              QStringList({"Labels - labels.pdf", "Invoices - invoices.pdf", "Pick list - picklist.pdf"}));

    // The engine's own run with the same settings gives the same bytes; in
    // file order it gives others, so the order did reach the split.
    auto engine_run = [&](OutputOrder order, const QString& dir) {
        SplitRun run;
        run.inputs = {sample("sample-picking.pdf").toStdString()};
        run.out_dir = dir.toStdString();
        run.cfg = window->cfg();
        run.cfg.checks = true;
        run.cfg.couriers = {"Speedy Parcel"};
        run.cfg.order = order;
        return split_many(run).written;
    };
    const QString sorted_dir = path_in_tmp("engine-sorted");
    EXPECT_EQ(engine_run(OutputOrder::Courier, sorted_dir).size(), 3u);
    for (const char* name : {"labels.pdf", "invoices.pdf", "picklist.pdf"})
        EXPECT_EQ(read_all(out_dir + "/" + name), read_all(sorted_dir + "/" + name)) << name;
    const QString files_dir = path_in_tmp("engine-files");
    engine_run(OutputOrder::Files, files_dir);
    EXPECT_NE(read_all(out_dir + "/labels.pdf"), read_all(files_dir + "/labels.pdf"));

    // A split that reads no label leaves neither counts nor pick list behind.
    set_combo("v_order", "as in the files");
    set_check("v_picklist", false);
    split_and_wait();
    EXPECT_FALSE(in_viewer<QLabel>("viewer_couriers")->isVisible());
    EXPECT_EQ(viewer_titles(), QStringList({"Labels - labels.pdf", "Invoices - invoices.pdf"}));
}

TEST_F(SplitWindow, PerInputSplitListsItsOwnFilesFirstAndThoseOfEarlierRunsApart) {
    QDir().mkpath(out_dir);
    fixture::orders_document(1).save((out_dir + "/older_labels.pdf").toStdString());
    queue({sample("sample-label-below.pdf"), sample("sample-orders.pdf"), orders_pdf("extra.pdf")});
    set_check("v_combine", false);
    std::vector<int> values;
    QObject::connect(bar(), &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });

    click("go_btn");
    EXPECT_EQ(bar()->maximum(), 3);
    ASSERT_TRUE(wait_until([&] { return go()->isEnabled(); }, 30000));
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(status(), done_line(8, 8));

    OutputViewer* v = drawn_viewer();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(viewer_text("viewer_summary"), "   8 order(s)  -  8 label page(s), 8 invoice page(s)");
    EXPECT_EQ(viewer_titles(),
              QStringList({"Labels - extra_labels.pdf", "Labels - sample-label-below_labels.pdf",
                           "Labels - sample-orders_labels.pdf", "Invoices - extra_invoice.pdf",
                           "Invoices - sample-label-below_invoice.pdf", "Invoices - sample-orders_invoice.pdf",
                           "Labels (earlier) - older_labels.pdf"}));
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "1 / 1");
    EXPECT_EQ(file_names(window->out_labels()),
              QStringList({"extra_labels.pdf", "sample-label-below_labels.pdf", "sample-orders_labels.pdf"}));
    EXPECT_EQ(file_names(window->earlier_labels()), QStringList({"older_labels.pdf"}));
    EXPECT_TRUE(window->earlier_invoices().isEmpty());
}

TEST_F(SplitWindow, AFailedSplitShowsTheErrorAndLeavesTheWindowReady) {
    const QString good = orders_pdf("good.pdf", 2);
    const QString blocker = path_in_tmp("blocker");
    QFile(blocker).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        QStringList files;
        bool combine;
        QString folder;
        QString says;  // in the error box
        int bar_after;
        QStringList left;  // PDFs in the output folder afterwards
    };
    // The invoices cannot be saved where a folder has their name.
    QDir().mkpath(path_in_tmp("out1/invoices.pdf/inside"));
    const Case cases[] = {
        {"merged, the invoices cannot be saved",
         {good},
         true,
         path_in_tmp("out1"),
         "invoices.pdf could not be written",
         1,
         {"labels.pdf"}},
        {"output folder is a file",
         {good},
         true,
         blocker,
         "The folder " + blocker + " could not be created (a file of that name is in the way)",
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click("clear_btn");
        queue(c.files, c.folder);
        set_check("v_combine", c.combine);
        desktop.shown.clear();
        split_and_wait();

        EXPECT_EQ(status(), "Failed.");
        ASSERT_EQ(desktop.shown.size(), 1u);
        EXPECT_EQ(desktop.shown[0].kind, "error");
        const QString text = desktop.shown[0].text;
        EXPECT_TRUE(text.startsWith("Something went wrong:\n\nError: ")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_TRUE(text.contains("\nWhere: ")) << text.toStdString();
        EXPECT_EQ(bar()->value(), c.bar_after);
        EXPECT_FALSE(window->last_split_at());
        EXPECT_EQ(window->viewer(), nullptr);
        // Not rescanned: what the first file wrote is on disk but not listed.
        EXPECT_TRUE(window->out_labels().isEmpty());
        EXPECT_EQ(QDir(c.folder).entryList({"*.pdf"}, QDir::Files, QDir::Name), c.left);
    }
}

TEST_F(SplitWindow, OutputsAreStaleUntilASplitAndAgainAfterEveryQueueChange) {
    QDir().mkpath(out_dir);
    fixture::orders_document(1).save((out_dir + "/labels.pdf").toStdString());
    queue({orders_pdf("a.pdf"), orders_pdf("b.pdf")});
    window->scan_outputs();
    ASSERT_EQ(window->earlier_labels().size(), 1);

    auto notice = [&] {
        click("view_btn");
        return viewer_text("viewer_stale");
    };
    auto expect_stale = [&](bool stale) {
        const auto s = window->outputs_status();
        EXPECT_EQ(s.stale, stale);
        EXPECT_TRUE(s.when.startsWith("written ")) << s.when.toStdString();
        EXPECT_EQ(notice(), stale ? s.when + STALE_TAIL : NOT_STALE);
    };
    // Found in the folder before any split: from an earlier run.
    expect_stale(true);
    EXPECT_FALSE(in_viewer<QLabel>("viewer_summary")->isVisible());

    // A file queued while the split runs does not make its outputs stale:
    // the stamp is taken when the result is taken in, after that change.
    click("go_btn");
    window->_add({orders_pdf("late.pdf")});
    ASSERT_TRUE(wait_until([&] { return go()->isEnabled(); }, 30000));
    EXPECT_EQ(status(), done_line(2, 2));
    expect_stale(false);

    QTest::qWait(5);
    window->_add({orders_pdf("c.pdf")});
    expect_stale(true);

    split_and_wait();
    expect_stale(false);
    QTest::qWait(5);
    auto* list = find<QListWidget>("files_list");
    list->setCurrentRow(1);
    click("remove_btn");
    ASSERT_EQ(window->files().size(), 3);
    expect_stale(true);

    split_and_wait();
    expect_stale(false);
    QTest::qWait(5);
    click("clear_btn");
    expect_stale(true);
}

TEST_F(SplitWindow, ASecondSplitRefreshesTheViewerThatIsOpen) {
    queue({orders_pdf("a.pdf", 3)});
    split_and_wait();
    OutputViewer* v = drawn_viewer();
    ASSERT_NE(v, nullptr);
    const QPointer<OutputViewer> first(v);
    EXPECT_EQ(viewer_text("viewer_summary"), "   3 order(s)  -  3 label page(s), 3 invoice page(s)");
    in_viewer<QPushButton>("viewer_next")->click();
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "2 / 3");
    EXPECT_TRUE(viewer_text("viewer_size_lbl").endsWith(" pt")) << viewer_text("viewer_size_lbl").toStdString();

    // Written again, with one more file and on A4, while the viewer shows
    // the old file: it holds no handle on it, so the file is replaced and
    // the viewer shows the new one, with the new counts.
    window->_add({orders_pdf("b.pdf", 2)});
    set_combo("v_lpage", "A4 portrait");
    window->activateWindow();
    split_and_wait();
    EXPECT_EQ(window->viewer(), v);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(viewer_text("viewer_page_lbl"), "1 / 5");
    EXPECT_EQ(viewer_text("viewer_size_lbl"), "8.26 x 11.69 in   -   210 x 297 mm   -   595 x 842 pt  (A4 portrait)");
    EXPECT_EQ(viewer_text("viewer_summary"), "   5 order(s)  -  5 label page(s), 5 invoice page(s)");
    EXPECT_TRUE(wait_until([&] { return v->isActiveWindow(); })) << "the viewer was not brought to the front";

    // "View output..." too brings back the same one, its header untouched;
    // once closed, a new one with the same summary: it still describes the
    // files on show.
    click("view_btn");
    EXPECT_EQ(window->viewer(), v);
    EXPECT_EQ(viewer_text("viewer_summary"), "   5 order(s)  -  5 label page(s), 5 invoice page(s)");
    in_viewer<QPushButton>("viewer_close_btn")->click();
    EXPECT_EQ(window->viewer(), nullptr);
    ASSERT_TRUE(wait_until([&] { return first.isNull(); })) << "the closed viewer was not destroyed";
    click("view_btn");
    ASSERT_NE(window->viewer(), nullptr);
    EXPECT_TRUE(in_viewer<QLabel>("viewer_summary")->isVisible());
    EXPECT_EQ(viewer_text("viewer_summary"), "   5 order(s)  -  5 label page(s), 5 invoice page(s)");
    EXPECT_EQ(viewer_titles(), QStringList({"Labels - labels.pdf", "Invoices - invoices.pdf"}));
}

// Closing the window while a merged split is on its second file stops the
// job before its next page and waits for it: the window is gone within the
// bound, no job thread is left, and the older outputs are untouched.
TEST_F(SplitWindow, ClosingTheWindowMidSplitStopsTheJobAndKeepsTheOlderOutputs) {
    QDir().mkpath(out_dir);
    fixture::orders_document(1).save((out_dir + "/labels.pdf").toStdString());
    const QByteArray older = read_all(out_dir + "/labels.pdf");
    queue({orders_pdf("first.pdf", 20), orders_pdf("second.pdf", 200)});
    click("go_btn");
    ASSERT_TRUE(wait_until([&] { return bar()->value() >= 1; }, 30000)) << "the first file was never done";
    ASSERT_FALSE(go()->isEnabled()) << "the split ended before the window was closed";

    QElapsedTimer t;
    t.start();
    window->close();
    EXPECT_LT(t.elapsed(), JobRunner::STOP_BOUND.count());
    EXPECT_EQ(window->jobs().running(), 0);
    EXPECT_EQ(JobRunner::threads_alive(), 0);
    window.reset();
    EXPECT_EQ(read_all(out_dir + "/labels.pdf"), older);
    EXPECT_EQ(QDir(out_dir).entryList({"*.pdf"}, QDir::Files), QStringList({"labels.pdf"}));
    EXPECT_TRUE(QDir(out_dir).entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
}

// A file that cannot be read is marked in the queue and counted apart, with
// no box when it is queued or shown; the split leaves it out, splits the
// others and says which it skipped and why. With nothing readable nothing is
// written, not even the output folder.
TEST_F(SplitWindow, UnreadableFilesAreLeftOutAndNeverStopTheOthers) {
    const QString empty = path_in_tmp("empty.pdf");
    QFile(empty).open(QIODevice::WriteOnly);
    const QString bad = path_in_tmp("bad.pdf");
    fixture::write_file(bad.toStdString(), std::vector<unsigned char>(3000, 'x'));
    const QString good = orders_pdf("good.pdf", 2);
    desktop.shown.clear();
    queue({empty, good});  // the first queued is the one shown
    EXPECT_TRUE(wait_until([&] { return text_of("count_lbl") == "1 file queued, 1 unreadable"; }))
        << text_of("count_lbl").toStdString();
    find<QListWidget>("files_list")->setCurrentRow(1);
    find<QListWidget>("files_list")->setCurrentRow(0);
    EXPECT_TRUE(desktop.shown.empty()) << desktop.shown[0].text.toStdString();

    split_and_wait();
    EXPECT_EQ(status(), done_line(2, 2) + "  -  1 file skipped: empty.pdf is empty");
    EXPECT_TRUE(desktop.shown.empty());
    ASSERT_NE(window->viewer(), nullptr);
    window->viewer()->_close();

    // Several skipped are named each with its reason.
    window->_add({bad});
    split_and_wait();
    EXPECT_TRUE(status().startsWith(done_line(2, 2) + "  -  2 files skipped: empty.pdf is empty; bad.pdf "))
        << status().toStdString();
    window->viewer()->_close();

    click("clear_btn");
    const QString fresh = path_in_tmp("fresh/out");
    queue({empty}, fresh);
    split_and_wait();
    EXPECT_EQ(status(), "Nothing was split - 1 file skipped: empty.pdf is empty");
    EXPECT_EQ(window->viewer(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path_in_tmp("fresh")));
    EXPECT_TRUE(desktop.shown.empty());
}

}  // namespace
}  // namespace pw::app::testing
