#pragma once
// What detection and analysis read from one page through MuPDF: text blocks,
// the text inside a rectangle, text search, image placement boxes and vector
// drawings. Everything is in page space as fz_bound_page gives it: origin at
// the top-left of the visible page, after /Rotate and the CropBox.
//
// A PageContent is a snapshot for one analysis call. The page is read at
// most once, on first use, and shared by the steps of that call; nothing
// outlives the object, so every call still reads the page afresh. Not for
// sharing between threads: it belongs to the thread that owns the page.
//
// One reading feeds both the structured text and the recording device from a
// single run of the page contents. What each of them then holds is what a
// run of its own would have given; where that cannot be vouched for (see
// page_content.cpp) the page is read again the slow way, one run each.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "pdf/document.h"
#include "pdf/mu.h"
#include "reading/recording_device.h"

namespace pw {

class TextHaystack;

struct TextBlock {
    Rect bbox;
    std::string text;  // UTF-8, lines joined with '\n'; may be blank
};

// One line of text and the box around its characters.
struct TextLine {
    Rect bbox;
    std::string text;  // UTF-8
};

// A run of text on one line that stands apart from its neighbours by a wide
// gap: a table cell, a heading, a field. Words inside it keep one space.
struct TextRun {
    Rect bbox;
    std::string text;  // UTF-8, trimmed
};

// How the page is read: one run feeding both, or a run of its own for the
// text and one for the drawings (the obviously faithful way, kept for pages
// one run cannot vouch for and for tests that hold the two side by side).
enum class Runs { Shared, Separate };

class PageContent {
public:
    explicit PageContent(const Page& page, Runs how = Runs::Shared) : page_(page), how_(how) {}
    PageContent(const PageContent&) = delete;
    PageContent& operator=(const PageContent&) = delete;

    const Page& page() const { return page_; }
    const Rect& rect() const { return page_.rect(); }

    // Text blocks in MuPDF's order. Not guarded: a failure to read the text
    // throws pw::Error naming the file, and reaches the caller.
    const std::vector<TextBlock>& text_blocks() const;

    // The text whose characters lie in `r` (edges included), lines joined
    // with '\n'. A character counts by the centre of its box, so a letter
    // that MuPDF gives zero width (the second half of an expanded ligature)
    // is kept. Not guarded, like text_blocks().
    std::string text_in(const Rect& r) const;

    // Every line of text with its box, in MuPDF's order, read afresh at
    // each call (page_lines.cpp). Not guarded, like text_blocks().
    std::vector<TextLine> text_lines() const;

    // The runs of text whose characters lie in `r` (by the centre of their
    // box), in MuPDF's line order; a gap wider than about a letter's height
    // ends a run. Not guarded, like text_blocks().
    std::vector<TextRun> text_runs(const Rect& r) const;

    // Every hit rectangle of `phrase`, matched regardless of letter case; an
    // occurrence broken over lines gives one rectangle per line. A failure
    // means nothing was found: the result is then empty.
    std::vector<Rect> search(std::string_view phrase) const;

    // Images and drawings of the page contents (annotations are not part of
    // what gets written, so they are not read either).
    const Graphics& graphics() const;

    // Whether the last reading took one run (for tests).
    bool read_in_one_run() const { return one_run_used_; }

private:
    void load_text() const;
    void read_once() const;
    void load_graphics_alone() const;

    const Page& page_;
    Runs how_;
    mutable bool tried_one_run_ = false;
    mutable bool one_run_used_ = false;
    mutable mu::StextPtr stext_;
    mutable std::optional<std::vector<TextBlock>> blocks_;
    mutable std::shared_ptr<const TextHaystack> haystack_;
    mutable std::optional<Graphics> graphics_;
};

}  // namespace pw
