#include "Util/src/LogExcerpt.h"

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

QString logExcerpt(const QByteArray& bytes) {
    if (bytes.size() <= kLogExcerptChars) return QString::fromUtf8(bytes);
    // A UTF-8 sequence cut at the end would decode to a replacement character; step back to the
    // start of the last whole one.
    int cut = kLogExcerptChars;
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80) --cut;
    if (cut == 0) cut = kLogExcerptChars;
    return withLength(QString::fromUtf8(bytes.constData(), cut), bytes.size(), "bytes");
}

}  // namespace Vorlyn
