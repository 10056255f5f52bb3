/*
 * Fills ScriptedAnswers with named catalogue bodies and serves no path of its own. Bodies from
 * resource files are read while install runs; the others are registered as functions that build
 * their JSON when called. Those functions hold copies of the type and count they need, since they
 * run long after install's loops have ended. The item builders depend on nothing but type and
 * number, so the same name gives the same body each time.
 */
#include "CatalogueFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include "ScriptedAnswers.h"

namespace Standin {

namespace {

// Inclusive: the loops below run from 0 to 24, which makes 25 bodies for each type and kind.
const int kLongestPage = 24;
// The total a generated search page names for its type.
const int kPagedTotal = 60;

// Pads to three digits, so numbered("B0TSKALB", 7) is "B0TSKALB007"; a longer number would be kept
// whole, not cut.
QString numbered(const char* prefix, int n) { return QString::fromLatin1(prefix) + QString::number(n).rightJustified(3, '0'); }

// The shape differs by type, as each list names its fields in its own way. The last return takes
// whatever type the tests above did not, which for the callers here is "station".
QJsonObject item(const QString& type, int n) {
    const QJsonObject trio{{"name", "Tarsek Stand-in Trio"}, {"vuno", "B0TSKART01"}};
    if (type == "album")
        return {{"vuno", numbered("B0TSKALB", n)}, {"title", QStringLiteral("Album %1").arg(n)},
                {"isTavikItem", "true"}, {"reviews", QJsonObject{{"average", "4"}, {"total", "2"}}}, {"artist", trio}};
    if (type == "track")
        return {{"vuno", numbered("B0TSKTRK", n)}, {"title", QStringLiteral("Song %1").arg(n)},
                {"album", QJsonObject{{"title", "Harbour Lights"}}}, {"artist", trio}};
    if (type == "playlist")
        return {{"vuno", numbered("B0TSKPL", n)}, {"title", QStringLiteral("Playlist %1").arg(n)},
                {"description", "A stand-in playlist"}};
    if (type == "artist")
        return {{"name", QStringLiteral("Artist %1").arg(n)}, {"vuno", numbered("B0TSKART", n)}};
    return {{"stationKey", QStringLiteral("tsk-station-%1").arg(n)}, {"stationTitle", QStringLiteral("Station %1").arg(n)},
            {"stationImageUrl", "https://images.tarsek.com/images/I/trio.jpg"},
            {"seed", QJsonObject{{"seedId", "B0TSKART01"}, {"type", "ARTIST"}}}};
}

// Since numbering starts at 1, a shorter page is the beginning of a longer one: the items of
// length 3 are the first three of length 24. A count of 0 gives an empty list.
QJsonArray items(const QString& type, int count) {
    QJsonArray list;
    for (int n = 1; n <= count; ++n)
        list.append(item(type, n));
    return list;
}

// Uses the same vuno and title text as item("album", n), so recommendation n and album n of a
// search are one album under different field names.
QJsonObject recItem(int n) {
    return {{"vuno", numbered("B0TSKALB", n)}, {"albumName", QStringLiteral("Album %1").arg(n)},
            {"albumArtImageUrl", QStringLiteral("https://images.tarsek.com/images/I/rec%1.jpg").arg(n)},
            {"artistName", "Tarsek Stand-in Trio"}};
}

std::string compact(const QJsonDocument& document) { return document.toJson(QJsonDocument::Compact).toStdString(); }

}  // namespace

void CatalogueFixtures::install(httplib::Server&) {
    for (const char* name : {"catalogue-album", "catalogue-recs", "catalogue-artist", "catalogue-search",
                             "catalogue-search-all", "catalogue-genres", "catalogue-browse-recs",
                             "catalogue-top-playlists", "catalogue-playlist-genres"})
        addBody(name);
    // The generated answers are made when a test names them: made all at the start, they were a
    // third of every start of the stand-in, which most tests start and few ask them of.
    const auto json = [this](const QString& name, std::function<QJsonDocument()> make) {
        // The builder is copied into the stored function, because the parameter is gone once this
        // call returns.
        m_scripted.addMadeBody(name.toStdString(), [make] { return compact(make()); }, "application/json");
    };
    json(QStringLiteral("catalogue-search-noquery"),
         [] { return QJsonDocument(QJsonObject{{"queryID", ""}, {"trackList", items("track", 2)}}); });
    // Pages of every length a page can have, for the paged lists.
    for (const char* type : {"album", "track", "playlist", "artist", "station"}) {
        // Built once per type and captured by value below; a reference would dangle when a test
        // asks for the body.
        const QString name = QString::fromLatin1(type);
        for (int count = 0; count <= kLongestPage; ++count) {
            json(QStringLiteral("catalogue-search-%1-%2").arg(name).arg(count), [name, count] {
                // For "album" and 3 this gives the queryID "tsk-q-album-3", a total of 60 and an
                // "albumList" of three items. The total stays above the longest page, so a client
                // always sees that there is more than it got.
                return QJsonDocument(QJsonObject{
                    {"queryID", QStringLiteral("tsk-q-%1-%2").arg(name).arg(count)},
                    {"totalCount", QJsonObject{{name, QJsonObject{{"totalResultCount", kPagedTotal}}}}},
                    {name + "List", items(name, count)}});
            });
            json(QStringLiteral("catalogue-list-%1-%2").arg(name).arg(count), [name, count] {
                return QJsonDocument(QJsonObject{{name + "List", items(name, count)},
                                                 {"title", QStringLiteral("Top %1s").arg(name)},
                                                 {"subTitle", "This week"}});
            });
        }
    }
    for (int count = 0; count <= kLongestPage; ++count) {
        json(QStringLiteral("catalogue-browse-recs-%1").arg(count), [count] {
            QJsonArray recs;
            for (int n = 1; n <= count; ++n)
                recs.append(recItem(n));
            // A count of 0 gives no widget at all, not a widget with an empty list.
            return QJsonDocument(count ? QJsonArray{QJsonObject{{"widgetId", "tsk-browse-w1"},
                                                                {"recommendationType", "album"},
                                                                {"title", "Albums for you"}, {"vunos", recs}}}
                                       : QJsonArray());
        });
        json(QStringLiteral("catalogue-browse-stations-%1").arg(count), [count] {
            return QJsonDocument(count ? QJsonArray{QJsonObject{{"widgetId", "tsk-browse-w2"},
                                                                {"recommendationType", "station"},
                                                                {"title", "Stations for you"},
                                                                {"stations", items("station", count)}}}
                                       : QJsonArray());
        });
    }
}

void CatalogueFixtures::addBody(const char* name) {
    // The resources are registered by the stations' fixtures, which come first.
    QFile file(QStringLiteral(":/standin/%1.json").arg(QLatin1String(name)));
    // A resource that does not open registers nothing under its name, and the loop in install goes
    // on with the next.
    if (file.open(QIODevice::ReadOnly))
        m_scripted.addBody(name, file.readAll().toStdString(), "application/json");
}

}  // namespace Standin
