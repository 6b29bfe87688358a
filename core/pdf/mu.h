#pragma once
// The MuPDF boundary. Every call into MuPDF goes through `mu::guard`, which
// runs a block of plain C calls inside fz_try and turns a MuPDF error into a
// pw::Error after the frame is gone.
//
// Rules for code inside a guarded block (MuPDF unwinds with longjmp):
//   - no C++ object with a destructor may be alive in the block;
//   - nothing in the block may throw a C++ exception (the block is noexcept);
//   - never `return` out of the block; locals written in it and read after a
//     failure need fz_var().
//
// Threads: every thread works on a context of its own (`mu::ctx()`), made
// lazily and dropped when the thread ends; contexts share no resource store
// (see mu.cpp for why not clones of one base) and so need no allocation or
// glyph cache lock; only the FreeType lock, which guards MuPDF's
// process-wide state, is a real one. A document, and everything loaded from it, is
// used only by the thread that opened it. Lock order: MuPDF takes its own
// locks (ALLOC < FREETYPE < GLYPHCACHE); nothing of ours is held while
// calling in. The locks are recursive: MuPDF 1.21 sometimes re-takes the
// allocation lock it holds.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>
#include <string>
#include <type_traits>

#include "base/errors.h"
#include "base/geometry.h"

static_assert(FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 25, "MuPDF 1.25 is required (tools/build-mupdf.sh)");

namespace pw::mu {

// This thread's MuPDF context.
fz_context* ctx();

// Text of the error MuPDF raised last on this thread's context, copied.
std::string caught_message(fz_context* c);

// Runs `block` inside fz_try on this thread's context; a MuPDF failure comes
// out as pw::Error with MuPDF's message (prefixed with `file` when given).
template <class F>
void guard(F&& block, const std::string& file = {}) {
    static_assert(std::is_nothrow_invocable_v<F&>, "guarded blocks must be noexcept lambdas");
    fz_context* c = ctx();
    fz_try(c) { block(); }
    fz_catch(c) { throw Error::in_file(file, caught_message(c)); }
}

// Like guard, but a failure only means "nothing found": returns false.
template <class F>
bool try_guard(F&& block) {
    static_assert(std::is_nothrow_invocable_v<F&>, "guarded blocks must be noexcept lambdas");
    fz_context* c = ctx();
    bool ok = true;
    fz_var(ok);
    fz_try(c) { block(); }
    fz_catch(c) { ok = false; }
    return ok;
}

// Owners for context-bound objects; they drop with the current thread's
// context, so they must die on the thread that made them.
template <class T, void (*Drop)(fz_context*, T*)>
struct Dropper {
    void operator()(T* p) const noexcept {
        if (p) Drop(ctx(), p);
    }
};
template <class T, void (*Drop)(fz_context*, T*)>
using Owned = std::unique_ptr<T, Dropper<T, Drop>>;

using DocumentPtr = Owned<fz_document, fz_drop_document>;
using PagePtr = Owned<fz_page, fz_drop_page>;
using StextPtr = Owned<fz_stext_page, fz_drop_stext_page>;
using PixmapPtr = Owned<fz_pixmap, fz_drop_pixmap>;
using BufferPtr = Owned<fz_buffer, fz_drop_buffer>;
using StreamPtr = Owned<fz_stream, fz_drop_stream>;
using DevicePtr = Owned<fz_device, fz_drop_device>;
using PdfDocPtr = Owned<pdf_document, pdf_drop_document>;
using ObjPtr = Owned<pdf_obj, pdf_drop_obj>;
using GraftMapPtr = Owned<pdf_graft_map, pdf_drop_graft_map>;

inline Rect to_rect(fz_rect r) { return {r.x0, r.y0, r.x1, r.y1}; }
inline fz_rect to_fz(const Rect& r) { return fz_make_rect(float(r.x0), float(r.y0), float(r.x1), float(r.y1)); }

}  // namespace pw::mu
