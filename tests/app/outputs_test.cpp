// The outputs found in the output folder: which names count, their order,
// when they were written, and the footer's print, view and folder actions
// with and without printing.

#include <QSignalSpy>
#include <functional>

#include "dialogs/print_all_dialog.h"
#include "dialogs/print_dialog.h"

#include "split_fixture.h"

namespace pw::app::testing {
namespace {

void touch(const QString& path, const QDateTime& modified = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    if (modified.isValid()) {
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

TEST_F(SplitWindow, OutputNamesAreRecognisedInAnyCaseAndListedByCharacterCode) {
    struct Case {
        const char* folder;
        QStringList entries;  // a trailing "/" makes a folder
        QStringList labels;
        QStringList invoices;
    };
    const Case cases[] = {
        {"one",
         {"a_labels.pdf", "labels.pdf", "A_labels.pdf", "x_invoices.pdf", "y_invoice.pdf"},
         {"A_labels.pdf", "a_labels.pdf", "labels.pdf"},
         {"y_invoice.pdf"}},
        {"two",
         {"Labels.PDF", "b_Invoice.Pdf", "INVOICES.pdf", "labels.pdf.bak", "notes_labels.txt", "sub_labels.pdf/",
          "nested/", "invoice.pdf", "my labels.pdf", ".x_labels.pdf"},
         {".x_labels.pdf", "Labels.PDF", "sub_labels.pdf"},
         {"INVOICES.pdf", "b_Invoice.Pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString dir = path_in_tmp(c.folder);
        QDir().mkpath(dir);
        for (const QString& e : c.entries)
            if (e.endsWith('/'))
                QDir().mkpath(dir + "/" + e);
            else
                touch(dir + "/" + e);
        QDir().mkpath(dir + "/nested");
        touch(dir + "/nested/deep_labels.pdf");  // inside a sub-folder: not looked at
        // Chosen with the folder button: the outputs there are looked for.
        desktop.set_next_folder(dir);
        click("pick_out_btn");
        // No split has run in this window: everything found is earlier work.
        EXPECT_EQ(file_names(window->earlier_labels()), c.labels);
        EXPECT_EQ(file_names(window->earlier_invoices()), c.invoices);
        EXPECT_EQ(window->earlier_labels().value(0), QDir::toNativeSeparators(dir + "/" + c.labels.value(0)));
        EXPECT_TRUE(window->out_labels().isEmpty());
        EXPECT_TRUE(window->out_invoices().isEmpty());
    }
    // A blank box or a folder that does not exist lists nothing.
    for (const QString& box : {QStringLiteral("   "), path_in_tmp("missing")}) {
        out_box()->setText(box);
        window->scan_outputs();
        EXPECT_TRUE(window->earlier_labels().isEmpty());
        EXPECT_TRUE(window->earlier_invoices().isEmpty());
        EXPECT_FALSE(find<QPushButton>("view_btn")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("open_btn")->isEnabled());
    }
}

TEST_F(SplitWindow, WrittenTimeIsTheNewestOutputsClockTimeAndItsDayWhenNotToday) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate today = QDate::currentDate();
    const QDate yesterday = today.addDays(-1);
    const QDate last_year = today.addYears(-1);
    auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m)); };
    auto day = [](QDate d) {
        return QStringLiteral("%1 %2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(MONTHS[d.month() - 1]);
    };

    struct Case {
        const char* name;
        QDateTime labels;    // invalid: no labels file
        QDateTime invoices;  // invalid: no invoices file
        QString when;
    };
    const Case cases[] = {
        {"nothing written", {}, {}, ""},
        {"today", at(today, 14, 7), {}, "written 14:07"},
        {"early morning", {}, at(today, 9, 5), "written 09:05"},
        {"yesterday", at(yesterday, 14, 7), {}, "written 14:07 on " + day(yesterday)},
        {"the newer of the two", at(yesterday, 23, 59), at(today, 0, 1), "written 00:01"},
        // Only day and month are compared, not the year.
        {"a year ago today", at(last_year, 8, 30), {}, "written 08:30"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = path_in_tmp(QStringLiteral("out%1").arg(n++));
        QDir().mkpath(dir);
        if (c.labels.isValid()) touch(dir + "/a_labels.pdf", c.labels);
        if (c.invoices.isValid()) touch(dir + "/a_invoice.pdf", c.invoices);
        out_box()->setText(dir);
        window->scan_outputs();
        const auto s = window->outputs_status();
        EXPECT_EQ(s.when, c.when);
        // Before any split: stale whenever there is something to be stale.
        EXPECT_EQ(s.stale, !c.when.isEmpty());
    }

    // A listed file deleted since the scan no longer counts.
    const QString dir = path_in_tmp("gone");
    QDir().mkpath(dir);
    touch(dir + "/labels.pdf", at(yesterday, 10, 0));
    touch(dir + "/invoices.pdf", at(today, 11, 0));
    out_box()->setText(dir);
    window->scan_outputs();
    ASSERT_TRUE(QFile::remove(dir + "/invoices.pdf"));
    EXPECT_EQ(window->outputs_status().when, "written 10:00 on " + day(yesterday));
}

// The footer's actions by what is in the folder, with printing available
// (first column) and without (second).
struct FooterCase {
    const char* name;
    QStringList files;
    bool lab, inv, all, view;  // enabled, with printing
};
const FooterCase FOOTER_CASES[] = {
    {"nothing", {}, false, false, false, false},
    {"labels only", {"labels.pdf"}, true, false, true, true},
    {"invoices only", {"a_invoice.pdf"}, false, true, true, true},
    {"both", {"a_labels.pdf", "a_invoice.pdf"}, true, true, true, true},
};

TEST_F(PrintingWindow, PrintActionsFollowTheOutputsFound) {
    QSignalSpy asked(window.get(), &SplitterApp::print_dialog_requested);
    QSignalSpy asked_all(window.get(), &SplitterApp::print_all_requested);
    int n = 0;
    for (const FooterCase& c : FOOTER_CASES) {
        SCOPED_TRACE(c.name);
        const QString dir = path_in_tmp(QStringLiteral("case%1").arg(n++));
        QDir().mkpath(dir);
        for (const QString& f : c.files) touch(dir + "/" + f);
        desktop.set_next_folder(dir);
        click("pick_out_btn");
        // Found before any split: looked at, never offered for printing.
        EXPECT_FALSE(find<QPushButton>("print_lab_btn")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("print_inv_btn")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("print_all_btn")->isEnabled());
        EXPECT_EQ(find<QPushButton>("view_btn")->isEnabled(), c.view);
        // As a split that wrote them reports them.
        QStringList written;
        for (const QString& f : c.files) written << dir + "/" + f;
        window->take_split_outputs(written);
        window->scan_outputs();
        EXPECT_EQ(find<QPushButton>("print_lab_btn")->isEnabled(), c.lab);
        EXPECT_EQ(find<QPushButton>("print_inv_btn")->isEnabled(), c.inv);
        EXPECT_EQ(find<QPushButton>("print_all_btn")->isEnabled(), c.all);
        EXPECT_EQ(find<QPushButton>("view_btn")->isEnabled(), c.view);
        EXPECT_TRUE(find<QPushButton>("open_btn")->isEnabled());

        // Reached another way, the actions answer for themselves.
        desktop.shown.clear();
        asked.clear();
        asked_all.clear();
        window->open_print(Stream::Labels);
        window->open_print(Stream::Invoices);
        window->open_print_all();
        QStringList boxes;
        for (const auto& b : desktop.shown) boxes << b.kind + ": " + b.text;
        QStringList expected;
        if (!c.lab) expected << "info: No labels PDF to print yet - split first.";
        if (!c.inv) expected << "info: No invoices PDF to print yet - split first.";
        if (!c.all) expected << "info: Nothing to print yet - split first.";
        EXPECT_EQ(boxes, expected);
        EXPECT_EQ(asked.size(), int(c.lab) + int(c.inv));
        EXPECT_EQ(asked_all.size(), int(c.all));
        if (c.lab) {
            EXPECT_EQ(asked[0], QVariantList({"Print labels", window->out_labels(), "labels"}));
        }
        if (c.inv) {
            EXPECT_EQ(asked[c.lab ? 1 : 0], QVariantList({"Print invoices", window->out_invoices(), "invoices"}));
        }
    }
    // The footer's own buttons lead to the same place.
    asked.clear();
    click("print_inv_btn");
    click("print_lab_btn");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0][2].toString(), "invoices");
    EXPECT_EQ(asked[1][2].toString(), "labels");
}

TEST_F(SplitWindow, WithoutPrintingOnlyViewingAndTheFolderAreOffered) {
    int n = 0;
    for (const FooterCase& c : FOOTER_CASES) {
        SCOPED_TRACE(c.name);
        const QString dir = path_in_tmp(QStringLiteral("case%1").arg(n++));
        QDir().mkpath(dir);
        for (const QString& f : c.files) touch(dir + "/" + f);
        desktop.set_next_folder(dir);
        click("pick_out_btn");
        EXPECT_FALSE(find<QPushButton>("print_lab_btn")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("print_inv_btn")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("print_all_btn")->isEnabled());
        EXPECT_EQ(find<QPushButton>("view_btn")->isEnabled(), c.view);
        EXPECT_TRUE(find<QPushButton>("open_btn")->isEnabled());

        desktop.shown.clear();
        window->open_print(Stream::Labels);
        window->open_print_all();
        ASSERT_EQ(desktop.shown.size(), 2u);
        for (const auto& b : desktop.shown) EXPECT_EQ(b.text, NO_PRINTING);
    }
}

// Split merged, then again per input into the same folder: only the second
// split's files are printed; the merged labels.pdf of the first is offered
// apart, unticked, and counts only once ticked.
TEST_F(PrintingWindow, OnlyWhatTheLastSplitWroteIsPrintedAndEarlierFilesOnlyWhenTicked) {
    queue({orders_pdf("a.pdf", 2), orders_pdf("b.pdf", 3)});
    // Left from another day: never offered before a split in this window.
    QDir().mkpath(out_dir);
    touch(out_dir + "/old_labels.pdf", QDateTime::currentDateTime().addDays(-3));
    window->scan_outputs();
    EXPECT_FALSE(find<QPushButton>("print_lab_btn")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("print_all_btn")->isEnabled());

    split_and_wait();
    EXPECT_EQ(file_names(window->out_labels()), QStringList({"labels.pdf"}));
    EXPECT_EQ(file_names(window->earlier_labels()), QStringList({"old_labels.pdf"}));
    ASSERT_NE(window->viewer(), nullptr);
    window->viewer()->_close();

    set_check("v_combine", false);
    split_and_wait();
    EXPECT_EQ(file_names(window->out_labels()), QStringList({"a_labels.pdf", "b_labels.pdf"}));
    EXPECT_EQ(file_names(window->out_invoices()), QStringList({"a_invoice.pdf", "b_invoice.pdf"}));
    EXPECT_EQ(file_names(window->earlier_labels()), QStringList({"labels.pdf", "old_labels.pdf"}));
    EXPECT_EQ(file_names(window->earlier_invoices()), QStringList({"invoices.pdf"}));
    // The viewer starts on this split's own files; earlier ones come last.
    EXPECT_EQ(viewer_titles(),
              QStringList({"Labels - a_labels.pdf", "Labels - b_labels.pdf", "Invoices - a_invoice.pdf",
                           "Invoices - b_invoice.pdf", "Labels (earlier) - labels.pdf",
                           "Labels (earlier) - old_labels.pdf", "Invoices (earlier) - invoices.pdf"}));
    window->viewer()->_close();

    click("print_lab_btn");
    auto* d = window->findChild<PrintDialog*>();
    ASSERT_NE(d, nullptr);
    const QPointer<PrintDialog> dialog(d);
    auto heading = [&] { return d->findChild<QLabel*>("print_heading")->text(); };
    ASSERT_TRUE(wait_until([&] { return !d->working(); }, 10000));
    EXPECT_TRUE(heading().startsWith("5 page(s) across 2 file(s)")) << heading().toStdString();
    auto* merged = d->findChild<QCheckBox*>("print_earlier_0");
    auto* old = d->findChild<QCheckBox*>("print_earlier_1");
    ASSERT_NE(merged, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(merged->text(), "labels.pdf");
    EXPECT_FALSE(merged->isChecked());
    EXPECT_FALSE(old->isChecked());
    merged->click();
    ASSERT_TRUE(wait_until([&] { return !d->working(); }, 10000));
    EXPECT_TRUE(heading().startsWith("10 page(s) across 3 file(s)")) << heading().toStdString();
    EXPECT_EQ(d->files().size(), 3u);
    merged->click();
    ASSERT_TRUE(wait_until([&] { return !d->working(); }, 10000));
    EXPECT_TRUE(heading().startsWith("5 page(s) across 2 file(s)")) << heading().toStdString();
    d->_close();
    ASSERT_TRUE(wait_until([&] { return dialog.isNull(); }));

    // Print all: each stream its own files; earlier ones behind a box.
    click("print_all_btn");
    auto* all = window->findChild<PrintAllDialog*>();
    ASSERT_NE(all, nullptr);
    const QPointer<PrintAllDialog> all_dialog(all);
    ASSERT_TRUE(wait_until([&] { return !all->working(); }, 10000));
    auto info = [&](const char* name) { return all->findChild<QLabel*>(name)->text(); };
    EXPECT_TRUE(info("print_all_labels_info").startsWith("5 page(s) in 2 file(s)"))
        << info("print_all_labels_info").toStdString();
    auto* earlier_inv = all->findChild<QCheckBox*>("print_all_invoices_earlier");
    ASSERT_NE(earlier_inv, nullptr);
    EXPECT_EQ(earlier_inv->text(), "Also the 1 earlier file(s) in the folder");
    EXPECT_FALSE(earlier_inv->isChecked());
    earlier_inv->click();
    ASSERT_TRUE(wait_until([&] { return !all->working(); }, 10000));
    EXPECT_TRUE(info("print_all_invoices_info").startsWith("10 page(s) in 3 file(s)"))
        << info("print_all_invoices_info").toStdString();
    all->_close();
    ASSERT_TRUE(wait_until([&] { return all_dialog.isNull(); }));
}

// After a split, every change that would change what it wrote (a cut, a page
// choice, undoing one, a setting, the queue) makes the outputs stale: the
// status line says so and the footer's print buttons ask before printing.
// A change made while the split runs is not in what it writes, so the
// outputs are stale as soon as it is taken in.
TEST_F(PrintingWindow, EveryChangeThatWouldChangeTheOutputsMakesThemStale) {
    const QString OUT_OF_DATE =
        "Changed since the last split - press Split PDFs to refresh the outputs before printing.";
    queue({orders_pdf("a.pdf", 2)});
    set_canvas_size(400, 560);
    auto* holds = find<QComboBox>("holds_box");
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"a cut dragged",
         [&] {
             const double y = cut_line_y();
             drag(y, y + 40);
         }},
        {"a page choice",
         [&] {
             holds->setCurrentIndex(1);
             emit holds->activated(1);
         }},
        {"the page choice undone", [&] { window->preview()->undo(); }},
        {"tiling", [&] { click("nup_btn"); }},
        {"the margin", [&] { type_margin("12"); }},
        {"the output order", [&] { set_combo("v_order", find<QComboBox>("v_order")->itemText(1)); }},
        {"a file queued", [&] { window->_add({orders_pdf("b.pdf")}); }},
    };
    QSignalSpy asked(window.get(), &SplitterApp::print_dialog_requested);
    QSignalSpy asked_all(window.get(), &SplitterApp::print_all_requested);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        split_and_wait();
        ASSERT_TRUE(status().startsWith("Done - ")) << status().toStdString();
        ASSERT_FALSE(window->outputs_status().stale);
        QTest::qWait(5);  // queue changes are told apart from the split by their time
        c.change();
        EXPECT_TRUE(window->outputs_status().stale);
        EXPECT_EQ(status(), OUT_OF_DATE);

        // Declined: no print dialog; agreed: the dialog opens.
        desktop.questions.clear();
        asked.clear();
        asked_all.clear();
        desktop.set_next_answer(false);
        click("print_lab_btn");
        EXPECT_EQ(desktop.questions.size(), 1);
        EXPECT_EQ(asked.size(), 0);
        desktop.set_next_answer(true);
        click("print_all_btn");
        EXPECT_EQ(desktop.questions.size(), 2);
        EXPECT_EQ(asked_all.size(), 1);
    }

    // Fresh outputs print without a question.
    split_and_wait();
    desktop.questions.clear();
    asked.clear();
    click("print_lab_btn");
    EXPECT_TRUE(desktop.questions.isEmpty()) << desktop.questions.join("; ").toStdString();
    EXPECT_EQ(asked.size(), 1);

    // Tiling switched on while the split runs.
    click("go_btn");
    click("nup_btn");
    ASSERT_TRUE(wait_until([&] { return go()->isEnabled(); }, 30000));
    EXPECT_TRUE(window->outputs_status().stale);
}

}  // namespace
}  // namespace pw::app::testing
