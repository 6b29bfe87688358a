#pragma once
// The picture a scanned page is made of, read as the file holds it.

#include <optional>

#include "base/geometry.h"
#include "base/gray_image.h"
#include "pdf/document.h"

namespace pw {

// The largest picture of a page, as the file holds it, in grey, and where
// it is placed (page space); none when the page has none, or it is turned
// or mirrored, or cannot be read.
struct ScanPicture {
    GrayImage gray;
    Rect placed;
};
std::optional<ScanPicture> scan_picture(const Page& page);

}  // namespace pw
