#pragma once
// The cuts and page choices the seller makes by hand in the preview, with
// their undo and redo history, apart from any widget: the preview edits
// them, the page checks and the split read them.
//
// Keys are the queued file's absolute path as the window spells it and the
// page index. Every edit that changes something is one undo step; a drag is
// one step however many moves it makes (set_cut, then amend_cut).

#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "settings.h"
#include "split.h"

namespace pw::app {

// Cuts placed by hand: (absolute file path, page index) to y in points.
using PlacedCuts = std::map<std::pair<QString, int>, double>;
// What pages hold, set by hand: (absolute file path, page index) to holds.
using HeldPages = std::map<std::pair<QString, int>, PageHolds>;

class CutEdits {
public:
    const PlacedCuts& cuts() const { return cuts_; }
    const HeldPages& holds() const { return holds_; }
    bool has_cut(const QString& path, int page) const { return cuts_.contains({path, page}); }

    // A cut for one page: a new undo step.
    void set_cut(const QString& path, int page, double y);
    // Moves the cut of a drag on, within the step its first move began.
    void amend_cut(const QString& path, int page, double y);
    // The same cut on pages 0 to pages - 1 of `path`: one step.
    void set_cut_on_all(const QString& path, int pages, double y);
    // What a page holds, set by hand: a new step.
    void set_holds(const QString& path, int page, PageHolds holds);
    // Back to automatic for one page: its cut and holds go, in one step;
    // false (and no step) when it had neither.
    bool reset_page(const QString& path, int page);
    // Back to automatic for every page of `path`: one step, even when the
    // file had nothing placed by hand (the button did something).
    void reset_file(const QString& path);

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    // Take back the last step, or put back the last one taken back; false
    // when there is none. A new edit clears what redo could put back.
    bool undo();
    bool redo();

    // A file left the queue: its cuts, its holds and every step that
    // mentions it go, so that undo never brings back a file no longer there.
    void forget_file(const QString& path);
    void forget_all();

    // `cfg` with the cut and holds of one page only: the page on show is
    // analysed with these.
    SplitConfig page_config(SplitConfig cfg, const QString& path, int page) const;
    // Every cut and page choice as the engine's split request takes them:
    // per input path, by page.
    ManualCuts split_cuts() const;
    ManualHolds split_holds() const;

private:
    void _remember();

    PlacedCuts cuts_;
    HeldPages holds_;
    // Earlier states for undo and those undo took back for redo, the newest last.
    std::vector<std::pair<PlacedCuts, HeldPages>> undo_;
    std::vector<std::pair<PlacedCuts, HeldPages>> redo_;
};

}  // namespace pw::app
