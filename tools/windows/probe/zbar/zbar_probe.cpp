// ZBar's decoder on a test image, built natively and for Windows from the
// same source so the outputs can be compared byte for byte:
//   zbar_probe --write IMAGE.pgm   (native build only: draws the symbols)
//   zbar_probe IMAGE.pgm           prints each symbol ZBar finds: its type,
//                                  its data in hex and its bounding box
// The image holds an EAN-13 and four QR codes whose text is in bytes
// (no ECI), UTF-8, ISO 8859-1 and Shift JIS, the last three declared with an
// ECI: ZBar converts those to UTF-8 with iconv (on Windows, the stand-in in
// tools/windows/zbar). The scanner is set up as the engine sets it up
// (core/reading/barcodes.cpp). Exit codes: 0 done, 1 failure, 2 usage.
#include <zbar.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef PW_PROBE_WRITER
#include <qrencode.h>
#endif
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace zbar;

struct Gray {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

bool read_pgm(const char* path, Gray& img) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    int maxval = 0;
    const bool header = std::fscanf(f, "P5 %d %d %d", &img.width, &img.height, &maxval) == 3 && maxval == 255 &&
                        img.width > 0 && img.height > 0 && std::fgetc(f) != EOF;
    if (header) img.pixels.resize(std::size_t(img.width) * std::size_t(img.height));
    const bool ok = header && std::fread(img.pixels.data(), 1, img.pixels.size(), f) == img.pixels.size();
    std::fclose(f);
    return ok;
}

int decode(const char* path) {
    Gray img;
    if (!read_pgm(path, img)) {
        std::fprintf(stderr, "zbar_probe: cannot read %s\n", path);
        return 1;
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_X_DENSITY, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_Y_DENSITY, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(img.width), unsigned(img.height));
    zbar_image_set_data(image, img.pixels.data(), img.pixels.size(), nullptr);
    const int n = zbar_scan_image(scanner, image);
    std::printf("symbols: %d\n", n);
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
        std::string hex;
        const char* data = zbar_symbol_get_data(s);
        for (unsigned k = 0; k < zbar_symbol_get_data_length(s); ++k) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", unsigned(static_cast<unsigned char>(data[k])));
            hex += b;
        }
        int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
        for (unsigned k = 0; k < zbar_symbol_get_loc_size(s); ++k) {
            const int x = zbar_symbol_get_loc_x(s, k), y = zbar_symbol_get_loc_y(s, k);
            x0 = x < x0 ? x : x0;
            y0 = y < y0 ? y : y0;
            x1 = x > x1 ? x : x1;
            y1 = y > y1 ? y : y1;
        }
        std::printf("%s %s [%d %d %d %d]\n", zbar_get_symbol_name(zbar_symbol_get_type(s)), hex.c_str(), x0, y0, x1,
                    y1);
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return n > 0 ? 0 : 1;
}

#ifdef PW_PROBE_WRITER
constexpr int MODULE = 4;      // pixels, QR
constexpr int EAN_MODULE = 3;  // pixels, EAN-13

void fill(Gray& img, int x, int y, int w, int h) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) img.pixels[std::size_t(yy) * std::size_t(img.width) + std::size_t(xx)] = 0;
}

// An EAN-13 of 13 digits (check digit included) with its left edge at x.
void draw_ean13(Gray& img, int x, int y, const char* digits) {
    static const char* const L[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                    "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* const G[] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                    "0111001", "0000101", "0010001", "0001001", "0010111"};
    static const char* const R[] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                    "1001110", "1010000", "1000100", "1001000", "1110100"};
    static const char* const PARITY[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                         "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    std::string bits = "101";
    for (int i = 1; i <= 6; ++i) bits += (PARITY[digits[0] - '0'][i - 1] == 'L' ? L : G)[digits[i] - '0'];
    bits += "01010";
    for (int i = 7; i <= 12; ++i) bits += R[digits[i] - '0'];
    bits += "101";
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') fill(img, x + int(i) * EAN_MODULE, y, EAN_MODULE, 120);
}

// A QR code of `bytes` in 8-bit mode, after an ECI header when eci > 0;
// returns its width in pixels.
int draw_qr(Gray& img, int x, int y, const std::string& bytes, unsigned eci) {
    QRinput* in = QRinput_new2(0, QR_ECLEVEL_M);
    if (eci > 0) QRinput_appendECIheader(in, eci);
    QRinput_append(in, QR_MODE_8, int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()));
    QRcode* qr = QRcode_encodeInput(in);
    QRinput_free(in);
    if (!qr) return 0;
    for (int r = 0; r < qr->width; ++r)
        for (int c = 0; c < qr->width; ++c)
            if (qr->data[r * qr->width + c] & 1) fill(img, x + c * MODULE, y + r * MODULE, MODULE, MODULE);
    const int w = qr->width * MODULE;
    QRcode_free(qr);
    return w;
}

int write(const char* path) {
    Gray img;
    img.width = 1200;
    img.height = 560;
    img.pixels.assign(std::size_t(img.width) * std::size_t(img.height), 255);
    draw_ean13(img, 40, 40, "5901234123457");
    const std::string utf8 = "S\xc3\xa3o Paulo, ul. W\xc3\xb3jcika 7 \xf0\x9f\x93\xa6";  // "São Paulo, ul. Wójcika 7 📦"
    int x = 40;
    x += draw_qr(img, x, 220, utf8, 0) + 40;                                  // bytes as they are
    x += draw_qr(img, x, 220, utf8, 26) + 40;                                 // ECI 26: UTF-8
    x += draw_qr(img, x, 220, "M\xfcller Stra\xdf" "e 5", 3) + 40;           // ECI 3: ISO 8859-1
    draw_qr(img, x, 220, "\x93\xfa\x96\x7b", 20);                             // ECI 20: Shift JIS, "日本"
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::fprintf(f, "P5\n%d %d\n255\n", img.width, img.height);
    const bool ok = std::fwrite(img.pixels.data(), 1, img.pixels.size(), f) == img.pixels.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
#ifdef PW_PROBE_WRITER
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write(argv[2]);
#endif
    if (argc != 2) {
        std::fprintf(stderr, "usage: zbar_probe IMAGE.pgm\n");
        return 2;
    }
    return decode(argv[1]);
}
