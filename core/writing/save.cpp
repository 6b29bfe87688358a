#include "writing/save.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "base/utf8_path.h"

namespace pw {
namespace fs = std::filesystem;

namespace {

// A MuPDF output that counts what it is given and keeps none of it.
struct Discard {
    std::int64_t written;
};
void discard_write(fz_context*, void* state, const void*, size_t n) {
    static_cast<Discard*>(state)->written += std::int64_t(n);
}
int64_t discard_tell(fz_context*, void* state) { return static_cast<Discard*>(state)->written; }
void discard_seek(fz_context*, void* state, int64_t offset, int whence) {
    auto* d = static_cast<Discard*>(state);
    if (whence == SEEK_SET) d->written = offset;
    if (whence == SEEK_CUR) d->written += offset;
}

#ifdef _WIN32
// The temporary file as a MuPDF output. MuPDF opens files by UTF-8 name
// through a conversion that drops characters outside the Basic Multilingual
// Plane, so on Windows the file is opened here by its wide name. Failures
// leave through MuPDF's own error path, as its file output does.
void file_write(fz_context* c, void* state, const void* data, size_t n) {
    if (n > 0 && std::fwrite(data, 1, n, static_cast<FILE*>(state)) != n)
        fz_throw(c, FZ_ERROR_GENERIC, "cannot write: %s", std::strerror(errno));
}
int64_t file_tell(fz_context* c, void* state) {
    const int64_t at = _ftelli64(static_cast<FILE*>(state));
    if (at < 0) fz_throw(c, FZ_ERROR_GENERIC, "cannot ftell: %s", std::strerror(errno));
    return at;
}
void file_seek(fz_context* c, void* state, int64_t offset, int whence) {
    if (_fseeki64(static_cast<FILE*>(state), offset, whence) != 0)
        fz_throw(c, FZ_ERROR_GENERIC, "cannot fseek: %s", std::strerror(errno));
}
#endif

// Writes `doc` whole into the new file `tmp` (named `tmp_utf8` in messages).
void write_new_file(pdf_document* doc, const fs::path& tmp, const std::string& tmp_utf8,
                    const pdf_write_options& opts) {
#ifdef _WIN32
    FILE* file = _wfopen(tmp.c_str(), L"wb");
    if (!file) throw Error("cannot open file '" + tmp_utf8 + "': " + std::strerror(errno));
    std::setvbuf(file, nullptr, _IONBF, 0);  // MuPDF's output does the buffering
    try {
        mu::guard([&]() noexcept {
            fz_context* c = mu::ctx();
            fz_output* out = nullptr;
            fz_var(out);
            fz_try(c) {
                out = fz_new_output(c, 8192, file, file_write, nullptr, nullptr);
                out->tell = file_tell;
                out->seek = file_seek;
                pdf_write_document(c, doc, out, &opts);
                fz_close_output(c, out);
            }
            fz_always(c) { fz_drop_output(c, out); }
            fz_catch(c) { fz_rethrow(c); }
        });
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (std::fclose(file) != 0) throw Error("cannot close file '" + tmp_utf8 + "': " + std::strerror(errno));
#else
    (void)tmp;
    const char* name = tmp_utf8.c_str();
    mu::guard([&]() noexcept { pdf_save_document(mu::ctx(), doc, name, &opts); });
#endif
}

}  // namespace

int page_count(pdf_document* doc) {
    int n = 0;
    mu::guard([&]() noexcept { n = pdf_count_pages(mu::ctx(), doc); });
    return n;
}

mu::PdfDocPtr new_output_document() {
    pdf_document* doc = nullptr;
    mu::guard([&]() noexcept { doc = pdf_create_document(mu::ctx()); });
    return mu::PdfDocPtr(doc);
}

pdf_write_options output_write_options() {
    // Unused objects dropped and the rest numbered afresh (level 2), streams
    // left plain deflated. Nothing is compared with anything: the writer
    // already stores what is shared once (one form per crop, fonts and
    // images through one graft map per source, one stream per way of
    // placing a crop), and
    // MuPDF's search for equal objects (levels 3 and 4) compares every pair,
    // which at thousands of pages took longer than everything else. Nor are
    // contents cleaned: the forms hold contents already filtered, and
    // cleaning reloads every font and image of the output (see
    // clean_contents), which is slow and has gone wrong in MuPDF before.
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = 2;
    opts.do_compress = 1;
    return opts;
}

void clean_contents(pdf_document* doc) {
    // MuPDF 1.21 loads the fonts of every page while it cleans and keeps
    // them in its store, keyed by objects of the document they came from;
    // a font looked up later is compared with those keys, and the compare
    // looks the keys' objects up in their own documents. Two ways that went
    // wrong: after a collecting save renumbered this document, its keys
    // pointed past the end of its tables (the next output's cleaning wrote
    // there, valgrind saw it, and with our locks the merged split hung);
    // and a damaged source's keys did the same while its output was
    // cleaned (found by the fuzzer). So the store is emptied before
    // cleaning, cleaning runs as a save of its own into nothing, with no
    // renumbering, and the store is emptied again before the real save.
    pdf_write_options opts = pdf_default_write_options;
    opts.do_clean = 1;
    opts.do_sanitize = 1;
    // Cleaning loads each image it meets, so one MuPDF refuses (too wide,
    // broken) stops it although the crops copied fine: such an output is
    // written uncleaned rather than not at all.
    Discard sink{0};
    mu::try_guard([]() noexcept { fz_empty_store(mu::ctx()); });
    mu::try_guard([&]() noexcept {
        fz_context* c = mu::ctx();
        fz_output* out = nullptr;
        fz_var(out);
        fz_try(c) {
            out = fz_new_output(c, 0, &sink, discard_write, nullptr, nullptr);
            out->tell = discard_tell;
            out->seek = discard_seek;
            pdf_write_document(c, doc, out, &opts);
            fz_close_output(c, out);
        }
        fz_always(c) { fz_drop_output(c, out); }
        fz_catch(c) { fz_rethrow(c); }
    });
    mu::try_guard([]() noexcept { fz_empty_store(mu::ctx()); });
}

void _save(pdf_document* doc, const std::string& path, const WriterOptions& options) {
    std::error_code ec;
    fs::path target = fs::absolute(to_path(path), ec);
    if (ec) target = to_path(path);
    make_folder(target.parent_path(), from_path(target.parent_path()));

    // MuPDF removes the target before it writes: a save that fails halfway
    // would lose the previous output. Write beside it, then rename over it.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::size_t who = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::string tmp_name = ".";
    tmp_name += from_path(target.filename());
    tmp_name += '.';
    tmp_name += std::to_string((who ^ std::size_t(stamp)) % 1000000007);
    tmp_name += '-';
    tmp_name += std::to_string(counter++);
    tmp_name += ".part";
    const fs::path tmp = target.parent_path() / to_path(tmp_name);
    const std::string tmp_utf8 = from_path(tmp);

    pdf_write_options opts = output_write_options();
    if (options.reference) {
        clean_contents(doc);
        opts.do_garbage = 4;
    }
    try {
        write_new_file(doc, tmp, tmp_utf8, opts);
    } catch (const Error& e) {
        fs::remove(tmp, ec);
        // MuPDF names the file it was writing: name the one the user asked for.
        std::string why = e.what();
        for (auto at = why.find(tmp_utf8); at != std::string::npos; at = why.find(tmp_utf8, at + path.size()))
            why.replace(at, tmp_utf8.size(), path);
        throw Error(path + " could not be written (" + why + ")", path, ErrorCode::Write);
    }
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw Error(path + " could not be written (" + ec.message() + ")", path, ErrorCode::Write);
    }
}

}  // namespace pw
