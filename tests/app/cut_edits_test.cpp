// The cuts and page choices made by hand, without a window: undo and redo
// across both, a drag as one step, files leaving the queue, and what the
// split and the preview's analysis are given of them.

#include <gtest/gtest.h>

#include "window/cut_edits.h"

namespace pw::app::testing {
namespace {

const QString A = QStringLiteral("/in/a.pdf");
const QString B = QStringLiteral("/in/b.pdf");

TEST(CutEdits, UndoAndRedoWalkCutsAndHoldsAsOneHistory) {
    CutEdits e;
    EXPECT_FALSE(e.can_undo());
    EXPECT_FALSE(e.undo());
    e.set_cut(A, 0, 300.0);
    e.set_holds(A, 1, PageHolds::Invoice);
    // A drag: its first move is a step, the moves after it are not.
    e.set_cut(A, 2, 100.0);
    e.amend_cut(A, 2, 120.0);
    e.amend_cut(A, 2, 140.0);
    e.set_cut_on_all(B, 3, 250.0);
    EXPECT_EQ(e.cuts(),
              (PlacedCuts{{{A, 0}, 300.0}, {{A, 2}, 140.0}, {{B, 0}, 250.0}, {{B, 1}, 250.0}, {{B, 2}, 250.0}}));

    ASSERT_TRUE(e.undo());  // the cut on every page of b
    EXPECT_EQ(e.cuts(), (PlacedCuts{{{A, 0}, 300.0}, {{A, 2}, 140.0}}));
    ASSERT_TRUE(e.undo());  // the whole drag
    EXPECT_EQ(e.cuts(), (PlacedCuts{{{A, 0}, 300.0}}));
    EXPECT_EQ(e.holds(), (HeldPages{{{A, 1}, PageHolds::Invoice}}));
    ASSERT_TRUE(e.undo());  // the holds
    EXPECT_TRUE(e.holds().empty());
    EXPECT_EQ(e.cuts().size(), 1u);
    ASSERT_TRUE(e.redo());
    EXPECT_EQ(e.holds(), (HeldPages{{{A, 1}, PageHolds::Invoice}}));
    EXPECT_TRUE(e.can_redo());

    // A new edit drops what redo could still put back.
    e.set_cut(A, 5, 10.0);
    EXPECT_FALSE(e.can_redo());
    EXPECT_FALSE(e.redo());

    // Resetting a page takes its cut and holds in one step; a page with
    // neither makes no step.
    e.set_cut(A, 1, 200.0);
    ASSERT_TRUE(e.reset_page(A, 1));
    EXPECT_FALSE(e.cuts().contains({A, 1}));
    EXPECT_FALSE(e.holds().contains({A, 1}));
    EXPECT_FALSE(e.reset_page(A, 1));
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.cuts().at({A, 1}), 200.0);
    EXPECT_EQ(e.holds().at({A, 1}), PageHolds::Invoice);

    // Resetting a file leaves the other files.
    e.set_holds(B, 0, PageHolds::Label);
    e.reset_file(A);
    EXPECT_TRUE(e.cuts().empty());
    EXPECT_EQ(e.holds(), (HeldPages{{{B, 0}, PageHolds::Label}}));
    ASSERT_TRUE(e.undo());
    EXPECT_EQ(e.cuts().size(), 3u);
}

TEST(CutEdits, AFileThatLeavesTheQueueLeavesTheHistoryToo) {
    CutEdits e;
    e.set_cut(A, 0, 300.0);
    e.set_cut(B, 0, 200.0);
    e.set_holds(A, 1, PageHolds::Label);
    e.forget_file(A);
    EXPECT_EQ(e.cuts(), (PlacedCuts{{{B, 0}, 200.0}}));
    EXPECT_TRUE(e.holds().empty());
    // Every step whose state names a.pdf went: undo cannot bring it back.
    while (e.undo()) {
        for (const auto& [key, y] : e.cuts()) EXPECT_NE(key.first, A);
        for (const auto& [key, h] : e.holds()) EXPECT_NE(key.first, A);
    }
    EXPECT_TRUE(e.cuts().empty());

    e.set_cut(B, 1, 50.0);
    e.forget_all();
    EXPECT_TRUE(e.cuts().empty());
    EXPECT_FALSE(e.can_undo());
    EXPECT_FALSE(e.can_redo());
}

TEST(CutEdits, TheSplitGetsEveryEditPerFileTheAnalysisOnePage) {
    CutEdits e;
    e.set_cut(A, 0, 300.0);
    e.set_cut(A, 2, 310.0);
    e.set_cut(B, 2, 150.0);
    e.set_holds(B, 1, PageHolds::Invoice);
    EXPECT_EQ(e.split_cuts(), (ManualCuts{{"/in/a.pdf", {{0, 300.0}, {2, 310.0}}}, {"/in/b.pdf", {{2, 150.0}}}}));
    EXPECT_EQ(e.split_holds(), (ManualHolds{{"/in/b.pdf", {{1, PageHolds::Invoice}}}}));

    SplitConfig base;
    base.margin = 3.5;
    base.manual_cuts = {{7, 1.0}};
    base.page_holds = {{7, PageHolds::Label}};
    const SplitConfig on_b2 = e.page_config(base, B, 2);
    EXPECT_EQ(on_b2.manual_cuts, (std::map<int, double>{{2, 150.0}}));
    EXPECT_TRUE(on_b2.page_holds.empty());
    EXPECT_EQ(on_b2.margin, 3.5);
    const SplitConfig on_b1 = e.page_config(base, B, 1);
    EXPECT_TRUE(on_b1.manual_cuts.empty());
    EXPECT_EQ(on_b1.page_holds, (std::map<int, PageHolds>{{1, PageHolds::Invoice}}));
}

}  // namespace
}  // namespace pw::app::testing
