/*
 * Reads the text values that follow given keys in an XML property list. The device is fed to expat
 * piece by piece, and the three handlers share one ParseContext: a text equal to a wanted key
 * makes that key active, and the text after it is collected until an element other than "key"
 * ends. The result holds one value per key in the order asked, empty when the key was not found.
 */
#include "library/iTunesXMLValues.h"

#include <expat.h>

#include <memory>
#include <type_traits>

namespace Vorlyn {

namespace {

constexpr qint64 kPieceSize = 1024;

struct ParseContext {
    QStringList keys;
    QStringList values;
    // Also the index into `values`, which must therefore have as many entries as `keys`.
    int activeKey = -1;  // the key whose value is being read, -1 between values
    QString currentText;
};

// Whatever the file's encoding, expat on this platform reports names and text as UTF-8.
QString fromXml(const XML_Char* text, int length = -1) { return QString::fromUtf8(text, length); }

void XMLCALL startElement(void* data, const XML_Char*, const XML_Char**) {
    static_cast<ParseContext*>(data)->currentText.clear();
}

void XMLCALL characterData(void* data, const XML_Char* text, int length) {
    ParseContext& context = *static_cast<ParseContext*>(data);
    const QString piece = fromXml(text, length);
    context.currentText += piece;
    // Expat may report one text in several calls, for example "a&amp;b" as "a", "&" and "b", so
    // the pieces are appended. The line break between a key and its value element trims to nothing
    // and is skipped.
    if (context.activeKey >= 0) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            context.values[context.activeKey] += trimmed;
        return;
    }
    const int key = context.keys.indexOf(context.currentText);
    if (key >= 0)
        context.activeKey = key;
}

void XMLCALL endElement(void* data, const XML_Char* name) {
    ParseContext& context = *static_cast<ParseContext*>(data);
    // The end of the "key" element itself must keep the key active, because its value stands in
    // the next element.
    if (fromXml(name) != QLatin1String("key"))
        context.activeKey = -1;
}

}  // namespace

iTunesXMLValues readITunesXMLValues(QIODevice& file, const QStringList& keys) {
    ParseContext context;
    context.keys = keys;
    for (int i = 0; i < keys.size(); ++i)
        context.values.append(QString());
    iTunesXMLValues result;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
    if (!parser) {
        result.values = context.values;
        result.parseError = true;
        result.errorCode = XML_ERROR_NO_MEMORY;
        return result;
    }
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characterData);
    char piece[kPieceSize];
    for (;;) {
        const qint64 got = file.read(piece, kPieceSize);
        if (got < 0) {
            result.readError = true;
            break;
        }
        // Expat has to be told which piece is the last, or it would not report a document that is
        // cut short. An empty file arrives as a last piece of 0 bytes and ends as a parse error.
        const bool last = file.atEnd();
        if (XML_Parse(parser.get(), piece, int(got), last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
            result.parseError = true;
            result.errorCode = static_cast<int>(XML_GetErrorCode(parser.get()));
            result.lineNumber = static_cast<int>(XML_GetCurrentLineNumber(parser.get()));
            break;
        }
        if (last)
            break;
        // A device that is not at its end but gives nothing would keep the loop going forever.
        if (got == 0) {
            result.readError = true;
            break;
        }
    }
    // Reached after errors too, so the caller gets what was collected before the failure and
    // decides whether to use it.
    result.values = context.values;
    return result;
}

}  // namespace Vorlyn
