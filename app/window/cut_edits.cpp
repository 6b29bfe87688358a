/*
 * Holds the current cuts and holds in two maps and its history as full copies of both. An edit
 * first calls _remember(), which stores the state before the change; undo and redo then move whole
 * states between the current maps and the two stacks. amend_cut is the exception that stores
 * nothing, so a set_cut has to come before it.
 */
#include "window/cut_edits.h"

#include <algorithm>

namespace pw::app {

// Must run before the maps change, or undo would bring back the edited state.
void CutEdits::_remember() {
    undo_.emplace_back(cuts_, holds_);
    redo_.clear();
}

void CutEdits::set_cut(const QString& path, int page, double y) {
    _remember();
    cuts_[{path, page}] = y;
}

void CutEdits::amend_cut(const QString& path, int page, double y) { cuts_[{path, page}] = y; }

void CutEdits::set_cut_on_all(const QString& path, int pages, double y) {
    _remember();
    for (int i = 0; i < pages; ++i) cuts_[{path, i}] = y;
}

void CutEdits::set_holds(const QString& path, int page, PageHolds holds) {
    _remember();
    holds_[{path, page}] = holds;
}

bool CutEdits::reset_page(const QString& path, int page) {
    // Tested before _remember(), so that a page with nothing to reset neither adds a step nor
    // clears redo.
    if (!cuts_.contains({path, page}) && !holds_.contains({path, page})) return false;
    _remember();
    cuts_.erase({path, page});
    holds_.erase({path, page});
    return true;
}

void CutEdits::reset_file(const QString& path) {
    _remember();
    std::erase_if(cuts_, [&](const auto& entry) { return entry.first.first == path; });
    std::erase_if(holds_, [&](const auto& entry) { return entry.first.first == path; });
}

bool CutEdits::undo() {
    if (undo_.empty()) return false;
    // The current state goes to the other stack before it is overwritten. After one cut at 300 on
    // an empty start, undo empties cuts_ and leaves the cut at 300 on redo_.
    redo_.emplace_back(std::move(cuts_), std::move(holds_));
    std::tie(cuts_, holds_) = std::move(undo_.back());
    undo_.pop_back();
    return true;
}

bool CutEdits::redo() {
    if (redo_.empty()) return false;
    undo_.emplace_back(std::move(cuts_), std::move(holds_));
    std::tie(cuts_, holds_) = std::move(redo_.back());
    redo_.pop_back();
    return true;
}

void CutEdits::forget_file(const QString& path) {
    std::erase_if(cuts_, [&](const auto& entry) { return entry.first.first == path; });
    std::erase_if(holds_, [&](const auto& entry) { return entry.first.first == path; });
    const auto mentions = [&](const auto& snapshot) {
        return std::any_of(snapshot.first.begin(), snapshot.first.end(),
                           [&](const auto& e) { return e.first.first == path; }) ||
               std::any_of(snapshot.second.begin(), snapshot.second.end(),
                           [&](const auto& e) { return e.first.first == path; });
    };
    // A step is dropped whole if its state mentions the file, even when the edit it belongs to was
    // made on another file.
    std::erase_if(undo_, mentions);
    std::erase_if(redo_, mentions);
}

void CutEdits::forget_all() {
    cuts_.clear();
    holds_.clear();
    undo_.clear();
    redo_.clear();
}

SplitConfig CutEdits::page_config(SplitConfig cfg, const QString& path, int page) const {
    // Only the page on show travels: analysis is asked about one page.
    std::map<int, double> cuts;
    if (auto it = cuts_.find({path, page}); it != cuts_.end()) cuts[page] = it->second;
    // Replaces whatever cuts `cfg` came with, so a page without a manual cut gets an empty map.
    cfg.manual_cuts = std::move(cuts);
    std::map<int, PageHolds> holds;
    if (auto it = holds_.find({path, page}); it != holds_.end()) holds[page] = it->second;
    cfg.page_holds = std::move(holds);
    return cfg;
}

// Regroups the flat keys by file: cuts on pages 0 and 2 of one path become one entry for that
// path, holding two pages. Pages without a cut are absent.
ManualCuts CutEdits::split_cuts() const {
    ManualCuts out;
    for (const auto& [key, y] : cuts_) out[key.first.toStdString()][key.second] = y;
    return out;
}

ManualHolds CutEdits::split_holds() const {
    ManualHolds out;
    for (const auto& [key, h] : holds_) out[key.first.toStdString()][key.second] = h;
    return out;
}

}  // namespace pw::app
