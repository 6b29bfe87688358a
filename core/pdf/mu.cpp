#include "pdf/mu.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pw::mu {
namespace {

// MuPDF takes the allocation lock around every allocation, every free and
// every reference count it changes, tens of thousands of times a page; its
// locks serve contexts that share a store and objects (clones of one base).
// A context here shares neither: each thread makes its own with
// fz_new_context, and only that thread ever uses it. Its allocation and
// glyph cache locks would only ever be taken by that one thread and guard
// nothing, so they are left empty (real ones cost a tenth of a page's
// reading, and with one set for every context, threads reading pages side by
// side queued for them). The FreeType lock guards what MuPDF keeps for the
// whole process (the context its harfbuzz and OpenJPEG allocators use) and
// is a real lock, shared by every context. Recursive: MuPDF 1.21 can take a
// lock it already holds (a split of some files once hung for good on the
// allocation lock that way). Never destroyed: on Windows the main thread's
// context may be dropped as the process ends, after the program's static
// objects are gone, and dropping a context takes this lock.
std::recursive_mutex& freetype_lock() {
    static auto* const lock = new std::recursive_mutex;
    return *lock;
}

void lock_fn(void*, int lock) {
    if (lock == FZ_LOCK_FREETYPE) freetype_lock().lock();
}
void unlock_fn(void*, int lock) {
    if (lock == FZ_LOCK_FREETYPE) freetype_lock().unlock();
}

fz_locks_context g_lock_ctx{nullptr, lock_fn, unlock_fn};

// No single block larger than this. MuPDF decodes a picture whole when it
// draws it magnified or is asked for its pixels, however little the file
// holds of it: a picture declaring 10 gigapixels in 64 bytes would take
// 10 GB. Nothing the program does needs a block this large (a page drawn
// within the render budget takes 600 MB); MuPDF frees what its store holds
// and retries before it gives up, and then reports the failure as an error.
constexpr std::size_t MAX_BLOCK = std::size_t(1) << 30;

void* alloc_fn(void*, std::size_t n) { return n > MAX_BLOCK ? nullptr : std::malloc(n); }
void* realloc_fn(void*, void* p, std::size_t n) { return n > MAX_BLOCK ? nullptr : std::realloc(p, n); }
void free_fn(void*, void* p) { std::free(p); }

fz_alloc_context g_alloc_ctx{nullptr, alloc_fn, realloc_fn, free_fn};

// MuPDF prints every error and warning to stderr by default; the program
// reports failures itself, so the library stays quiet unless asked.
void print_cb(void*, const char* message) { std::fprintf(stderr, "mupdf: %s\n", message); }

// A context of its own for each thread, not a clone sharing one store: the
// store compares a thread's keys with every other thread's (see above), and
// that comparison reads, and may grow, the other thread's documents while
// that thread works on them. Two threads splitting at once hung that way.
// The FreeType lock stays shared (see above).
fz_context* make_context() {
    fz_context* c = fz_new_context(&g_alloc_ctx, &g_lock_ctx, FZ_STORE_DEFAULT);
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

// Each thread's context is dropped when the thread ends, after everything
// the thread opened.
#ifdef _WIN32
// Not by a thread_local object's destructor: MinGW-w64 keeps thread_local
// objects in memory its runtime may free, as a thread ends, before it runs
// their destructors, which then read a freed pointer (seen under Wine as a
// crash at the end of one analysis run in three with worker threads). A
// fibre-local slot hands its callback the context itself.
void WINAPI drop_context(void* c) {
    if (c) fz_drop_context(static_cast<fz_context*>(c));
}
const DWORD g_context_slot = FlsAlloc(drop_context);

fz_context* this_thread_context() {
    return g_context_slot == FLS_OUT_OF_INDEXES ? nullptr : static_cast<fz_context*>(FlsGetValue(g_context_slot));
}
bool keep_for_this_thread(fz_context* c) {
    return g_context_slot != FLS_OUT_OF_INDEXES && FlsSetValue(g_context_slot, c);
}
#else
struct ThreadContext {
    fz_context* c = nullptr;
    ~ThreadContext() {
        if (c) fz_drop_context(c);
    }
};
thread_local ThreadContext t_context;

fz_context* this_thread_context() { return t_context.c; }
bool keep_for_this_thread(fz_context* c) {
    t_context.c = c;
    return true;
}
#endif

}  // namespace

fz_context* ctx() {
    if (fz_context* c = this_thread_context()) return c;
    fz_context* c = make_context();
    if (!c) throw Error("Out of memory while starting the PDF library.");
    if (!keep_for_this_thread(c)) {
        fz_drop_context(c);
        throw Error("Cannot start the PDF library on this thread.");
    }
    return c;
}

std::string caught_message(fz_context* c) {
    const char* m = fz_caught_message(c);
    if (!m || !*m) return "unknown PDF library error";
    // MuPDF runs out of its own try levels on content that nests forms a few
    // dozen deep; its words for that mean nothing to the person reading.
    if (std::strcmp(m, "exception stack overflow!") == 0) return "its content is nested too deeply to read";
    // A page the page tree does not lead to: MuPDF says it one way when it
    // walks the tree and another when its page map answers, which depends on
    // what was looked up first (and on which thread). One sentence for both.
    if (std::strncmp(m, "cannot find page ", 17) == 0 || std::strncmp(m, "invalid page number: ", 21) == 0)
        return "the file's page tree does not lead to it";
    // A block refused by the limit above (or by the system).
    if (std::strncmp(m, "malloc (", 8) == 0 || std::strncmp(m, "calloc (", 8) == 0 ||
        std::strncmp(m, "realloc (", 9) == 0)
        return "it needs more memory than a page may take (" + std::string(m) + ")";
    return m;
}

}  // namespace pw::mu
