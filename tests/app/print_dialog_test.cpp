// The print dialog of one output stream: what it says about the pages and
// the printer, the preview of a page on the printer's paper (counted and
// drawn by jobs), the printer memory, and a run from Print to the main
// window's status line, including Stop, the close button, the main window
// closing and errors.

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <chrono>
#include <thread>

#include "dialogs/print_dialog.h"
#include "print_fixture.h"
#include "widgets/canvas.h"
#include "widgets/margin_box.h"

namespace pw::app::testing {
namespace {

class PrintDialogTest : public PrintTest {
protected:
    // A dialog for the labels stream over `files`, with what the window
    // gives its dialogs, once its pages are counted and its first picture in.
    QPointer<PrintDialog> open(const QStringList& files, const QString& title = "Print labels",
                               Stream stream = Stream::Labels) {
        auto* d = new PrintDialog(window.get(), window->print_setup(), title, std_paths(files), stream);
        EXPECT_TRUE(settled(d)) << "the dialog never finished counting and drawing";
        return QPointer<PrintDialog>(d);
    }
    static QString caption(PrintDialog* d) { return label(d, "print_caption"); }
    static QString info(PrintDialog* d) { return label(d, "print_info"); }
    static QString status(PrintDialog* d) { return label(d, "print_status"); }
    static QComboBox* printer(PrintDialog* d) { return part<QComboBox>(d, "print_printer"); }
    static QPushButton* print_btn(PrintDialog* d) { return part<QPushButton>(d, "print_go"); }
    static QPushButton* cancel_btn(PrintDialog* d) { return part<QPushButton>(d, "print_cancel"); }
    static void set_copies(PrintDialog* d, const QString& text) {
        part<MarginBox>(d, "print_copies")->set_text_value(text);
    }
    static void choose(PrintDialog* d, const char* name) {
        QComboBox* box = printer(d);
        box->setCurrentIndex(box->findText(name));
    }
    static const CanvasItem* item(PrintDialog* d, const char* tag) {
        const auto found = part<Canvas>(d, "print_canvas")->tagged(tag);
        return found.empty() ? nullptr : found.front();
    }
    static QRectF rect_of(const CanvasItem* it) { return QRectF(it->points[0], it->points[1]).normalized(); }
};

// The caption and the info line for pages of several shapes on printers of
// several papers, as the seller reads them before printing.
TEST_F(PrintDialogTest, CaptionAndInfoLineDescribeThePageOnThePrintersPaper) {
    room.add("Offline", 4760, 6779, 600);
    room.set_online("Offline", false);
    struct Case {
        QSizeF page;
        const char* printer;
        QString info;
        QString caption;
    };
    // clang-format off
    const Case cases[] = {
        {{288, 432}, OFFICE, "paper 7.93 x 11.30 in at 600 dpi",
         "4.00 x 6.00 in page  -  on 7.93 x 11.30 in paper  -  fills 95% of the sheet"},
        {{842, 595}, OFFICE, "paper 7.93 x 11.30 in at 600 dpi",
         "11.69 x 8.26 in page  -  on 7.93 x 11.30 in paper  -  turned 90 degrees to fit  -  fills 99% of the sheet"},
        {{595, 842}, THERMAL, "paper 4.00 x 6.00 in at 203 dpi",
         "8.26 x 11.69 in page  -  on 4.00 x 6.00 in paper  -  fills 94% of the sheet"},
        // Unreadable: drawn on A4 at 300 dpi, no paper part.
        {{842, 595}, "Offline", "printer unavailable",
         "11.69 x 8.26 in page  -  turned 90 degrees to fit  -  fills 100% of the sheet"},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        window->printers()[Stream::Labels] = c.printer;
        const QString file = write_pdf(QString("p%1_labels.pdf").arg(n++), {c.page});
        const QPointer<PrintDialog> d = open({file});
        EXPECT_EQ(printer(d)->currentText(), c.printer);
        EXPECT_EQ(info(d), c.info);
        EXPECT_EQ(caption(d), c.caption);
        EXPECT_EQ(label(d, "print_page"), "1 / 1");
        d->_close();
    }
}

// A printer's paper is asked for once for the dialog's life, on a job's
// thread: paging, ticking and changing printer read what came in. While the
// printers keep their answers back the dialog is up, says "..." for the
// paper and keeps the default printer; labels then go to label stock.
TEST_F(PrintDialogTest, PrintersAreAskedOnceEachAndNeverOnTheUiThread) {
    const QString file = write_pdf("caps_labels.pdf", 3, {288, 432});
    window->printers().clear();  // labels: every printer's paper is looked at
    room.hold_openings(true);
    const auto let_go = qScopeGuard([&] { room.hold_openings(false); });
    const QPointer<PrintDialog> d(
        new PrintDialog(window.get(), window->print_setup(), "Print labels", std_paths({file}), Stream::Labels));
    ASSERT_TRUE(wait_until([&] { return d && d->pages().size() == 3; }));
    EXPECT_TRUE(d->working());
    EXPECT_EQ(printer(d)->currentText(), OFFICE);
    EXPECT_EQ(info(d), "...");
    EXPECT_EQ(caption(d), "...");
    room.hold_openings(false);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(printer(d)->currentText(), THERMAL);
    EXPECT_EQ(info(d), "paper 4.00 x 6.00 in at 203 dpi");

    d->_step(+1);
    d->_step(+1);
    d->_step(-1);
    part<QCheckBox>(d, "print_fit")->click();
    part<QCheckBox>(d, "print_rotate")->click();
    part<QComboBox>(d, "print_quality")->setCurrentIndex(0);
    choose(d, WIDE);
    choose(d, OFFICE);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(info(d), "paper 7.93 x 11.30 in at 600 dpi");
    for (const char* name : {THERMAL, OFFICE, WIDE}) EXPECT_EQ(room.opened(name), 1) << name;
    EXPECT_EQ(room.opened_on(std::this_thread::get_id()), 0);
    d->_close();
}

// The page list and the pictures are made by jobs: the dialog is built and
// shown without opening a document, says "..." where a job is still working
// and keeps Print off until the pages are counted (the run's total needs
// them). Paging faster than pictures are made shows the newest page only.
TEST_F(PrintDialogTest, CountsAndPicturesArriveFromJobsWhileTheDialogShowsDots) {
    window->printers()[Stream::Labels] = OFFICE;
    const QString a = write_pdf("a_labels.pdf", 2, {288, 432});
    const QString b = write_pdf("b_labels.pdf", {{432, 288}});
    scan();
    const QString when = window->outputs_status().when;
    auto* raw = new PrintDialog(window.get(), window->print_setup(), "Print labels", std_paths({a, b}), Stream::Labels);
    const QPointer<PrintDialog> d(raw);
    // Nothing a job made has been taken in yet: that needs the event loop.
    EXPECT_TRUE(d->working());
    EXPECT_EQ(label(d, "print_heading"), "... page(s) across 2 file(s)   -   " + when);
    EXPECT_EQ(caption(d), "...");
    EXPECT_EQ(label(d, "print_page"), "- / -");
    EXPECT_FALSE(print_btn(d)->isEnabled());
    // The printer's paper is asked for by a job too.
    EXPECT_EQ(info(d), "...");

    ASSERT_TRUE(settled(d));
    EXPECT_EQ(info(d), "paper 7.93 x 11.30 in at 600 dpi");
    EXPECT_EQ(label(d, "print_heading"), "3 page(s) across 2 file(s)   -   " + when);
    EXPECT_EQ(label(d, "print_page"), "1 / 3");
    EXPECT_TRUE(print_btn(d)->isEnabled());
    EXPECT_EQ(caption(d), "4.00 x 6.00 in page  -  on 7.93 x 11.30 in paper  -  fills 95% of the sheet");

    // Three steps at once: the paper and the page number follow each step
    // at once, the caption waits for the picture, and only the last page's
    // picture is drawn.
    auto* next = part<QPushButton>(d, "print_next");
    next->click();
    next->click();
    EXPECT_EQ(label(d, "print_page"), "3 / 3");
    EXPECT_EQ(caption(d), "...");
    EXPECT_NE(item(d, "paper"), nullptr);
    EXPECT_EQ(item(d, "page"), nullptr);
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(
        caption(d),
        "6.00 x 4.00 in page  -  on 7.93 x 11.30 in paper  -  turned 90 degrees to fit  -  fills 95% of the sheet");
    EXPECT_EQ(part<Canvas>(d, "print_canvas")->tagged("page").size(), 1u);
    EXPECT_GT(item(d, "page")->image.height(), item(d, "page")->image.width());
    d->_close();
}

// The picture: paper of the printer's shape, the page fitted into it as
// the job will place it, drawn at exactly the box's size.
TEST_F(PrintDialogTest, PreviewDrawsThePageInItsBoxOnThePaper) {
    window->printers()[Stream::Labels] = OFFICE;
    const QPointer<PrintDialog> d = open({write_pdf("labels.pdf", 1, {288, 432})});
    const CanvasItem* paper = item(d, "paper");
    const CanvasItem* box = item(d, "box");
    const CanvasItem* page = item(d, "page");
    ASSERT_TRUE(paper && box && page && item(d, "shadow"));

    // Paper: 4760 x 6779 scaled into the canvas less 8 px margins; with a
    // canvas 210 x 272 (at scale 1) the height is the tighter fit.
    const QSize canvas = part<Canvas>(d, "print_canvas")->size();
    EXPECT_EQ(canvas, QSize(window->px(210), window->px(272)));
    const QRectF p = rect_of(paper);
    EXPECT_NEAR(p.height(), canvas.height() - 16, 1e-6);
    EXPECT_NEAR(p.width() / p.height(), 4760.0 / 6779.0, 1e-6);
    EXPECT_NEAR(p.center().x(), canvas.width() / 2.0, 1e-6);
    EXPECT_NEAR(p.center().y(), canvas.height() / 2.0, 1e-6);
    // A 4x6 in page fills the paper's height and is centred across it.
    const QRectF b = rect_of(box);
    EXPECT_NEAR(b.top(), p.top(), 1e-6);
    EXPECT_NEAR(b.bottom(), p.bottom(), 1e-6);
    EXPECT_NEAR(b.center().x(), p.center().x(), 1e-6);
    EXPECT_NEAR(b.width() / b.height(), 288.0 / 432.0, 1e-6);
    EXPECT_EQ(box->outline, QColor("#2563eb"));
    // The image starts at the box's corner at the box's size, truncated.
    EXPECT_EQ(page->points[0], b.topLeft());
    EXPECT_EQ(page->image.size(), QSize(int(b.width()), int(b.height())));
}

// A landscape page on portrait paper is shown turned a quarter turn
// counter-clockwise, as the job turns it: its top-left block ends at the
// bottom-left. Clearing "turn" draws it unturned across the paper's width;
// clearing "fit" stretches it over the whole paper.
TEST_F(PrintDialogTest, TurnAndFitBoxesRedrawThePreviewAsTheJobWouldPrint) {
    window->printers()[Stream::Labels] = OFFICE;
    const QPointer<PrintDialog> d = open({write_pdf("labels.pdf", {{842, 595}})});
    auto dark = [&](double fx, double fy) {
        const QImage& img = item(d, "page")->image;
        return qGray(img.pixel(int(fx * (img.width() - 1)), int(fy * (img.height() - 1)))) < 60;
    };
    ASSERT_NE(item(d, "page"), nullptr);
    EXPECT_GT(item(d, "page")->image.height(), item(d, "page")->image.width());
    EXPECT_TRUE(dark(0.05, 0.95)) << "block at the bottom-left";
    EXPECT_FALSE(dark(0.05, 0.05));
    EXPECT_FALSE(dark(0.95, 0.95));

    part<QCheckBox>(d, "print_rotate")->click();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(caption(d), "11.69 x 8.26 in page  -  on 7.93 x 11.30 in paper  -  fills 50% of the sheet");
    EXPECT_GT(item(d, "page")->image.width(), item(d, "page")->image.height());
    EXPECT_TRUE(dark(0.05, 0.05)) << "block back at the top-left";
    EXPECT_NEAR(rect_of(item(d, "box")).width(), rect_of(item(d, "paper")).width(), 1e-6);

    part<QCheckBox>(d, "print_fit")->click();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(caption(d), "11.69 x 8.26 in page  -  on 7.93 x 11.30 in paper  -  fills 100% of the sheet");
    EXPECT_EQ(rect_of(item(d, "box")), rect_of(item(d, "paper")));
    // Stretched, not turned: still the page's top-left block at the top-left.
    EXPECT_TRUE(dark(0.05, 0.05));
    EXPECT_GT(item(d, "page")->image.height(), item(d, "page")->image.width());
}

// Files that are gone are dropped, a file that does not open counts no
// pages, the heading says when the outputs were written, and before any
// split they may be from an earlier run. Paging stays within the pages.
TEST_F(PrintDialogTest, HeadingCountsPagesOfTheFilesThatExistAndPagingStaysInRange) {
    const QString a = write_pdf("a_labels.pdf", {{288, 432}, {432, 288}});
    const QString bad = write_junk("b_labels.pdf");
    scan();
    window->printers()[Stream::Labels] = OFFICE;  // not the label printer the dialog would pick
    const QString when = window->outputs_status().when;
    ASSERT_TRUE(when.startsWith("written "));
    const QPointer<PrintDialog> d = open({a, path_in_tmp("out/gone_labels.pdf"), bad});

    EXPECT_EQ(d->files(), std::vector<std::string>({a.toStdString(), bad.toStdString()}));
    EXPECT_EQ(label(d, "print_heading"), "2 page(s) across 2 file(s)   -   " + when);
    EXPECT_EQ(label(d, "print_stale"), "These are from an earlier run - press Split PDFs to refresh them.");

    auto prev = part<QPushButton>(d, "print_prev");
    auto next = part<QPushButton>(d, "print_next");
    prev->click();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(label(d, "print_page"), "1 / 2");
    EXPECT_TRUE(caption(d).startsWith("4.00 x 6.00 in page"));
    next->click();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(label(d, "print_page"), "2 / 2");
    EXPECT_TRUE(caption(d).startsWith("6.00 x 4.00 in page  -  on 7.93 x 11.30 in paper  -  turned"));
    next->click();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(label(d, "print_page"), "2 / 2");
    EXPECT_EQ(d->preview_no(), 1);

    // A file that goes away after opening leaves the empty paper and says why.
    ASSERT_TRUE(QFile::remove(a));
    prev->click();
    ASSERT_TRUE(settled(d));
    EXPECT_EQ(label(d, "print_page"), "1 / 2");
    EXPECT_TRUE(caption(d).startsWith("Could not render this page (")) << caption(d).toStdString();
    EXPECT_TRUE(caption(d).contains("a_labels.pdf"));
    EXPECT_NE(item(d, "paper"), nullptr);
    EXPECT_EQ(item(d, "page"), nullptr);
}

TEST_F(PrintDialogTest, WithEveryFileGoneThereIsNothingToPreviewOrPrint) {
    const QPointer<PrintDialog> d = open({path_in_tmp("out/gone_labels.pdf")});
    EXPECT_EQ(label(d, "print_heading"), "0 page(s) across 0 file(s)");
    EXPECT_EQ(d->findChild<QLabel*>("print_stale"), nullptr);  // no outputs, nothing stale
    EXPECT_EQ(caption(d), "Nothing to preview.");
    EXPECT_EQ(label(d, "print_page"), "- / -");
    print_btn(d)->click();
    EXPECT_FALSE(d->busy());
    EXPECT_EQ(cancel_btn(d)->text(), "Cancel");
    QTest::qWait(300);
    EXPECT_FALSE(d.isNull());
    EXPECT_TRUE(room.jobs().empty());
}

TEST_F(PrintDialogTest, WithoutPrintersPrintIsOffAndThePageShowsOnA4) {
    PrinterRoom empty;
    ScopedPrintBackend none(&empty);
    const QPointer<PrintDialog> d = open({write_pdf("labels.pdf", {{842, 595}})});
    EXPECT_FALSE(print_btn(d)->isEnabled());
    EXPECT_EQ(status(d), "No printers found on this system.");
    EXPECT_EQ(info(d), "");
    EXPECT_EQ(printer(d)->currentIndex(), -1);
    EXPECT_EQ(caption(d), "11.69 x 8.26 in page  -  turned 90 degrees to fit  -  fills 100% of the sheet");
    EXPECT_TRUE(window->printers().empty());
    d->_close();
}

// Which printer is preselected: the remembered one if it is still there,
// else the default one if it is there, else the first listed.
// Labels go to a printer with label stock unless another was chosen;
// invoices to the default printer.
TEST_F(PrintDialogTest, PreselectsTheRememberedThenALabelPrinterOrTheDefaultThenTheFirstPrinter) {
    struct Case {
        Stream stream;
        const char* remembered;  // null: nothing remembered
        const char* default_name;
        bool thermal_online;  // off: no printer with label stock can be read but Wide
        bool wide_online;
        const char* chosen;
    };
    // clang-format off
    const Case cases[] = {
        {Stream::Labels, THERMAL, OFFICE, true, true, THERMAL},
        {Stream::Labels, WIDE, OFFICE, true, true, WIDE},
        {Stream::Labels, nullptr, OFFICE, true, true, THERMAL},  // label stock beats the default
        {Stream::Labels, nullptr, OFFICE, false, true, WIDE},    // 6 x 4 in is label stock too
        {Stream::Labels, nullptr, OFFICE, false, false, OFFICE}, // none: the default
        {Stream::Labels, "", OFFICE, true, true, THERMAL},       // an empty entry counts as none
        {Stream::Labels, "Removed", OFFICE, true, true, THERMAL},// the first listed; nothing else is consulted
        {Stream::Invoices, nullptr, OFFICE, true, true, OFFICE},
        {Stream::Invoices, "", WIDE, true, true, WIDE},
        {Stream::Invoices, "Removed", OFFICE, true, true, THERMAL},
        {Stream::Invoices, nullptr, "Removed", true, true, THERMAL},
    };
    // clang-format on
    const QString file = write_pdf("labels.pdf", 1, {288, 432});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << n++ << " " << stream_key(c.stream));
        window->printers().clear();
        if (c.remembered) window->printers()[c.stream] = c.remembered;
        room.set_default(c.default_name);
        room.set_online(THERMAL, c.thermal_online);
        room.set_online(WIDE, c.wide_online);
        const QPointer<PrintDialog> d = open({file}, "Print", c.stream);
        EXPECT_EQ(printer(d)->currentText(), c.chosen);
        // Merely opening stores the choice, also when cancelled at once.
        cancel_btn(d)->click();
        EXPECT_TRUE(wait_gone(d));
        EXPECT_EQ(window->printers()[c.stream], c.chosen);
    }
}

TEST(LabelPaper, FourBySixInchesOrSmallerInEitherDirection) {
    struct Case {
        double w, h;
        bool label;
    };
    const Case cases[] = {{4.0, 6.0, true},     {6.0, 4.0, true},    {2.0, 1.0, true},
                          {4.1, 6.2, true},     {4.4, 6.0, false},   {4.0, 6.4, false},
                          {8.27, 11.69, false}, {7.93, 11.3, false}, {0.0, 0.0, false}};
    for (const Case& c : cases) {
        PrinterInfo info;
        info.width_in = c.w;
        info.height_in = c.h;
        EXPECT_EQ(is_label_paper(info), c.label) << c.w << " x " << c.h;
    }
}

// The choice per stream outlives the window: a new one, as after a restart,
// preselects it again.
TEST_F(PrintDialogTest, TheChoicePerStreamIsRememberedAcrossRestarts) {
    const QString file = write_pdf("labels.pdf", 1, {288, 432});
    QPointer<PrintDialog> d = open({file});
    choose(d, WIDE);
    d->_close();
    ASSERT_TRUE(wait_gone(d));
    d = open({file}, "Print invoices", Stream::Invoices);
    choose(d, THERMAL);
    d->_close();
    ASSERT_TRUE(wait_gone(d));

    window.reset();
    window = std::make_unique<SplitterApp>(desktop);
    window->show();
    EXPECT_EQ(window->printers()[Stream::Labels], WIDE);
    EXPECT_EQ(window->printers()[Stream::Invoices], THERMAL);
    d = open({file});
    EXPECT_EQ(printer(d)->currentText(), WIDE);
    d->_close();
    ASSERT_TRUE(wait_gone(d));
    d = open({file}, "Print invoices", Stream::Invoices);
    EXPECT_EQ(printer(d)->currentText(), THERMAL);
    d->_close();
    ASSERT_TRUE(wait_gone(d));
}

// A printer picked in one dialog is the one the next dialog of that stream
// starts with; the other stream keeps its own.
TEST_F(PrintDialogTest, ThePrinterPickedIsRememberedForTheStream) {
    const QString file = write_pdf("labels.pdf", 1, {288, 432});
    QPointer<PrintDialog> d = open({file});
    EXPECT_EQ(printer(d)->currentText(), THERMAL);
    choose(d, WIDE);
    EXPECT_EQ(info(d), "paper 6.00 x 4.00 in at 203 dpi");
    ASSERT_TRUE(settled(d));
    EXPECT_TRUE(caption(d).contains("on 6.00 x 4.00 in paper  -  turned 90 degrees to fit"));
    d->close();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(window->printers()[Stream::Labels], WIDE);

    d = open({file});
    EXPECT_EQ(printer(d)->currentText(), WIDE);
    d->_close();
    ASSERT_TRUE(wait_gone(d));
    const QPointer<PrintDialog> inv = open({file}, "Print invoices", Stream::Invoices);
    EXPECT_EQ(part<QComboBox>(inv, "print_printer")->currentText(), OFFICE);
    EXPECT_EQ(window->printers()[Stream::Invoices], OFFICE);
    inv->_close();
}

// One job per file, on the chosen printer, with the options as they were
// when Print was pressed; the progress counts over all files.
TEST_F(PrintDialogTest, PrintSendsEveryFileAsItsOwnJobAndReportsOnTheMainWindow) {
    const QString a = write_pdf("a_labels.pdf", 2, {288, 432});
    const QString b = write_pdf("b_labels.pdf", 3, {432, 288});
    window->printers()[Stream::Labels] = THERMAL;
    const QPointer<PrintDialog> d = open({a, b});
    set_copies(d, "2");
    part<QComboBox>(d, "print_quality")->setCurrentText("150 (draft)");
    part<QCheckBox>(d, "print_rotate")->click();  // landscape pages stay landscape
    room.hold_at_sheet(6);                        // the second sheet of the second file

    print_btn(d)->click();
    EXPECT_TRUE(d->busy());
    EXPECT_FALSE(print_btn(d)->isEnabled());
    EXPECT_EQ(cancel_btn(d)->text(), "Stop");
    EXPECT_EQ(status(d), "Sending to printer...");
    ASSERT_TRUE(room.wait_until_held());
    EXPECT_TRUE(wait_until([&] { return status(d) == "Sheet 5 of 10"; }));
    EXPECT_EQ(part<QProgressBar>(d, "print_prog")->maximum(), 10);
    EXPECT_EQ(part<QProgressBar>(d, "print_prog")->value(), 5);

    // Settings moved during the run do not reach it.
    choose(d, OFFICE);
    set_copies(d, "1");
    room.release_gate();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(main_status(), "Sent 10 sheet(s) to Thermal.");
    EXPECT_EQ(window->printers()[Stream::Labels], OFFICE);

    const auto jobs = room.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& job : jobs) {
        EXPECT_EQ(job.printer, THERMAL);
        EXPECT_TRUE(job.ended);
        EXPECT_FALSE(job.aborted);
    }
    ASSERT_EQ(jobs[0].sheets.size(), 4u);
    ASSERT_EQ(jobs[1].sheets.size(), 6u);
    // Drawn at the thermal printer's own 203 dpi whatever the quality asked
    // (hard edges for its barcodes), and the landscape page not turned onto
    // the portrait paper.
    EXPECT_EQ(jobs[0].sheets[0].width, 812);
    EXPECT_EQ(jobs[0].sheets[0].height, 1218);
    EXPECT_EQ(jobs[1].sheets[0].width, 1218);
    EXPECT_EQ(jobs[1].sheets[0].height, 812);
}

// Stop, and the window's close button while printing, stop the job at the
// next sheet and skip the remaining files; the dialog closes on its own
// once the worker has stopped.
TEST_F(PrintDialogTest, StopAndTheCloseButtonCancelARunningJob) {
    const QString a = write_pdf("a_labels.pdf", 3, {288, 432});
    const QString b = write_pdf("b_labels.pdf", 3, {288, 432});
    for (const char* how : {"Stop", "close button"}) {
        SCOPED_TRACE(how);
        const std::size_t jobs_before = room.jobs().size();
        const QPointer<PrintDialog> d = open({a, b});
        room.hold_at_sheet(2);
        print_btn(d)->click();
        ASSERT_TRUE(room.wait_until_held());

        if (std::string(how) == "Stop")
            cancel_btn(d)->click();
        else
            d->close();
        EXPECT_EQ(status(d), "Cancelling...");
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->busy());
        EXPECT_FALSE(print_btn(d)->isEnabled());
        QTest::qWait(300);
        EXPECT_FALSE(d.isNull()) << "closes only when the worker has stopped";

        room.release_gate();
        ASSERT_TRUE(wait_gone(d));
        EXPECT_EQ(main_status(), "Cancelled after 2 sheet(s).");
        const auto jobs = room.jobs();
        ASSERT_EQ(jobs.size(), jobs_before + 1) << "the second file is skipped";
        EXPECT_TRUE(jobs.back().aborted);
        EXPECT_FALSE(jobs.back().ended);
    }
}

// Closing the main window while a sheet is being drawn stops the run at the
// next sheet and waits for its thread: the spooler job is aborted, the
// second file never starts, and no job thread is left.
TEST_F(PrintDialogTest, ClosingTheMainWindowStopsARunningPrintAndWaitsForIt) {
    const QString a = write_pdf("a_labels.pdf", 3, {288, 432});
    const QString b = write_pdf("b_labels.pdf", 3, {288, 432});
    const QPointer<PrintDialog> d = open({a, b});
    room.hold_at_sheet(2);
    print_btn(d)->click();
    ASSERT_TRUE(room.wait_until_held());
    // The sheet in hand finishes a little after the window is asked to close.
    std::thread sheet_done([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        room.release_gate();
    });
    QElapsedTimer t;
    t.start();
    window->close();
    const qint64 took = t.elapsed();
    sheet_done.join();
    EXPECT_GE(took, 150) << "the window did not wait for the job";
    EXPECT_LT(took, JobRunner::STOP_BOUND.count());
    EXPECT_EQ(JobRunner::threads_alive(), 0);
    const auto jobs = room.jobs();
    ASSERT_EQ(jobs.size(), 1u) << "the second file is not started";
    EXPECT_TRUE(jobs[0].aborted);
    EXPECT_FALSE(jobs[0].ended);
    EXPECT_EQ(jobs[0].sheets.size(), 2u);
}

// A failed run shows the job's message and returns to idle with its
// settings; Print then works again.
TEST_F(PrintDialogTest, AnErrorReturnsToIdleAndPrintCanBePressedAgain) {
    const QString file = write_pdf("labels.pdf", 2, {288, 432});
    window->printers()[Stream::Labels] = THERMAL;
    const QPointer<PrintDialog> d = open({file});
    set_copies(d, "3");
    room.set_online(THERMAL, false);

    print_btn(d)->click();
    ASSERT_TRUE(wait_until([&] { return status(d) == "Failed."; }, 10000));
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].kind, "error");
    EXPECT_EQ(desktop.shown[0].text, "Could not open printer 'Thermal'. It may be offline or removed.");
    EXPECT_FALSE(d->busy());
    EXPECT_TRUE(print_btn(d)->isEnabled());
    EXPECT_EQ(cancel_btn(d)->text(), "Cancel");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(part<MarginBox>(d, "print_copies")->text_value(), "3");

    room.set_online(THERMAL, true);
    print_btn(d)->click();
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(main_status(), "Sent 6 sheet(s) to Thermal.");
}

// A file that exists but does not open is still sent: the files before it
// are printed, then the run ends with the reason.
TEST_F(PrintDialogTest, AFileThatDoesNotOpenEndsTheRunWithItsReason) {
    const QString good = write_pdf("a_labels.pdf", 1, {288, 432});
    const QString bad = write_junk("b_labels.pdf");
    const QString after = write_pdf("c_labels.pdf", 1, {288, 432});
    const QPointer<PrintDialog> d = open({good, bad, after});
    EXPECT_EQ(label(d, "print_heading").left(27), "2 page(s) across 3 file(s)");
    print_btn(d)->click();
    ASSERT_TRUE(wait_until([&] { return status(d) == "Failed."; }, 10000));
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_TRUE(desktop.shown[0].text.startsWith(bad)) << desktop.shown[0].text.toStdString();
    const auto jobs = room.jobs();
    ASSERT_EQ(jobs.size(), 1u) << "the file after the failure is not printed";
    EXPECT_TRUE(jobs[0].ended);
}

// How the copies field is read when Print is pressed. Text that is not a
// number starts nothing and leaves the dialog usable.
TEST_F(PrintDialogTest, CopiesFieldIsReadAsAWholeNumber) {
    const QString file = write_pdf("labels.pdf", 1, {72, 72});
    window->printers()[Stream::Labels] = THERMAL;
    struct Case {
        const char* typed;
        int sheets;  // 0: refused
    };
    const Case cases[] = {{"abc", 0}, {"", 0}, {"0", 1}, {"-4", 1}, {"2.7", 2}, {" 3 ", 3}, {"120", 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t jobs_before = room.jobs().size();
        const QPointer<PrintDialog> d = open({file});
        part<QComboBox>(d, "print_quality")->setCurrentText("150 (draft)");
        set_copies(d, c.typed);
        print_btn(d)->click();
        if (c.sheets == 0) {
            EXPECT_EQ(status(d), "Copies must be a whole number.");
            EXPECT_FALSE(d->busy());
            EXPECT_TRUE(print_btn(d)->isEnabled());
            EXPECT_EQ(cancel_btn(d)->text(), "Cancel");
            QTest::qWait(300);
            EXPECT_FALSE(d.isNull());
            EXPECT_EQ(room.jobs().size(), jobs_before);
            cancel_btn(d)->click();
            ASSERT_TRUE(wait_gone(d));
        } else {
            ASSERT_TRUE(wait_gone(d));
            EXPECT_EQ(main_status(), QString("Sent %1 sheet(s) to Thermal.").arg(c.sheets));
            ASSERT_EQ(room.jobs().size(), jobs_before + 1);
            EXPECT_EQ(room.jobs().back().sheets.size(), std::size_t(c.sheets));
        }
    }
}

TEST_F(PrintDialogTest, OpensCentredOnTheMainWindowAndModal) {
    const QPointer<PrintDialog> d = open({write_pdf("labels.pdf", 1, {288, 432})}, "Print x_labels.pdf");
    EXPECT_EQ(d->windowTitle(), "Print x_labels.pdf");
    EXPECT_TRUE(d->isModal() || d->windowModality() == Qt::ApplicationModal);
    const QRect main = window->geometry();
    EXPECT_EQ(d->pos().x(), std::max(0, main.x() + (main.width() - d->width()) / 2));
    EXPECT_EQ(d->pos().y(), std::max(0, main.y() + window->px(90)));
    d->_close();
}

// Labels flagged by the page checks when they were split are counted over
// the settings, so they are looked at before they print; none, no notice.
TEST_F(PrintDialogTest, FlaggedLabelsAreNamedAboveThePrinterAndHiddenWhenNone) {
    const QString file = write_pdf("labels.pdf", 1, {288, 432});
    const QPointer<PrintDialog> d = open({file});
    auto* notice = part<QLabel>(d, "print_flagged");
    EXPECT_FALSE(notice->isVisible());
    const struct {
        int pages;
        bool shown;
        const char* text;
    } cases[] = {{2, true, "2 labels were flagged when split"},
                 {1, true, "1 label was flagged when split"},
                 {0, false, nullptr},
                 {12, true, "12 labels were flagged when split"}};
    for (const auto& c : cases) {
        d->set_flagged(c.pages);
        EXPECT_EQ(notice->isVisible(), c.shown) << c.pages;
        if (c.text) {
            EXPECT_EQ(notice->text(), c.text);
        }
        // Nothing else of the dialog moves out of sight for it.
        EXPECT_TRUE(print_btn(d)->isVisible());
    }
    d->_close();
}

// Enter prints once Print is enabled; Escape cancels the idle dialog.
TEST_F(PrintDialogTest, EnterPrintsAndEscapeCancels) {
    const QString file = write_pdf("labels.pdf", 2, {288, 432});
    window->printers()[Stream::Labels] = THERMAL;
    QPointer<PrintDialog> d = open({file});
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(wait_gone(d));
    EXPECT_TRUE(room.jobs().empty());

    d = open({file});
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    part<QCheckBox>(d, "print_fit")->setFocus();  // Enter on a check box goes to the default button
    QTest::keyClick(part<QCheckBox>(d, "print_fit"), Qt::Key_Return);
    ASSERT_TRUE(wait_gone(d));
    EXPECT_EQ(main_status(), "Sent 2 sheet(s) to Thermal.");
    ASSERT_EQ(room.jobs().size(), 1u);
}

// On a screen too short for its columns (here made tall by many earlier
// files to tick) the dialog stays on the screen whole: the columns scroll,
// Print and Cancel stay in reach. With few earlier files nothing scrolls.
TEST_F(PrintDialogTest, OnAShortScreenTheColumnsScrollAndTheButtonsStayInReach) {
    const QString labels = write_pdf("labels.pdf", 1, {288, 432});
    scan();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const int earlier : {2, 40}) {
        SCOPED_TRACE(::testing::Message() << earlier << " earlier files");
        PrintSetup setup = window->print_setup();
        for (int i = 0; i < earlier; ++i)
            setup.outputs.earlier_labels << write_pdf(
                QStringLiteral("old%1_labels.pdf").arg(i, 2, 10, QLatin1Char('0')), 1, {288, 432});
        auto* d = new PrintDialog(window.get(), setup, "Print labels", std_paths({labels}), Stream::Labels);
        const QPointer<PrintDialog> guard(d);
        ASSERT_TRUE(settled(guard));
        auto* body = part<QScrollArea>(d, "print_body");
        QScrollBar* bar = body->verticalScrollBar();
        // The dialog follows its content once the layout requests posted
        // by the last texts have been handled.
        EXPECT_TRUE(wait_until([&] { return bar->isVisible() == (earlier > 10); }, 2000)) << bar->isVisible();
        EXPECT_TRUE(screen.contains(d->frameGeometry())) << d->frameGeometry().height() << " px tall";
        for (QPushButton* b : {print_btn(d), cancel_btn(d)}) {
            EXPECT_TRUE(b->isVisible());
            EXPECT_TRUE(screen.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                << b->objectName().toStdString();
        }
        // The last earlier file can be scrolled to and ticked.
        auto* last = part<QCheckBox>(d, QStringLiteral("print_earlier_%1").arg(earlier - 1).toLatin1().constData());
        body->ensureWidgetVisible(last);
        const QRect shown(last->mapTo(body->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(body->viewport()->rect().contains(shown));
        d->close();
        ASSERT_TRUE(wait_gone(guard));
        for (const QString& e : setup.outputs.earlier_labels) QFile::remove(e);
    }
}

}  // namespace
}  // namespace pw::app::testing
