#pragma once
// The colours of the stand-in's album art (ArtImages.h), for a test that looks for the art in a
// picture of a page: a test includes this header alone, without the server's.

#include <QRgb>

namespace Standin {

// The pictures' quadrants: top left, top right, bottom left, bottom right.
constexpr QRgb kArtQuadrants[4] = {0xffc1121f, 0xff2a9d4f, 0xffffd166, 0xff7b2cbf};

}  // namespace Standin
