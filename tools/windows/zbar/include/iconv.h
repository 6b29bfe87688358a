/* The part of iconv ZBar's QR text decoding uses (qrcode/qrdectxt.c), for
   MinGW-w64, which has none. Conversions to UTF-8 only; see iconv_win32.c.
   The names are ZBar's own, so the library does not hand a program an
   iconv that answers only what ZBar asks. */
#ifndef PW_ZBAR_ICONV_H
#define PW_ZBAR_ICONV_H

#include <stddef.h>

typedef void *iconv_t;

#define iconv_open zbar_win32_iconv_open
#define iconv zbar_win32_iconv
#define iconv_close zbar_win32_iconv_close

iconv_t iconv_open(const char *to, const char *from);
size_t iconv(iconv_t cd, char **in, size_t *inleft, char **out, size_t *outleft);
int iconv_close(iconv_t cd);

#endif
