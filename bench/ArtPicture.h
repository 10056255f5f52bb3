#pragma once
// Album art as the service sends it, for the art cache's benches: a JPEG `side` pixels square of a
// coloured pattern, which compresses as a cover does rather than as a flat colour.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

inline QByteArray patternedJpeg(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}
