#include "Util/src/LogExcerpt.h"

#include <algorithm>

namespace Vorlyn {

namespace {

QString withLength(QString head, qsizetype length, const char* unit) {
    return head + QStringLiteral(" ... (%1 %2)").arg(length).arg(QLatin1String(unit));
}

}  // namespace

QString logExcerpt(const QString& text) {
    if (text.size() <= kLogExcerptChars) return text;
    int cut = kLogExcerptChars;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return withLength(text.left(cut), text.size(), "characters");
}

QString logExcerpt(const QByteArray& bytes) { return logExcerpt(bytes, bytes.size()); }

QString logExcerpt(const char* data, size_t size) {
    // A few bytes past the excerpt show whether a character is cut at its end.
    const int kept = static_cast<int>(std::min<size_t>(size, kLogExcerptChars + 4));
    return logExcerpt(QByteArray::fromRawData(data, kept), static_cast<qint64>(size));
}

QString logExcerpt(const QByteArray& head, qint64 length) {
    if (length <= kLogExcerptChars && head.size() == length) return QString::fromUtf8(head);
    // A UTF-8 sequence cut at the end would decode to a replacement character; step back to the
    // start of the last whole one.
    const int kept = std::min<int>(kLogExcerptChars, head.size());
    int cut = kept;
    while (cut > 0 && cut < head.size() && (static_cast<unsigned char>(head.at(cut)) & 0xC0) == 0x80) --cut;
    if (cut == 0) cut = kept;
    return withLength(QString::fromUtf8(head.constData(), cut), length, "bytes");
}

}  // namespace Vorlyn
