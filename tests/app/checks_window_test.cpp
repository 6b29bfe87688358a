// The page checks in the window: read in the background once a file is
// queued, shown over the page on show, counted in the queue, walked through
// with "Next page to check", and reported by the split.

#include <QComboBox>
#include <QListWidget>
#include <QSlider>

#include "dialogs/print_all_dialog.h"
#include "dialogs/print_dialog.h"
#include "hostile.h"
#include "split_fixture.h"
#include "window/queue_checks.h"

namespace pw::app::testing {
namespace {

using fixture::Font;
using fixture::PageSpec;
using fixture::PdfBuilder;

constexpr const char* AWB = "59000007919";

// A label from y = 20 to about 200 whose AWB is printed and barred (the
// bars from 60 to 110, readable), then an invoice from 420.
PageSpec& order_page(PdfBuilder& pdf) {
    PageSpec& p = pdf.add_page(595, 842);
    p.text(30, 42, "Delhivery", 16, Font::HelveticaBold);
    p.text(30, 58, std::string("AWB No: ") + AWB, 11);
    p.code128({40, 60, 200, 110}, AWB);
    p.text(30, 140, "Ship To:", 11, Font::HelveticaBold);
    p.text(30, 156, "Priya Sharma, House 12, Market Road", 10);
    p.text(30, 170, "Pune, Maharashtra 411001", 10);
    p.text(30, 190, "Order Id: OD100000000001", 10);
    p.rule(20, 575, 300, 1.0);
    p.text(230, 444, "Tax Invoice", 16, Font::HelveticaBold);
    p.text(30, 470, "Invoice No: INV-000001", 10);
    p.text(30, 500, "Product", 9, Font::HelveticaBold);
    p.text(340, 500, "Taxable Value", 9, Font::HelveticaBold);
    p.text(36, 520, "Handmade cotton item 1", 9);
    p.text(400, 550, "Grand Total: Rs. 512.00", 9);
    return p;
}

// A page that holds an invoice and nothing else: the checks flag it.
void invoice_only_page(PdfBuilder& pdf) {
    PageSpec& p = pdf.add_page(595, 842);
    p.text(230, 84, "Tax Invoice", 16, Font::HelveticaBold);
    p.text(30, 110, "Invoice No: INV-000002", 10);
    p.text(30, 126, "Sold By: Sunrise Handicrafts, GSTIN 08ABCDE1234F1Z5", 9);
    p.text(30, 160, "Product", 9, Font::HelveticaBold);
    p.text(340, 160, "Taxable Value", 9, Font::HelveticaBold);
    p.text(36, 180, "Handmade cotton item 2", 9);
    p.text(400, 220, "Grand Total: Rs. 740.00", 9);
    p.text(420, 260, "Authorized Signature", 9);
}

// A label and nothing else, from the top of the page down past its middle:
// cut like an order page, the part below the cut would be an invoice.
void label_only_page(PdfBuilder& pdf) {
    PageSpec& p = pdf.add_page(595, 842);
    p.text(30, 42, "Delhivery", 16, Font::HelveticaBold);
    p.text(400, 42, "Prepaid", 14, Font::HelveticaBold);
    p.text(30, 58, std::string("AWB No: ") + AWB, 11);
    p.code128({40, 60, 200, 110}, AWB);
    p.text(30, 160, "Ship To:", 11, Font::HelveticaBold);
    p.text(30, 176, "Priya Sharma, House 12, Market Road", 10);
    p.text(30, 190, "Pune, Maharashtra 411001", 10);
    p.text(30, 480, "Return Address: Sunrise Handicrafts, Jodhpur 342003", 10);
    p.text(30, 520, "Order Id: OD100000000001", 10);
    p.text(30, 560, "Not for resale. Handover to courier at pickup.", 8);
}

// An invoice and nothing else, its product table running past the page's
// middle.
void long_invoice_page(PdfBuilder& pdf) {
    PageSpec& p = pdf.add_page(595, 842);
    p.text(230, 64, "Tax Invoice", 16, Font::HelveticaBold);
    p.text(30, 90, "Invoice No: INV-000003", 10);
    p.text(30, 106, "Sold By: Sunrise Handicrafts, GSTIN 08ABCDE1234F1Z5", 9);
    p.text(36, 140, "Product", 9, Font::HelveticaBold);
    p.text(250, 140, "HSN", 9, Font::HelveticaBold);
    p.text(340, 140, "Taxable Value", 9, Font::HelveticaBold);
    for (int i = 0; i < 24; ++i) {
        const double y = 160 + 20 * i;
        p.text(36, y, "Handmade cotton item " + std::to_string(i + 1), 9);
        p.text(250, y, "6302", 9);
        p.text(340, y, std::to_string(200 + 10 * i) + ".00", 9);
    }
    p.text(400, 660, "Grand Total: Rs. 7320.00", 9, Font::HelveticaBold);
    p.text(420, 700, "Authorized Signature", 9);
}

// Printing on: the labels' print dialog is part of what is checked.
class ChecksWindow : public SplitWindowT<true> {
protected:
    // The window starts in the checked mode; these tests start from the
    // plain cascade, which cuts a page of one document and flags it, and
    // pick the checked mode where they mean it.
    void SetUp() override {
        SplitWindowT<true>::SetUp();
        if (!HasFatalFailure()) set_combo("v_mode", "auto");
    }
    PreviewPanel* preview() const { return window->preview(); }
    QListWidget* list() const { return find<QListWidget>("files_list"); }
    QLabel* strip() const { return find<QLabel>("checks_lbl"); }
    QString item_text(int row) const { return list()->item(row)->text(); }
    // Picks a choice of "holds_box" with the keyboard, as a user would.
    void choose_holds(int index) {
        auto* box = find<QComboBox>("holds_box");
        box->setFocus();
        // Home and End page through the file wherever the focus is.
        for (int i = 0; i < box->count(); ++i) QTest::keyClick(box, Qt::Key_Up);
        for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentIndex(), index);
    }

    // A PDF in the temporary folder: 'o' an order page, 'i' an invoice
    // alone, 'l' a label alone and 't' an invoice alone, both reaching
    // past the page's middle.
    QString pages_pdf(const QString& name, const std::string& kinds) const {
        PdfBuilder pdf;
        for (char k : kinds) {
            if (k == 'o') order_page(pdf);
            if (k == 'i') invoice_only_page(pdf);
            if (k == 'l') label_only_page(pdf);
            if (k == 't') long_invoice_page(pdf);
        }
        const QString path = path_in_tmp(name);
        pdf.save(path.toStdString());
        return path;
    }
    QString raw_pdf(const QString& name, const std::vector<unsigned char>& bytes) const {
        const QString path = path_in_tmp(name);
        fixture::write_file(path.toStdString(), bytes);
        return path;
    }
    // Waits until every queued file's count is known.
    void wait_for_counts() {
        ASSERT_TRUE(wait_until(
            [&] {
                const QueueChecks* c = preview()->checks();
                if (!c) return false;
                for (const QString& f : window->files())
                    if (!c->flagged(f) && c->unreadable(f).isEmpty()) return false;
                return true;
            },
            20000))
            << "the background checks did not finish";
        QTest::qWait(50);
    }
    QString shown() const { return QFileInfo(preview()->document_path()).fileName() + " " + text_of("page_lbl"); }
};

TEST_F(ChecksWindow, FlaggedPagesAreShownCountedAndWalkedThroughAcrossTheQueue) {
    queue({pages_pdf("a.pdf", "oio"), pages_pdf("b.pdf", "o"), pages_pdf("c.pdf", "io")});
    set_canvas_size(400, 560);
    // The first drawing comes before any barcode is read: the page is
    // analysed without its checks, so nothing was decoded on this thread.
    EXPECT_FALSE(preview()->last_result()->checked);
    wait_for_counts();

    EXPECT_EQ(item_text(0), "  a.pdf  (1 page to check)");
    EXPECT_EQ(item_text(1), "  b.pdf  (no page to check)");
    EXPECT_EQ(item_text(2), "  c.pdf  (1 page to check)");
    // Page 1 of a.pdf, redrawn once its evidence came: checked and clean.
    EXPECT_TRUE(preview()->last_result()->checked);
    EXPECT_TRUE(strip()->isHidden());
    EXPECT_TRUE(preview()->page_checks().empty());

    struct Step {
        const char* shown;
        bool flagged;
    };
    // Forward through the queue, then round to the start again.
    const Step steps[] = {{"a.pdf 2 / 3", true}, {"c.pdf 1 / 2", true}, {"a.pdf 2 / 3", true}};
    for (const Step& s : steps) {
        click("next_check_btn");
        ASSERT_TRUE(wait_until([&] { return preview()->last_result() && preview()->last_result()->checked; }));
        EXPECT_EQ(shown(), s.shown);
        EXPECT_EQ(list()->currentRow(), window->files().indexOf(preview()->document_path()));
        ASSERT_FALSE(preview()->page_checks().empty()) << s.shown;
        EXPECT_FALSE(strip()->isHidden());
        // The strip says each of the page's findings, one a line.
        QStringList sentences;
        for (const PageCheck& c : preview()->page_checks()) sentences << QString::fromStdString(c.text);
        EXPECT_EQ(strip()->text(), sentences.join('\n'));
        EXPECT_TRUE(strip()->text().contains("only an invoice")) << strip()->text().toStdString();
    }
    // A clean page has no strip.
    click("next_btn");
    EXPECT_EQ(shown(), "a.pdf 3 / 3");
    EXPECT_TRUE(strip()->isHidden());
}

TEST_F(ChecksWindow, ACutSetByHandIsCheckedLikeAnyOtherAndSaysSo) {
    queue({pages_pdf("a.pdf", "o")});
    set_canvas_size(619, 866);  // scale 1, page at (12, 12)
    wait_for_counts();
    ASSERT_TRUE(preview()->last_result()->checked);
    EXPECT_TRUE(preview()->page_checks().empty());

    struct Case {
        const char* name;
        double cut;  // points from the top
        std::vector<CheckCode> codes;
    };
    const Case cases[] = {
        {"through the address", 156, {CheckCode::CutCrossesContent}},
        // Through the bars: the label loses its barcode as well.
        {"through the barcode", 85, {CheckCode::CutCrossesContent, CheckCode::BarcodeLost}},
        {"in the gap", 250, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drag(cut_line_y(), 12 + c.cut);
        std::vector<CheckCode> codes;
        for (const PageCheck& k : preview()->page_checks()) {
            codes.push_back(k.code);
            EXPECT_NE(k.text.find("placed by hand"), std::string::npos) << k.text;
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(strip()->isHidden(), c.codes.empty());
        // The queue's count follows the redrawn page at once.
        EXPECT_EQ(item_text(0), c.codes.empty() ? "  a.pdf  (no page to check)" : "  a.pdf  (1 page to check)");
        EXPECT_EQ(find<QPushButton>("next_check_btn")->isEnabled(), !c.codes.empty());
    }
}

TEST_F(ChecksWindow, ACutByHandThatDropsTheSamplesSecondBarcodeIsFlagged) {
    // The first sample page: the AWB's barcode from 72 to 132 pt, the
    // order id's from 266 to 306. A cut at 263 leaves the second to the
    // invoice.
    const QString sample = QStringLiteral(PW_SOURCE_DIR "/examples/sample-orders.pdf");
    queue({sample});
    set_canvas_size(619, 866);  // scale 1, page at (12, 12)
    wait_for_counts();
    ASSERT_TRUE(preview()->last_result()->checked);
    EXPECT_TRUE(preview()->page_checks().empty());
    EXPECT_FALSE(find<QPushButton>("next_check_btn")->isEnabled());

    drag(cut_line_y(), 12 + 263);
    ASSERT_NEAR(preview()->manual().at({sample, 0}), 263, 0.5);
    ASSERT_EQ(preview()->page_checks().size(), 1u);
    EXPECT_EQ(preview()->page_checks()[0].code, CheckCode::BarcodeLost);
    EXPECT_EQ(strip()->text(), "The cut placed by hand leaves a barcode of the label out of the label crop.");
    EXPECT_FALSE(strip()->isHidden());
    EXPECT_TRUE(find<QPushButton>("next_check_btn")->isEnabled());
}

TEST_F(ChecksWindow, ChangingASettingRechecksTheQueue) {
    queue({pages_pdf("a.pdf", "oo")});
    set_canvas_size(400, 560);
    wait_for_counts();
    EXPECT_EQ(item_text(0), "  a.pdf  (no page to check)");
    // A fixed ratio of 0.1 cuts through the label on every page: without a
    // hand on the cut, the crossing is flagged everywhere.
    set_combo("v_mode", "ratio");
    find<QSlider>("v_ratio")->setValue(100);
    ASSERT_FALSE(preview()->page_checks().empty());
    wait_for_counts();
    EXPECT_EQ(item_text(0), "  a.pdf  (2 pages to check)");
    set_combo("v_mode", "auto");
    wait_for_counts();
    EXPECT_EQ(item_text(0), "  a.pdf  (no page to check)");
}

TEST_F(ChecksWindow, WhatAPageHoldsIsSetLikeACutAndReachesTheSplit) {
    queue({pages_pdf("a.pdf", "oio")});
    set_canvas_size(400, 560);
    auto* holds = find<QComboBox>("holds_box");
    EXPECT_EQ(holds->currentText(), "Label and invoice");
    const QString path = preview()->document_path();

    // Page 2 holds an invoice only: said so by hand, it is kept whole as an
    // invoice and no longer flagged.
    click("next_btn");
    wait_for_counts();
    choose_holds(2);
    EXPECT_EQ(preview()->holds().at({path, 1}), PageHolds::Invoice);
    EXPECT_FALSE(preview()->last_result()->label_rect);
    EXPECT_TRUE(preview()->last_result()->invoice_rect);
    EXPECT_TRUE(preview()->page_checks().empty());
    wait_for_counts();
    EXPECT_EQ(item_text(0), "  a.pdf  (no page to check)");
    // Another page keeps its own choice.
    click("next_btn");
    EXPECT_EQ(holds->currentText(), "Label and invoice");
    click("prev_btn");
    EXPECT_EQ(holds->currentText(), "Invoice only");

    // The split takes the page's holds: its invoice is written whole and no
    // label is cut from it.
    split_and_wait();
    EXPECT_EQ(status(), done_line(2, 3));
    EXPECT_EQ(window->split_log(), QStringList());
    EXPECT_EQ(window->flagged_labels(), 0);

    // "Reset to auto" forgets the page's holds, and the page is flagged again.
    click("reset_btn");
    EXPECT_FALSE(preview()->holds().contains({path, 1}));
    EXPECT_FALSE(preview()->page_checks().empty());
}

TEST_F(ChecksWindow, TheSplitListsTheFlaggedPagesAndCountsThemInItsSummary) {
    const QString a = pages_pdf("a.pdf", "oio");
    const QString b = pages_pdf("b.pdf", "o");
    queue({a, b});
    set_canvas_size(400, 560);
    // One label page flagged too: a cut by hand through the bars of b's page.
    list()->setCurrentRow(1);
    ASSERT_TRUE(wait_until([&] { return preview()->document_path() == b; }));
    drag(cut_line_y(), preview()->view()->oy + 85 * preview()->view()->scale);
    split_and_wait();

    EXPECT_EQ(viewer_text("viewer_summary"), "   4 order(s) - 2 pages to check");
    const QStringList log = window->split_log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(a + " page 2: this page seems to hold only an invoice")) << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith(b + " page 1: the split line placed by hand crosses content; "))
        << log[1].toStdString();
    EXPECT_TRUE(log[1].contains("barcode")) << log[1].toStdString();
    // Both flagged pages gave a label: the invoice-only page is cut like any
    // other unless the user says what it holds.
    EXPECT_EQ(window->flagged_labels(), 2);

    // The labels' print dialog says how many of them to look at.
    window->viewer()->_close();
    window->open_print(Stream::Labels);
    auto* dialog = window->findChild<PrintDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* note = dialog->findChild<QLabel*>("print_flagged");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "2 labels were flagged when split");
    dialog->close();

    // So does "Print all...".
    window->open_print_all();
    auto* all = window->findChild<PrintAllDialog*>();
    ASSERT_NE(all, nullptr);
    auto* all_note = all->findChild<QLabel*>("print_all_flagged");
    ASSERT_NE(all_note, nullptr);
    EXPECT_EQ(all_note->text(), "2 labels were flagged when split");
    all->close();

    // The viewer opened again keeps the split's counts and lists the
    // flagged pages by file name, page and reason.
    click("view_btn");
    EXPECT_EQ(viewer_text("viewer_summary"), "   4 order(s) - 2 pages to check");
    auto* flagged = in_viewer<QListWidget>("viewer_flagged");
    ASSERT_NE(flagged, nullptr);
    EXPECT_TRUE(flagged->isVisible());
    ASSERT_EQ(flagged->count(), 2);
    QString a_line = log[0];
    EXPECT_EQ(flagged->item(0)->text(), a_line.replace(a, "a.pdf"));
    EXPECT_TRUE(flagged->item(1)->text().startsWith("b.pdf page 1: the split line placed by hand crosses content"));
    // A click on one shows that page in the main window.
    ASSERT_EQ(preview()->document_path(), b);
    QTest::mouseClick(flagged->viewport(), Qt::LeftButton, {}, flagged->visualItemRect(flagged->item(0)).center());
    EXPECT_EQ(preview()->document_path(), a);
    EXPECT_EQ(preview()->page_no(), 1);
    EXPECT_EQ(list()->currentRow(), 0);
}

TEST_F(ChecksWindow, ThePageControlSaysWhatTheSplitDoesAndOffersToKeepOneDocumentWhole) {
    const QString path = pages_pdf("single.pdf", "lt");
    queue({path});
    set_canvas_size(400, 560);
    wait_for_counts();
    auto* holds = find<QComboBox>("holds_box");
    auto* keep = find<QPushButton>("keep_whole_btn");
    const auto written = [&] {
        const auto pages = [&](const char* name) {
            const QString f = out_dir + "/" + name;
            return QFileInfo::exists(f) ? Document::open(f.toStdString()).page_count() : 0;
        };
        return std::make_pair(pages("labels.pdf"), pages("invoices.pdf"));
    };
    const auto show = [&](int page) {
        preview()->show_page(page);
        ASSERT_TRUE(wait_until([&] { return preview()->last_result() && preview()->last_result()->checked; }));
    };
    struct Page {
        const char* offer;  // the strip's button
        const char* kept;   // the control once it is pressed
        PageHolds holds;
    };
    const Page pages[] = {{"Keep whole as label", "Label only", PageHolds::Label},
                          {"Keep whole as invoice", "Invoice only", PageHolds::Invoice}};

    // The default mode cuts both pages, and the control says so, though
    // each seems to hold one document: both outputs get a piece of each.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(pages[i].kept);
        show(i);
        EXPECT_EQ(holds->currentText(), "Label and invoice");
        ASSERT_EQ(preview()->offered_holds(), pages[i].holds);
        EXPECT_FALSE(keep->isHidden());
        EXPECT_EQ(keep->text(), pages[i].offer);
    }
    split_and_wait();
    EXPECT_EQ(written(), std::make_pair(2, 2));

    // One click keeps each whole, as what it seems to hold.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(pages[i].kept);
        show(i);
        keep->click();
        EXPECT_EQ(holds->currentText(), pages[i].kept);
        EXPECT_EQ(preview()->holds().at({path, i}), pages[i].holds);
        EXPECT_FALSE(preview()->offered_holds());
        EXPECT_TRUE(keep->isHidden());
    }
    split_and_wait();
    EXPECT_EQ(written(), std::make_pair(1, 1));

    // The checked mode keeps them whole by itself, and the control says
    // that, with nothing to offer.
    click("reset_all_btn");
    set_combo("v_mode", "checked");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(pages[i].kept);
        show(i);
        EXPECT_EQ(holds->currentText(), pages[i].kept);
        EXPECT_FALSE(preview()->offered_holds());
        EXPECT_TRUE(keep->isHidden());
    }
    split_and_wait();
    EXPECT_EQ(written(), std::make_pair(1, 1));
}

TEST_F(ChecksWindow, WhatWasHandledIsSaidInGreyAndNotCounted) {
    const QString path = pages_pdf("a.pdf", "oio");
    queue({path});
    set_canvas_size(400, 560);
    wait_for_counts();
    // The default mode cuts the invoice-only page: a page to check.
    EXPECT_EQ(item_text(0), "  a.pdf  (1 page to check)");
    EXPECT_TRUE(find<QPushButton>("next_check_btn")->isEnabled());

    // The checked mode keeps it whole: said, in grey, but not counted, not
    // walked to and not flagged by the split.
    set_combo("v_mode", "checked");
    wait_for_counts();
    EXPECT_EQ(item_text(0), "  a.pdf  (no page to check)");
    EXPECT_FALSE(find<QPushButton>("next_check_btn")->isEnabled());
    preview()->show_page(1);
    ASSERT_TRUE(wait_until([&] { return preview()->last_result() && preview()->last_result()->checked; }));
    EXPECT_EQ(preview()->last_result()->method, Method::WholePage);
    EXPECT_FALSE(strip()->isHidden());
    EXPECT_EQ(strip()->text(), "This page seems to hold only an invoice: it is kept whole.");
    EXPECT_TRUE(strip()->styleSheet().contains(INFO_TEXT)) << strip()->styleSheet().toStdString();
    EXPECT_FALSE(find<QPushButton>("next_check_btn")->isEnabled());
    split_and_wait();
    EXPECT_EQ(window->split_log(), QStringList());
    EXPECT_EQ(window->flagged_labels(), 0);
    EXPECT_FALSE(viewer_text("viewer_summary").contains("to check")) << viewer_text("viewer_summary").toStdString();

    // A cut that needs a look turns the strip amber again.
    window->viewer()->_close();
    preview()->show_page(0);
    drag(cut_line_y(), preview()->view()->oy + 85 * preview()->view()->scale);
    EXPECT_TRUE(strip()->styleSheet().contains(CHECKS_TEXT)) << strip()->styleSheet().toStdString();
    EXPECT_EQ(item_text(0), "  a.pdf  (1 page to check)");
}

TEST_F(ChecksWindow, ThePageKeepsItsPlaceWhenTheStripComesAndGoes) {
    // The canvas as the window lays it out, not held to a size, in a
    // window of a laptop's screen (in a column too narrow for three lines
    // of findings the strip grows rather than cut them off).
    window->resize(1280, 760);
    queue({pages_pdf("a.pdf", "oio")});
    wait_for_counts();
    QTest::qWait(300);
    ASSERT_TRUE(strip()->isHidden());
    const QRect canvas = preview()->canvas()->geometry();
    const std::optional<PageView> view = preview()->view();
    ASSERT_TRUE(view);
    // The flagged page shows the strip; the page stays where it was.
    click("next_btn");
    // Time for the layout and the redraw a new canvas size would bring.
    QTest::qWait(300);
    ASSERT_FALSE(strip()->isHidden());
    EXPECT_EQ(preview()->canvas()->geometry(), canvas);
    EXPECT_EQ(preview()->view()->oy, view->oy);
    EXPECT_EQ(preview()->view()->scale, view->scale);
    // And back to a clean page.
    click("next_btn");
    QTest::qWait(300);
    EXPECT_TRUE(strip()->isHidden());
    EXPECT_EQ(preview()->canvas()->geometry(), canvas);
}

TEST_F(ChecksWindow, FilesThatCannotBeShownSayWhy) {
    const QString empty = raw_pdf("empty.pdf", {});
    const QString none = raw_pdf("none.pdf", fixture::zero_page_pdf());
    const QString cycle = raw_pdf("cycle.pdf", fixture::page_tree_cycle_pdf());
    const QString good = pages_pdf("good.pdf", "o");
    queue({good, empty, none, cycle});
    set_canvas_size(200, 560);  // narrower than a reason naming a whole path
    desktop.shown.clear();
    wait_for_counts();

    // Marked in the queue with the reason, the file by its name only.
    EXPECT_EQ(item_text(1), "  empty.pdf  -  empty.pdf is empty");
    EXPECT_EQ(item_text(2), "  none.pdf  -  none.pdf has no pages");
    // It opens; its pages cannot be read, and each needs a look.
    EXPECT_TRUE(item_text(3).startsWith("  cycle.pdf  (")) << item_text(3).toStdString();
    EXPECT_TRUE(item_text(3).endsWith("to check)")) << item_text(3).toStdString();

    // The reason as the canvas shows it, in lines that each fit the canvas;
    // blanks are left out, as a line break may take one.
    auto failure_text = [&] {
        QString joined;
        for (const CanvasItem* it : canvas()->tagged("failure")) {
            EXPECT_LE(it->points[0].x() + QFontMetricsF(it->font).horizontalAdvance(it->text), canvas()->width())
                << it->text.toStdString();
            joined += it->text;
        }
        return joined.remove(' ');
    };
    struct Case {
        int row;
        QString reason_has;
    };
    const Case cases[] = {
        {1, empty + " is empty"},
        {2, none + " has no pages"},
        {3, "cycle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        desktop.shown.clear();
        list()->setCurrentRow(c.row);
        EXPECT_TRUE(failure_text().contains(QString(c.reason_has).remove(' '))) << failure_text().toStdString();
        // Said on the canvas and by the queue's mark only: no box.
        EXPECT_TRUE(desktop.shown.empty());
        EXPECT_GE(canvas()->tagged("failure").size(), 2u);  // broken into lines
        list()->setCurrentRow(0);
        EXPECT_TRUE(failure_text().isEmpty());
    }
}

TEST_F(ChecksWindow, StatusLineFollowsTheQueueAndIsClearedByResetAndClearAll) {
    EXPECT_EQ(status(), "Add a PDF to begin.");
    queue({pages_pdf("a.pdf", "oo")});
    EXPECT_EQ(status(), "1 file queued");
    set_canvas_size(400, 560);
    queue({pages_pdf("b.pdf", "o"), pages_pdf("c.pdf", "o")});
    EXPECT_EQ(status(), "3 files queued");

    click("apply_all_btn");
    EXPECT_TRUE(status().startsWith("Split line ")) << status().toStdString();
    click("reset_btn");
    EXPECT_EQ(status(), "3 files queued");
    click("apply_all_btn");
    click("reset_all_btn");
    EXPECT_EQ(status(), "3 files queued");

    split_and_wait();
    EXPECT_EQ(status(), done_line(4, 4));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    click("clear_btn");
    EXPECT_EQ(status(), "Add a PDF to begin.");
    EXPECT_EQ(bar()->value(), 0);
}

}  // namespace
}  // namespace pw::app::testing
