#pragma once
// Reads the texts of one kind of XML element, keyed by one of its attributes: the form of the
// program's translation file (`<string id="...">`) and of the earlier downloader's settings file
// (`<setting key="...">`). A later element of a key replaces an earlier one. The text of an element
// that the XML parser delivers in several pieces (around a character reference such as "&amp;") is
// joined, so "Rock &amp; Roll" reads whole. Text outside such elements, text after a nested
// element, and elements without the attribute add nothing; an element without text adds no entry.
// Thread: any; no state.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Vorlyn {

struct XmlKeyedTexts {
    QMap<QString, QString> texts;
    // The XML parser's error number (0 when the whole document was read); the entries read before
    // an error are kept.
    int errorCode = 0;
};

// Parses `document` whole, in the encoding it declares or marks (UTF-8 by default).
XmlKeyedTexts readXmlKeyedTexts(const QByteArray& document, const QString& element, const QString& keyAttribute);

}  // namespace Vorlyn
