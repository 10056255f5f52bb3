// The upload queue as a user's page meets it, two processes and the stand-in: the page
// (pages/e2e-upload*) signs a customer in and gives "Upload" a folder of tracks whose names mix
// upper and lower case and whose tags hold punctuation, articles and letters beyond ASCII. The
// stand-in knows the recording of two of them, already holds a third under its path and has never
// met the others, "Song.MP3" among them; a text file beside them is passed over. Each track is
// scanned and then matched, found as a duplicate or uploaded, and ends with an object id. A second
// run kills the browser and the renderer while the stand-in holds an upload's body, starts the
// client again on the same profile and finds every file of the folder in the queue, and in the
// stand-in's library, once; a third kills them while the object ids are being looked up, and the
// restarted client finds every id without taking a track in again. Ended by SIGTERM right after
// the page heard of its tracks, alone or with its web process, the client has them all at its next
// start; and when the disk is full at a start, the page hears that the store could not be opened
// and the queue comes back once there is space. A track the service took in while the client
// ended or stopped before its answer came (a SIGTERM, a closed window, a stopped queue, a disk that
// filled) ends successful, not as a duplicate of itself. The client runs with the test
// configuration's short upload waits.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <csignal>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "app/ProgramFixture.h"
#include "audio/AudioSystem.h"
#include "bass/BassControl.h"
#include "cloud/GNSDKFingerprinter.h"
#include "cloud/GNSDKSingleton.h"
#include "cloud/IDecoder.h"
#include "support/StandinGet.h"
#include "e2e/ProgramPaths.h"
#include "support/BuildPaths.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

const QString kFixtures = Vorlyn::Fixture::qBuildPath(CLOUD_TEST_FIXTURES_IN_BUILD);

enum class Way { Matched, Held, Uploaded };
// Names as users tag them: the service is asked for a new track by the sort keys the client makes
// of them (punctuation to blanks, articles dropped), while an upload never sends those keys.
struct Names {
    const char* title;
    const char* artist;
    const char* album;
    const char* albumArtist;
};
const struct {
    const char* name;
    const char* fixture;
    Way way;
    Names tags;  // none when the title is null
} kMix[] = {
    {"Harbour Of Wires.mp3", "music-35s.mp3", Way::Matched,
     {"L'\u00C9t\u00E9 \u2014 Part 2", "Los Lobos del Mar", "Wires, Vol. 1", "The Wire Choir"}},
    {"harbour of wires (SECOND copy).mp3", "music-35s.mp3", Way::Matched,
     {"\u00DCber \"Quotes\" [Remix]", "A Tribe Called Quenby", "Die \u00C4rzte: Live!", "Various Artists"}},
    {"Already Held.mp3", "tone-3s.mp3", Way::Held, {}},
    {"Song.MP3", "tone-30s.mp3", Way::Uploaded,
     {"Track 01 - Harbour", "The Wire Choir", "A Night at the \u00D3pera (Live)", "The Wire Choir"}},
    {"evening TIDE.mp3", "tone-30s.mp3", Way::Uploaded,
     {"trailing dot 13.", "Die \u00C4rzte & S\u00F6hne", "semi;colon&amp 11", "\u00C5ngstr\u00F6m/\u00D8rsted"}},
};

// Writes the names into the file's ID3v2 tag; false when TagLib could not.
bool tagFile(const QString& path, const Names& names) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle(TagLib::String(names.title, TagLib::String::UTF8));
    tag->setArtist(TagLib::String(names.artist, TagLib::String::UTF8));
    tag->setAlbum(TagLib::String(names.album, TagLib::String::UTF8));
    auto* albumArtist = new TagLib::ID3v2::TextIdentificationFrame("TPE2", TagLib::String::UTF8);
    albumArtist->setText(TagLib::String(names.albumArtist, TagLib::String::UTF8));
    tag->addFrame(albumArtist);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

// The "Cantametrix-Q" fingerprint of the file, as the client's matcher sends it; empty when it
// could not be made.
std::string fingerprintOf(const QString& path) {
    static const bool audio = [] {
        bass::control::forceNullOutput(true);
        return Audio::Init();
    }();
    QTemporaryDir folder;
    GNSDKSingleton sdk((folder.path() + "/user.gnsdk").toStdString());
    gnsdk_user_handle_t user = nullptr;
    if (!audio || !sdk.Initialize() || !sdk.getUserHandle(user))
        return std::string();
    std::map<std::string, std::string> fingerprints;
    std::string error;
    GNSDKFingerprinter fingerprinter(user);
    if (!fingerprinter.Fingerprint(createDecoder(), path.toStdWString(), {"Cantametrix-Q"}, fingerprints, error))
        return std::string();
    return fingerprints["Cantametrix-Q"];
}

class UploadQueue : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = QDir::homePath() + "/Music/Tarsek Music/Upload Mix";
        ASSERT_TRUE(QDir().mkpath(m_folder));
        for (const auto& file : kMix) {
            ASSERT_TRUE(QFile::copy(kFixtures + "/" + file.fixture, m_folder + "/" + file.name)) << file.name;
            if (file.tags.title) {
                ASSERT_TRUE(tagFile(m_folder + "/" + file.name, file.tags)) << file.name;
            }
        }
        QFile notes(m_folder + "/Liner Notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("not a track\n") > 0);
        notes.close();

        m_standin = std::make_unique<Program>(Fixture::standinRunner(),
                                              Fixture::standinArguments({"--start-page", "e2e-upload.html"}));
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
        const std::string fingerprint = fingerprintOf(kFixtures + "/music-35s.mp3");
        ASSERT_FALSE(fingerprint.empty());
        const QJsonObject match{{"fingerprint", QString::fromStdString(fingerprint)}, {"status", "MATCH"}};
        ASSERT_EQ(post("/standin/library/match", match), "kept\n");
        // As the service keeps a file the client uploaded before: without a disc number in its tags,
        // the scan says disc 1.
        const QJsonObject held{{"metadata", QJsonObject{{"localFilePath", m_folder + "/Already Held.mp3"},
                                                        {"title", "Already Held"},
                                                        {"discNum", "1"}}}};
        m_heldId = QJsonDocument::fromJson(QByteArray::fromStdString(post("/standin/library/track", held)))
                       .object()
                       .value("objectId")
                       .toString();
        ASSERT_FALSE(m_heldId.isEmpty());
    }

    std::string post(const std::string& path, const QJsonObject& body = QJsonObject()) {
        const httplib::Result result = Fixture::standinClient(m_port)->Post(
            path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        return result ? result->body : "(no answer)";
    }
    // `polls`: the object-id lookup's waits, in milliseconds; `intakeMs`: the step between two
    // chunks of accepted files handed to the browser, the first one after the page's answer.
    std::unique_ptr<Program> startClient(const QString& polls = QStringLiteral("100/100/200/200/300"),
                                         int intakeMs = 20) {
        return std::make_unique<Program>(
            E2e::kObserved,
            QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port),
                        E2e::kExtraCaOption,
                        QStringLiteral("--upload-delays=polls=%1,intake=%2").arg(polls).arg(intakeMs)});
    }
    // A client whose page has been told its tracks were added, none of which has gone to the
    // browser yet (the hand-over's first step is ten minutes away).
    std::unique_ptr<Program> startClientToldOfItsTracks() {
        std::unique_ptr<Program> client = startClient(QStringLiteral("100/100/200/200/300"), 600000);
        EXPECT_TRUE(client->waitForLine({"B:log ", " : JsConsole : ", "upload: added "}, 240000))
            << client->text() << "\n" << m_standin->text();
        return client;
    }
    // The next start restores every track the page was told of, and each one ends as its way into
    // the library says.
    void expectTheNextStartRunsEveryTrack(bool unstoredMayBeDuplicates = false) {
        std::unique_ptr<Program> restarted = startClient();
        ASSERT_TRUE(restarted->waitForLine({"B:log ", " : JsConsole : ", "upload: done"}, 240000))
            << restarted->text() << "\n" << m_standin->text();
        EXPECT_EQ(restarted->countLines({"B:log ", "upload: track "}), int(std::size(kMix))) << restarted->text();
        expectEveryTrackEndedWithItsId(*restarted, unstoredMayBeDuplicates);
        EXPECT_EQ(library().join('\n').toStdString(), expectedLibrary().join('\n').toStdString()) << m_standin->text();
        EXPECT_EQ(endWithKillAll(*restarted), 0) << restarted->text();
    }
    // How many getTracks requests looked for a track newly taken in (the object-id lookup's polls).
    int lookupPolls() const {
        const QJsonArray received =
            QJsonDocument::fromJson(QByteArray::fromStdString(Fixture::standinGet(m_port, "/standin/received/library")))
                .array();
        int polls = 0;
        for (const QJsonValue& request : received) {
            const QString body = request["body"].toString();
            polls += request["operation"].toString() == "getTracks" &&
                     (body.contains("\"uploaded\"") || body.contains("\"instantImport\""));
        }
        return polls;
    }
    // Kills the client's browser and renderer as a crash or a power cut would.
    static void killClient(Program& client) {
        const qint64 browser = client.pid();
        const qint64 renderer = Fixture::rendererOf(browser);
        ASSERT_GT(renderer, 0) << client.text();
        ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
        ASSERT_EQ(::kill(pid_t(browser), SIGKILL), 0);
        EXPECT_EQ(client.finish(), -1);
        EXPECT_TRUE(Fixture::pollUntil([renderer] { return ::kill(pid_t(renderer), 0) != 0; })) << "the renderer is gone";
    }
    // How many times the client told the person that the disk is full (on standard error, as
    // beside its desktop message).
    static int toldOfAFullDisk(const Program& client) {
        return int(client.errors().filter(QStringLiteral("the disk is full")).size());
    }
    static int endWithKillAll(Program& client) {
        Program killer(E2e::kProgram, {"--killAll"});
        EXPECT_EQ(killer.finish(), 0) << killer.text();
        return client.finish();
    }
    // What the page said of the track `name` after every track ended: "<state> <how it came in>
    // id <object id> scanned <true|false> seen <states>".
    static QString trackLine(const Program& client, const QString& name) {
        const QString prefix = "upload: track " + name + " ";
        for (const QString& line : client.lines())
            if (line.startsWith("B:log ") && line.contains(prefix))
                return line.section(prefix, 1);
        return "(no line)";
    }
    // Every track ended as its way into the library says, with the object id and its tags read.
    // `unstoredMayBeDuplicates`: a track whose whole way in ran while the store could keep none of
    // its states comes back as it was last stored, and its check for a copy finds the one it made:
    // it may end "DuplicateFound" with that copy's id (never the id of the file held before).
    void expectEveryTrackEndedWithItsId(const Program& client, bool unstoredMayBeDuplicates = false) const {
        for (const auto& file : kMix) {
            const QString said = trackLine(client, file.name);
            const QString how = file.way == Way::Matched ? "TrackSuccessful IMPORTED id "
                                : file.way == Way::Held  ? "DuplicateFound NONE id " + m_heldId
                                                         : "TrackSuccessful UPLOADED id ";
            if (unstoredMayBeDuplicates && file.way != Way::Held && said.startsWith("DuplicateFound NONE id ")) {
                EXPECT_FALSE(said.startsWith("DuplicateFound NONE id " + m_heldId + " ")) << file.name;
                continue;
            }
            EXPECT_TRUE(said.startsWith(how)) << file.name << ": " << said.toStdString();
            EXPECT_FALSE(said.contains("id (none)")) << file.name << ": " << said.toStdString();
            EXPECT_TRUE(said.contains(" scanned true seen ")) << file.name << ": " << said.toStdString();
        }
    }
    // The stand-in library's tracks, as JSON.
    QJsonArray libraryTrackList() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(Fixture::standinGet(m_port, "/standin/library")))
            .object()
            .value("tracks")
            .toArray();
    }
    QString libraryTracks() const { return QString::fromUtf8(QJsonDocument(libraryTrackList()).toJson()); }
    // The local paths of the library's tracks and how each came in, "<path> <importedBy>".
    QStringList library() const {
        QStringList tracks;
        for (const QJsonValue& track : libraryTrackList())
            tracks << track["metadata"]["localFilePath"].toString() + " " + track["importedBy"].toString();
        tracks.sort();
        return tracks;
    }
    QStringList expectedLibrary() const {
        QStringList tracks;
        for (const auto& file : kMix)
            tracks << m_folder + "/" + file.name + " " +
                          (file.way == Way::Matched ? "match" : file.way == Way::Held ? "standin" : "upload");
        tracks.sort();
        return tracks;
    }

    Fixture::Profile profile;
    QString m_folder;
    std::unique_ptr<Program> m_standin;
    int m_port = 0;
    QString m_heldId;
};

TEST_F(UploadQueue, EveryTrackIsScannedThenMatchedFoundHeldOrUploadedAndEndsWithItsObjectId) {
    std::unique_ptr<Program> client = startClient();
    ASSERT_TRUE(client->waitForLine({"B:log ", " : JsConsole : ", "upload: done"}, 240000))
        << client->text() << "\n" << m_standin->text();
    EXPECT_GE(client->findLine({"B:log ", "upload: added {\"tracksAdded\":5,\"remaining\":100,\"duplicates\":0,\"skipped\":1}"}), 0)
        << client->text();
    expectEveryTrackEndedWithItsId(*client);
    EXPECT_EQ(library().join('\n').toStdString(), expectedLibrary().join('\n').toStdString()) << m_standin->text();
    // Fingerprinted and asked for all but the held track; only the unknown recordings uploaded.
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/matchByFingerprint 200"}), 4) << m_standin->text();
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/insertTracksByMatchId 200"}), 2) << m_standin->text();
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/getUploadUrl 200"}), 2) << m_standin->text();
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/createTrack 200"}), 2) << m_standin->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

TEST_F(UploadQueue, KilledInTheMiddleOfAnUploadTheRestartedClientLosesNothingAndAddsNothingTwice) {
    ASSERT_EQ(post("/standin/library/hold-upload?after=100000"), "kept\n");
    std::unique_ptr<Program> first = startClient();
    ASSERT_TRUE(m_standin->waitForLine({"upload held "}, 240000)) << first->text() << "\n" << m_standin->text();
    ASSERT_NO_FATAL_FAILURE(killClient(*first));
    EXPECT_EQ(post("/standin/library/release-upload"), "released\n");
    // "upload held <storage key> <bytes>"
    const QString heldKey = m_standin->lines()[m_standin->findLine({"upload held "})].section(' ', 2, 2);

    std::unique_ptr<Program> restarted = startClient();
    ASSERT_TRUE(restarted->waitForLine({"B:log ", " : JsConsole : ", "upload: done"}, 240000))
        << restarted->text() << "\n" << m_standin->text();
    EXPECT_LT(restarted->findLine({"B:log ", "upload: added "}), 0) << "the restart adds nothing itself";
    // A track the killed client had taken in without hearing of it is its own copy: successful.
    for (const auto& file : kMix) {
        const QString said = trackLine(*restarted, file.name);
        EXPECT_TRUE(said.startsWith(file.way == Way::Held ? "DuplicateFound " : "TrackSuccessful "))
            << file.name << ": " << said.toStdString();
    }
    EXPECT_EQ(restarted->countLines({"B:log ", "upload: track "}), 5) << restarted->text();
    EXPECT_EQ(library().join('\n').toStdString(), expectedLibrary().join('\n').toStdString()) << m_standin->text();
    // No track was made of the held upload: its file went up again, into a slot of its own.
    EXPECT_FALSE(libraryTracks().contains(heldKey, Qt::CaseSensitive)) << heldKey.toStdString() << "\n"
                                                                       << libraryTracks().toStdString();
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/createTrack 200"}), 2) << m_standin->text();
    EXPECT_EQ(endWithKillAll(*restarted), 0) << restarted->text();
    const int getTracksBefore = m_standin->countLines({"request POST /wendax/v3/getTracks 200"});

    // The states the restored tracks reached were stored: a third start shows them as they ended
    // and sends nothing again.
    std::unique_ptr<Program> third = startClient();
    ASSERT_TRUE(third->waitForLine({"B:log ", " : JsConsole : ", "upload: done"}, 240000)) << third->text();
    for (const auto& file : kMix) {
        const QString before = trackLine(*restarted, file.name).section(" seen ", 0, 0);
        EXPECT_EQ(trackLine(*third, file.name).section(" seen ", 0, 0).toStdString(), before.toStdString()) << file.name;
    }
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/getTracks 200"}), getTracksBefore) << m_standin->text();
    EXPECT_EQ(endWithKillAll(*third), 0) << third->text();
}

// The client quits while a file is on its way up: the engine ends the transfer without a result
// at its shutdown, and what the transfer was made of goes with it. Its objects held each other
// until the result, which never came, and the client's leak check failed its exit.
TEST_F(UploadQueue, EndedInTheMiddleOfAnUploadTheClientQuitsInOrder) {
    ASSERT_EQ(post("/standin/library/hold-upload?after=100000"), "kept\n");
    std::unique_ptr<Program> client = startClient();
    ASSERT_TRUE(m_standin->waitForLine({"upload held "}, 240000)) << client->text() << "\n" << m_standin->text();
    ASSERT_EQ(::kill(pid_t(client->pid()), SIGTERM), 0);
    EXPECT_EQ(client->finish(), 0) << client->text();
    EXPECT_EQ(post("/standin/library/release-upload"), "released\n");
}

TEST_F(UploadQueue, KilledWhileObjectIdsAreLookedUpTheRestartedClientFindsEveryIdAndTakesNothingInAgain) {
    // The first poll of each of the four new tracks finds nothing, as before the service has
    // indexed them, and the next one waits for ten minutes: the client is killed in between.
    ASSERT_EQ(post("/standin/library/hide-new?polls=4"), "kept\n");
    std::unique_ptr<Program> first = startClient(QStringLiteral("100/600000"));
    ASSERT_TRUE(Fixture::pollUntil([this] { return lookupPolls() >= 4; }, 240000))
        << first->text() << "\n" << m_standin->text();
    ASSERT_NO_FATAL_FAILURE(killClient(*first));
    EXPECT_LT(first->findLine({"B:log ", "upload: track "}), 0) << "no track had ended";

    std::unique_ptr<Program> restarted = startClient();
    ASSERT_TRUE(restarted->waitForLine({"B:log ", " : JsConsole : ", "upload: done"}, 240000))
        << restarted->text() << "\n" << m_standin->text();
    expectEveryTrackEndedWithItsId(*restarted);
    EXPECT_EQ(library().join('\n').toStdString(), expectedLibrary().join('\n').toStdString()) << m_standin->text();
    // Looked up again, not matched, inserted or uploaded again.
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/matchByFingerprint 200"}), 4) << m_standin->text();
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/insertTracksByMatchId 200"}), 2) << m_standin->text();
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/createTrack 200"}), 2) << m_standin->text();
    EXPECT_EQ(endWithKillAll(*restarted), 0) << restarted->text();
}

// A desktop session ends its programs with SIGTERM, right after the page heard its tracks were
// added: the client quits in order (status 0), and the next start has every one of them. The
// tracks used to reach the stored queue only with their hand-over to the browser, and the client
// died at once, so the next start had none.
TEST_F(UploadQueue, EndedBySigtermRightAfterTheAnswerTheNextStartRunsEveryTrackThePageWasToldOf) {
    std::unique_ptr<Program> first = startClientToldOfItsTracks();
    ASSERT_EQ(::kill(pid_t(first->pid()), SIGTERM), 0);
    EXPECT_EQ(first->finish(), 0) << first->text();
    EXPECT_GE(first->findLine({"B:log ", " : controlEventReceived : "}), 0) << first->text();
    expectTheNextStartRunsEveryTrack();
}

// The session's end reaches every program of it at once: the web process ends as the signal ends
// it, and the browser still quits in order and keeps what the page was told.
TEST_F(UploadQueue, EndedWithItsWebProcessBySigtermTheNextStartRunsEveryTrackThePageWasToldOf) {
    std::unique_ptr<Program> first = startClientToldOfItsTracks();
    const qint64 renderer = Fixture::rendererOf(first->pid());
    ASSERT_GT(renderer, 0) << first->text();
    ASSERT_EQ(::kill(pid_t(renderer), SIGTERM), 0);
    ASSERT_EQ(::kill(pid_t(first->pid()), SIGTERM), 0);
    EXPECT_EQ(first->finish(), 0) << first->text();
    expectTheNextStartRunsEveryTrack();
}

// A disk full at start: the store cannot be opened, and the page hears so instead of taking the
// empty queue it sees for the stored one, the person that the disk is full; once there is space
// again, the queue comes back whole.
TEST_F(UploadQueue, AStoreThatCannotBeWrittenAtStartIsToldToThePageAndComesBackWithSpace) {
    std::unique_ptr<Program> first = startClientToldOfItsTracks();
    EXPECT_EQ(endWithKillAll(*first), 0) << first->text();

    qputenv("TARSEK_TEST_SCENARIO", "full-disk");
    std::unique_ptr<Program> full = startClient();
    qunsetenv("TARSEK_TEST_SCENARIO");
    EXPECT_TRUE(full->waitForLine({"B:log ", " : JsConsole : ", "upload: store localStorageUnavailable"}))
        << full->text();
    EXPECT_GE(full->findLine({"B:log ", " : localStorageUnavailable : ", "No space left on device"}), 0)
        << full->text();
    EXPECT_EQ(endWithKillAll(*full), 0) << full->text();
    EXPECT_EQ(toldOfAFullDisk(*full), 1) << full->text();

    expectTheNextStartRunsEveryTrack();
}

// The service takes a track in (an upload's createTrack, a match's insertTracksByMatchId) and its
// answer is on its way when the client ends, or stops the queue, or can no longer store what it
// hears. The track is the client's own in the cloud library: the next start, or the restarted
// queue, ends it successful with its object id, taken in as it was, never a duplicate of itself.
// They all used to end "DuplicateFound": the restore sent them through the chain again, whose
// duplicate check found the copy the service had made of them under their own path.
enum class Ending { Sigterm, WindowClosed, QueueRestarted, DiskFilled };
struct UnheardCase {
    const char* name;
    const char* operation;  // whose answer the service holds back
    Ending ending;
};

// A case names itself in the test's name and in ctest's.
void PrintTo(const UnheardCase& c, std::ostream* out) { *out << c.name; }

class UploadTakenInUnheard : public UploadQueue, public ::testing::WithParamInterface<UnheardCase> {
protected:
    // A client taking the test's commands.
    std::unique_ptr<Program> startCommandedClient() {
        qputenv("TARSEK_TEST_SCENARIO", "commands");
        std::unique_ptr<Program> client = startClient();
        qunsetenv("TARSEK_TEST_SCENARIO");
        return client;
    }
    void giveTheAnswer() { EXPECT_EQ(post("/standin/cue/answer"), "given\n"); }
};

TEST_P(UploadTakenInUnheard, TheTrackEndsSuccessfulAndNotAsADuplicateOfItself) {
    const UnheardCase& c = GetParam();
    ASSERT_EQ(post(std::string("/standin/script/wendax-") + c.operation + "?answer=serve@cue-answer"), "kept\n");
    std::unique_ptr<Program> first = startCommandedClient();
    ASSERT_TRUE(m_standin->waitForLine({QStringLiteral("answer held wendax-%1-1").arg(c.operation)}, 240000))
        << first->text() << "\n" << m_standin->text();
    switch (c.ending) {
    case Ending::Sigterm:
        ASSERT_EQ(::kill(pid_t(first->pid()), SIGTERM), 0);
        EXPECT_EQ(first->finish(), 0) << first->text();
        break;
    case Ending::WindowClosed:
        first->command("close");
        EXPECT_EQ(first->finish(), 0) << first->text();
        break;
    case Ending::QueueRestarted:
        first->command("script Native.Upload.stopQueue()");
        // The browser has dropped the request before the answer comes.
        ASSERT_TRUE(first->waitForLine({"B:log ", " : stopQueue : "})) << first->text();
        giveTheAnswer();
        first->command("script Native.Upload.restartQueue()");
        ASSERT_TRUE(first->waitForLine({"B:log ", " : JsConsole : ", "upload: done"}, 240000))
            << first->text() << "\n" << m_standin->text();
        expectEveryTrackEndedWithItsId(*first);
        EXPECT_EQ(library().join('\n').toStdString(), expectedLibrary().join('\n').toStdString()) << m_standin->text();
        EXPECT_EQ(endWithKillAll(*first), 0) << first->text();
        return;
    case Ending::DiskFilled:
        first->command("fill-disk");
        ASSERT_TRUE(first->waitForLine({"B:disk filled"})) << first->text();
        giveTheAnswer();
        ASSERT_TRUE(first->waitForLine({"B:log ", " : JsConsole : ", "upload: done"}, 240000))
            << first->text() << "\n" << m_standin->text();
        EXPECT_GE(first->findLine({"B:log ", " : JsConsole : ", "upload: store queuedTrackNotStored"}), 0)
            << first->text();
        EXPECT_EQ(endWithKillAll(*first), 0) << first->text();
        // However many writes the full disk refused, the person is told once.
        EXPECT_EQ(toldOfAFullDisk(*first), 1) << first->text();
        break;
    }
    giveTheAnswer();
    // Once the disk is full the store keeps no state: which tracks made their whole way in after it
    // filled depends on the machine's pace.
    expectTheNextStartRunsEveryTrack(c.ending == Ending::DiskFilled);
}

INSTANTIATE_TEST_SUITE_P(
    UploadQueue, UploadTakenInUnheard,
    ::testing::Values(UnheardCase{"SigtermAtTheUploadsAnswer", "createTrack", Ending::Sigterm},
                      UnheardCase{"WindowClosedAtTheMatchsAnswer", "insertTracksByMatchId", Ending::WindowClosed},
                      UnheardCase{"QueueStoppedAndRestartedAtTheUploadsAnswer", "createTrack", Ending::QueueRestarted},
                      UnheardCase{"DiskFilledAtTheUploadsAnswer", "createTrack", Ending::DiskFilled}),
    [](const ::testing::TestParamInfo<UnheardCase>& info) { return std::string(info.param.name); });

}  // namespace
