/*
 * Holds the library's state and carries a track into it by two routes. On the first,
 * addMatchAnswer prepares a result, matchByFingerprint stores a match under an id, and
 * insertTracksByMatchId turns that id into a track. On the second, getUploadUrl opens a slot,
 * receiveUpload marks it filled, and createTrack or updateStorageKey ties it to a track. Both end
 * in m_tracks, which getTracks, getLibraryCounts and state read. The public methods take m_mutex;
 * append, newId and findTrack do not and must be called with it held, as the mutex cannot be
 * locked twice by one thread.
 */
#include "CloudLibrary.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace Standin {

namespace {

const char kErrorNamespace[] = "com.tarsek.wendax.libraryservice.v3#";

// The name each sort field sorts.
const std::pair<const char*, const char*> kSortedNames[] = {
    {"sortTitle", "title"},
    {"sortAlbumName", "albumName"},
    {"sortArtistName", "artistName"},
    {"sortAlbumArtistName", "albumArtistName"},
};

// Decides in equalsFilter whether words or exact values are compared.
bool isSortField(const QString& name) {
    for (const auto& sorted : kSortedNames) {
        if (name == sorted.first)
            return true;
    }
    return false;
}

// What the service compares of a sort name: its words in upper case, split at white space and at
// ASCII punctuation other than the backslash, without the articles of any language a client sorts
// in. A client makes its sort keys in its user's interface language (punctuation to blanks,
// articles dropped), and an upload never sends them, so the service finds a track by the sort key
// of any client that sorted its names, and by the names themselves.
QString sortWords(const QString& name) {
    // The brackets are listed so that the backslash between them stays out; the range from ] to
    // the backtick takes in ^ and _ as well. "L'Amour (Live)" splits into L, AMOUR, LIVE and ends
    // as "AMOUR LIVE".
    static const QRegularExpression separators(QStringLiteral("[\\s!-/:-@\\[\\]-`{-~]+"));
    static const QSet<QString> articles = {"THE", "A",   "EL", "LA", "LO",  "LOS", "LAS", "UN",  "UNA", "UNO",
                                           "IL",  "GLI", "L",  "LE", "LES", "DER", "DIE", "DAS", "DEM", "DEN"};
    QStringList words = name.toUpper().split(separators, Qt::SkipEmptyParts);
    // Articles go wherever they stand, not only at the front: "Lights of the Harbour" becomes
    // "LIGHTS OF HARBOUR". A name made of articles alone becomes empty.
    words.erase(std::remove_if(words.begin(), words.end(), [](const QString& word) { return articles.contains(word); }),
                words.end());
    return words.join(QLatin1Char(' '));
}

// Whether the track's attribute passes the filter's EQUALS test.
bool equalsFilter(const QString& name, const QJsonValue& attribute, const QJsonValue& value) {
    // Both sides are reduced, so a filter may send a finished sort key or the plain name.
    // Everything else is compared as JSON, where the type counts: the text "5" does not equal the
    // number 5.
    if (isSortField(name) && attribute.isString() && value.isString())
        return sortWords(attribute.toString()) == sortWords(value.toString());
    return attribute == value;
}

// One such filter among several is enough; its value and comparison type play no part.
bool looksForNewTracks(const QJsonArray& filters) {
    for (const QJsonValue& filter : filters) {
        const QString name = filter.toObject().value("attributeName").toString();
        if (name == "uploaded" || name == "instantImport")
            return true;
    }
    return false;
}

}  // namespace

// The order of the tests decides who wins. The fields the library itself keeps come before the
// metadata, so a client cannot override them; the defaults for "nuvexStatus" and the sort fields
// come after it, so that given values are used first.
QJsonValue CloudLibrary::Track::attribute(const QString& name) const {
    if (name == "objectId")
        return objectId;
    // Texts, not JSON booleans: a filter has to send "true" to equal this, since equalsFilter
    // compares types too.
    if (name == "uploaded")
        return importedBy == "upload" ? "true" : "false";
    if (name == "instantImport")
        return importedBy == "match" ? "true" : "false";
    if (name == "lastUpdatedDate")
        return QString::number(lastUpdated);
    if (metadata.contains(name))
        return metadata.value(name);
    if (name == "nuvexStatus")
        return "NONE";
    for (const auto& sorted : kSortedNames) {
        if (name != sorted.first)
            continue;
        QJsonValue sortedName = metadata.value(sorted.second);
        // Without an album artist the track's artist stands in: a track with only the artistName
        // "The Harbour Trio" has the sortAlbumArtistName "HARBOUR TRIO".
        if (sortedName.isUndefined() && name == "sortAlbumArtistName")
            sortedName = metadata.value("artistName");
        return sortedName.isString() ? QJsonValue(sortWords(sortedName.toString())) : QJsonValue();
    }
    return QJsonValue();
}

// Stamps the library's own copy, counting from 1. The reference returned holds only until the next
// append, which may move the vector's tracks.
CloudLibrary::Track& CloudLibrary::append(Track track) {
    track.lastUpdated = ++m_updates;
    m_tracks.push_back(track);
    return m_tracks.back();
}

// Sets the count anew instead of adding to what is left; getTracks counts it down.
void CloudLibrary::hideNewTracks(int polls) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hiddenPolls = polls;
}

// The type is joined to the namespace, which already ends in "#", so callers pass the bare
// exception name.
CloudLibrary::Answer CloudLibrary::refuse(const char* type, const QString& message) {
    return {400, QJsonObject{{"__type", QString(kErrorNamespace) + type}, {"message", message}}};
}

// One counter serves all prefixes, so a match and the track made from it may be numbered 1 and 2.
// The counter alone keeps ids apart within a run; the twelve random hex digits tell those of
// different runs apart.
QString CloudLibrary::newId(const char* prefix) {
    return QString("%1-%2-%3").arg(prefix).arg(++m_lastId).arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Gives the first track that fits, or null. The pointer leads into m_tracks, so use it before
// anything is appended.
CloudLibrary::Track* CloudLibrary::findTrack(const std::function<bool(const Track&)>& found) {
    for (Track& track : m_tracks) {
        if (found(track))
            return &track;
    }
    return nullptr;
}

bool CloudLibrary::addMatchAnswer(const QJsonObject& answer) {
    const QString fingerprint = answer.value("fingerprint").toString();
    if (fingerprint.isEmpty() || answer.value("status").toString().isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second answer for the same fingerprint replaces the first.
    m_matchAnswers[fingerprint] = answer;
    return true;
}

QString CloudLibrary::addTrack(const QJsonObject& track) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Track added;
    added.objectId = newId("track");
    // Neither "match" nor "upload", so "uploaded" and "instantImport" both read "false" and
    // IMPORTED_TRACKS does not count the track.
    added.importedBy = "standin";
    added.metadata = track.value("metadata").toObject();
    return append(added).objectId;
}

CloudLibrary::Answer CloudLibrary::matchByFingerprint(const QJsonObject& request) {
    const QJsonArray requests = request.value("requests").toArray();
    if (requests.size() != 1 || !requests[0].isObject())
        return refuse("InvalidParameterException", "requests must hold one match request");
    const QJsonObject match = requests[0].toObject();
    const QJsonObject fingerprints = match.value("fingerprints").toObject();
    if (fingerprints.isEmpty())
        return refuse("InvalidParameterException", "a match request needs a fingerprint");
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays in force when no fingerprint of the request has been given an answer.
    QJsonObject answer{{"status", "NO_MATCH"}};
    // The object is walked in the order of its keys, and the first fingerprint with an answer
    // decides.
    for (auto fingerprint = fingerprints.begin(); fingerprint != fingerprints.end(); ++fingerprint) {
        const auto found = m_matchAnswers.find(fingerprint.value().toString());
        if (found != m_matchAnswers.end()) {
            answer = found->second;
            break;
        }
    }
    // A client's own id is kept, so asking again with it overwrites the earlier match below.
    QString id = match.value("matchRequestId").toString();
    if (id.isEmpty())
        id = newId("match");
    const QString status = answer.value("status").toString();
    // Stored whatever the status, as insertTracksByMatchId checks it later. The metadata is kept
    // here because the insert request brings nothing but ids.
    m_matches[id] = Match{status, match.value("metadata").toObject()};
    QJsonObject details;
    for (const char* name : {"requestFingerprintType", "errorCode", "errorMessage"}) {
        if (answer.contains(name))
            details.insert(name, answer.value(name));
    }
    QJsonObject result{{"status", status}, {"statusDetails", details}};
    // Only an explicit false leaves the id out; a missing or non-boolean value counts as true.
    if (answer.value("matchRequestId").toBool(true))
        result.insert("matchRequestId", id);
    return {200, QJsonObject{{"matchResults", QJsonArray{result}}}};
}

CloudLibrary::Answer CloudLibrary::insertTracksByMatchId(const QJsonObject& request) {
    const QJsonArray ids = request.value("matchRequestIds").toArray();
    if (ids.isEmpty())
        return refuse("InvalidParameterException", "no match request id");
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray inserted;
    for (const QJsonValue& value : ids) {
        const QString id = value.toString();
        const auto match = m_matches.find(id);
        // Refusing here leaves tracks already made for earlier ids in place; a repeated request
        // finds them again by their match id.
        if (match == m_matches.end() || match->second.status != "MATCH")
            return refuse("ResourceNotFoundException", "no match " + id);
        // Also covers an id listed twice in one request: both entries then name the same track.
        Track* track = findTrack([&id](const Track& t) { return t.matchRequestId == id; });
        if (!track) {
            Track added;
            added.objectId = newId("track");
            added.importedBy = "match";
            added.matchRequestId = id;
            added.metadata = match->second.metadata;
            track = &append(added);
        }
        inserted.append(QJsonObject{{"matchRequestId", id}, {"objectId", track->objectId}});
    }
    return {200, QJsonObject{{"insertedTracks", inserted}}};
}

CloudLibrary::Answer CloudLibrary::getUploadUrl(const QJsonObject& request, const std::string& host) {
    const QJsonValue size = request.value("fileSize");
    if (!size.isDouble() || size.toDouble() < 1 || request.value("httpMethod").toString() != "PUT")
        return refuse("InvalidParameterException", "a slot needs a size and the method PUT");
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString key = newId("sk");
    // The slot starts as not received, and createTrack refuses its key until receiveUpload has
    // accepted the bytes.
    m_slots[key.toStdString()] = Slot{static_cast<uint64_t>(size.toDouble()), false, 0, std::string()};
    // The key goes into path, header and parameters alike, so each part of the upload request can
    // be tied to the slot. The size is written in fixed notation because the default would turn
    // 12345678 into "1.23457e+07".
    const QJsonObject slot{
        {"endpoint", "https://" + QString::fromStdString(host)},
        {"path", "standin/upload/" + key},
        {"httpMethod", "PUT"},
        {"headers", QJsonObject{{"Content-Type", request.value("contentType").toString()}, {"x-standin-slot", key}}},
        {"parameters", QJsonObject{{"slot", key}, {"size", QString::number(size.toDouble(), 'f', 0)}}},
        {"storageKey", key},
    };
    return {200, QJsonObject{{"uploadParameters", slot}}};
}

bool CloudLibrary::isSlot(const std::string& storageKey) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slots.count(storageKey) > 0;
}

bool CloudLibrary::receiveUpload(const std::string& storageKey, uint64_t size, const std::string& sha256) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto slot = m_slots.find(storageKey);
    // A wrong size leaves the slot as it was, so the upload can be tried again under the same key.
    if (slot == m_slots.end() || slot->second.announcedSize != size)
        return false;
    // A further upload of the right size overwrites the record, but a track already made keeps the
    // size and hash it copied.
    slot->second.received = true;
    slot->second.receivedSize = size;
    slot->second.sha256 = sha256;
    return true;
}

CloudLibrary::Answer CloudLibrary::createTrack(const QJsonObject& request) {
    const QString key = request.value("storageKey").toString();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto slot = m_slots.find(key.toStdString());
    if (slot == m_slots.end() || !slot->second.received)
        return refuse("InvalidParameterException", "nothing was uploaded under " + key);
    // On a repeat the track is returned unchanged; the metadata sent the second time is not
    // applied.
    Track* track = findTrack([&key](const Track& t) { return t.storageKey == key; });
    if (!track) {
        Track added;
        added.objectId = newId("track");
        added.importedBy = "upload";
        added.storageKey = key;
        added.size = static_cast<qint64>(slot->second.receivedSize);
        added.sha256 = QString::fromStdString(slot->second.sha256);
        added.metadata = request.value("metadata").toObject();
        track = &append(added);
    }
    return {200, QJsonObject{{"objectId", track->objectId}, {"storageKey", key}}};
}

CloudLibrary::Answer CloudLibrary::updateStorageKey(const QJsonObject& request) {
    const QString key = request.value("storageKey").toString();
    const QString id = request.value("trackId").toString();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The track is looked up before the slot, so when both are unknown the answer is about the
    // track.
    Track* track = findTrack([&id](const Track& t) { return t.objectId == id; });
    if (!track)
        return refuse("ResourceNotFoundException", "no track " + id);
    const auto slot = m_slots.find(key.toStdString());
    if (slot == m_slots.end() || !slot->second.received)
        return refuse("InvalidParameterException", "nothing was uploaded under " + key);
    // Only the file's data changes. How the track came in, its metadata and its update count stay,
    // so it keeps its place in a sort by "lastUpdatedDate".
    track->storageKey = key;
    track->size = static_cast<qint64>(slot->second.receivedSize);
    track->sha256 = QString::fromStdString(slot->second.sha256);
    return {200, QJsonObject{{"objectId", id}, {"storageKey", key}}};
}

CloudLibrary::Answer CloudLibrary::getTracks(const QJsonObject& request) {
    const QJsonArray filters = request.value("filterList").toArray();
    const QJsonArray attributes = request.value("attributeList").toArray();
    // A request without maxResults gets 0 and therefore an empty list.
    const int maxResults = request.value("maxResults").toInt(0);
    const QJsonObject sortOrder = request.value("sortOrder").toObject();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Other queries neither use up a hidden poll nor are affected by one. After hideNewTracks(2),
    // two polls for new tracks come back empty and the third sees the library.
    if (m_hiddenPolls > 0 && looksForNewTracks(filters)) {
        --m_hiddenPolls;
        return {200, QJsonObject{{"resultList", QJsonArray()}}};
    }
    // Pointers into m_tracks are sound here because the lock is held to the end and nothing is
    // appended meanwhile.
    std::vector<const Track*> kept;
    for (const Track& track : m_tracks) {
        bool keep = true;
        for (const QJsonValue& value : filters) {
            const QJsonObject filter = value.toObject();
            const QString name = filter.value("attributeName").toString();
            const bool equal = equalsFilter(name, track.attribute(name), filter.value("attributeValue"));
            // All filters must pass, and no filters keep every track. Any comparison type but
            // "NOT_EQUALS" is taken as equality.
            keep = keep && (filter.value("comparisonType").toString() == "NOT_EQUALS" ? !equal : equal);
        }
        if (keep)
            kept.push_back(&track);
    }
    const QString sortBy = sortOrder.value("sort").toString();
    if (!sortBy.isEmpty()) {
        const bool descending = sortOrder.value("order").toString() == "DESC";
        // Stable, so tracks with equal keys stay in the order they were added, in both directions.
        std::stable_sort(kept.begin(), kept.end(), [&](const Track* a, const Track* b) {
            const QString x = a->attribute(sortBy).toString(), y = b->attribute(sortBy).toString();
            // Numbers (the update count) compare as numbers.
            const bool numbers = sortBy == "lastUpdatedDate";
            // As texts, "10" would come before "9".
            const bool less = numbers ? x.toLongLong() < y.toLongLong() : x < y;
            const bool greater = numbers ? x.toLongLong() > y.toLongLong() : x > y;
            // Descending uses its own "greater" instead of negating "less": the sort needs a
            // strict order, in which equal keys give false both ways.
            return descending ? greater : less;
        });
    }
    QJsonArray results;
    for (const Track* track : kept) {
        // The cut comes after sorting, so the results are the first ones of the order asked for.
        if (results.size() >= maxResults)
            break;
        // As the service answers: an attribute the track lacks is left out of its entry.
        QJsonObject metadata;
        for (const QJsonValue& name : attributes) {
            const QJsonValue value = track->attribute(name.toString());
            if (!value.isNull() && !value.isUndefined())
                metadata.insert(name.toString(), value);
        }
        // With no attributes named, the metadata goes out as stored, without the object id and the
        // other values that attribute() works out.
        results.append(QJsonObject{{"metadata", attributes.isEmpty() ? track->metadata : metadata}});
    }
    return {200, QJsonObject{{"resultList", results}}};
}

CloudLibrary::Answer CloudLibrary::getLibraryCounts(const QJsonObject& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonObject counts;
    for (const QJsonValue& value : request.value("counts").toArray()) {
        const QString type = value.toString();
        int count = 0;
        // Each comparison adds 1 or 0. With one matched and two uploaded tracks, TRACKS is 3 and
        // IMPORTED_TRACKS 1; an unknown type gets 0 instead of a refusal.
        for (const Track& track : m_tracks)
            count += type == "TRACKS" || (type == "IMPORTED_TRACKS" && track.importedBy == "match");
        counts.insert(type, count);
    }
    return {200, QJsonObject{{"counts", counts}}};
}

// Tracks come in the order they were added, slots in the text order of their keys, where "sk-10-"
// precedes "sk-2-". A receivedSize of -1 marks a slot still waiting for its upload, just as a size
// of -1 marks a track without a file.
QJsonObject CloudLibrary::state() {
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray tracks;
    for (const Track& track : m_tracks) {
        tracks.append(QJsonObject{{"objectId", track.objectId},
                                  {"importedBy", track.importedBy},
                                  {"matchRequestId", track.matchRequestId},
                                  {"storageKey", track.storageKey},
                                  {"size", track.size},
                                  {"sha256", track.sha256},
                                  {"metadata", track.metadata}});
    }
    QJsonArray slotList;
    for (const auto& slot : m_slots) {
        slotList.append(QJsonObject{{"storageKey", QString::fromStdString(slot.first)},
                                 {"announcedSize", static_cast<qint64>(slot.second.announcedSize)},
                                 {"receivedSize", slot.second.received ? static_cast<qint64>(slot.second.receivedSize) : -1},
                                 {"sha256", QString::fromStdString(slot.second.sha256)}});
    }
    return QJsonObject{{"tracks", tracks}, {"slots", slotList}};
}

}  // namespace Standin
