// The cloud library's journeys end to end against the stand-in, with nothing scripted but the
// library's knowledge of one recording: a generated track matched by its real fingerprint and
// inserted; another uploaded (the stand-in holds the same bytes) and created; the matched track
// repaired with the user's file; replies lost after the service acted, which leave exactly one
// library track each; and an uploaded track found again by the sort keys of its names.
#include <gtest/gtest.h>

#include <string>

#include "CloudServiceFixture.h"
#include "Util/src/Globalization.h"
#include "cloud/IFingerprinter.h"
#include "upload/WendaxBadMatch.h"
#include "library/MediaUtil.h"
#include "upload/ObjectIdJob.h"

using namespace Vorlyn;
using namespace Vorlyn::Wendax;

namespace {

using CloudTest::CloudService;

class Journey : public CloudService {
protected:
    // The stand-in's library knows the recording of `file`: its "Cantametrix-Q" fingerprint matches.
    static void knownRecording(const std::string& file) {
        boost::shared_ptr<IFingerprinter> fingerprinter = createFingerprinter();
        std::map<std::string, std::string> fingerprints;
        std::string error;
        const std::string path = CloudTest::fixture(file);
        ASSERT_TRUE(fingerprinter->Fingerprint(createDecoder(), std::wstring(path.begin(), path.end()),
                                               {"Cantametrix-Q"}, fingerprints, error))
            << error;
        const QJsonObject answer{{"fingerprint", QString::fromStdString(fingerprints["Cantametrix-Q"])},
                                 {"status", "MATCH"}};
        ASSERT_EQ(NetTest::standinPost("/standin/library/match", QJsonDocument(answer).toJson().toStdString()), "kept\n");
    }
    static TrackMetadata tags(const std::string& file, const char* title) {
        return TrackMetadata(Foundation::WString(CloudTest::fixture(file)), {{"title", title}, {"artist", "Orla Quenby"}});
    }
    int match(const std::string& file, const char* title) {
        CefRefPtr<CloudTest::MatchOutcomes> outcomes = new CloudTest::MatchOutcomes;
        CefRefPtr<WendaxMatcher> matcher =
            new WendaxMatcher(boost::filesystem::path(CloudTest::fixture(file)), tags(file, title), outcomes, m_held.poster());
        EXPECT_TRUE(NetTest::runOn(TID_FILE, [&] { matcher->matchTrackWithDefaultType(); }));
        EXPECT_TRUE(outcomes->waitForOutcome());
        return outcomes->statuses().empty() ? -1 : outcomes->statuses()[0];
    }
    std::vector<std::string> upload(CefRefPtr<WendaxUploader> uploader, const std::string& file, const char* title,
                                    CefRefPtr<CloudTest::UploadOutcomes> outcomes) {
        return upload(uploader, file, tags(file, title), outcomes);
    }
    std::vector<std::string> upload(CefRefPtr<WendaxUploader> uploader, const std::string& file,
                                    const TrackMetadata& metadata, CefRefPtr<CloudTest::UploadOutcomes> outcomes) {
        EXPECT_TRUE(NetTest::runOn(TID_IO, [&] {
            uploader->uploadTrack(boost::filesystem::path(CloudTest::fixture(file)), metadata);
        }));
        EXPECT_TRUE(CloudTest::waitFor([&] {
            m_held.releaseHeld();
            return !outcomes->outcomes().empty();
        }));
        return outcomes->outcomes();
    }
    // The library's tracks of one kind.
    static std::vector<QJsonObject> tracks(const char* importedBy) {
        std::vector<QJsonObject> found;
        for (const QJsonValue& value : CloudTest::libraryTracks())
            if (value.toObject().value("importedBy").toString() == importedBy)
                found.push_back(value.toObject());
        return found;
    }

    CloudTest::HeldTasks m_held;
};

TEST_F(Journey, AKnownRecordingIsMatchedInsertedRepairedAndAnUnknownOneUploaded) {
    knownRecording("music-35s.mp3");
    EXPECT_EQ(match("music-35s.mp3", "Harbour of Wires"), WendaxMatcher::Matched);
    const std::vector<QJsonObject> matched = tracks("match");
    ASSERT_EQ(matched.size(), 1u);
    EXPECT_EQ(matched[0].value("metadata").toObject().value("title").toString(), "Harbour of Wires");

    EXPECT_EQ(match("tone-30s.m4a", "Plain Tone"), WendaxMatcher::NotMatched) << "the library does not know it";
    CefRefPtr<CloudTest::UploadOutcomes> uploaded = new CloudTest::UploadOutcomes;
    EXPECT_EQ(upload(new WendaxUploader(uploaded, m_held.poster()), "tone-30s.m4a", "Plain Tone", uploaded),
              std::vector<std::string>{"created"});
    const std::vector<QJsonObject> created = tracks("upload");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].value("sha256").toString().toStdString(), CloudTest::sha256Of(CloudTest::fixture("tone-30s.m4a")));
    EXPECT_EQ(created[0].value("metadata").toObject().value("title").toString(), "Plain Tone");

    // The match was wrong: the user's own file replaces the matched recording.
    const std::string objectId = matched[0].value("objectId").toString().toStdString();
    CefRefPtr<CloudTest::UploadOutcomes> repaired = new CloudTest::UploadOutcomes;
    CefRefPtr<WendaxBadMatch> repair = new WendaxBadMatch(repaired, m_held.poster());
    ASSERT_TRUE(NetTest::runOn(TID_IO, [&] {
        repair->fixBadMatch(boost::filesystem::path(CloudTest::fixture("music-35s.mp3")), Foundation::WString(objectId),
                            tags("music-35s.mp3", "Harbour of Wires"));
    }));
    ASSERT_TRUE(repaired->waitForOutcome());
    EXPECT_EQ(repaired->outcomes(), std::vector<std::string>{"created"});
    const std::vector<QJsonObject> after = tracks("match");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].value("sha256").toString().toStdString(), CloudTest::sha256Of(CloudTest::fixture("music-35s.mp3")));
    EXPECT_EQ(CloudTest::libraryTracks().size(), 2);
}

// A reply lost after the service acted is retried; the service takes the repeat as the request it
// already served, so the library holds one track, not two.
TEST_F(Journey, ARepeatAfterALostReplyMakesNoSecondTrack) {
    knownRecording("music-35s.mp3");
    ASSERT_TRUE(NetTest::standinScript("wendax-insertTracksByMatchId", {"serve-cut", "serve"}));
    EXPECT_EQ(match("music-35s.mp3", "Harbour of Wires"), WendaxMatcher::Matched);
    EXPECT_EQ(CloudTest::received("insertTracksByMatchId").size(), 2u);
    EXPECT_EQ(tracks("match").size(), 1u);

    ASSERT_TRUE(NetTest::standinScript("wendax-createTrack", {"serve-cut", "serve"}));
    CefRefPtr<CloudTest::UploadOutcomes> uploaded = new CloudTest::UploadOutcomes;
    EXPECT_EQ(upload(new WendaxUploader(uploaded, m_held.poster()), "tone-3s.mp3", "Short", uploaded),
              std::vector<std::string>{"created"});
    EXPECT_EQ(CloudTest::received("createTrack").size(), 2u);
    EXPECT_EQ(tracks("upload").size(), 1u);
}

// An upload sends no sort keys, yet the object-id lookup (and the duplicate check) asks for the
// new track by the sort keys the client made of its names in the user's interface language.
TEST_F(Journey, AnUploadedTrackIsFoundByTheSortKeysItsClientMadeInAnyLanguage) {
    namespace G = Vorlyn::Globalization;
    const std::string file = "tone-3s.mp3";
    const QVariantMap names = {{"title", "Track 01 - \u00C9t\u00E9 (Live)"}, {"artist", "The Wire Choir"},
                               {"album", "A Night at the \u00D3pera: semi;colon&amp 11."},
                               {"albumArtist", "Die \u00C4rzte & S\u00F6hne"}};
    CefRefPtr<CloudTest::UploadOutcomes> uploaded = new CloudTest::UploadOutcomes;
    ASSERT_EQ(upload(new WendaxUploader(uploaded, m_held.poster()), file,
                     TrackMetadata(Foundation::WString(CloudTest::fixture(file)), names), uploaded),
              std::vector<std::string>{"created"});
    const std::vector<QJsonObject> created = tracks("upload");
    ASSERT_EQ(created.size(), 1u);
    const std::string objectId = created[0].value("objectId").toString().toStdString();

    const struct {
        G::Locale locale;
        const char* title;  // null: the scanned title
        bool found;
    } cases[] = {
        {G::en_US, nullptr, true},          {G::de_DE, nullptr, true},  {G::fr_FR, nullptr, true},
        {G::ja_JP, nullptr, true},          {G::UNKNOWN_LOCALE, nullptr, true},
        {G::en_US, "Track 02 - Harbour", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.locale) + (c.title ? c.title : ""));
        QVariantMap scanned = names;
        if (c.title)
            scanned["title"] = c.title;
        for (const auto& [name, sortKey] : {std::pair<const char*, const char*>{"title", "sortTitle"},
                                            {"album", "sortAlbumName"}, {"albumArtist", "sortAlbumArtistName"}})
            scanned[sortKey] = Vorlyn::makeSortName(scanned[name].toString(), c.locale);
        const TrackMetadata metadata(Foundation::WString(CloudTest::fixture(file)), scanned);
        CefRefPtr<Vorlyn::Upload::ObjectIdJob> lookup = new Vorlyn::Upload::ObjectIdJob(CloudTest::fixture(file), 1, metadata);
        ASSERT_EQ(lookup->objectIdFilterList().size(), 4u) << "the import filter and three sort keys";
        CefRefPtr<Service> service = new Service;
        CloudTest::Replies replies(service);
        ASSERT_TRUE(NetTest::runOn(TID_FILE, [&] {
            service->getTracks(lookup->objectIdFilterList(), {"objectId", "localFilePath"}, 50, {"lastUpdatedDate", DESC});
        }));
        ASSERT_TRUE(replies.waitFor(1));
        const std::string reply = replies.all()[0].document;
        EXPECT_EQ(reply.find("\"objectId\":\"" + objectId + "\"") != std::string::npos, c.found) << reply;
    }
}

}  // namespace
