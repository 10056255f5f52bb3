/*
 * Loads texts keyed by id from an XML file into a map that is never changed afterwards, and
 * answers look-ups from it. Parsing builds the new map without the lock and then swaps one shared
 * pointer. A look-up takes its own reference under the lock and searches after releasing it, so a
 * replaced map lives until its last reader is done. Marketplace look-ups are first turned into an
 * id for the locale and then take the same path.
 */
#include "ipc/TranslationParser.h"

#include <QFile>
#include <QMap>
#include <QTextStream>

#include <memory>
#include <mutex>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "Util/src/XmlKeyedTexts.h"
#include "ipc/Internationalization.h"

namespace Vorlyn {

namespace {

using Table = QMap<QString, QString>;

// Guards only the pointer below; the map behind it is const and needs no lock.
std::mutex g_tableMutex;
// Starts as an empty map, not null, so translate can search it before anything was parsed.
std::shared_ptr<const Table> g_table = std::make_shared<const Table>();

void install(std::shared_ptr<const Table> table) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    g_table = std::move(table);
}

std::shared_ptr<const Table> currentTable() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return g_table;
}

}  // namespace

void TranslationParser::parseTranslations() { parseTranslations(QStringLiteral(":/translations/en_US.xml")); }

void TranslationParser::parseTranslations(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Drops the earlier table too, so look-ups report the failure instead of showing texts
        // from the file loaded before.
        install(std::make_shared<const Table>());
        VORLYN_LOG(Logging::Error, "TranslateHandler")
            .setEventName(QStringLiteral("cannotReadTranslationFile"))
            .addMetadata(QStringLiteral("path"), path);
        return;
    }
    // The byte-order mark decides: the shipped files are UTF-16 and decode as such.
    QTextStream stream(&file);
    // UTF-8 applies only when no byte-order mark is found.
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    const QString text = stream.readAll();

    // Handed over as the decoded UTF-16 code units; the parser tells their byte order from the
    // first character, so no encoding is forced on it.
    const QByteArray units(reinterpret_cast<const char*>(text.utf16()), text.size() * int(sizeof(char16_t)));
    XmlKeyedTexts read = readXmlKeyedTexts(units, QStringLiteral("string"), QStringLiteral("id"));
    if (read.errorCode != 0) {
        VORLYN_LOG(Logging::Warning, "TranslateHandler")
            .setEventName(QStringLiteral("TranslationParseError"))
            .addMetadata(QStringLiteral("errorCode"), read.errorCode);
    }
    install(std::make_shared<const Table>(std::move(read.texts)));
}

QString TranslationParser::translate(const QString& id) {
    const std::shared_ptr<const Table> table = currentTable();
    // A single search tells a missing id from one whose text is empty: the latter returns the
    // empty text and logs nothing.
    const auto found = table->constFind(id);
    if (found != table->constEnd())
        return QString(*found).replace(QLatin1String("{{App_Name}}"), QLatin1String("Tarsek Music"));
    // Reached only after the search failed, so the two causes can be told apart: no texts at all,
    // or just this id missing.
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
    // The loaded table belongs to the current locale, so its own texts need no suffix.
    if (locale == Internationalization::getCurrentLocale())
        return id;
    return id + QLatin1Char('_') +
           QString::fromStdWString(Globalization::GetLocaleString(static_cast<Globalization::Locale>(locale)));
}

std::wstring TranslationParser::translateToWString(const QString& id, const std::string& marketplace) {
    const Globalization::Locale locale =
        Globalization::GetLocaleForMarketplace(QString::fromStdString(marketplace).toStdWString());
    return translate(localizedId(id, locale)).toStdWString();
}

}  // namespace Vorlyn
