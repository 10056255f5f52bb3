#include "library/MediaUtil.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "Util/src/Globalization.h"
#include "Util/src/LogStream.h"
#include "ipc/Internationalization.h"

namespace Vorlyn {

namespace {

// Name key to sort key, in the order the keys are filled.
const std::pair<QString, QString> kSortFieldKeys[] = {
    {QStringLiteral("album"), QStringLiteral("sortAlbumName")},
    {QStringLiteral("albumArtist"), QStringLiteral("sortAlbumArtistName")},
    {QStringLiteral("artist"), QStringLiteral("sortArtistName")},
    {QStringLiteral("title"), QStringLiteral("sortTitle")},
};

struct Articles {
    QStringList prefixes;  // each article followed by a blank
    QStringList infixes;   // each article between blanks, then two blanks
};

// Italian names UN twice and French ends with LOS: the lists stay as they are, so that the keys
// of libraries already sorted by them do not change.
const std::map<QLocale::Language, Articles>& sortArticles() {
    static const std::map<QLocale::Language, Articles> table = [] {
        const std::pair<QLocale::Language, QStringList> words[] = {
            {QLocale::English, {"THE", "A"}},
            {QLocale::Spanish, {"EL", "LA", "LO", "LOS", "LAS"}},
            {QLocale::Italian, {"UN", "UNA", "UNO", "UN", "IL", "LO", "GLI", "L", "LA", "LE"}},
            {QLocale::French, {"LE", "LA", "L", "LES", "LOS"}},
            {QLocale::German, {"DER", "DIE", "DAS", "DEM", "DEN"}},
        };
        std::map<QLocale::Language, Articles> built;
        for (const auto& [language, list] : words) {
            Articles& articles = built[language];
            for (const QString& article : list) {
                articles.prefixes << article + QLatin1Char(' ');
                articles.infixes << QLatin1Char(' ') + article + QLatin1Char(' ');
            }
            articles.infixes << QStringLiteral("  ");
        }
        return built;
    }();
    return table;
}

// ASCII punctuation other than the backslash: 0x21-0x2F, 0x3A-0x40, 0x5B, 0x5D-0x60, 0x7B-0x7E.
// The backslash stays so that a key keeps a character no file name may hold.
bool isSortPunctuation(QChar c) {
    const ushort code = c.unicode();
    return (code >= 0x21 && code <= 0x2F) || (code >= 0x3A && code <= 0x40) || code == 0x5B ||
           (code >= 0x5D && code <= 0x60) || (code >= 0x7B && code <= 0x7E);
}

// Each run of punctuation becomes one blank. Matched as a regular expression, the runs cost a scan
// more than the rest of the key, and most names hold none.
void blankPunctuation(QString& name) {
    if (std::none_of(name.cbegin(), name.cend(), isSortPunctuation))
        return;
    QString blanked;
    blanked.reserve(name.size());
    bool inRun = false;
    for (const QChar c : qAsConst(name)) {
        const bool punctuation = isSortPunctuation(c);
        if (!punctuation)
            blanked.append(c);
        else if (!inRun)
            blanked.append(QLatin1Char(' '));
        inRun = punctuation;
    }
    name = blanked;
}

// The language each locale value reads as, worked out once: UNKNOWN_LOCALE and values out of
// range read as the toolkit's C locale, which has no articles.
QLocale::Language languageOf(int32_t locale) {
    static const std::array<QLocale::Language, Globalization::kLocaleCount + 1> languages = [] {
        std::array<QLocale::Language, Globalization::kLocaleCount + 1> built{};
        for (int32_t value = 0; value <= Globalization::kLocaleCount; ++value) {
            const auto text = Globalization::GetLocaleString(static_cast<Globalization::Locale>(value));
            built[value] = QLocale(QString::fromStdWString(text)).language();
        }
        return built;
    }();
    return locale >= 0 && locale <= Globalization::kLocaleCount ? languages[locale] : QLocale::C;
}

// Replaces the first occurrence of `infix` by one blank for as long as the name holds one, in one
// pass: an infix begins and ends with a blank and holds none inside, so the blank left behind can
// only begin the next occurrence, never end one further left, and taking each occurrence as soon
// as the text read so far ends with it finds them in the same order.
void collapseInfix(QString& name, const QString& infix) {
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : qAsConst(name)) {
        kept.append(c);
        while (kept.endsWith(infix)) {
            kept.chop(infix.size());
            kept.append(QLatin1Char(' '));
        }
    }
    name = kept;
}

void removeArticles(QString& name, QLocale::Language language) {
    const auto found = sortArticles().find(language);
    if (found == sortArticles().end())
        return;
    // Every prefix is tried in turn, so THE A TEAM loses both articles.
    int start = 0;
    for (const QString& prefix : found->second.prefixes) {
        if (name.midRef(start).startsWith(prefix))
            start += prefix.size();
    }
    name.remove(0, start);
    // The last infix, two blanks, collapses what the punctuation and the articles left doubled.
    for (const QString& infix : found->second.infixes) {
        if (name.contains(infix))
            collapseInfix(name, infix);
    }
}

}  // namespace

QString makeSortName(const QString& text) {
    return makeSortName(text, Internationalization::getCurrentLocale());
}

QString makeSortName(const QString& text, int32_t locale) {
    QString name = text.trimmed().toUpper();
    blankPunctuation(name);
    removeArticles(name, languageOf(locale));
    return name.trimmed();
}

void populateMediaSortFields(QVariantMap& map) {
    // One read of the locale serves the four names of the map.
    const int32_t locale = Internationalization::getCurrentLocale();
    for (const auto& [name, sortKey] : kSortFieldKeys) {
        const auto found = map.constFind(name);
        if (found != map.constEnd()) {
            const QString value = found->toString();
            const QString key = makeSortName(value, locale);
            map.insert(sortKey, key.isEmpty() ? value : key);
        } else {
            // Most scanned files lack one name or another: the record is made only when kept.
            if (Logging::instance().admits(Logging::Trace))
                VORLYN_LOG(Logging::Trace, "MediaUtil")
                    << map.value(QStringLiteral("path")).toString() << " is missing sort key: " << name;
            map.insert(name, QString());
            map.insert(sortKey, QString());
        }
    }
}

}  // namespace Vorlyn
