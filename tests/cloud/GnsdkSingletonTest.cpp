// The fingerprint SDK's set-up for the process, with SDK objects of the test's own over the SDK
// layer and its injected failures: which start-ups give a user, what each failure logs, what the
// user file holds afterwards (a damaged one is replaced; a new one is owner-only and whole), which
// failures are tried again, the shut-down, and the SDK's messages in the program's log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "cloud/GNSDKSingleton.h"
#include "gnsdk/GnsdkControl.h"

namespace {

using gnsdk::control::Call;

const uint32_t kCode = 0x54470042;

// The marker keeps a file that cannot be opened apart from an empty one, for which readAll() gives
// nothing.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Public: the cases' arrangements work on it.
class SdkSetUp : public testing::Test {
public:
    void SetUp() override { fresh(); }
    void TearDown() override { cleanUp(); }

    // A new folder for the user file.
    void fresh() {
        // Replacing the pointer deletes the former folder with its files, so no stored user passes
        // from one case to the next. Only the path is set here; the file does not exist yet.
        m_folder = std::make_unique<QTemporaryDir>();
        m_file = m_folder->path() + "/kavnative.user.gnsdk";
    }
    // No injected failure; what a failed start left up (a manager without a user) goes.
    static void cleanUp() {
        // The order matters: an injected refusal still in force could hit the shut-down below.
        gnsdk::control::reset();
        gnsdk_manager_shutdown();
    }

    // A stored user, as an earlier process left it.
    QByteArray storedUser() {
        {
            // The inner block ends this object, and with it the SDK's set-up, before the file is
            // read and before another object starts, as the end of a process would.
            GNSDKSingleton earlier(m_file.toStdString());
            EXPECT_TRUE(earlier.Initialize());
        }
        return contents(m_file);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_file;
    // Set by the arrangement of the stored-user case and compared at its end, to show that the
    // file still holds the same user.
    QByteArray m_kept;
};

TEST_F(SdkSetUp, EachStartGivesAUserOrFailsAtItsStep) {
    const struct {
        const char* name;
        std::function<void(SdkSetUp&)> arrange;
        bool initialized;
        bool user;
        // A record does not imply a failed start: an empty or damaged file, refused logging and an
        // unfreed text are each logged once, and the start still gives a user.
        std::vector<std::string> events;  // of component "Fingerprinter", in order
        const char* file;                 // "new", "kept", "absent", or the bytes expected
    } cases[] = {
        {"no file: a new user is registered and stored", [](SdkSetUp&) {}, true, true, {}, "new"},
        {"a stored user is taken as it is",
         [](SdkSetUp& t) { t.m_kept = t.storedUser(); }, true, true, {}, "kept"},
        {"an empty file is replaced by a new user",
         [](SdkSetUp& t) { write(t.m_file, ""); }, true, true, {"FailedToReadUserData"}, "new"},
        {"a damaged file is replaced by a new user",
         [](SdkSetUp& t) { write(t.m_file, t.storedUser().left(20)); }, true, true, {"UserDeserializeFailed"}, "new"},
        {"the manager refuses",
         [](SdkSetUp&) { gnsdk::control::failCall(Call::ManagerInitialize, kCode); }, false, false,
         {"GNSdkManagerInitFailed"}, "absent"},
        {"the manager gives no handle",
         [](SdkSetUp&) { gnsdk::control::answerNull(Call::ManagerInitialize); }, false, false,
         {"GNSdkManagerInitFailed"}, "absent"},
        {"logging refused: going on without it",
         [](SdkSetUp&) { gnsdk::control::failCall(Call::LoggingRegisterPackage, kCode); }, true, true,
         {"GNSdkLoggingFailed"}, "new"},
        {"the DSP refuses",
         [](SdkSetUp&) { gnsdk::control::failCall(Call::DspInitialize, kCode); }, false, false, {"DspInitFailed"},
         "absent"},
        {"the DSP has no start",
         [](SdkSetUp&) { gnsdk::control::hideProc(GNSDK_DSP_INITIALIZE); }, false, false, {"DspInitFailed"}, "absent"},
        {"no new user",
         [](SdkSetUp&) { gnsdk::control::failCall(Call::UserRegisterNew, kCode); }, false, false, {"CreateUserFailed"},
         "absent"},
        {"the new user is not serialised",
         [](SdkSetUp&) { gnsdk::control::answerNull(Call::UserSerialize); }, false, false,
         {"UserSerializationFailed"}, "absent"},
        {"the text is not freed: a warning",
         [](SdkSetUp&) { gnsdk::control::failCall(Call::StringFree, kCode); }, true, true, {"FreeStringFailed"}, "new"},
        {"the folder is not there",
         [](SdkSetUp& t) { t.m_file = t.m_folder->path() + "/missing/kavnative.user.gnsdk"; }, false, false,
         {"OpenFileFailed"}, "absent"},
        {"the file system cannot tell",
         [](SdkSetUp& t) {
             // The link points to itself, so looking up anything below it is an error instead of a
             // plain "not there". That separates this case from the missing folder above, where it
             // is opening the file that fails.
             ASSERT_EQ(symlink("loop", (t.m_folder->path() + "/loop").toUtf8().constData()), 0);
             t.m_file = t.m_folder->path() + "/loop/kavnative.user.gnsdk";
         },
         false, false, {"boostFilesystemException"}, "absent"},
    };
    for (const auto& c : cases) {
        cleanUp();
        fresh();
        c.arrange(*this);
        // Created after the arrangement, so what an earlier object logged in storedUser() is not
        // counted.
        CloudTest::Events events(QStringLiteral("Fingerprinter"));
        {
            // Destroyed at the end of the block, so the SDK is down again when the file is checked
            // and the next object starts.
            GNSDKSingleton sdk(m_file.toStdString());
            EXPECT_EQ(sdk.Initialize(), c.initialized) << c.name;
            gnsdk_user_handle_t user = nullptr;
            EXPECT_EQ(sdk.getUserHandle(user), c.user) << c.name;
            EXPECT_EQ(user != nullptr, c.user) << c.name;
            std::vector<std::string> names = events.names();
            names.erase(std::remove(names.begin(), names.end(), ""), names.end());
            EXPECT_EQ(names, c.events) << c.name;
        }
        const std::string file = c.file;
        if (file == "absent") {
            EXPECT_FALSE(QFileInfo::exists(m_file)) << c.name;
        } else if (file == "kept") {
            EXPECT_EQ(contents(m_file), m_kept) << c.name;
        } else {
            // The damaged file was cut to 20 bytes, so a longer one must have been written anew;
            // the 8 characters of "(absent)" fail here too.
            const QByteArray stored = contents(m_file);
            EXPECT_GT(stored.size(), 20) << c.name;
            EXPECT_FALSE(stored.contains('\n')) << c.name << ": the serialised text alone";
            EXPECT_EQ(QFileInfo(m_file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                          QFile::WriteOther),
                      0)
                << c.name << ": owner-only";
            // The stored user serves the next process.
            GNSDKSingleton next(m_file.toStdString());
            EXPECT_TRUE(next.Initialize()) << c.name;
            // Unchanged bytes show that the stored user was taken and no new one registered in its
            // place.
            EXPECT_EQ(contents(m_file), stored) << c.name;
        }
        // The pattern matches names that go on after ".gnsdk", so the user file itself is not
        // among them.
        EXPECT_EQ(QDir(QFileInfo(m_file).path()).entryList({"*.gnsdk.*"}, QDir::Files | QDir::Hidden), QStringList())
            << c.name << ": no temporary file left";
    }
}

TEST_F(SdkSetUp, AFailedManagerStartIsTriedAgainAndALaterFailureIsFinal) {
    GNSDKSingleton managerRefused(m_file.toStdString());
    // Refuses the first call alone. The same object is then asked again, and since the manager
    // never came up it goes through the whole start.
    gnsdk::control::failCall(Call::ManagerInitialize, kCode, 1, true);
    EXPECT_FALSE(managerRefused.Initialize());
    EXPECT_TRUE(managerRefused.Initialize()) << "tried again";
    gnsdk_user_handle_t user = nullptr;
    EXPECT_TRUE(managerRefused.getUserHandle(user));
}

TEST_F(SdkSetUp, ADspFailureIsFinalForTheObject) {
    CloudTest::Events events(QStringLiteral("Fingerprinter"));
    GNSDKSingleton sdk(m_file.toStdString());
    gnsdk::control::failCall(Call::DspInitialize, kCode, 1, true);
    EXPECT_FALSE(sdk.Initialize());
    // True here says that the manager is up, not that there is a user: a caller has to ask
    // getUserHandle(). The refusal was for one call, so a second try at the DSP would have met no
    // injected failure, and the missing user shows that none was made.
    EXPECT_TRUE(sdk.Initialize()) << "the manager is up: nothing else is tried";
    gnsdk_user_handle_t user = nullptr;
    EXPECT_FALSE(sdk.getUserHandle(user));
    EXPECT_EQ(events.count(QStringLiteral("DspInitFailed")), 1u);
    const auto failed = events.named(QStringLiteral("DspInitFailed"));
    EXPECT_EQ(failed[0].metadata().value("error").toString(), "54470042");
}

TEST_F(SdkSetUp, TheShutDownReleasesEverythingAndGoesOnPastRefusals) {
    CloudTest::Events events(QStringLiteral("Fingerprinter"));
    gnsdk_user_handle_t user = nullptr;
    {
        GNSDKSingleton sdk(m_file.toStdString());
        ASSERT_TRUE(sdk.Initialize());
        ASSERT_TRUE(sdk.getUserHandle(user));
        // Injected after the start, so they meet the shut-down in the destructor at the end of
        // this block. The two refusals are logged, and the manager still goes down.
        gnsdk::control::failCall(Call::UserRelease, kCode);
        gnsdk::control::failCall(Call::DspShutdown, kCode);
    }
    EXPECT_EQ(events.count(QStringLiteral("ReleaseUserFailed")), 1u);
    EXPECT_EQ(events.count(QStringLiteral("DspShutdownFailed")), 1u);
    EXPECT_EQ(events.count(QStringLiteral("ManagerShutdownFailed")), 0u);
    // Clears the refusals first, so the answer below comes from the SDK's own state. The handle
    // has been given up by then; the call is made for its error code alone.
    gnsdk::control::reset();
    const char* text = nullptr;
    EXPECT_EQ(gnsdk_manager_user_serialize(user, &text), GNSDK_ERR_NOT_INITIALIZED) << "the manager went down";
}

TEST_F(SdkSetUp, TheSdksErrorsReachTheProgramsLog) {
    GNSDKSingleton sdk(m_file.toStdString());
    ASSERT_TRUE(sdk.Initialize());
    Vorlyn::Fixture::LineCatcher log;
    gnsdk_user_handle_t user = nullptr;
    // Called on the SDK directly, past the GNSDKSingleton object, so the message has to reach the
    // log by way of the logging that Initialize() set up.
    EXPECT_EQ(gnsdk_manager_user_deserialize("not a user", &user), GNSDK_ERR_BAD_USER_TOKEN);
    EXPECT_TRUE(log.any(QStringLiteral("GNSdkLog: "))) << log.lines.join("\n").toStdString();
    EXPECT_TRUE(log.any(QStringLiteral("gnsdk_manager_logging_callback"))) << log.lines.join("\n").toStdString();
}

}  // namespace
