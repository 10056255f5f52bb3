#pragma once
// The one way album art is decoded, from the network, from files or from tags: only the PNG and
// JPEG readers are used, chosen by the picture's own signature, and a picture whose stated width
// or height is above 8192 pixels is refused before its pixels are decoded, so a small hostile file
// cannot make the program allocate a giant image. Bytes above kMaxArtBytes are refused unread, and
// a JPEG cut short (a broken download) is refused rather than decoded to a picture filled grey.
// Records: component "Image_Cache" ("artImageRefused": the picture is no PNG or JPEG, too large,
// or incomplete).
// Thread: any; no state. Decoding takes time and memory: the IO thread never calls it.

#include <QByteArray>
#include <QImage>

namespace Vorlyn {
namespace Image {

// The largest width or height taken.
constexpr int kMaxArtSide = 8192;
// The most bytes one picture may have. Album art is tens or hundreds of KiB; a body far larger is
// no picture worth its download, and the cache holds every picture whole in memory.
constexpr int kMaxArtBytes = 8 * 1024 * 1024;

// The picture in `bytes`; a null image when it is neither PNG nor JPEG, is larger than allowed,
// is a JPEG without its end, or does not decode. With `format` ("png", "jpeg" or "jpg") the bytes must be of that format.
QImage decodeArt(const QByteArray& bytes, const QByteArray& format = QByteArray());

}  // namespace Image
}  // namespace Vorlyn
