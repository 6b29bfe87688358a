// Opens a PDF with MuPDF and prints its page count and the text of page 1.
// Built natively and for Windows from the same source, so the two outputs
// can be compared byte for byte:
//   mupdf_probe FILE.pdf > out.txt
// Exit codes: 0 done, 1 MuPDF failed, 2 usage.
#include <mupdf/fitz.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// The path as UTF-8, which fz_open_document expects on every system. On
// Windows the narrow argv is in the ANSI code page and loses characters, so
// the wide command line is read instead.
bool input_path(int argc, char **argv, std::string &path)
{
#ifdef _WIN32
	(void)argv;
	int wargc = 0;
	wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
	if (!wargv || wargc != 2 || argc != 2) {
		if (wargv)
			LocalFree(wargv);
		return false;
	}
	int n = WideCharToMultiByte(CP_UTF8, 0, wargv[1], -1, nullptr, 0, nullptr, nullptr);
	path.assign(n > 0 ? n - 1 : 0, '\0');
	if (n > 1)
		WideCharToMultiByte(CP_UTF8, 0, wargv[1], -1, path.data(), n, nullptr, nullptr);
	LocalFree(wargv);
	return n > 1;
#else
	if (argc != 2)
		return false;
	path = argv[1];
	return true;
#endif
}

// Everything MuPDF-related happens here, in C style: no object with a
// destructor lives across the fz_try frames, since MuPDF unwinds them with
// longjmp.
int run(const char *path)
{
	fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
	if (!ctx) {
		std::fprintf(stderr, "mupdf_probe: cannot create a MuPDF context\n");
		return 1;
	}
	fz_document *doc = nullptr;
	fz_page *page = nullptr;
	fz_stext_page *text = nullptr;
	fz_buffer *buf = nullptr;
	int pages = 0;
	int rc = 0;
	fz_var(doc);
	fz_var(page);
	fz_var(text);
	fz_var(buf);

	fz_try(ctx)
	{
		fz_register_document_handlers(ctx);
		doc = fz_open_document(ctx, path);
		pages = fz_count_pages(ctx, doc);
		std::printf("pages: %d\n", pages);
		if (pages > 0) {
			page = fz_load_page(ctx, doc, 0);
			text = fz_new_stext_page_from_page(ctx, page, nullptr);
			buf = fz_new_buffer_from_stext_page(ctx, text);
			unsigned char *data = nullptr;
			size_t len = fz_buffer_storage(ctx, buf, &data);
			std::fwrite(data, 1, len, stdout);
		}
	}
	fz_always(ctx)
	{
		fz_drop_buffer(ctx, buf);
		fz_drop_stext_page(ctx, text);
		fz_drop_page(ctx, page);
		fz_drop_document(ctx, doc);
	}
	fz_catch(ctx)
	{
		std::fprintf(stderr, "mupdf_probe: %s: %s\n", path, fz_caught_message(ctx));
		rc = 1;
	}
	fz_drop_context(ctx);
	return rc;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
	// Text mode would turn every "\n" into "\r\n" and break the comparison.
	_setmode(_fileno(stdout), _O_BINARY);
#endif
	std::string path;
	if (!input_path(argc, argv, path)) {
		std::fprintf(stderr, "usage: mupdf_probe FILE.pdf\n");
		return 2;
	}
	int rc = run(path.c_str());
	std::fflush(stdout);
	return rc;
}
