#include "mu.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pw::mu {
namespace {

// Recursive: MuPDF 1.21 can take a lock it already holds. Its store holds
// the allocation lock while it compares keys, and comparing two equal font
// dictionaries may grow a document's cross-reference table, which allocates
// and takes the allocation lock again (a split of some files hung there for
// good). Run without locks, as on one thread, MuPDF simply goes on; so it
// does here.
//
// Which locks are shared: MuPDF takes the allocation lock around every
// allocation, every free and every reference count it changes, tens of
// thousands of times a page. Contexts share no store and no object, so each
// has an allocation and a glyph cache lock of its own, and threads reading
// pages side by side do not queue for one. The FreeType lock guards what
// MuPDF keeps for the whole process (the context its harfbuzz and OpenJPEG
// allocators use), so that one is shared.
std::recursive_mutex g_freetype;

struct ContextLocks {
    std::recursive_mutex own[FZ_LOCK_MAX];
};

void lock_fn(void* user, int lock) {
    if (lock == FZ_LOCK_FREETYPE)
        g_freetype.lock();
    else
        static_cast<ContextLocks*>(user)->own[lock].lock();
}
void unlock_fn(void* user, int lock) {
    if (lock == FZ_LOCK_FREETYPE)
        g_freetype.unlock();
    else
        static_cast<ContextLocks*>(user)->own[lock].unlock();
}

// MuPDF prints every error and warning to stderr by default; the program
// reports failures itself, so the library stays quiet unless asked.
void print_cb(void*, const char* message) { std::fprintf(stderr, "mupdf: %s\n", message); }

// A context of its own for each thread, not a clone sharing one store: the
// store compares a thread's keys with every other thread's (see above), and
// that comparison reads, and may grow, the other thread's documents while
// that thread works on them. Two threads splitting at once hung that way.
// The locks stay shared: the few globals MuPDF keeps (its harfbuzz
// allocator) are guarded by them.
fz_context* make_context(ContextLocks* locks) {
    fz_locks_context lock_ctx{locks, lock_fn, unlock_fn};  // copied into the context
    fz_context* c = fz_new_context(nullptr, &lock_ctx, FZ_STORE_DEFAULT);
    if (!c) return nullptr;
    const bool verbose = std::getenv("PARCELWISE_MUPDF_LOG") != nullptr;
    fz_set_error_callback(c, verbose ? print_cb : nullptr, nullptr);
    fz_set_warning_callback(c, verbose ? print_cb : nullptr, nullptr);
    bool failed = false;
    fz_try(c) { fz_register_document_handlers(c); }
    fz_catch(c) { failed = true; }
    if (failed) {
        fz_drop_context(c);
        return nullptr;
    }
    return c;
}

// Dropped when its thread ends, after everything the thread opened; its
// locks go after it.
struct ThreadContext {
    ContextLocks locks;
    fz_context* c = nullptr;
    ~ThreadContext() {
        if (c) fz_drop_context(c);
    }
};
thread_local ThreadContext t_context;

}  // namespace

fz_context* ctx() {
    if (!t_context.c) {
        t_context.c = make_context(&t_context.locks);
        if (!t_context.c) throw Error("Out of memory while starting the PDF library.");
    }
    return t_context.c;
}

std::string caught_message(fz_context* c) {
    const char* m = fz_caught_message(c);
    if (!m || !*m) return "unknown PDF library error";
    // MuPDF runs out of its own try levels on content that nests forms a few
    // dozen deep; its words for that mean nothing to the person reading.
    if (std::strcmp(m, "exception stack overflow!") == 0) return "its content is nested too deeply to read";
    return m;
}

}  // namespace pw::mu
