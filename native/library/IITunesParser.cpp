/*
 * Holds the key and value last read from an iTunes property list for the derived readers, and
 * converts value texts into flags, numbers, times and paths. The playlist reader, for one, stores
 * a key, passes the element after it to takeValue, uses the pair and then calls clearCurrent. The
 * conversions keep no state, and report text they can't read by their result, not by an error.
 */
#include "library/IITunesParser.h"

#include <QDateTime>
#include <QUrl>

#include "library/iTunesMediaLib.h"

namespace Vorlyn {

IITunesParser::IITunesParser(MediaProcessor& processor, QMap<QString, QString>& scannedSongs,
                             MediaScanTimestampDatabase& database, MediaParserManager& parserManager)
    : m_processor(processor), m_scannedSongs(scannedSongs), m_database(database), m_parserManager(parserManager) {}

IITunesParser::~IITunesParser() = default;

void IITunesParser::parseElement(const QString&, const QString&, const QString&) {}

void IITunesParser::addStatistics(QVariantMap&) {}

void IITunesParser::takeValue(const QString& name, const QString& text) {
    // A boolean is an empty element in a property list, so its name is the value and its text goes
    // unused.
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        m_currentValueType = QStringLiteral("bool");
        m_currentValue = name;
    } else {
        m_currentValueType = name;
        m_currentValue = text;
    }
}

void IITunesParser::clearCurrent() {
    m_currentKey.clear();
    m_currentValueType.clear();
    m_currentValue.clear();
}

namespace ITunesValue {

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr double kSeconds1904To1970 = 2082844800.0;

}  // namespace

bool flag(const QString& text) { return text == QLatin1String("true"); }

double number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

QVariant date(const QString& text) {
    // Read as a UTC time from the start: as a local time it could fall into a daylight-saving gap.
    if (text.size() != 20 || text[10] != QLatin1Char('T') || text[19] != QLatin1Char('Z'))
        return QVariant();
    // For 1970-01-02T00:00:00Z the first ten characters are the date and the eight from index 11
    // the time, giving 86400; a month of 13 gives null.
    const QDateTime time(QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")),
                         QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss")), Qt::UTC);
    if (!time.isValid())
        return QVariant();
    return double(time.toSecsSinceEpoch());
}

// The text 2082848400 gives 3600, one hour into 1970.
double since1904(const QString& text) { return number(text) - kSeconds1904To1970; }

QString filePath(const QString& location) {
    // The parsed URL only decides whether the location is accepted; the path is made from the
    // original text.
    const QUrl url = QUrl::fromEncoded(location.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return QString();
    return Api::musicFolderPathFromUrl(location);
}

}  // namespace ITunesValue

}  // namespace Vorlyn
