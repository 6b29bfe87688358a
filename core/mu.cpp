#include "mu.h"

#include <cstdlib>
#include <mutex>

namespace pw::mu {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_fn(void*, int lock) { g_locks[lock].lock(); }
void unlock_fn(void*, int lock) { g_locks[lock].unlock(); }

fz_locks_context g_lock_ctx{nullptr, lock_fn, unlock_fn};

// MuPDF prints every error and warning to stderr by default; the program
// reports failures itself, so the library stays quiet unless asked.
void print_cb(void*, const char* message) { std::fprintf(stderr, "mupdf: %s\n", message); }

fz_context* make_base() {
    fz_context* base = fz_new_context(nullptr, &g_lock_ctx, FZ_STORE_DEFAULT);
    if (!base) {
        std::fprintf(stderr, "Parcelwise: cannot start the PDF library (out of memory)\n");
        std::abort();
    }
    const bool verbose = std::getenv("PARCELWISE_MUPDF_LOG") != nullptr;
    fz_set_error_callback(base, verbose ? print_cb : nullptr, nullptr);
    fz_set_warning_callback(base, verbose ? print_cb : nullptr, nullptr);
    fz_try(base) { fz_register_document_handlers(base); }
    fz_catch(base) {
        std::fprintf(stderr, "Parcelwise: cannot start the PDF library\n");
        std::abort();
    }
    return base;
}

// The base lives for the whole process: detached background jobs may still
// hold clones while the program exits, so it is never dropped.
fz_context* base() {
    static fz_context* b = make_base();
    return b;
}

struct Clone {
    fz_context* c = nullptr;
    ~Clone() {
        if (c) fz_drop_context(c);
    }
};
thread_local Clone t_clone;

}  // namespace

fz_context* ctx() {
    if (!t_clone.c) {
        t_clone.c = fz_clone_context(base());
        if (!t_clone.c) throw Error("Out of memory while starting the PDF library.");
    }
    return t_clone.c;
}

std::string caught_message(fz_context* c) {
    const char* m = fz_caught_message(c);
    return (m && *m) ? std::string(m) : std::string("unknown PDF library error");
}

}  // namespace pw::mu
