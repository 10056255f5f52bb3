/*
 * Runs a document through expat, whose callbacks share one ParseState. A start tag of the wanted
 * element sets the current key, character data is filed under that key, and an end tag clears it.
 * An empty key means that text is skipped. The collected map moves to the result after the parse,
 * failed or not.
 */
#include "Util/src/XmlKeyedTexts.h"

#include <expat.h>

#include <memory>
#include <type_traits>

namespace Vorlyn {

namespace {

struct ParseState {
    QString element;
    QString keyAttribute;
    QMap<QString, QString> texts;
    QString currentKey;
    // The element's first piece replaces an earlier entry of the key; later pieces are appended.
    bool textStarted = false;
};

// Whatever the input's encoding, expat on this platform reports names and text as UTF-8.
QString fromXml(const XML_Char* text, int length = -1) { return QString::fromUtf8(text, length); }

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    ParseState& state = *static_cast<ParseState*>(data);
    if (fromXml(name) != state.element)
        return;
    // Expat passes names and values in turn, ended by a null pointer, hence the step of two.
    for (int i = 0; attributes[i]; i += 2) {
        if (fromXml(attributes[i]) == state.keyAttribute) {
            state.currentKey = fromXml(attributes[i + 1]);
            state.textStarted = false;
        }
    }
}

void XMLCALL characterData(void* data, const XML_Char* text, int length) {
    ParseState& state = *static_cast<ParseState*>(data);
    if (state.currentKey.isEmpty() || length <= 0)
        return;
    // Expat's text is not null-terminated, so the length must go along.
    const QString piece = fromXml(text, length);
    if (state.textStarted) {
        state.texts[state.currentKey] += piece;
    } else {
        state.texts[state.currentKey] = piece;
        state.textStarted = true;
    }
}

void XMLCALL endElement(void* data, const XML_Char*) {
    ParseState& state = *static_cast<ParseState*>(data);
    // Any end tag clears the key, a nested element's too: with key "a", x<b>y</b>z stores "xy" and
    // drops "z".
    state.currentKey.clear();
    state.textStarted = false;
}

}  // namespace

XmlKeyedTexts readXmlKeyedTexts(const QByteArray& document, const QString& element, const QString& keyAttribute) {
    ParseState state;
    state.element = element;
    state.keyAttribute = keyAttribute;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
    XmlKeyedTexts result;
    if (!parser) {
        result.errorCode = XML_ERROR_NO_MEMORY;
        return result;
    }
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characterData);
    // XML_TRUE marks this as the last piece of input, so a document cut short is reported as an
    // error.
    if (XML_Parse(parser.get(), document.constData(), document.size(), XML_TRUE) == XML_STATUS_ERROR)
        result.errorCode = static_cast<int>(XML_GetErrorCode(parser.get()));
    result.texts = std::move(state.texts);
    return result;
}

}  // namespace Vorlyn
