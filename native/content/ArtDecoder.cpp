#include "content/ArtDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Image {

namespace {

// "png" or "jpeg" by the picture's signature; empty for anything else.
QByteArray formatOf(const QByteArray& bytes) {
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return QByteArrayLiteral("png");
    if (bytes.startsWith(QByteArray("\xff\xd8\xff", 3)))
        return QByteArrayLiteral("jpeg");
    return QByteArray();
}

QImage refuse(const char* why, const QByteArray& bytes) {
    VORLYN_LOG(Logging::Warning, "Image_Cache")
        .setEventName(QStringLiteral("artImageRefused"))
        .addMetadata(QStringLiteral("reason"), QString::fromLatin1(why))
        .addMetadata(QStringLiteral("size"), static_cast<unsigned int>(bytes.size()));
    return QImage();
}

}  // namespace

QImage decodeArt(const QByteArray& bytes, const QByteArray& format) {
    const QByteArray found = formatOf(bytes);
    const QByteArray wanted = format.toLower() == "jpg" ? QByteArrayLiteral("jpeg") : format.toLower();
    if (found.isEmpty() || (!wanted.isEmpty() && wanted != found))
        return refuse("not a PNG or JPEG picture of the type given", bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, found);
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxArtSide || size.height() > kMaxArtSide)
        return refuse("no size, or a side above 8192 pixels", bytes);
    return reader.read();
}

}  // namespace Image
}  // namespace Vorlyn
