#pragma once
// PDFs written byte by byte, for damage the fixture builder cannot produce:
// impossible images, page trees that loop, no pages at all.

#include <string>
#include <vector>

#include "raw_pdf.h"

namespace pw::testing {

inline std::vector<unsigned char> hand_pdf(const std::vector<std::string>& objects) {
    return fixture::raw_pdf(objects);
}

inline std::string hand_stream(const std::string& dict, const std::string& data) {
    return fixture::stream_object(dict, data);
}

// One A4 page: "Ship To" at the top, a full-width rule at y = 400 (page
// space), then an image that declares 100000 x 100000 pixels from 64 bytes
// of data. MuPDF loads it and draws it subsampled, padding what is missing.
inline std::vector<unsigned char> absurd_image_pdf() {
    return hand_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 << "
        "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im 5 0 R >> >> >>",
        hand_stream("",
                    "BT /F1 12 Tf 40 780 Td (Ship To) Tj ET\n20 442 m 575 442 l S\n"
                    "q 500 0 0 300 40 100 cm /Im Do Q"),
        hand_stream("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    std::string(64, '\x7f')),
    });
}

// The same page with the image replaced by forms nested 300 deep, deeper
// than MuPDF runs a page: no pass over it can end.
inline std::vector<unsigned char> unrunnable_pdf() {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 << "
        "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /X 5 0 R >> >> >>",
        hand_stream("", "BT /F1 12 Tf 40 780 Td (Ship To) Tj ET\n20 442 m 575 442 l S\n/X Do")};
    for (int i = 0; i < 300; ++i) {
        const int self = 5 + i;
        const std::string res = "/Resources << /XObject << /X " + std::to_string(self + 1) + " 0 R >> >>";
        objs.push_back(hand_stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] " + (i + 1 < 300 ? res : ""),
                                   i + 1 < 300 ? "q /X Do Q" : "10 10 m 400 10 l S"));
    }
    return hand_pdf(objs);
}

}  // namespace pw::testing
