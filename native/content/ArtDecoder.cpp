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

// Whether a JPEG's last scan is followed by its end-of-image marker. libjpeg decodes a JPEG cut
// short without failing: it warns "premature end of data segment" and fills the missing rows grey,
// and the toolkit's reader passes that on only as a warning to the process's message handler,
// which is global and shared by every thread, so it cannot be caught around one decode. The bytes
// themselves tell instead: inside a scan's entropy-coded data a 0xFF byte is always followed by
// 0x00 or a restart marker, so an EOI (FF D9) after the last SOS (FF DA) means the last scan
// ended. Bytes after the EOI (padding some encoders add) do not matter. A PNG cut short fails its
// decode by itself.
bool endsItsLastScan(const QByteArray& bytes) {
    const int scan = bytes.lastIndexOf(QByteArray("\xff\xda", 2));
    return scan >= 0 && bytes.indexOf(QByteArray("\xff\xd9", 2), scan + 2) >= 0;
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
    if (bytes.size() > kMaxArtBytes)
        return refuse("more bytes than any picture taken", bytes);
    const QByteArray found = formatOf(bytes);
    const QByteArray wanted = format.toLower() == "jpg" ? QByteArrayLiteral("jpeg") : format.toLower();
    if (found.isEmpty() || (!wanted.isEmpty() && wanted != found))
        return refuse("not a PNG or JPEG picture of the type given", bytes);
    if (found == "jpeg" && !endsItsLastScan(bytes))
        return refuse("a JPEG that ends before its last scan does", bytes);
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
