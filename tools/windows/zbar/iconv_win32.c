/* iconv for ZBar on Windows: text of the encodings a QR code can declare
   (or that ZBar guesses) converted to UTF-8 through Windows' code pages.
   A conversion either succeeds whole or fails (EILSEQ for bytes invalid in
   the source encoding, E2BIG when the output does not fit), which is all
   qrdectxt.c looks at. Encodings without a Windows code page (ISO 8859-10,
   -11, -14 and -16) cannot be opened, so ZBar drops a QR code that declares one,
   where glibc would convert it. */
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "iconv.h"

/* The code page of an encoding name as glibc spells it, ignoring case and
   the punctuation spellings differ in ("ISO8859-1", "iso-8859-1", "SJIS",
   "Shift_JIS", "BIG-5"); 0 when Windows has none. */
static UINT code_page(const char *name) {
    char n[32];
    size_t k = 0;
    for (; *name && k + 1 < sizeof n; ++name) {
        char c = *name;
        if (c == '-' || c == '_' || c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        n[k++] = c;
    }
    n[k] = '\0';
    if (!strcmp(n, "UTF8")) return CP_UTF8;
    if (!strcmp(n, "SJIS") || !strcmp(n, "SHIFTJIS")) return 932;
    if (!strcmp(n, "BIG5")) return 950;
    if (!strcmp(n, "CP437")) return 437;
    if (!strncmp(n, "ISO8859", 7) && n[7]) {
        char *end = NULL;
        const long part = strtol(n + 7, &end, 10);
        if (*end) return 0;
        if (part >= 1 && part <= 9) return (UINT)(28590 + part);
        if (part == 13) return 28603;
        if (part == 15) return 28605;
    }
    return 0;
}

iconv_t iconv_open(const char *to, const char *from) {
    UINT *cd;
    const UINT cp = code_page(from);
    if (code_page(to) != CP_UTF8 || cp == 0) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    cd = (UINT *)malloc(sizeof *cd);
    if (!cd) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    *cd = cp;
    return cd;
}

size_t iconv(iconv_t cd, char **in, size_t *inleft, char **out, size_t *outleft) {
    const UINT cp = *(const UINT *)cd;
    wchar_t *wide;
    int nwide, nout;
    /* No shift state to reset: none of these encodings has one. */
    if (!in || !*in || *inleft == 0) return 0;
    if (*inleft > INT_MAX / 2) {
        errno = E2BIG;
        return (size_t)-1;
    }
    nwide = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, *in, (int)*inleft, NULL, 0);
    if (nwide <= 0) {
        errno = EILSEQ;
        return (size_t)-1;
    }
    wide = (wchar_t *)malloc((size_t)nwide * sizeof *wide);
    if (!wide) {
        errno = ENOMEM;
        return (size_t)-1;
    }
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, *in, (int)*inleft, wide, nwide);
    nout = WideCharToMultiByte(CP_UTF8, 0, wide, nwide, NULL, 0, NULL, NULL);
    if (nout <= 0 || (size_t)nout > *outleft) {
        free(wide);
        errno = nout <= 0 ? EILSEQ : E2BIG;
        return (size_t)-1;
    }
    WideCharToMultiByte(CP_UTF8, 0, wide, nwide, *out, nout, NULL, NULL);
    free(wide);
    *in += *inleft;
    *inleft = 0;
    *out += nout;
    *outleft -= (size_t)nout;
    return 0;
}

int iconv_close(iconv_t cd) {
    free(cd);
    return 0;
}
