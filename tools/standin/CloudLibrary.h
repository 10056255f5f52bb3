#pragma once
// The cloud library the stand-in keeps for one run: the user's tracks, the answers a test gives
// fingerprints, the match requests answered, and the upload slots with what reached them. It acts
// as the service does on each operation's request body and gives the answer body (always JSON);
// a request it refuses gets an error document ({"__type", "message"}) and a status of 400.
// Repeated requests are idempotent where a client may repeat them after losing an answer: a
// createTrack with a storage key already registered, and an insertTracksByMatchId of a match
// already inserted, give the one track made before. A filter on a sort field ("sortTitle",
// "sortAlbumName", "sortArtistName", "sortAlbumArtistName") compares sort words, not texts: upper
// case, split at blanks and ASCII punctuation, articles left out, so that the sort key a client
// made in any interface language finds its track.
// Thread: any; one lock around the whole state.

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Standin {

class CloudLibrary {
public:
    struct Answer {
        int status = 200;
        QJsonObject body;
    };

    // A test's answer for matches of `fingerprint`: {"fingerprint", "status", and optionally
    // "requestFingerprintType", "errorCode", "errorMessage", "matchRequestId": false (left out of
    // the answer)}. False when it names no fingerprint or status.
    bool addMatchAnswer(const QJsonObject& answer);
    // A track put into the library directly (for getTracks): {"metadata": {...}}; its object id.
    QString addTrack(const QJsonObject& track);
    // The next `polls` getTracks requests that look for new imports (a filter on "uploaded" or
    // "instantImport") find nothing, as while the service has not indexed a new track yet.
    void hideNewTracks(int polls);

    // The operations, from the parsed request body. `host` is the host the request named, where
    // the upload slots are.
    Answer matchByFingerprint(const QJsonObject& request);
    Answer insertTracksByMatchId(const QJsonObject& request);
    Answer getUploadUrl(const QJsonObject& request, const std::string& host);
    Answer createTrack(const QJsonObject& request);
    Answer updateStorageKey(const QJsonObject& request);
    Answer getTracks(const QJsonObject& request);
    Answer getLibraryCounts(const QJsonObject& request);

    // Whether `storageKey` is a slot; what reached it. False when the size is not the one announced.
    bool isSlot(const std::string& storageKey);
    bool receiveUpload(const std::string& storageKey, uint64_t size, const std::string& sha256);

    // {"tracks": [{"objectId", "importedBy", "storageKey", "size", "sha256", "matchRequestId",
    // "metadata"}], "slots": [{"storageKey", "announcedSize", "receivedSize", "sha256"}]}.
    QJsonObject state();

private:
    struct Track {
        // What getTracks reads of the track: its object id, "uploaded" and "instantImport" ("true"
        // or "false" by how it came in), "nuvexStatus" ("NONE" unless given), "lastUpdatedDate"
        // (a count that grows with every new track), the sort fields (given, as a match sends
        // them, else the sort words of the name they sort, as for an upload, which sends none),
        // and every other metadata attribute as given; null when the track has none (getTracks
        // then leaves it out).
        QJsonValue attribute(const QString& name) const;

        QString objectId;
        qint64 lastUpdated = 0;
        QString importedBy;  // "match", "upload" or "standin"
        QString matchRequestId;
        QString storageKey;
        qint64 size = -1;
        QString sha256;
        QJsonObject metadata;
    };
    struct Slot {
        uint64_t announcedSize = 0;
        bool received = false;
        uint64_t receivedSize = 0;
        std::string sha256;
    };
    struct Match {
        QString status;
        QJsonObject metadata;
    };

    static Answer refuse(const char* type, const QString& message);
    Track* findTrack(const std::function<bool(const Track&)>& found);
    QString newId(const char* prefix);
    // Appends the track with the next update count.
    Track& append(Track track);

    std::mutex m_mutex;
    std::map<QString, QJsonObject> m_matchAnswers;
    std::map<QString, Match> m_matches;
    std::map<std::string, Slot> m_slots;
    std::vector<Track> m_tracks;
    int m_lastId = 0;
    qint64 m_updates = 0;
    int m_hiddenPolls = 0;
};

}  // namespace Standin
