// The print-all dialog: per-stream info lines with the fill note (measured
// by a job), the checks of "Print all", a run of both streams as separate
// jobs on their own printers, Stop, errors and the summary on the main
// window.

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

#include "dialogs/print_all_dialog.h"
#include "dialogs/print_dialog.h"
#include "print_fixture.h"
#include "widgets/margin_box.h"

namespace pw::app::testing {
namespace {

class PrintAllTest : public PrintTest {
protected:
    // Twelve 4x6 in labels and six A5-landscape invoices.
    void SetUp() override {
        PrintTest::SetUp();
        write_pdf("labels.pdf", 12, {288, 432});
        write_pdf("invoices.pdf", 6, {595, 421});
        scan();
        window->printers()[Stream::Labels] = THERMAL;
        window->printers()[Stream::Invoices] = OFFICE;
    }

    // The dialog over the outputs the window found, with what the window
    // gives its dialogs, once its streams are measured.
    QPointer<PrintAllDialog> open() {
        auto* d = new PrintAllDialog(window.get(), window->print_setup(),
                                     {std_paths(window->out_labels()), std_paths(window->out_invoices())});
        EXPECT_TRUE(settled(d)) << "the streams were never measured";
        return QPointer<PrintAllDialog>(d);
    }
    static QString info(PrintAllDialog* d, const std::string& key) {
        return label(d, ("print_all_" + key + "_info").c_str());
    }
    static QCheckBox* inc(PrintAllDialog* d, const std::string& key) {
        return part<QCheckBox>(d, ("print_all_" + key + "_inc").c_str());
    }
    static QComboBox* printer(PrintAllDialog* d, const std::string& key) {
        return part<QComboBox>(d, ("print_all_" + key + "_printer").c_str());
    }
    static void set_copies(PrintAllDialog* d, const std::string& key, const QString& text) {
        part<MarginBox>(d, ("print_all_" + key + "_copies").c_str())->set_text_value(text);
    }
    static QString status(PrintAllDialog* d) { return label(d, "print_all_status"); }
    static QPushButton* print_btn(PrintAllDialog* d) { return part<QPushButton>(d, "print_all_go"); }
    static QPushButton* cancel_btn(PrintAllDialog* d) { return part<QPushButton>(d, "print_all_cancel"); }
};

// Each stream's line: its pages and files, the paper of its printer and how
// much of it the first page fills; both lines follow the fit and turn boxes.
TEST_F(PrintAllTest, InfoLinesShowPaperAndFillForEachStream) {
    const QPointer<PrintAllDialog> d = open();
    struct Case {
        bool fit, turn;
        QString labels, invoices;
    };
    const Case cases[] = {
        {true, true, "12 page(s) in 1 file(s)   -   paper 4.00 x 6.00 in   -   fills 100%",
         "6 page(s) in 1 file(s)   -   paper 7.93 x 11.30 in   -   fills 99% (turned 90 degrees)"},
        {true, false, "12 page(s) in 1 file(s)   -   paper 4.00 x 6.00 in   -   fills 100%",
         "6 page(s) in 1 file(s)   -   paper 7.93 x 11.30 in   -   fills 50%"},
        {false, true, "12 page(s) in 1 file(s)   -   paper 4.00 x 6.00 in   -   fills 100%",
         "6 page(s) in 1 file(s)   -   paper 7.93 x 11.30 in   -   fills 100% (turned 90 degrees)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fit " << c.fit << ", turn " << c.turn);
        // Clicked like a user, so each toggle runs the refresh.
        auto* fit = part<QCheckBox>(d, "print_all_fit");
        auto* turn = part<QCheckBox>(d, "print_all_rotate");
        if (fit->isChecked() != c.fit) fit->click();
        if (turn->isChecked() != c.turn) turn->click();
        EXPECT_EQ(info(d, "labels"), c.labels);
        EXPECT_EQ(info(d, "invoices"), c.invoices);
    }

    // Choosing another printer rewrites that stream's line only.
    printer(d, "labels")->setCurrentText(WIDE);
    EXPECT_EQ(info(d, "labels"),
              "12 page(s) in 1 file(s)   -   paper 6.00 x 4.00 in   -   fills 100% (turned 90 degrees)");
    d->_close();
}

// The streams are measured by a job: until its answer is in, each info line
// counts "..." pages and has no fill note, and "Print all" is off.
TEST_F(PrintAllTest, WhileTheStreamsAreMeasuredTheLinesCountDotsAndPrintAllIsOff) {
    auto* raw = new PrintAllDialog(window.get(), window->print_setup(),
                                   {std_paths(window->out_labels()), std_paths(window->out_invoices())});
    const QPointer<PrintAllDialog> d(raw);
    EXPECT_TRUE(d->working());
    // The printers' papers are asked for by a job too.
    EXPECT_EQ(info(d, "labels"), "... page(s) in 1 file(s)");
    EXPECT_EQ(info(d, "invoices"), "... page(s) in 1 file(s)");
    EXPECT_FALSE(print_btn(d)->isEnabled());

    ASSERT_TRUE(settled(d));
    EXPECT_EQ(info(d, "labels"), "12 page(s) in 1 file(s)   -   paper 4.00 x 6.00 in   -   fills 100%");
    EXPECT_EQ(info(d, "invoices"),
              "6 page(s) in 1 file(s)   -   paper 7.93 x 11.30 in   -   fills 99% (turned 90 degrees)");
    EXPECT_TRUE(print_btn(d)->isEnabled());
    EXPECT_TRUE(room.jobs().empty());
    d->_close();
}

TEST_F(PrintAllTest, HeadingAndStaleNotice) {
    const QPointer<PrintAllDialog> d = open();
    EXPECT_EQ(label(d, "print_all_heading"),
              "Labels and invoices are sent as separate print jobs.   -   " + window->outputs_status().when);
    EXPECT_EQ(label(d, "print_all_stale"), "These are from an earlier run - press Split PDFs to refresh them.");
    const QRect main = window->geometry();
    EXPECT_EQ(d->pos(), QPoint(main.x() + window->px(150), main.y() + window->px(130)));
    d->_close();
}

// A stream with no files can be neither included nor printed, but still
// says what it would print on; with no stream left, nothing starts.
TEST_F(PrintAllTest, AStreamWithoutFilesIsOffAndNothingSelectedStartsNothing) {
    ASSERT_TRUE(QFile::remove(QDir(out_dir()).filePath("invoices.pdf")));
    scan();
    const QPointer<PrintAllDialog> d = open();
    EXPECT_FALSE(inc(d, "invoices")->isEnabled());
    EXPECT_FALSE(inc(d, "invoices")->isChecked());
    EXPECT_EQ(info(d, "invoices"), "0 page(s) in 0 file(s)   -   paper 7.93 x 11.30 in");
    EXPECT_TRUE(inc(d, "labels")->isChecked());

    inc(d, "labels")->click();
    print_btn(d)->click();
    EXPECT_EQ(status(d), "Nothing selected to print.");
    EXPECT_FALSE(d->busy());
    EXPECT_EQ(cancel_btn(d)->text(), "Cancel");

    // An included stream without a printer is refused as well.
    inc(d, "labels")->click();
    printer(d, "labels")->setCurrentIndex(-1);
    print_btn(d)->click();
    EXPECT_EQ(status(d), "Choose a printer for each selected item.");
    EXPECT_FALSE(d->busy());
    QTest::qWait(300);
    EXPECT_TRUE(room.jobs().empty());
    d->_close();
}

// Opening stores both streams' preselected printers, also when cancelled;
// a printer chosen here is the one the print dialog of that stream offers.
TEST_F(PrintAllTest, PrinterMemoryIsSharedWithThePrintDialog) {
    window->printers().clear();
    room.set_default(THERMAL);
    QPointer<PrintAllDialog> d = open();
    cancel_btn(d)->click();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(window->printers(), (PrinterMemory{{Stream::Labels, THERMAL}, {Stream::Invoices, THERMAL}}));

    d = open();
    printer(d, "invoices")->setCurrentText(OFFICE);
    d->close();
    ASSERT_TRUE(wait_gone(d));
    auto* one = new PrintDialog(window.get(), window->print_setup(), "Print invoices",
                                std_paths(window->out_invoices()), Stream::Invoices);
    EXPECT_EQ(part<QComboBox>(one, "print_printer")->currentText(), OFFICE);
    one->_close();
}

// Labels to the thermal printer and invoices to the office printer, one job
// each, in that order, each stream with its own copies; the progress counts
// over both streams.
TEST_F(PrintAllTest, PrintAllSendsEachStreamToItsOwnPrinter) {
    const QPointer<PrintAllDialog> d = open();
    set_copies(d, "labels", "2");
    room.hold_at_sheet(25);  // the first invoice
    print_btn(d)->click();
    EXPECT_TRUE(d->busy());
    EXPECT_FALSE(print_btn(d)->isEnabled());
    EXPECT_EQ(cancel_btn(d)->text(), "Stop");
    ASSERT_TRUE(room.wait_until_held());
    // The last message before the invoices' first sheet names their printer.
    EXPECT_TRUE(wait_until([&] { return status(d) == "Printing invoices on Office..."; }));
    EXPECT_EQ(part<QProgressBar>(d, "print_all_prog")->value(), 24);
    EXPECT_EQ(part<QProgressBar>(d, "print_all_prog")->maximum(), 30);
    room.release_gate();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(main_status(), "Sent - 24 labels, 6 invoices sheet(s).");

    const auto jobs = room.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].printer, THERMAL);
    EXPECT_EQ(jobs[0].sheets.size(), 24u);
    EXPECT_EQ(jobs[1].printer, OFFICE);
    EXPECT_EQ(jobs[1].sheets.size(), 6u);
    for (const auto& job : jobs) EXPECT_TRUE(job.ended && !job.aborted);
    // Labels at the thermal printer's own 203 dpi (not the default 300),
    // invoices turned onto the portrait paper.
    EXPECT_EQ(jobs[0].sheets[0].width, 812);
    EXPECT_GT(jobs[1].sheets[0].height, jobs[1].sheets[0].width);
}

// A stream whose files hold no pages still reports its 0.
TEST_F(PrintAllTest, AStreamOfEmptyFilesCountsZero) {
    write_empty_pdf("labels.pdf");
    scan();
    const QPointer<PrintAllDialog> d = open();
    // No first page to measure: no fill note.
    EXPECT_EQ(info(d, "labels"), "0 page(s) in 1 file(s)   -   paper 4.00 x 6.00 in");
    print_btn(d)->click();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(main_status(), "Sent - 0 labels, 6 invoices sheet(s).");
}

// Stop, or the close button, while the labels print: the labels job is
// aborted, the invoices are skipped, and the summary says what was sent.
TEST_F(PrintAllTest, StopWhileTheLabelsPrintSkipsTheInvoices) {
    for (const char* how : {"Stop", "close button"}) {
        SCOPED_TRACE(how);
        const std::size_t jobs_before = room.jobs().size();
        const QPointer<PrintAllDialog> d = open();
        room.hold_at_sheet(7);
        print_btn(d)->click();
        ASSERT_TRUE(room.wait_until_held());
        if (std::string(how) == "Stop")
            cancel_btn(d)->click();
        else
            d->close();
        EXPECT_EQ(status(d), "Cancelling...");
        EXPECT_TRUE(d->busy());
        QTest::qWait(300);
        ASSERT_FALSE(d.isNull());
        room.release_gate();
        ASSERT_TRUE(wait_gone(d));
        EXPECT_EQ(main_status(), "Cancelled - 7 labels sheet(s).");
        const auto jobs = room.jobs();
        ASSERT_EQ(jobs.size(), jobs_before + 1);
        EXPECT_EQ(jobs.back().printer, THERMAL);
        EXPECT_TRUE(jobs.back().aborted);
    }
}

// A failure stops the run where it is: what was sent stays sent, the error
// is shown, and the dialog is ready to try again.
TEST_F(PrintAllTest, AnErrorReturnsToIdleWithTheMessage) {
    const QString before = main_status();
    const QPointer<PrintAllDialog> d = open();
    room.set_online(OFFICE, false);
    print_btn(d)->click();
    ASSERT_TRUE(wait_until([&] { return status(d) == "Failed."; }, 10000));
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].kind, "error");
    EXPECT_EQ(desktop.shown[0].text, "Could not open printer 'Office'. It may be offline or removed.");
    EXPECT_FALSE(d->busy());
    EXPECT_TRUE(print_btn(d)->isEnabled());
    EXPECT_EQ(cancel_btn(d)->text(), "Cancel");
    EXPECT_EQ(main_status(), before) << "no summary after a failure";
    const auto jobs = room.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, THERMAL);
    EXPECT_TRUE(jobs[0].ended);

    room.set_online(OFFICE, true);
    inc(d, "labels")->click();
    print_btn(d)->click();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(main_status(), "Sent - 6 invoices sheet(s).");
}

// Copies that are not a number stop "Print all" only for a stream that is
// included; the dialog stays idle and usable.
TEST_F(PrintAllTest, CopiesThatAreNotANumberStartNothing) {
    const QPointer<PrintAllDialog> d = open();
    set_copies(d, "invoices", "two");
    print_btn(d)->click();
    EXPECT_EQ(status(d), "Copies for Invoices must be a whole number.");
    EXPECT_FALSE(d->busy());
    EXPECT_TRUE(print_btn(d)->isEnabled());
    EXPECT_EQ(cancel_btn(d)->text(), "Cancel");
    QTest::qWait(300);
    EXPECT_TRUE(room.jobs().empty());

    inc(d, "invoices")->click();
    set_copies(d, "labels", "0");
    print_btn(d)->click();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(main_status(), "Sent - 12 labels sheet(s).");
}

TEST(PrintAllSummary, NamesWhatWasSentPerStream) {
    struct Case {
        SentSheets sent;
        bool cancelled;
        QString text;
    };
    const Case cases[] = {
        {{{Stream::Labels, 24}, {Stream::Invoices, 12}}, false, "Sent - 24 labels, 12 invoices sheet(s)."},
        {{{Stream::Labels, 7}}, true, "Cancelled - 7 labels sheet(s)."},
        {{}, true, "Cancelled - nothing sheet(s)."},
        {{{Stream::Labels, 0}, {Stream::Invoices, 12}}, false, "Sent - 0 labels, 12 invoices sheet(s)."},
    };
    for (const Case& c : cases) EXPECT_EQ(print_all_summary(c.sent, c.cancelled), c.text);
}

}  // namespace
}  // namespace pw::app::testing
