#pragma once
// How a crop writer works. The defaults are how outputs are written; the
// other ways are kept so that tests can hold what the writer makes against
// them.

namespace pw {

struct WriterOptions {
    // Outputs written the way they were before the writer was made fast:
    // every form's contents decoded and stored plain, nothing shared by
    // content, pages inserted through MuPDF, contents cleaned and equal
    // objects merged at the save. Slow (quadratic in the page count).
    bool reference = false;
    // Crops placed the way they were before they were filtered: the whole
    // source page behind a clip.
    bool whole_page_crops = false;
};

}  // namespace pw
