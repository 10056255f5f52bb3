// The page's fingerprinting object on its own: jobs on the toolkit's pool that fingerprint files
// the test build made, their batches and final count, the entries of paths that cannot be
// fingerprinted (a FIFO among them, which must not hold a job), and an object that goes while its
// job runs.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <QVariantMap>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "Util/ProcessSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "cloud/FingerprintLib.h"

namespace {

QString path(const char* name) { return QString::fromStdString(CloudTest::fixture(name)); }

// What one object's signals carried, in order.
class Heard {
public:
    // The connections are direct, so each lambda runs in whichever thread emits and needs no event
    // loop; that is why add() locks. The context object is lib, not this one, so no signal may
    // arrive after a Heard has gone.
    explicit Heard(FingerprintLib& lib) {
        QObject::connect(&lib, &FingerprintLib::batchUpdate, &lib, [this](const QVariantList& batch) { add(batch, -1, {}); },
                         Qt::DirectConnection);
        QObject::connect(&lib, &FingerprintLib::success, &lib, [this](qint64 count) { add({}, count, {}); },
                         Qt::DirectConnection);
        QObject::connect(&lib, &FingerprintLib::error, &lib, [this](const QString& error) { add({}, -1, error); },
                         Qt::DirectConnection);
    }
    // A count of 0 also ends the wait, since m_count starts at -1: a job that fingerprinted
    // nothing still reports success. An error ends it too.
    bool waitForEnd() {
        return CloudTest::waitFor([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_count >= 0 || !m_error.isEmpty();
        });
    }
    std::vector<QVariantList> batches() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches;
    }
    qint64 count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    // The batch sizes.
    std::vector<int> sizes() {
        std::vector<int> sizes;
        for (const QVariantList& batch : batches())
            sizes.push_back(batch.size());
        return sizes;
    }
    // Every entry as "<file name>: <keys or error>".
    std::vector<std::string> entries() {
        std::vector<std::string> texts;
        for (const QVariantList& batch : batches()) {
            for (const QVariant& value : batch) {
                const QVariantMap entry = value.toMap();
                const QString name = entry.value("path").toString().section('/', -1);
                // A QVariantMap is sorted by key, so the joined types come alphabetically,
                // "CMX,MICRO,NANO", whatever order the job was asked in.
                QStringList keys = entry.keys();
                keys.removeAll("path");
                texts.push_back((name + ": " + (entry.contains("error") ? entry.value("error").toString() : keys.join(",")))
                                    .toStdString());
            }
        }
        return texts;
    }

private:
    // An empty list, -1 and an empty string stand for "not in this signal" and are skipped. With
    // two jobs on one object the later count replaces the earlier one.
    void add(const QVariantList& batch, qint64 count, const QString& error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!batch.isEmpty())
            m_batches.push_back(batch);
        if (count >= 0)
            m_count = count;
        if (!error.isEmpty())
            m_error = error;
    }
    std::mutex m_mutex;
    std::vector<QVariantList> m_batches;
    qint64 m_count = -1;
    QString m_error;
};

class FingerprintLibJob : public testing::Test {
protected:
    void SetUp() override { CloudTest::setUpProgram(); }
    // The pool belongs to the whole process, so a job left running would reach into the next test;
    // this waits for it without a time limit.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};

TEST_F(FingerprintLibJob, ItIsTheMediaLibrarysFingerprinterAndOffersTheDecodersExtensions) {
    // Declared before lib so that it is destroyed after it: lib then takes itself off the parent's
    // child list, and the parent does not try to delete an object on the stack.
    QObject parent;
    FingerprintLib lib(&parent);
    EXPECT_EQ(lib.objectName(), "Fingerprinter");
    EXPECT_EQ(lib.parent(), &parent);
    EXPECT_EQ(lib.getSupportedExtensions(),
              QStringList({".aac", ".aif", ".aiff", ".flac", ".m4a", ".mp3", ".ogg", ".wav", ".wma"}));
}

TEST_F(FingerprintLibJob, ResultsComeInBatchesOfTheSizeAskedThenTheCount) {
    // Three of the seven can be fingerprinted, the 30-second tones; the other four still take a
    // place in a batch but do not add to the count.
    const QStringList seven = {path("tone-30s.mp3"), "", path("missing.mp3"), path("tone-30s.flac"),
                               path("text.mp3"),     path("tone-30s.m4a"), path("folder.mp3")};
    // A size of 0 or -4 works like 1, and a size beyond the number of paths gives a single batch,
    // {7} for 50. With no paths there is no batch, but success still comes, with count 0.
    const struct {
        QStringList paths;
        qint64 batchSize;
        std::vector<int> sizes;
        qint64 count;
    } cases[] = {
        {seven, 3, {3, 3, 1}, 3},
        {seven.mid(0, 3), 0, {1, 1, 1}, 1},
        {seven.mid(0, 2), -4, {1, 1}, 1},
        {seven.mid(0, 2), 1, {1, 1}, 1},
        {seven, 50, {7}, 3},
        {{}, 2, {}, 0},
    };
    for (const auto& c : cases) {
        // Both are new for each case: a Heard keeps its count, so a reused one would end the next
        // wait at once.
        FingerprintLib lib(nullptr);
        Heard heard(lib);
        lib.fingerprintFiles(c.paths, {"NANO"}, c.batchSize);
        ASSERT_TRUE(heard.waitForEnd()) << c.paths.size() << " paths in batches of " << c.batchSize;
        EXPECT_EQ(heard.sizes(), c.sizes) << c.paths.size() << " paths in batches of " << c.batchSize;
        EXPECT_EQ(heard.count(), c.count) << c.paths.size() << " paths in batches of " << c.batchSize;
    }
}

TEST_F(FingerprintLibJob, EachPathGetsItsFingerprintsOrItsReasonInItsPlace) {
    Vorlyn::Fixture::TempHome home;
    const QString fifo = home.path() + "/pipe.mp3";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a job that tried it would not reach its end.
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    CloudTest::Events events(QStringLiteral("FingerprintLib"));
    FingerprintLib lib(nullptr);
    Heard heard(lib);
    // The duplicate NANO yields one result, and the two unknown names are logged and left out
    // without failing the job. A batch size of 100 keeps all eight entries in one batch, so
    // batches()[0][0] further down is the first path.
    lib.fingerprintFiles({path("music-35s.mp3"), "", path("missing.mp3"), fifo, path("folder.mp3"), path("text.mp3"),
                          path("tone-3s.mp3"), path("tone-30s.m4a")},
                         {"CMX", "MICRO", "NANO", "NANO", "cmx", "WIDE"}, 100);
    ASSERT_TRUE(heard.waitForEnd()) << "a FIFO must not hold the job";
    // The missing file and the FIFO are turned away by the path check; folder.mp3 and text.mp3 get
    // past it and fail where the decoder starts.
    EXPECT_EQ(heard.entries(), (std::vector<std::string>{
                                   "music-35s.mp3: CMX,MICRO,NANO",
                                   ": no path specified",
                                   "missing.mp3: file path was not valid",
                                   "pipe.mp3: file path was not valid",
                                   "folder.mp3: StartDecodeFailed",
                                   "text.mp3: StartDecodeFailed",
                                   // Three seconds, less the last one, which is not fed: too little.
                                   "tone-3s.mp3: FingerprintInvalid",
                                   "tone-30s.m4a: CMX,MICRO,NANO",
                               }));
    EXPECT_EQ(heard.count(), 2);
    const auto invalid = events.named(QStringLiteral("InvalidAlgorithm"));
    // Eight paths leave only two records, so the names are checked once for the job and not again
    // for each file.
    ASSERT_EQ(invalid.size(), 2u);
    EXPECT_EQ(invalid[0].metadata().value("name").toString(), "cmx");
    EXPECT_EQ(invalid[1].metadata().value("name").toString(), "WIDE");
    const QVariantMap music = heard.batches()[0][0].toMap();
    EXPECT_EQ(music.value("path").toString(), path("music-35s.mp3"));
    for (const char* type : {"CMX", "MICRO", "NANO"})
        EXPECT_FALSE(music.value(type).toString().isEmpty()) << type;
    EXPECT_NE(music.value("MICRO"), music.value("NANO"));
}

TEST_F(FingerprintLibJob, WithNoKnownTypeAFileThatDecodesGivesOnlyItsPathAndCounts) {
    FingerprintLib lib(nullptr);
    Heard heard(lib);
    // Neither name is a known type, so the file only has to decode. Three seconds gave
    // FingerprintInvalid in the test above; with no fingerprint to make, the same length counts as
    // a success.
    lib.fingerprintFiles({path("tone-3s.flac"), path("text.mp3")}, {"micro", ""}, 5);
    ASSERT_TRUE(heard.waitForEnd());
    EXPECT_EQ(heard.entries(), (std::vector<std::string>{"tone-3s.flac: ", "text.mp3: StartDecodeFailed"}));
    EXPECT_EQ(heard.count(), 1);
}

TEST_F(FingerprintLibJob, TwoJobsRunSideBySideAndEachEntryNamesItsPath) {
    FingerprintLib lib(nullptr);
    Heard heard(lib);
    std::mutex mutex;
    int successes = 0;
    // waitForEnd() is satisfied by the first success, so the test counts the successes itself to
    // know that both jobs are done.
    QObject::connect(&lib, &FingerprintLib::success, &lib, [&](qint64) {
        std::lock_guard<std::mutex> lock(mutex);
        ++successes;
    }, Qt::DirectConnection);
    lib.fingerprintFiles({path("tone-30s.mp3"), path("tone-30s.flac")}, {"NANO"}, 1);
    lib.fingerprintFiles({path("tone-30s.m4a")}, {"NANO"}, 1);
    ASSERT_TRUE(CloudTest::waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return successes == 2;
    }));
    std::vector<std::string> entries = heard.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"tone-30s.flac: NANO", "tone-30s.m4a: NANO", "tone-30s.mp3: NANO"}));
}

// The object goes while its job runs: the job says nothing more and stops at its next file.
TEST_F(FingerprintLibJob, AJobOfAnObjectThatWentStopsAtItsNextFile) {
    // These records come from the fingerprinter that handles the single files, so they go on
    // showing the job's progress when the object can no longer signal.
    CloudTest::Events fingerprints(QStringLiteral("Fingerprinter"));
    auto lib = std::make_unique<FingerprintLib>(nullptr);
    QStringList paths;
    for (int i = 0; i < 30; ++i)
        paths << path("tone-30s.flac");
    // One batch at the end: only the object's going can stop the job before.
    lib->fingerprintFiles(paths, {"CMX"}, 100);
    ASSERT_TRUE(CloudTest::waitFor([&] { return fingerprints.count(QStringLiteral("FingerprintComplete")) >= 1; }));
    lib.reset();
    // Counted after the object went, so how busy the machine is does not matter: the file in hand
    // may still finish, no other starts.
    const size_t whenGone = fingerprints.count(QStringLiteral("FingerprintComplete"));
    // The count is final only when the pool is idle. If one file was complete when the object
    // went, two is the most allowed out of 30.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(Vorlyn::Fixture::kWaitMs));
    EXPECT_LE(fingerprints.count(QStringLiteral("FingerprintComplete")), whenGone + 1) << "it stopped at its next file";
}

}  // namespace
