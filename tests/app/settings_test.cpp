// The settings panel: what `cfg` reads from every control, the margin box,
// the ratio slider, the two toggles and their hints, and wheel scrolling.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <QTemporaryDir>
#include <set>

#include "analysis.h"
#include "base/errors.h"
#include "pdf_builder.h"
#include "split.h"
#include "widgets/margin_box.h"
#include "window/settings_hints.h"
#include "window/settings_panel.h"
#include "window_fixture.h"

namespace pw::app::testing {
namespace {

// Drives the settings panel through its widgets, found by object name, and checks the SplitConfig
// that cfg() builds from them, the texts shown beside them and how many page analyses the preview
// has run. The Settings tests work on the fixture's window; those about the preview queue a file
// and size the canvas first, then compare analyses() with a count taken at that point. The NupPlan
// and LabelSizeText tests need no window and call the functions behind the hints directly.
// Controls are set by their visible texts, so a renamed choice has to be renamed here too.
const QString OFF = QString::fromStdString(NUP_OFF);
const QString AUTO = QString::fromStdString(NUP_AUTO);

// Compared in full, so a change of wording in the panel must be repeated here. The panel has to
// show this text again after the match toggle is undone.
const char* const MATCH_OFF_HINT =
    "Invoices keep their own size. Click to put them on the same label stock as the labels.";
const char* const NUP_OFF_HINT =
    "One crop per page. Click to pack 4 labels on an A4 sheet and fit as many invoices as will go without shrinking.";

class Settings : public WindowTest {
protected:
    QComboBox* combo(const char* name) const { return find<QComboBox>(name); }
    MarginBox* margin_box() const { return find<MarginBox>("v_margin"); }
    // Goes through the box's inner text field, clearing it and then sending keystrokes, so the
    // text arrives as a user would type it and may be something that is no number. An empty text
    // just leaves the field blank.
    void type_margin(const QString& text) {
        QLineEdit* edit = margin_box()->findChild<QLineEdit*>();
        edit->selectAll();
        edit->del();
        if (!text.isEmpty()) QTest::keyClicks(edit, text);
    }
};

TEST_F(Settings, StartsAtTheDefaultsOfASplitConfig) {
    // The engine's defaults, in the checked mode.
    SplitConfig want;
    // The mode is set by hand because the panel's starting mode is stated separately from the
    // engine's defaults; the other fields are expected to match a plain SplitConfig.
    want.mode = DetectionMode::Checked;
    EXPECT_EQ(window->cfg(), want);
    EXPECT_EQ(text_of("ratio_lbl"), "46%");
    // The counts pin the length of each list, so adding or removing a choice needs a change here
    // as well.
    EXPECT_EQ(combo("v_lpage")->count(), 8);
    EXPECT_EQ(combo("v_ipage")->count(), 9);
    EXPECT_EQ(combo("v_sheet")->count(), 7);
    EXPECT_EQ(combo("v_lnup")->count(), 9);
    EXPECT_TRUE(find<QCheckBox>("v_combine")->isChecked());
    EXPECT_EQ(find<QLineEdit>("v_out")->text(), "");
    EXPECT_EQ(combo("v_order")->count(), 3);
    EXPECT_EQ(find<QPushButton>("match_btn")->text(), "Make invoice label-sized");
    EXPECT_EQ(text_of("match_hint"), MATCH_OFF_HINT);
    EXPECT_EQ(find<QPushButton>("nup_btn")->text(), "A4 sheet: 4 labels + max invoices");
    EXPECT_EQ(text_of("nup_hint"), NUP_OFF_HINT);
}

TEST_F(Settings, CfgReadsEveryControl) {
    combo("v_mode")->setCurrentText("gap");
    // The slider runs in thousandths of the page height: 625 / 1000 = 0.625.
    find<QSlider>("v_ratio")->setValue(625);  // 62.5 %
    click("v_pos_bottom");
    // A click toggles. The expected false for tight_crop, make_labels, make_invoices and
    // nup_guides, and true for picklist, therefore depend on the state each box starts in.
    click("v_tight");
    type_margin("12.5");
    click("v_mklab");
    click("v_mkinv");
    // On a list that can't be edited, setCurrentText ignores a text that is not among the choices.
    // A misspelt name here shows up only in the comparison at the end.
    combo("v_lpage")->setCurrentText("A5 portrait");
    combo("v_lrot")->setCurrentText("90");
    combo("v_ipage")->setCurrentText(QString::fromStdString(MATCH_LABEL));
    combo("v_irot")->setCurrentText("270");
    combo("v_sheet")->setCurrentText("Letter portrait");
    combo("v_lnup")->setCurrentText("6");
    combo("v_inup")->setCurrentText(AUTO);
    click("v_guides");
    combo("v_order")->setCurrentText("by courier");
    click("v_picklist");

    // The configs are compared as a whole, so a control that fills the wrong field is caught as
    // well as one that is not read.
    SplitConfig expected;
    expected.mode = DetectionMode::Gap;
    expected.ratio = 0.625;
    expected.label_position = LabelPosition::Bottom;
    expected.tight_crop = false;
    expected.margin = 12.5;
    expected.make_labels = false;
    expected.make_invoices = false;
    expected.label_page = *PageChoice::named("A5 portrait");
    expected.label_rotate = Rotation::R90;
    expected.invoice_page = PageChoice::match_label();
    expected.invoice_rotate = Rotation::R270;
    expected.nup_sheet = *PageChoice::named("Letter portrait");
    expected.label_nup = Tiling::per_sheet(6);
    expected.invoice_nup = Tiling::autofit();
    expected.nup_guides = false;
    expected.order = OutputOrder::Courier;
    expected.picklist = true;
    EXPECT_EQ(window->cfg(), expected);
    EXPECT_EQ(text_of("ratio_lbl"), "62%");  // 62.5, halves to even
}

TEST_F(Settings, RatioSliderRangeAndLabel) {
    auto* slider = find<QSlider>("v_ratio");
    struct Case {
        int value;
        double ratio;
        const char* label;
    };
    // The last two values are ties: 46.5 goes down to 46 and 47.5 goes up to 48, because halves
    // round to the even number. Rounding halves up would show 47 for the first.
    const Case cases[] = {{100, 0.10, "10%"}, {900, 0.90, "90%"}, {465, 0.465, "46%"}, {475, 0.475, "48%"}};
    for (const auto& c : cases) {
        slider->setValue(c.value);
        EXPECT_DOUBLE_EQ(window->cfg().ratio, c.ratio);
        EXPECT_EQ(text_of("ratio_lbl"), c.label);
    }
    slider->setValue(0);  // the slider's own ends keep the ratio within 0.10..0.90
    EXPECT_DOUBLE_EQ(window->cfg().ratio, 0.10);
}

// The text is parsed when cfg() is called, not while it is typed. A blank box means 0, spaces
// around the number are dropped, and 55 and -3 come through unchanged although the arrow keys stay
// within 0 and 40.
TEST_F(Settings, MarginIsReadAsTypedAndFailsOnText) {
    struct Case {
        const char* typed;
        double margin;
    };
    const Case cases[] = {{"", 0.0}, {"55", 55.0}, {"-3", -3.0}, {" 7.5 ", 7.5}};
    for (const auto& c : cases) {
        type_margin(c.typed);
        EXPECT_DOUBLE_EQ(window->cfg().margin, c.margin) << '"' << c.typed << '"';
    }
    // A decimal comma is refused rather than cut to 1, and "inf" is refused although common number
    // parsers accept it.
    for (const char* bad : {"abc", "1,5", "inf"}) {
        type_margin(bad);
        // The message matters as much as the throw, since it has to quote what was typed; hence a
        // catch block instead of a bare throw check. ADD_FAILURE does not leave the test, so the
        // remaining texts are still tried.
        try {
            window->cfg();
            ADD_FAILURE() << "cfg accepted " << bad;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\" is not a number"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(Settings, MarginArrowsRedrawButTypingDoesNot) {
    window->_add({orders_pdf("a.pdf")});
    set_canvas_size(400, 560);
    // Read after the file is queued and the canvas sized, so that only redraws caused by the
    // margin box are counted from here.
    int analyses = window->preview()->analyses();
    type_margin("9");
    EXPECT_EQ(window->preview()->analyses(), analyses);
    QTest::keyClick(margin_box(), Qt::Key_Up);
    EXPECT_EQ(margin_box()->text_value(), "10");
    // The increment moves the expected count along with the check: exactly one more analysis for
    // one key press, and the variable is then ready for the next step.
    EXPECT_EQ(window->preview()->analyses(), ++analyses);
    type_margin("40");
    QTest::keyClick(margin_box(), Qt::Key_Up);  // the arrows stop at 40
    EXPECT_EQ(margin_box()->text_value(), "40");
    type_margin("x");
    QTest::keyClick(margin_box(), Qt::Key_Down);  // from text, back to the lowest
    EXPECT_EQ(margin_box()->text_value(), "0");
}

TEST_F(Settings, UnreadableMarginLeavesThePreviewAsItWas) {
    window->_add({orders_pdf("a.pdf")});
    set_canvas_size(400, 560);
    const auto items = canvas()->items().size();
    const QString detection = text_of("detect_lbl");
    const int analyses = window->preview()->analyses();
    // Copied rather than referenced, so the comparison further down is with the old values even if
    // the preview has replaced its result by then.
    const PageResult before = *window->preview()->last_result();

    type_margin("abc");
    ::testing::internal::CaptureStderr();
    combo("v_mode")->setCurrentText("ratio");  // asks for a redraw
    // The failed read of the margin ends up as a message on stderr instead of an exception leaving
    // the combo's signal. Fetching the text also ends the capture, so later output goes to the
    // real stderr again.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"abc\" is not a number"), std::string::npos) << err;
    EXPECT_EQ(window->preview()->analyses(), analyses);
    EXPECT_EQ(canvas()->items().size(), items);
    EXPECT_EQ(text_of("detect_lbl"), detection);
    EXPECT_EQ(*window->preview()->last_result(), before);

    type_margin("6");
    // Typing alone does not redraw, so the arrow key is what starts the next analysis. Only now
    // does the "ratio" mode picked earlier reach the detection label.
    QTest::keyClick(margin_box(), Qt::Key_Down);
    // The first 19 characters end just after "ratio ", which leaves the cut position out of the
    // check.
    EXPECT_EQ(text_of("detect_lbl").left(19), "detected by: ratio ");
}

TEST_F(Settings, SettingsThatChangeAnalysisRedrawAtOnce) {
    window->_add({orders_pdf("a.pdf")});
    set_canvas_size(400, 560);
    int analyses = window->preview()->analyses();
    combo("v_mode")->setCurrentText("ratio");
    EXPECT_EQ(window->preview()->analyses(), ++analyses);
    EXPECT_EQ(text_of("detect_lbl"), "detected by: ratio   cut at 387pt");  // 0.46 x 842 = 387.32
    // 500 thousandths of an 842 pt page is 421 pt, the cut expected in the label below.
    find<QSlider>("v_ratio")->setValue(500);
    EXPECT_EQ(window->preview()->analyses(), ++analyses);
    EXPECT_EQ(text_of("detect_lbl"), "detected by: ratio   cut at 421pt");
    click("v_pos_bottom");
    EXPECT_EQ(window->preview()->analyses(), ++analyses);
    click("v_tight");
    EXPECT_EQ(window->preview()->analyses(), ++analyses);
    // Output choices do not touch the analysis.
    combo("v_lpage")->setCurrentText("A4 portrait");
    click("v_mklab");
    combo("v_lnup")->setCurrentText("4");
    combo("v_order")->setCurrentText("by courier");
    click("v_picklist");
    // Page size, label output, tiling, order and pick list were all changed above, yet the count
    // must stand still: they affect what is written, not where the page is cut.
    EXPECT_EQ(window->preview()->analyses(), analyses);
    // Nor does the next redraw read what the labels say.
    window->preview()->refresh();
    EXPECT_EQ(window->preview()->analyses(), ++analyses);
    ASSERT_TRUE(window->preview()->last_result());
    // Sorting by courier and the pick list are both on at this point, and still the preview must
    // leave the courier field empty.
    EXPECT_FALSE(window->preview()->last_result()->fields.courier.has_value());
}

TEST_F(Settings, MatchToggleSwitchesInvoicePageAndExplainsTheSize) {
    auto* ipage = combo("v_ipage");
    auto* irot = combo("v_irot");
    // Page and rotation start away from their defaults and invoice output starts off, so that each
    // change made by the toggle can be seen.
    combo("v_ipage")->setCurrentText("A5 portrait");
    irot->setCurrentText("90");
    click("v_mkinv");  // off

    click("match_btn");
    EXPECT_EQ(ipage->currentText().toStdString(), MATCH_LABEL);
    EXPECT_EQ(irot->currentText(), "auto");
    EXPECT_TRUE(find<QCheckBox>("v_mkinv")->isChecked());
    EXPECT_EQ(find<QPushButton>("match_btn")->text(), "✓  Invoice matches label size");
    // No page analysed yet: no size in the hint.
    EXPECT_EQ(text_of("match_hint"),
              "Each invoice is written at its label's page size and turned to fit, so both PDFs print on the same "
              "stock. Click again to undo.");

    click("match_btn");
    // Undoing goes to "source" and "0", not back to the "A5 portrait" and "90" chosen before the
    // toggle. Invoice output, which the toggle switched on, stays on.
    EXPECT_EQ(ipage->currentText(), "source");
    EXPECT_EQ(irot->currentText(), "0");
    EXPECT_TRUE(find<QCheckBox>("v_mkinv")->isChecked());
    EXPECT_EQ(text_of("match_hint"), MATCH_OFF_HINT);

    // With a page on show the hint gives the label page's size; it follows
    // the label page choice and outlives the document.
    window->_add({orders_pdf("a.pdf")});
    set_canvas_size(400, 560);
    combo("v_lpage")->setCurrentText("4x6 in (thermal)");
    click("match_btn");
    EXPECT_EQ(text_of("match_hint"),
              "Each invoice is written at its label's page size (4.0 x 6.0 in) and turned to fit, so both PDFs "
              "print on the same stock. Click again to undo.");
    // The label page choice is changed after the queue is emptied, so the hint must work out the
    // new size from what it kept. A4 is 595 x 842 pt; divided by 72 that gives 8.3 x 11.7 in.
    click("clear_btn");
    combo("v_lpage")->setCurrentText("A4 portrait");
    EXPECT_TRUE(text_of("match_hint").contains("page size (8.3 x 11.7 in) and")) << text_of("match_hint").toStdString();
}

TEST_F(Settings, TilingToggle) {
    // The page size of a stream that tiles has no effect and is off; its
    // rotation still turns the crops in their cells and stays on.
    auto sizes_on = [&] { return std::pair(combo("v_lpage")->isEnabled(), combo("v_ipage")->isEnabled()); };
    EXPECT_EQ(sizes_on(), std::pair(true, true));
    combo("v_sheet")->setCurrentText("Letter landscape");
    // Only the invoice count is set, so only the invoice page size goes off, while one tiled
    // stream is enough for the button to show tiling as on.
    combo("v_inup")->setCurrentText("6");
    EXPECT_EQ(sizes_on(), std::pair(true, false));
    EXPECT_TRUE(combo("v_lrot")->isEnabled());
    EXPECT_TRUE(combo("v_irot")->isEnabled());
    EXPECT_EQ(find<QPushButton>("nup_btn")->text(), "✓  Tiling onto sheets");
    EXPECT_EQ(text_of("nup_hint"),
              "Tiling onto Letter landscape. Page-size and rotation settings above are ignored while tiling. "
              "Click again to undo.");
    click("nup_btn");  // on -> off: both counts off, the sheet stays
    EXPECT_EQ(combo("v_lnup")->currentText(), OFF);
    EXPECT_EQ(combo("v_inup")->currentText(), OFF);
    EXPECT_EQ(combo("v_sheet")->currentText(), "Letter landscape");
    EXPECT_EQ(text_of("nup_hint"), NUP_OFF_HINT);
    EXPECT_EQ(sizes_on(), std::pair(true, true));

    // Switching on by the button applies a fixed preset, 4 labels and auto invoices on A4
    // portrait, and so replaces the Letter landscape sheet that survived switching off.
    click("nup_btn");  // off -> on
    EXPECT_EQ(sizes_on(), std::pair(false, false));
    EXPECT_EQ(combo("v_sheet")->currentText(), "A4 portrait");
    EXPECT_EQ(combo("v_lnup")->currentText(), "4");
    EXPECT_EQ(combo("v_inup")->currentText(), AUTO);

    // With a page on show the hint counts the crops on show per sheet.
    window->_add({orders_pdf("a.pdf")});
    set_canvas_size(400, 560);
    const PageResult& r = *window->preview()->last_result();
    // The expected counts come from the same planner as the hint. This checks that the hint passes
    // the right crop, count and sheet and words the result properly; the numbers themselves are
    // checked in the NupPlan tests.
    const std::string lab = nup_plan(r.label_rect, Tiling::per_sheet(4), Rotation::R0, PageChoice::a4_portrait());
    const std::string inv = nup_plan(r.invoice_rect, Tiling::autofit(), Rotation::R0, PageChoice::a4_portrait());
    // An empty plan would build an expected text with a hole in it, so the test stops here
    // instead.
    ASSERT_FALSE(lab.empty());
    ASSERT_FALSE(inv.empty());
    EXPECT_EQ(text_of("nup_hint").toStdString(),
              "Tiling onto A4 portrait - " + lab + " labels and " + inv +
                  " invoices per sheet. Page-size and rotation settings above are ignored while tiling. Click again "
                  "to undo.");
}

// A fixed count is kept even if the crops must shrink, while auto takes the largest count that
// keeps them at full size. The result reads as count, then columns x rows, and is empty when there
// is nothing to tile.
TEST(NupPlan, CountsCellsOfTheBestGrid) {
    struct Case {
        Rect crop;
        std::string per_sheet, rotation, sheet, expected;
    };
    // On A4, 595 x 842 pt, four 288 x 432 crops make 2x2 although two rows need 864 pt. Auto gives
    // one: two columns take 576 pt, and the 19 pt left over are not enough for the grid. Turned,
    // the crop is 432 x 288 and two rows take 576 of 842 pt, hence 1x2. A 180 x 250 crop fits 3x3
    // in 540 x 750 pt, but turned only 2x4 in 500 x 720 pt.
    const Case cases[] = {
        {{0, 0, 288, 432}, "4", "0", "A4 portrait", "4 (2x2)"},
        {{0, 0, 288, 432}, NUP_AUTO, "0", "A4 portrait", "1 (1x1)"},
        {{0, 0, 288, 432}, NUP_AUTO, "auto", "A4 portrait", "2 (1x2)"},
        {{0, 0, 270, 180}, NUP_AUTO, "0", "A4 portrait", "8 (2x4)"},
        {{0, 0, 595, 842}, NUP_AUTO, "0", "A4 portrait", ""},  // no count reaches full size
        {{0, 0, 288, 432}, NUP_OFF, "0", "A4 portrait", ""},   // not tiled
        {{0, 0, 288, 432}, "4", "0", "source", "4 (2x2)"},     // no sheet size: A4 portrait
        // A fixed quarter turn is planned with the crop turned, as the writer plans it.
        {{0, 0, 180, 250}, NUP_AUTO, "0", "A4 portrait", "9 (3x3)"},
        {{0, 0, 180, 250}, NUP_AUTO, "90", "A4 portrait", "8 (2x4)"},
        {{0, 0, 180, 250}, NUP_AUTO, "270", "A4 portrait", "8 (2x4)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nup_plan(c.crop, *Tiling::named(c.per_sheet), *from_screen<Rotation>(c.rotation),
                           *PageChoice::named(c.sheet)),
                  c.expected)
            << c.per_sheet << " " << c.rotation << " " << c.crop.width() << "x" << c.crop.height();
    // Without a crop there is nothing to plan, and the result is empty even for a fixed count.
    EXPECT_EQ(nup_plan(std::nullopt, Tiling::per_sheet(4), Rotation::R0, PageChoice::a4_portrait()), "");
}

// The hint and the written sheets come from one planner: a batch one label
// larger than the hinted count fills exactly two sheets, turned or not.
TEST(NupPlan, TheHintCountsWhatTheWriterPutsOnASheet) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const auto file = [&](const std::string& name) { return tmp.filePath(QString::fromStdString(name)).toStdString(); };
    fixture::PdfBuilder pdf;
    // Ten pages cover the largest count expected for this crop, 9 (3x3), plus the one label that
    // must spill over. The filled block is 168 x 238 pt, and 6 pt on each side make it 180 x 250.
    for (int i = 0; i < 10; ++i)
        pdf.add_page(595, 842)
            .filled_rect({20, 20, 188, 258})  // a 180 x 250 label crop with the 6 pt margin
            .rule(0, 595, 400)
            .filled_rect({20, 450, 500, 800});
    const std::string src = file("labels-180x250.pdf");
    pdf.save(src);
    for (const Rotation turn : {Rotation::R0, Rotation::R90, Rotation::R270, Rotation::Auto}) {
        SCOPED_TRACE(std::string(screen_name(turn)));
        SplitConfig cfg;
        cfg.label_nup = Tiling::autofit();
        cfg.label_rotate = turn;
        // With invoices off, the page count of the one output file is the number of label sheets.
        cfg.make_invoices = false;
        const Document doc = Document::open(src);
        // The crop for the hint comes from the same config that the split below uses, so both plan
        // from the same label size.
        const PageResult r = analyse_page(Page(doc, 0), cfg, 0);
        ASSERT_TRUE(r.label_rect);
        ASSERT_NEAR(r.label_rect->width(), 180, 0.01);
        const std::string hint = nup_plan(r.label_rect, cfg.label_nup, turn, cfg.nup_sheet);
        // stoi reads the leading count and stops at the space, so "9 (3x3)" gives 9.
        const int cells = std::stoi(hint);
        ASSERT_GT(cells, 1) << hint;
        const std::string out = file("out-" + std::string(screen_name(turn)));
        std::set<int> pages;
        // The bound is inclusive, so one page more than the count is picked: a hint of 9 takes
        // pages 0 to 9, nine labels on the first sheet and one on the second. A writer that fitted
        // one more per sheet would need a single sheet.
        for (int i = 0; i <= cells && i < 10; ++i) pages.insert(i);
        split_document(src, cfg, out + "/labels.pdf", std::nullopt, {}, pages);
        EXPECT_EQ(Document::open(out + "/labels.pdf").page_count(), 2) << hint;
    }
}

// The text starts with a space because it is set straight after "page size" in the match hint;
// when it is empty the sentence still reads properly.
TEST(LabelSizeText, PageSizeOfTheLabelInInches) {
    const PageChoice thermal = *PageChoice::named("4x6 in (thermal)");
    EXPECT_EQ(label_size_text(Rect{10, 10, 298, 442}, thermal, Rotation::R0), " (4.0 x 6.0 in)");
    // A default PageChoice has no size of its own, so the crop decides: 360 / 72 = 5.0 and 216 /
    // 72 = 3.0 in. The quarter turn in the next check swaps the two.
    EXPECT_EQ(label_size_text(Rect{0, 0, 360, 216}, PageChoice(), Rotation::R0), " (5.0 x 3.0 in)");
    EXPECT_EQ(label_size_text(Rect{0, 0, 360, 216}, PageChoice(), Rotation::R90), " (3.0 x 5.0 in)");
    // No crop means no size in the hint, even though the thermal page has a fixed one.
    EXPECT_EQ(label_size_text(std::nullopt, thermal, Rotation::R0), "");
}

TEST_F(Settings, WheelScrollsThePanelWithoutChangingControls) {
    auto* scroll = find<QScrollArea>("settings_scroll");
    QScrollBar* bar = scroll->verticalScrollBar();
    // At its smallest size the window can't show the whole panel, which gives the scroll bar a
    // range. The range is set by the layout, hence the wait that follows.
    window->resize(window->minimumSize());
    ASSERT_TRUE(wait_until([&] { return bar->maximum() > 0; })) << "the settings fit; nothing to scroll";
    auto* sheet = combo("v_sheet");
    const QString before = sheet->currentText();
    // Sends one wheel event straight to the target widget; a delta of 120 is one notch of an
    // ordinary wheel.
    auto wheel = [&](QWidget* target, int delta) {
        const QPointF at(5, 5);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    bar->setValue(0);
    // A combo box would normally step to its next choice on this event. Here the panel must scroll
    // instead and leave the choice alone.
    wheel(sheet, -120);  // towards the user: down
    // One notch moves px(30), or less if the panel overflows by less than that.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), window->px(30)));
    EXPECT_EQ(sheet->currentText(), before);
    wheel(scroll->viewport(), 120);  // away from the user: up
    EXPECT_EQ(bar->value(), 0);
}

// The hint under the detection list describes the mode picked, "checked"
// included (listed after "ratio").
TEST_F(Settings, DetectionHintFollowsTheModePicked) {
    QComboBox* mode = combo("v_mode");
    QStringList listed;
    for (int i = 0; i < mode->count(); ++i) listed << mode->itemText(i);
    EXPECT_EQ(listed, QStringList({"auto", "line", "anchor", "gap", "ratio", "checked"}));
    // Each row differs from the mode picked just before it, starting from the default "checked",
    // so every step is a real change and the hint has to follow.
    const struct {
        const char* mode;
        const char* hint;
    } cases[] = {
        {"line", "line = full-width rule → ratio"},
        {"anchor", "anchor = invoice heading → ratio"},
        {"gap", "gap = whitespace → ratio"},
        {"ratio", "ratio = always the fixed share of the page height below"},
        {"checked",
         "checked = auto's candidates in turn, the first cut that crosses no text and keeps the label's barcode "
         "whole; pages holding one document stay whole"},
        {"auto", "auto = rule → invoice heading → whitespace → ratio"},
    };
    // Index 4 is the "checked" row, so a row added above it shifts this check. The hints hold
    // arrows outside ASCII and are therefore decoded as UTF-8.
    EXPECT_EQ(text_of("mode_hint"), QString::fromUtf8(cases[4].hint)) << "the checked mode is the default";
    for (const auto& c : cases) {
        mode->setCurrentText(c.mode);
        EXPECT_EQ(text_of("mode_hint"), QString::fromUtf8(c.hint)) << c.mode;
        EXPECT_EQ(window->cfg().mode, from_screen<DetectionMode>(c.mode).value());
    }
}

// The settings outlive the window, as after a restart; "Restore defaults"
// brings back those of a first start. The output folder is not kept: it
// follows the files queued.
TEST_F(Settings, SettingsAreKeptBetweenRunsAndRestoreDefaultsBringsBackTheFirstStart) {
    // Taken before anything is touched; the restore at the end is compared with this rather than
    // with a second list of defaults.
    const SplitConfig first = window->cfg();
    combo("v_mode")->setCurrentText("checked");
    combo("v_lpage")->setCurrentText("4x6 in (thermal)");
    combo("v_irot")->setCurrentText("auto");
    combo("v_lnup")->setCurrentText("4");
    find<QCheckBox>("v_tight")->setChecked(false);
    find<QCheckBox>("v_combine")->setChecked(false);
    find<QRadioButton>("v_pos_bottom")->click();
    type_margin("12");
    find<QSlider>("v_ratio")->setValue(find<QSlider>("v_ratio")->maximum());
    combo("v_order")->setCurrentText("by SKU");
    find<QCheckBox>("v_picklist")->setChecked(true);
    // Set only to show that it is not kept: the box must be empty in the next window.
    find<QLineEdit>("v_out")->setText(tmp.path());
    const SplitConfig chosen = window->cfg();

    // The old window has to be gone before the new one is built, as in a restart. Assigning the
    // new one directly would construct it while the old one still existed. Widget pointers from
    // the old window are dead after this, so the checks look the controls up again.
    window.reset();
    window = std::make_unique<SplitterApp>(desktop);
    window->show();
    const SplitConfig again = window->cfg();
    EXPECT_EQ(again.mode, DetectionMode::Checked);
    EXPECT_EQ(again.label_page, chosen.label_page);
    EXPECT_EQ(again.invoice_rotate, Rotation::Auto);
    EXPECT_EQ(again.label_nup, chosen.label_nup);
    EXPECT_FALSE(again.tight_crop);
    EXPECT_EQ(again.label_position, LabelPosition::Bottom);
    EXPECT_EQ(again.margin, 12.0);
    EXPECT_DOUBLE_EQ(again.ratio, chosen.ratio);
    EXPECT_EQ(again.order, OutputOrder::Sku);
    EXPECT_TRUE(again.picklist);
    // The combine box is checked on the widget itself, apart from the config comparison.
    EXPECT_FALSE(find<QCheckBox>("v_combine")->isChecked());
    EXPECT_TRUE(find<QLineEdit>("v_out")->text().isEmpty());
    EXPECT_EQ(text_of("mode_hint").left(10), "checked = ");

    // Restoring acts on the open window at once, with no second restart, and must also undo the
    // values loaded from the previous run.
    click("restore_defaults_btn");
    const SplitConfig back = window->cfg();
    EXPECT_EQ(back.mode, first.mode);
    EXPECT_EQ(back.label_page, first.label_page);
    EXPECT_EQ(back.invoice_rotate, first.invoice_rotate);
    EXPECT_EQ(back.label_nup, first.label_nup);
    EXPECT_EQ(back.tight_crop, first.tight_crop);
    EXPECT_EQ(back.label_position, first.label_position);
    EXPECT_EQ(back.margin, first.margin);
    EXPECT_DOUBLE_EQ(back.ratio, first.ratio);
    EXPECT_EQ(back.order, OutputOrder::Files);
    EXPECT_FALSE(back.picklist);
    EXPECT_TRUE(find<QCheckBox>("v_combine")->isChecked());
    EXPECT_EQ(text_of("nup_hint").left(20), QString(NUP_OFF_HINT).left(20));
}

}  // namespace
}  // namespace pw::app::testing
