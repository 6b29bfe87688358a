// The preview: how a page is fitted and drawn, dragging the split line,
// paging, "Reset to auto", "Apply cut to all pages" and the resize debounce.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QWheelEvent>
#include <cmath>

#include "pdf_builder.h"
#include "platform/theme.h"
#include "window_fixture.h"

namespace pw::app::testing {
namespace {

// Drives a real window through the shared window fixture and checks the preview from three sides:
// the items on the canvas, the manual cuts the window holds per (path, page index), and the label
// texts. Two units meet here. Cuts are in page points from the top of the page, pointer and line
// positions are in canvas pixels, and canvas y = oy + cut * scale. At the usual 619 x 866 canvas
// an A4 page of 595 x 842 points is drawn at scale 1 with a 12 px border, so a line at canvas y
// 412 is a cut at 400 points.
class Preview : public WindowTest {
protected:
    PreviewPanel* preview() const { return window->preview(); }
    // The cut of the last analysis, in page points. It dereferences the last result, so a page
    // must have been analysed before it is called.
    double y_cut() const { return preview()->last_result()->y_cut; }
    // Opens `pages` order pages in a canvas of the given size.
    void show_orders(int pages, int w, int h) {
        // The file is added first and the canvas sized afterwards, so the view that a test reads
        // belongs to the requested size. A failed assertion here ends this helper and not the test
        // that called it.
        window->_add({orders_pdf("orders.pdf", pages)});
        set_canvas_size(w, h);
        ASSERT_TRUE(preview()->last_result());
    }
    // Narrows the items of a tag to one kind, since a tag such as "cut" covers both a line and
    // polygons. The pointers belong to the canvas, so fetch them after the drawing that is to be
    // checked.
    std::vector<const CanvasItem*> of_kind(const QString& tag, CanvasItem::Kind kind) const {
        std::vector<const CanvasItem*> out;
        for (const CanvasItem* it : canvas()->tagged(tag))
            if (it->kind == kind) out.push_back(it);
        return out;
    }
};

// The canvas is the page plus 12 px on each side: 619 - 24 = 595 and 866 - 24 = 842. At scale 1
// the expected coordinates are therefore page points plus 12.
TEST_F(Preview, A4PageAtFullScaleIsDrawnWithShadowCropsAndHandles) {
    show_orders(1, 619, 866);
    const PageView& v = *preview()->view();
    EXPECT_DOUBLE_EQ(v.scale, 1.0);
    EXPECT_DOUBLE_EQ(v.ox, 12.0);
    EXPECT_DOUBLE_EQ(v.oy, 12.0);

    const auto& items = canvas()->items();
    // The indexed checks below need at least these items to exist, so a short list has to stop the
    // test here.
    ASSERT_GE(items.size(), 4u);
    // Shadow, page image, outline, in this order under everything else.
    EXPECT_EQ(items[0].kind, CanvasItem::Kind::Rect);
    // The shadow is the page rectangle moved 3 px right and down: (12, 12) to (607, 854) becomes
    // (15, 15) to (610, 857).
    EXPECT_EQ(items[0].points, QPolygonF({QPointF(15, 15), QPointF(610, 857)}));
    EXPECT_EQ(items[0].fill, QColor(PAGE_SHADOW));
    EXPECT_FALSE(items[0].outline.isValid());
    EXPECT_EQ(items[1].kind, CanvasItem::Kind::Image);
    EXPECT_EQ(items[1].points[0], QPointF(12, 12));
    EXPECT_EQ(items[1].image.size(), QSize(595, 842));
    EXPECT_EQ(items[2].points, QPolygonF({QPointF(12, 12), QPointF(607, 854)}));
    EXPECT_EQ(items[2].outline, QColor(PAGE_OUTLINE));

    // Crops with their captions just outside them, on the side away from
    // the cut, so a caption covers nothing the crop holds.
    const PageResult& r = *preview()->last_result();
    ASSERT_TRUE(r.label_rect && r.invoice_rect);
    const auto frames = of_kind("label", CanvasItem::Kind::Rect);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->points[0], QPointF(12 + r.label_rect->x0, 12 + r.label_rect->y0));
    EXPECT_EQ(frames[0]->outline, QColor(LABEL_CLR));
    EXPECT_EQ(frames[0]->width, 2.0);
    const auto caption = of_kind("label", CanvasItem::Kind::Text);
    ASSERT_EQ(caption.size(), 1u);
    EXPECT_EQ(caption[0]->text, "LABEL");
    EXPECT_TRUE(caption[0]->font.bold());
    // Works out the area a caption covers from its own font, taking the item's point as the top
    // left corner of the text. The checks on overlap with the frames depend on that anchor.
    auto box_of = [](const CanvasItem* t) {
        const QFontMetricsF fm(t->font);
        return QRectF(t->points[0], QSizeF(fm.horizontalAdvance(t->text), fm.height()));
    };
    const QRectF label_frame(frames[0]->points[0], frames[0]->points[1]);
    EXPECT_DOUBLE_EQ(caption[0]->points[0].x(), label_frame.left());
    EXPECT_LE(box_of(caption[0]).bottom(), label_frame.top());
    // Together with the line before, this pins the caption to a gap of 0 to 6 px above the frame,
    // so it can neither overlap the crop nor drift away from it.
    EXPECT_GE(box_of(caption[0]).bottom(), label_frame.top() - 6);
    const auto inv_caption = of_kind("invoice", CanvasItem::Kind::Text);
    ASSERT_EQ(inv_caption.size(), 1u);
    EXPECT_EQ(inv_caption[0]->text, "INVOICE");
    const auto inv_frame = of_kind("invoice", CanvasItem::Kind::Rect);
    ASSERT_EQ(inv_frame.size(), 1u);
    EXPECT_EQ(inv_frame[0]->outline, QColor(INVOICE_CLR));
    const QRectF invoice_frame(inv_frame[0]->points[0], inv_frame[0]->points[1]);
    EXPECT_GE(box_of(inv_caption[0]).top(), invoice_frame.bottom());
    EXPECT_FALSE(box_of(inv_caption[0]).intersects(invoice_frame));
    EXPECT_FALSE(box_of(caption[0]).intersects(label_frame));

    // The dashed line and its two handles carry the tag "cut".
    const double ly = 12 + r.y_cut;
    const auto line = of_kind("cut", CanvasItem::Kind::Line);
    ASSERT_EQ(line.size(), 1u);
    // The line runs 6 px past the page on both sides: 12 - 6 = 6 and 607 + 6 = 613.
    EXPECT_EQ(line[0]->points, QPolygonF({QPointF(6, ly), QPointF(613, ly)}));
    EXPECT_EQ(line[0]->dash, (QVector<qreal>{6, 3}));
    EXPECT_EQ(line[0]->outline, QColor(CUT_CLR));
    const auto handles = of_kind("cut", CanvasItem::Kind::Polygon);
    ASSERT_EQ(handles.size(), 2u);
    // Each handle is a triangle with its base at an end of the line and its tip 8 px further in,
    // at x 14 on the left and x 605 on the right.
    EXPECT_EQ(handles[0]->points, QPolygonF({QPointF(6, ly - 5), QPointF(14, ly), QPointF(6, ly + 5)}));
    EXPECT_EQ(handles[1]->points, QPolygonF({QPointF(613, ly - 5), QPointF(605, ly), QPointF(613, ly + 5)}));

    EXPECT_EQ(text_of("page_lbl"), "1 / 1");
    EXPECT_EQ(text_of("detect_lbl"), QString("detected by: %1   cut at %2pt")
                                         .arg(QString::fromStdString(std::string(screen_name(r.method))))
                                         .arg(std::lround(r.y_cut)));
}

// The same cuts are set at two scales to show that the stored value is in points. At scale 1,
// canvas y 412 gives 412 - 12 = 400.
TEST_F(Preview, DragSetsTheManualCutInPointsAtEitherScale) {
    show_orders(1, 619, 866);
    const QString path = preview()->document_path();
    drag(cut_line_y(), 412);
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 400.0);
    EXPECT_DOUBLE_EQ(cut_line_y(), 412.0);
    drag(412, 312);
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 300.0);
    EXPECT_EQ(text_of("detect_lbl"), "detected by: manual   cut at 300pt");

    // Half scale (the height decides), centred across the width.
    set_canvas_size(322, 445);
    const PageView& v = *preview()->view();
    EXPECT_DOUBLE_EQ(v.scale, 0.5);
    EXPECT_DOUBLE_EQ(v.ox, (322 - 297.5) / 2);
    EXPECT_DOUBLE_EQ(v.oy, 12.0);
    EXPECT_DOUBLE_EQ(cut_line_y(), 162.0);
    drag(162, 212);
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 400.0);
    EXPECT_DOUBLE_EQ(cut_line_y(), 212.0);
    drag(212, 162);
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 300.0);
}

// A cut stays at least 2 points from the top and bottom edges. Canvas y -40 would be -52 points
// and is held at 2; canvas y 900 would be 888 and is held at 842 - 2 = 840.
TEST_F(Preview, DragIsHeldInsideThePage) {
    show_orders(1, 619, 866);
    const QString path = preview()->document_path();
    drag(cut_line_y(), -40);
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 2.0);
    drag(cut_line_y(), 900);
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 840.0);
}

TEST_F(Preview, DragMovesOnlyTheLineUntilRelease) {
    show_orders(1, 619, 866);
    // The counters are read before the press, because opening the file and sizing the canvas have
    // already raised them. The differences from here on belong to the drag alone.
    const int analyses = preview()->analyses();
    const int renders = preview()->renders();
    const size_t crops = canvas()->tagged("label").size() + canvas()->tagged("invoice").size();

    press(cut_line_y());
    // Nine moves, from 380 down to 300, and none of them may analyse or render the page again. The
    // label still follows the pointer: 300 - 12 = 288.
    for (double y = 380; y >= 300; y -= 10) move_held(y);
    EXPECT_EQ(preview()->analyses(), analyses);
    EXPECT_EQ(preview()->renders(), renders);
    EXPECT_TRUE(preview()->dragging());
    // Only the dashed line follows the pointer; crops stay as drawn.
    ASSERT_EQ(canvas()->tagged("cut").size(), 1u);
    EXPECT_DOUBLE_EQ(cut_line_y(), 300.0);
    EXPECT_EQ(canvas()->tagged("label").size() + canvas()->tagged("invoice").size(), crops);
    EXPECT_EQ(text_of("detect_lbl"), "detected by: manual   cut at 288pt");

    release(300);
    EXPECT_FALSE(preview()->dragging());
    // The release does the deferred work once, however many moves came before it.
    EXPECT_EQ(preview()->analyses(), analyses + 1);
    EXPECT_EQ(preview()->renders(), renders + 1);
    EXPECT_EQ(canvas()->tagged("cut").size(), 3u);  // handles are back
    EXPECT_DOUBLE_EQ(y_cut(), 288.0);
}

// Two distances are at work: the cursor changes within 6 px of the line, both ends included, while
// a press takes hold within 8 px. The cases sit on and just past these limits.
TEST_F(Preview, CursorAndPressReachAroundTheLine) {
    show_orders(1, 619, 866);
    const double ly = cut_line_y();
    // dy is the pointer's distance from the line in pixels, positive below it; x is its position
    // across the canvas.
    struct Hover {
        double dy, x;
        Qt::CursorShape expected;
    };
    const Hover cases[] = {
        {0, 200, Qt::SizeVerCursor}, {6, 200, Qt::SizeVerCursor}, {-6, 200, Qt::SizeVerCursor},
        {6.5, 200, Qt::ArrowCursor}, {7, 200, Qt::ArrowCursor},   {-30, 200, Qt::ArrowCursor},
        {3, 4, Qt::SizeVerCursor},  // beside the page: only the height counts
    };
    for (const auto& c : cases) {
        hover(ly + c.dy, c.x);
        EXPECT_EQ(canvas()->cursor().shape(), c.expected) << "dy " << c.dy << " x " << c.x;
    }

    // 9 px away a press does nothing; 8 px away it grabs the line although
    // the cursor still shows the arrow there.
    const QString path = preview()->document_path();
    drag(ly + 9, 200);
    EXPECT_FALSE(window->manual().contains({path, 0}));
    drag(ly + 8, 200);
    // The cut goes to where the pointer ends, 200 - 12 = 188, with no allowance for the 8 px
    // between the press and the line.
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 188.0);

    // A press and release without movement redraws and sets nothing.
    const int analyses = preview()->analyses();
    click("reset_btn");
    press(cut_line_y());
    release(cut_line_y());
    EXPECT_FALSE(window->manual().contains({path, 0}));
    // One analysis comes from the reset button and one from the release. The reset also clears the
    // cut set by the drag above, so the check for no manual cut starts from an empty entry.
    EXPECT_EQ(preview()->analyses(), analyses + 2);
}

// A manual cut belongs to a single page, so page 2 still shows the detected text after page 1 was
// dragged. Reset has to remove the entry rather than store the detected value as a manual cut,
// which is why the map must end up empty.
TEST_F(Preview, ResetBringsBackTheDetectedCut) {
    show_orders(2, 619, 866);
    const QString detected = text_of("detect_lbl");
    const double detected_y = y_cut();
    drag(cut_line_y(), 312);
    click("next_btn");
    EXPECT_EQ(text_of("detect_lbl"), detected);  // manual on page 1 only
    click("prev_btn");
    EXPECT_EQ(text_of("detect_lbl"), "detected by: manual   cut at 300pt");
    click("reset_btn");
    EXPECT_EQ(text_of("detect_lbl"), detected);
    EXPECT_DOUBLE_EQ(y_cut(), detected_y);
    EXPECT_TRUE(window->manual().empty());
}

// Rounding applies to the displayed text alone. Canvas y 100.5 is a cut of 88.5 and reads 88,
// 101.5 is 89.5 and reads 90, yet the map keeps 88.5 and 89.5 for every page.
TEST_F(Preview, ApplyToAllStoresTheCutOnEveryPageAndRoundsHalvesToEven) {
    click("apply_all_btn");  // nothing on show: nothing happens
    EXPECT_EQ(text_of("status"), "Add a PDF to begin.");

    show_orders(3, 619, 866);
    const QString path = preview()->document_path();
    struct Case {
        double canvas_y;
        const char* status;
        const char* shown;
    };
    const Case cases[] = {
        {312, "Split line 300pt applied to all 3 page(s).", "300"},
        {100.5, "Split line 88pt applied to all 3 page(s).", "88"},  // 88.5
        {101.5, "Split line 90pt applied to all 3 page(s).", "90"},  // 89.5
    };
    for (const auto& c : cases) {
        // The previous case ended on page 3, so two steps back reach page 1. In the first case the
        // preview is already there and the clicks change nothing.
        click("prev_btn");
        click("prev_btn");
        drag(cut_line_y(), c.canvas_y);
        click("apply_all_btn");
        EXPECT_EQ(text_of("status"), c.status);
        for (int page = 0; page < 3; ++page)
            EXPECT_DOUBLE_EQ(window->manual().at({path, page}), c.canvas_y - 12) << "page " << page;
        click("next_btn");
        click("next_btn");
        // Page 3 was never dragged, so the manual text here shows that the applied cut is used
        // when that page is drawn.
        EXPECT_EQ(text_of("page_lbl"), "3 / 3");
        EXPECT_EQ(text_of("detect_lbl"), QString("detected by: manual   cut at %1pt").arg(c.shown));
    }
}

TEST_F(Preview, PagingStopsAtBothEndsAndRedraws) {
    click("next_btn");  // nothing open
    EXPECT_EQ(text_of("page_lbl"), "- / -");
    EXPECT_EQ(preview()->analyses(), 0);

    show_orders(3, 400, 560);
    // Taken after the canvas has been sized, since the number of analyses spent on opening and
    // sizing is not what this test counts.
    int analyses = preview()->analyses();
    click("prev_btn");
    EXPECT_EQ(text_of("page_lbl"), "1 / 3");
    // A click at either end leaves the page number alone but still analyses the page again. The
    // repeated "3 / 3" below checks the same at the last page.
    EXPECT_EQ(preview()->analyses(), ++analyses);
    for (const char* expected : {"2 / 3", "3 / 3", "3 / 3"}) {
        click("next_btn");
        EXPECT_EQ(text_of("page_lbl"), expected);
        EXPECT_EQ(preview()->analyses(), ++analyses);
    }
    // PageUp and PageDown page the preview wherever the focus is.
    window->activateWindow();
    // The focus widget is null while the window is inactive, and the key clicks below are sent to
    // that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    find<QWidget>("files_list")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    EXPECT_EQ(text_of("page_lbl"), "2 / 3");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    // Two presses from page 2: the first reaches page 1 and the second has nowhere to go.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    EXPECT_EQ(text_of("page_lbl"), "1 / 3");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_EQ(text_of("page_lbl"), "2 / 3");
}

TEST_F(Preview, SmallCanvasDrawsNothingAndResizesAreDebounced) {
    canvas()->setFixedSize(59, 400);
    ASSERT_TRUE(wait_until([&] { return canvas()->width() == 59; }));
    window->_add({orders_pdf("orders.pdf")});
    // Well over the 120 ms resize delay, so a redraw that was merely pending would have happened
    // by now.
    QTest::qWait(250);
    EXPECT_EQ(preview()->analyses(), 0);
    EXPECT_TRUE(canvas()->items().empty());
    EXPECT_EQ(text_of("page_lbl"), "- / -");

    // Three size changes in quick succession: one redraw, 120 ms after the last.
    for (int w : {300, 310, 320}) {
        canvas()->setFixedSize(w, 450);
        // Delivers each resize before the next one is made, so the preview sees three separate
        // changes instead of one final size.
        QApplication::processEvents();
    }
    EXPECT_EQ(preview()->analyses(), 0);
    ASSERT_TRUE(wait_until([&] { return preview()->analyses() > 0; }));
    // Leaves time for a second, late redraw to show up before the count is compared with 1.
    QTest::qWait(300);
    EXPECT_EQ(preview()->analyses(), 1);
    EXPECT_FALSE(canvas()->items().empty());
    EXPECT_EQ(text_of("page_lbl"), "1 / 1");
}

// When one side of the cut holds no usable content, the preview leaves out both its frame and its
// caption, says so at the end of the detection text, and still shows the other crop.
TEST_F(Preview, MissingLabelContentIsNotedAndNotFramed) {
    // Above the rule only a speck too small to be a label (under 100 square
    // points once cropped without a margin).
    fixture::PdfBuilder pdf;
    pdf.add_page()
        .text(300, 200, ".", 5)
        .rule(20, 575, 400, 1.0)
        .text(40, 440, "TAX INVOICE", 14)
        .text(40, 470, "Invoice No: INV-77   Invoice Date: 01-02-2026")
        .text(40, 520, "Total: Rs. 499.00");
    pdf.save(tmp.filePath("invoice_only.pdf").toStdString());
    // The text goes into the line edit inside the margin control. It is set before the file is
    // added, because a margin around the speck would enlarge its crop and could lift it over the
    // size limit.
    QLineEdit* margin = find<QWidget>("v_margin")->findChild<QLineEdit*>();
    margin->setText("0");
    window->_add({path_in_tmp("invoice_only.pdf")});
    set_canvas_size(619, 866);
    click("v_pos_top");

    const PageResult& r = *preview()->last_result();
    EXPECT_FALSE(r.label_rect);
    EXPECT_TRUE(r.invoice_rect);
    EXPECT_TRUE(canvas()->tagged("label").empty());
    EXPECT_FALSE(canvas()->tagged("invoice").empty());
    EXPECT_TRUE(text_of("detect_lbl").endsWith("pt  • no label content found")) << text_of("detect_lbl").toStdString();
}

// Arrow keys move the cut by 1 point, or by 10 with Shift, and each press is an undo step of its
// own. Sending keys to the focused widget needs an active window.
TEST_F(Preview, KeysMoveTheLineWhenThePreviewHasFocusAndCtrlZUndoes) {
    show_orders(2, 619, 866);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString path = preview()->document_path();
    const double detected = y_cut();

    // The page buttons take focus, as every button does.
    for (const char* name : {"prev_btn", "next_btn"})
        EXPECT_NE(find<QWidget>(name)->focusPolicy() & Qt::TabFocus, 0) << name;

    // Keys reach the line only once the preview has focus.
    find<QWidget>("files_list")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_FALSE(window->manual().contains({path, 0}));
    // This click is there to move the focus. It must not set a cut, or the undo steps counted at
    // the end would be one short.
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(300, 40));
    ASSERT_EQ(QApplication::focusWidget(), canvas());

    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double moved;
    };
    const Key keys[] = {
        {Qt::Key_Down, Qt::NoModifier, 1},
        {Qt::Key_Down, Qt::ShiftModifier, 10},
        {Qt::Key_Up, Qt::NoModifier, -1},
        {Qt::Key_Up, Qt::ShiftModifier, -10},
    };
    double expected = detected;
    std::vector<double> history;
    for (const Key& k : keys) {
        // Records the cut before each key press. With detected cut d the list becomes d, d + 1, d
        // + 11, d + 10, and undo has to give these back from last to first.
        history.push_back(y_cut());
        QTest::keyClick(canvas(), k.key, k.mods);
        expected += k.moved;
        // After the fourth press the cut equals the detected one again, but it is still stored as
        // a manual cut.
        EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), expected);
        EXPECT_DOUBLE_EQ(y_cut(), expected);
        EXPECT_DOUBLE_EQ(cut_line_y(), 12 + expected);
    }

    // Ctrl+Z takes back one step at a time: a drag, "Reset to auto",
    // "Apply cut to all pages", then the key presses.
    drag(cut_line_y(), 312);
    click("reset_btn");
    EXPECT_FALSE(window->manual().contains({path, 0}));
    // The page was just reset, so it is the detected cut that is applied here. Both pages gain an
    // entry, and a single undo takes both away.
    click("apply_all_btn");
    EXPECT_TRUE(window->manual().contains({path, 1}));

    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);  // apply-to-all
    EXPECT_FALSE(window->manual().contains({path, 1}));
    EXPECT_FALSE(window->manual().contains({path, 0}));
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);  // reset
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), 300.0);
    EXPECT_DOUBLE_EQ(y_cut(), 300.0);
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);  // the drag
    EXPECT_DOUBLE_EQ(window->manual().at({path, 0}), expected);
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_DOUBLE_EQ(y_cut(), *it);
    }
    // Undoing the first key press removes the entry itself; it does not leave a manual cut with
    // the detected value.
    EXPECT_FALSE(window->manual().contains({path, 0}));
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
    EXPECT_DOUBLE_EQ(y_cut(), detected);
}

// Manual cuts are keyed by path as well as page, so clearing one file must leave the entries of
// the other.
TEST_F(Preview, ResetAllPagesForgetsEveryCutOfTheFileOnShowOnly) {
    const QString other = orders_pdf("other.pdf", 1);
    window->_add({orders_pdf("orders.pdf", 3), other});
    set_canvas_size(619, 866);
    const QString path = preview()->document_path();
    drag(cut_line_y(), 312);
    click("apply_all_btn");
    click("next_btn");
    drag(cut_line_y(), 212);
    // Still three: the drag on page 2 replaces the cut that was applied there and adds no entry.
    ASSERT_EQ(window->manual().size(), 3u);
    // A cut of the other file stays.
    find<QListWidget>("files_list")->setCurrentRow(1);
    ASSERT_EQ(preview()->document_path(), other);
    drag(cut_line_y(), 312);
    find<QListWidget>("files_list")->setCurrentRow(0);
    ASSERT_EQ(preview()->document_path(), path);

    click("reset_all_btn");
    EXPECT_EQ(window->manual().size(), 1u);
    EXPECT_TRUE(window->manual().contains({other, 0}));
    EXPECT_TRUE(text_of("detect_lbl").startsWith("detected by: line")) << text_of("detect_lbl").toStdString();
}

TEST_F(Preview, CtrlWheelZoomsAboutThePointerAndCtrlZeroFits) {
    show_orders(1, 619, 866);
    canvas()->setFocus();
    // Builds the wheel event by hand. Qt reports one notch of a usual mouse wheel as an angle
    // delta of 120, positive when turned away from the user.
    auto wheel = [&](QPointF at, int notches, Qt::KeyboardModifiers mods) {
        QWheelEvent e(at, canvas()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(), &e);
    };
    const QPointF at(200, 300);
    // Turns a canvas position into page points, the reverse of how the page is placed. It reads
    // the view on every call, so the same canvas point can be compared before and after a zoom.
    auto page_point = [&](QPointF p) {
        const PageView& v = *preview()->view();
        return QPointF((p.x() - v.ox) / v.scale, (p.y() - v.oy) / v.scale);
    };
    const QPointF under = page_point(at);

    wheel(at, 1, Qt::NoModifier);  // a plain wheel at fit does nothing
    EXPECT_DOUBLE_EQ(preview()->view()->scale, 1.0);
    wheel(at, 1, Qt::ControlModifier);
    // One notch multiplies the zoom by 1.25. Keeping the point at (200, 300) in place moves the
    // origin from (12, 12) to 200 - 188 * 1.25 = -35 and 300 - 288 * 1.25 = -60.
    EXPECT_DOUBLE_EQ(preview()->zoom(), 1.25);
    EXPECT_DOUBLE_EQ(preview()->view()->scale, 1.25);
    // The point under the pointer stays under it.
    EXPECT_NEAR(page_point(at).x(), under.x(), 1e-6);
    EXPECT_NEAR(page_point(at).y(), under.y(), 1e-6);
    // The page is drawn at the new scale, the line where the cut is.
    EXPECT_EQ(of_kind("page", CanvasItem::Kind::Image).at(0)->image.size(), QSize(744, 1053));
    EXPECT_DOUBLE_EQ(cut_line_y(), preview()->view()->oy + y_cut() * 1.25);
    // A drag at this zoom still sets the cut in points.
    drag(cut_line_y(), preview()->view()->oy + 300 * 1.25);
    EXPECT_DOUBLE_EQ(window->manual().at({preview()->document_path(), 0}), 300.0);

    for (int i = 0; i < 20; ++i) wheel(at, 1, Qt::ControlModifier);
    // Six notches in all give about 3.81 and a seventh would give about 4.77, so the limit of 4
    // cuts in there and the remaining notches change nothing.
    EXPECT_DOUBLE_EQ(preview()->zoom(), 4.0);  // held there
    // Zoomed, a plain wheel moves the page.
    const double oy = preview()->view()->oy;
    wheel(at, -1, Qt::NoModifier);
    EXPECT_LT(preview()->view()->oy, oy);

    // Ctrl+0 has to restore the origin as well as the scale, since zooming and wheel scrolling
    // have moved both offsets.
    QTest::keyClick(canvas(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(preview()->zoom(), 1.0);
    EXPECT_DOUBLE_EQ(preview()->view()->scale, 1.0);
    EXPECT_DOUBLE_EQ(preview()->view()->ox, 12.0);
    EXPECT_DOUBLE_EQ(preview()->view()->oy, 12.0);
}

TEST_F(Preview, TheMethodReadsInFullAndThePageIsDrawnAtTheScreensPixelRatio) {
    // The window as the program opens it; a drag names the method manual.
    window->_add({orders_pdf("orders.pdf", 1)});
    ASSERT_TRUE(wait_until([&] { return preview()->renders() > 0; }));
    drag(cut_line_y(), cut_line_y() - 30);
    auto* detect = find<QLabel>("detect_lbl");
    EXPECT_TRUE(detect->text().startsWith("detected by: manual   cut at ")) << detect->text().toStdString();
    // With the preview column as wide as in a 1280 px window the whole text
    // fits; in a narrower one at least the method and the cut do, since only
    // "detected by: " is given up there.
    struct Width {
        int preview;
        QString must_fit;
    };
    // "detected by: " is 13 characters long, so mid(13) begins at the method. The text is copied
    // here, before the widths change.
    const Width widths[] = {{680, detect->text()}, {480, detect->text().mid(13)}};
    for (const Width& w : widths) {
        preview()->setFixedWidth(w.preview);
        ASSERT_TRUE(wait_until([&] { return preview()->width() == w.preview; }));
        QApplication::processEvents();
        EXPECT_GE(detect->contentsRect().width(), detect->fontMetrics().horizontalAdvance(w.must_fit))
            << w.preview << " px: " << w.must_fit.toStdString();
    }

    const CanvasItem* page = of_kind("page", CanvasItem::Kind::Image).at(0);
    const double dpr = canvas()->devicePixelRatioF();
    EXPECT_DOUBLE_EQ(page->image.devicePixelRatio(), dpr);
    const PageView& v = *preview()->view();
    // The image is measured in device pixels: page width in points times the scale times the pixel
    // ratio. One pixel of slack allows for rounding.
    EXPECT_NEAR(page->image.width(), std::ceil(595 * v.scale * dpr), 1.0);
}

// "Next page to check" keeps its place whatever the detection text says:
// the text of a dragged cut ("manual") is not as long as the detected one.
TEST_F(Preview, NextPageToCheckKeepsItsPlaceAsTheDetectionTextChanges) {
    window->_add({orders_pdf("orders.pdf", 2)});
    set_canvas_size(400, 560);
    auto* next = find<QWidget>("next_check_btn");
    // Pending layout work is finished before measuring, and the position is taken relative to the
    // window, so a shift of any parent widget shows up too.
    auto place = [&] {
        QApplication::processEvents();
        return QRect(next->mapTo(window.get(), QPoint(0, 0)), next->size());
    };
    const QString detected = text_of("detect_lbl");
    const QRect before = place();
    drag(cut_line_y(), 150);
    // If the text had stayed the same, the comparison of positions would prove nothing.
    ASSERT_NE(text_of("detect_lbl"), detected);
    EXPECT_EQ(place(), before) << text_of("detect_lbl").toStdString() << " / " << detected.toStdString();
    click("reset_btn");
    EXPECT_EQ(place(), before);
}

}  // namespace
}  // namespace pw::app::testing
