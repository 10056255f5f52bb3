/*
 * Turns an XML file of `string` elements into a table from id to text and answers lookups from it.
 * Parsing fills a table of its own through the expat callbacks and installs it whole at the end,
 * so a lookup sees either the old table or the new one, never a half-filled one. The mutex guards
 * only the shared pointer; an installed table is not changed again. Failed lookups return a marker
 * text instead of an empty string.
 */
#include "app/TranslationParser.h"

#include <QFile>
#include <QMap>
#include <QTextStream>

#include <expat.h>

#include <memory>
#include <mutex>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "app/Internationalization.h"

namespace Vorlyn {

namespace {

using Table = QMap<QString, QString>;

std::mutex g_tableMutex;
// Starts as an empty table and not as null, so a lookup before the first parse needs no null
// check.
std::shared_ptr<const Table> g_table = std::make_shared<const Table>();

void install(std::shared_ptr<const Table> table) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    g_table = std::move(table);
}

// The caller gets its own share of the table: it searches without the lock, and the table lives on
// even if another is installed meanwhile.
std::shared_ptr<const Table> currentTable() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return g_table;
}

// The expat callbacks' state: the id of the `string` element being read and the table it fills.
struct ParseState {
    Table table;
    QString currentId;
    // The element's first piece of text replaces an earlier entry of the id; later pieces (the
    // parser splits text around references) are appended to it.
    bool textStarted = false;
};

// The parser reports names and text as UTF-8, whatever the input's encoding.
QString fromXml(const XML_Char* text, int length = -1) { return QString::fromUtf8(text, length); }

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    ParseState& state = *static_cast<ParseState*>(data);
    if (fromXml(name) != QLatin1String("string"))
        return;
    // Expat passes names and values in turn, ended by a null, hence the step of two.
    for (int i = 0; attributes[i]; i += 2) {
        if (fromXml(attributes[i]) == QLatin1String("id")) {
            state.currentId = fromXml(attributes[i + 1]);
            state.textStarted = false;
        }
    }
}

void XMLCALL characterData(void* data, const XML_Char* text, int length) {
    ParseState& state = *static_cast<ParseState*>(data);
    // Text outside an element with an id, such as the line breaks between entries, belongs to no
    // entry and is dropped.
    if (state.currentId.isEmpty() || length <= 0)
        return;
    const QString piece = fromXml(text, length);
    // "Rock &amp; Roll" may arrive as "Rock ", "&" and " Roll": the first piece sets the entry,
    // the others are appended. Where an id occurs twice, the later element's text therefore
    // replaces the earlier one.
    if (state.textStarted) {
        state.table[state.currentId] += piece;
    } else {
        state.table[state.currentId] = piece;
        state.textStarted = true;
    }
}

// Clearing the id here is what keeps the text that follows an entry from being appended to it.
void XMLCALL endElement(void* data, const XML_Char*) {
    ParseState& state = *static_cast<ParseState*>(data);
    state.currentId.clear();
    state.textStarted = false;
}

}  // namespace

void TranslationParser::parseTranslations() { parseTranslations(QStringLiteral(":/translations/en_US.xml")); }

void TranslationParser::parseTranslations(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // An empty table replaces the one in use, so that lookups report the unread file and do
        // not answer from an earlier one.
        install(std::make_shared<const Table>());
        VORLYN_LOG(Logging::Error, "TranslateHandler")
            .setEventName(QStringLiteral("cannotReadTranslationFile"))
            .addMetadata(QStringLiteral("path"), path);
        return;
    }
    // The byte-order mark decides: the shipped files are UTF-16 and decode as such.
    QTextStream stream(&file);
    // UTF-8 holds only for a file without a byte-order mark.
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    const QString text = stream.readAll();

    // Handed over as the decoded UTF-16 code units; the parser tells their byte order from the
    // first character, so no encoding is forced on it.
    ParseState state;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characterData);
    // Expat counts bytes, not code units: a text of 100 units is 200 bytes.
    const int bytes = text.size() * int(sizeof(char16_t));
    // The whole document goes in one call marked as final, so a text that breaks off early counts
    // as an error.
    if (XML_Parse(parser.get(), reinterpret_cast<const char*>(text.utf16()), bytes, XML_TRUE) == XML_STATUS_ERROR) {
        VORLYN_LOG(Logging::Warning, "TranslateHandler")
            .setEventName(QStringLiteral("TranslationParseError"))
            .addMetadata(QStringLiteral("errorCode"), static_cast<int>(XML_GetErrorCode(parser.get())));
    }
    // Reached after a parse error too: the entries read before the error stay usable.
    install(std::make_shared<const Table>(std::move(state.table)));
}

QString TranslationParser::translate(const QString& id) {
    const std::shared_ptr<const Table> table = currentTable();
    const auto found = table->constFind(id);
    // The replacement works on a copy, as the table is shared: "Welcome to {{App_Name}}" comes
    // back as "Welcome to Tarsek Music" while the entry keeps its placeholder.
    if (found != table->constEnd())
        return QString(*found).replace(QLatin1String("{{App_Name}}"), QLatin1String("Tarsek Music"));
    // An empty table means that no entries were loaded at all, which is logged as an error; one
    // missing id in a filled table is only a warning.
    if (table->isEmpty()) {
        VORLYN_LOG(Logging::Error, "TranslateHandler").setEventName(QStringLiteral("TranslationFileNotParsed"));
        return QStringLiteral("TranslationFileNotParsed");
    }
    VORLYN_LOG(Logging::Warning, "TranslateHandler")
        .setEventName(QStringLiteral("TranslationNotFound"))
        .addMetadata(QStringLiteral("stringID"), id);
    return QStringLiteral("TranslationNotFound");
}

QString TranslationParser::localizedId(const QString& id, int32_t locale) {
    // Texts of the current locale stand under the plain id, those of another under the id with
    // that locale's name added: "title" becomes "title_de_DE" if the name is "de_DE".
    if (locale == Internationalization::getCurrentLocale())
        return id;
    return id + QLatin1Char('_') +
           QString::fromStdWString(Globalization::GetLocaleString(static_cast<Globalization::Locale>(locale)));
}

std::wstring TranslationParser::translateToWString(const QString& id, const std::string& marketplace) {
    const Globalization::Locale locale =
        Globalization::GetLocaleForMarketplace(QString::fromStdString(marketplace).toStdWString());
    // The id is looked up in the one installed table, so a text for another locale is found only
    // if that table holds the suffixed id; otherwise the marker text is returned.
    return translate(localizedId(id, locale)).toStdWString();
}

}  // namespace Vorlyn
