/*
 * Runs the SystemInfo readers and the device id against a Windows layer whose facts the tests
 * replace. A test copies the current sources, edits the copy and installs it for one scope, then
 * compares the reader's answer and often the log lines it caused. Tests of the device id run in
 * child processes, since its value is cached for the life of a process. The last test starts a
 * separate program and inspects the log files it leaves in a temporary home folder.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "ProcessSupport.h"
#include "TempHomeAndLogLines.h"
#include "Util/src/SystemInfo.h"
#include "platform/win32/Windows.h"
#include "support/BuildPaths.h"

using namespace Vorlyn;
namespace SI = Tarsek::SystemInfo;

namespace {

// Works on a copy, so the edit touches nothing until the result is handed to a ScopedFactSources.
// Sources that the callback leaves alone keep their current behaviour, which lets a case break one
// fact and leave the others working.
Win32::FactSources changed(const std::function<void(Win32::FactSources&)>& change) {
    Win32::FactSources sources = Win32::factSources();
    change(sources);
    return sources;
}

// Only the wanted step gets a result forced on it. An empty optional lets a step run normally, so
// a fault at ConnectServer, for example, is reached only after CoCreateInstance has succeeded.
std::optional<HRESULT> failAt(Win32::ComStep step, Win32::ComStep wanted, HRESULT result) {
    return step == wanted ? std::optional<HRESULT>(result) : std::nullopt;
}

// The query reaches its enumerator only where the machine has a serial to report.
void withSerial(Win32::FactSources& sources) {
    sources.biosSerial = [] { return std::optional<std::string>("SN-1"); };
}

// Tells whether the calling thread has been left without a COM initialisation. CoInitializeEx
// returns S_OK only for the first initialisation on a thread; one left over from a reader gives
// S_FALSE in the same apartment kind, or an error in the other, and either makes this false.
bool comIsBalanced() {
    // A thread left in a single-threaded apartment refuses the multi-threaded one.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE is a success code too and needs its own CoUninitialize, while a refused call must
    // not be paired with one. Hence the test for success here and the stricter comparison with
    // S_OK below.
    if (SUCCEEDED(result))
        CoUninitialize();
    return result == S_OK;
}

// Each row breaks one source or one step and names the reader, its exact answer and a part of the
// log line expected. Failure values differ between readers and even within one: the BIOS reader
// has separate texts for COM set-up, for the WMI service and for the query, and a failing Next
// gives an empty answer. The device id is hashed from such values, so changing one changes the id
// of a machine where that reader fails.
TEST(SystemInfo, EachReaderAnswersItsFailureValueAndLogsItsEvent) {
    using Step = Win32::ComStep;
    const struct {
        const char* name;
        std::function<void(Win32::FactSources&)> breakSource;
        // Readers that return numbers or a QString are wrapped in lambdas, so that one column of
        // strings can hold the answers of them all.
        std::function<std::string()> read;
        std::string expected;
        const char* event;  // "" when the failure logs nothing
    } cases[] = {
        {"host name", [](auto& s) { s.hostName = nullptr; }, SI::getHostname, "getHostname error: 10050",
         " : E SystemInfoWin : getHostNameFailed : errorCode = 10050 , function = Tarsek>SystemInfo>getHostname : "},
        {"computer name", [](auto& s) { s.hostName = nullptr; }, SI::getMachineSID,
         "Error retrieving computer name: 2", " : E SystemInfoWin : getComputerNameFailed : error = "},
        {"account", [](auto& s) { s.machineId = nullptr; }, SI::getMachineSID, "Error retrieving SID size: 1332",
         " : E SystemInfoWin : getAccountNameSizeFailed : "},
        {"machine guid", [](auto& s) { s.machineId = nullptr; }, SI::getMachineGUID, "",
         " : E SystemInfoWin : readOfMachineGUIDRegistryFailed : errorCode = 2 , function = Tarsek>SystemInfo>getMachineGUID : "},
        {"machine guid key", [](auto& s) {
             // Refuses only the opening of a key. This separates the case from the one above it,
             // where the key opens and reading the value fails: the answer is the same, but here a
             // warning carries code 5 (access denied) instead of an error with code 2 (not found).
             s.registryFault = [](const Win32::RegistryAccess& a) -> std::optional<LSTATUS> {
                 return a.operation == Win32::RegistryOperation::OpenKey ? std::optional<LSTATUS>(ERROR_ACCESS_DENIED)
                                                                         : std::nullopt;
             };
         },
         SI::getMachineGUID, "", " : W SystemInfoWin : initialOpenOfMachineGUIDRegistryFailed : errorCode = 5 , "},
        {"bios serial", [](auto& s) { s.biosSerial = nullptr; }, SI::getBIOSSerialNumber, "failed query",
         " : E SystemInfoWin : getBIOSSNQueryBIOSFailed : "},
        {"com init", [](auto& s) { s.comFault = [](Step st) { return failAt(st, Step::CoInitializeEx, E_FAIL); }; },
         SI::getBIOSSerialNumber, "failed initializing COM", " : E SystemInfoWin : systemInfoInitializeComFailed : "},
        {"com security", [](auto& s) { s.comFault = [](Step st) { return failAt(st, Step::CoInitializeSecurity, E_FAIL); }; },
         SI::getBIOSSerialNumber, "failed initializing COM", " : E SystemInfoWin : systemInfoInitializeSecurityFailed : "},
        {"wmi locator", [](auto& s) { s.comFault = [](Step st) { return failAt(st, Step::CoCreateInstance, REGDB_E_CLASSNOTREG); }; },
         SI::getBIOSSerialNumber, "failed GetWbemService", " : E SystemInfoWin : createWMIComInterfaceFailed : "},
        {"wmi connect", [](auto& s) { s.comFault = [](Step st) { return failAt(st, Step::ConnectServer, E_FAIL); }; },
         SI::getBIOSSerialNumber, "failed GetWbemService", " : E SystemInfoWin : connectToWMIFailed : "},
        {"wmi blanket", [](auto& s) { s.comFault = [](Step st) { return failAt(st, Step::CoSetProxyBlanket, E_FAIL); }; },
         SI::getBIOSSerialNumber, "failed GetWbemService", " : E SystemInfoWin : setProxyBlanketFailed : "},
        {"wmi query", [](auto& s) { s.comFault = [](Step st) { return failAt(st, Step::ExecQuery, WBEM_E_INVALID_QUERY); }; },
         SI::getBIOSSerialNumber, "failed query", " : E SystemInfoWin : iWbemServicesQueryFailed : "},
        {"wmi next", [](auto& s) { withSerial(s); s.comFault = [](Step st) { return failAt(st, Step::Next, E_FAIL); }; },
         SI::getBIOSSerialNumber, "", " : E SystemInfoWin : iWbemServicesQueryEnumeratorNextFailed : "},
        {"wmi get", [](auto& s) { withSerial(s); s.comFault = [](Step st) { return failAt(st, Step::Get, WBEM_E_NOT_FOUND); }; },
         SI::getBIOSSerialNumber, "failed query", " : E SystemInfoWin : iWbemServicesQueryObjectGetFailed : "},
        {"processor", [](auto& s) { s.machineArchitecture = nullptr; }, SI::getCPUType, "", ""},
        {"processor speed value", [](auto& s) { s.cpuMHz = nullptr; }, [] { return std::to_string(SI::getCPUSpeedMHz()); },
         "0", " : E SystemInfoWin : readCPUSpeedRegistryFailed : errorCode = 2 , "},
        {"processor speed key", [](auto& s) {
             // Fails every registry access, so the key itself cannot be opened and the speed is
             // -1. In the row above only the value is absent, and the speed is 0.
             s.registryFault = [](const Win32::RegistryAccess&) { return std::optional<LSTATUS>(ERROR_FILE_NOT_FOUND); };
         },
         [] { return std::to_string(SI::getCPUSpeedMHz()); }, "-1", " : E SystemInfoWin : openCPUSpeedRegistryFailed : "},
        {"memory", [](auto& s) { s.memory = nullptr; }, [] { return std::to_string(SI::getMBytesRAM()); }, "-1",
         " : E SystemInfoWin : getRamSizeFailed : error = "},
        {"volume", [](auto& s) { s.volume = nullptr; }, [] { return std::to_string(SI::getVolumeId()); }, "3556551442",
         " : E SystemInfoWin : getVolumeInformationFailed : "},
        {"user", [](auto& s) { s.userName = nullptr; }, [] { return SI::getUserName().toStdString(); }, "", ""},
    };
    for (const auto& c : cases) {
        {
            // The inner block ends the catcher first and then the replaced sources. The next case
            // therefore copies the normal sources again and not those broken by the case before
            // it.
            Win32::ScopedFactSources scope(changed(c.breakSource));
            // Must be connected before the reader runs, since it records only lines emitted during
            // its life.
            Fixture::LineCatcher catcher;
            EXPECT_EQ(c.read(), c.expected) << c.name;
            if (*c.event) {
                EXPECT_TRUE(catcher.any(c.event)) << c.name << "\n" << catcher.lines.join('\n').toStdString();
            }
        }
        // Checked after every case, because a reader that gives up halfway, say at ConnectServer,
        // has already initialised COM and must still undo that on its way out.
        EXPECT_TRUE(comIsBalanced()) << c.name;
    }
}

TEST(SystemInfo, ReadersAnswerTheMachinesFacts) {
    const struct {
        const char* architecture;
        const char* type;
    } architectures[] = {{"x86_64", "x64"}, {"i686", "x86"}, {"ia64", "Intel Itanium"}, {"aarch64", ""}, {"sparc", ""}};
    // Only three of the five names map to a type; the others give an empty string, which is also
    // the answer when the architecture is unavailable.
    for (const auto& a : architectures) {
        // The lambdas hold the loop variable by reference. That is sound because the scope, and
        // with it the installed source, ends within the same iteration.
        Win32::ScopedFactSources scope(
            changed([&](auto& s) { s.machineArchitecture = [&] { return std::optional<std::string>(a.architecture); }; }));
        EXPECT_EQ(SI::getCPUType(), a.type) << a.architecture;
    }

    Win32::ScopedFactSources scope(changed([](auto& s) {
        s.cpuMHz = [] { return std::optional<DWORD>(2893); };
        // The amount is in bytes: 16 << 30 is 17179869184, and divided by 1048576 that gives the
        // 16384 expected below. The shift needs the 64-bit type, as the result does not fit in 32
        // bits.
        s.memory = [] { return std::optional<Win32::MemoryFacts>({uint64_t(16) << 30, 0, 0, 0}); };
        // The id is 32 hex digits in mixed case and without dashes. The GUID reader is expected to
        // lower the case and group the digits as 8-4-4-4-12.
        s.machineId = [] { return std::optional<std::string>("0123456789abcdef0123456789ABCDEF"); };
        // Longer than the reader passes on: of these 300 characters only the first 254 are
        // expected back.
        s.biosSerial = [] { return std::optional<std::string>(std::string(300, 'S')); };
        s.hostName = [] { return std::optional<std::string>("studio-pc.example"); };
    }));
    EXPECT_EQ(SI::getCPUSpeedMHz(), 2893);
    EXPECT_EQ(SI::getMBytesRAM(), 16384);
    EXPECT_EQ(SI::getPrimaryDiskSizeMB(), -1);
    EXPECT_EQ(SI::getOsType(), "win");
    EXPECT_EQ(SI::getMachineGUID(), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(SI::getBIOSSerialNumber(), std::string(254, 'S'));
    EXPECT_EQ(SI::getHostname(), "studio-pc.example");
    EXPECT_EQ(SI::getWindowsLicense(), std::string(328, '0'));
    // The numbers belong to the machine, so only the form is checked: the prefix S-1-5-21 and
    // three numbers, without the trailing fourth that would denote an account.
    EXPECT_TRUE(QRegularExpression("^S-1-5-21-\\d+-\\d+-\\d+$").match(QString::fromStdString(SI::getMachineSID())).hasMatch())
        << SI::getMachineSID();
    EXPECT_TRUE(comIsBalanced());
}

// The device id is cached for the process, so each case runs in a child process of its own.
class DeviceId : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs only the current test,
    // instead of continuing from a fork of this process. A fork would inherit an id already cached
    // here, and the replaced sources would then have no effect.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The child reports through its exit code, and the line on stderr shows which condition failed.
// Two calls must log two "DeviceID Generated" lines, so that line is written for a cached answer
// as well. The check that the GUID stays out of the log needs a machine that has one, since every
// line contains the empty string.
TEST_F(DeviceId, HasTheFixedFormAndIsStableWithinTheProcess) {
    EXPECT_EXIT(
        {
            Fixture::LineCatcher catcher;
            const std::string first = SI::generateDeviceId();
            const std::string second = SI::generateDeviceId();
            const bool form = QRegularExpression("^KELQ01[0-9a-f]{40}$").match(QString::fromStdString(first)).hasMatch();
            // Inputs are never logged, only their hashes.
            const bool hashedOnly = catcher.any("Device ID - machineGUID> ") &&
                                    !catcher.any(QString::fromStdString(SI::getMachineGUID()));
            const int generated = catcher.lines.filter("DeviceID Generated: " + QString::fromStdString(first)).size();
            std::fprintf(stderr, "id=%s form=%d same=%d hashedOnly=%d generated=%d\n", first.c_str(), form,
                         first == second, hashedOnly, generated);
            std::exit(form && first == second && hashedOnly && generated == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SystemInfo, TheVolumeIsTheOneHoldingTheUsersDataWhereverTheProgramStarts) {
    Fixture::TempHome home;
    // Every folder its own volume, so the folder asked about shows in the serial.
    std::vector<std::string> asked;
    // The source keeps a reference to the list of paths, which is declared first and so outlives
    // this scope.
    Win32::ScopedFactSources scope(changed([&asked](auto& s) {
        s.volume = [&asked](const std::string& path) {
            asked.push_back(path);
            Win32::VolumeFacts facts;
            // Turns the path into the serial number, so the number returned proves which folder
            // was asked about. The expected value goes through the same hash and the same
            // narrowing to DWORD.
            facts.serialNumber = DWORD(qHash(QString::fromStdString(path)));
            return std::optional<Win32::VolumeFacts>(facts);
        };
    }));
    const QString dataBase = home.dataBase();
    // The working folder belongs to the whole process, and the cases move it, once into the
    // temporary home. It is put back at the end so that later tests do not run from a folder that
    // has been deleted.
    const QByteArray startedIn = QDir::currentPath().toLocal8Bit();
    // The first two rows differ only in the working folder and expect the same answer. In the
    // third the data folder is missing, and its parent .local is asked about instead.
    const struct {
        const char* name;
        bool dataFolderExists;
        QString workingFolder;
        QString expectedFolder;
    } cases[] = {
        {"started in the home folder", true, home.path(), dataBase},
        {"started in the root folder", true, "/", dataBase},
        {"before the data folder is made", false, "/", home.path() + "/.local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier rows create the data folder; unless it is removed, the third row would find
        // it and never reach the parent.
        QDir(home.path() + "/.local").removeRecursively();
        if (c.dataFolderExists)
            QDir().mkpath(dataBase);
        else
            QDir().mkpath(home.path() + "/.local");
        ASSERT_TRUE(QDir::setCurrent(c.workingFolder));
        asked.clear();
        EXPECT_EQ(SI::getVolumeId(), uint64_t(DWORD(qHash(c.expectedFolder))));
        // Comparing the whole list also demands that the volume is queried exactly once per call.
        EXPECT_EQ(asked, std::vector<std::string>{c.expectedFolder.toStdString()});
    }
    QDir::setCurrent(QString::fromLocal8Bit(startedIn));
}

// Builds the expected id by hand: SHA-1 over the failure values one after another, written as 40
// hex digits behind the prefix. Consecutive addData calls hash the joined bytes, so both the order
// of the inputs and their exact text are fixed here. The final 16 bytes are a constant that does
// not come from a reader.
TEST_F(DeviceId, WithEveryReaderFailingHashesTheFailureValues) {
    EXPECT_EXIT(
        {
            Win32::ScopedFactSources scope(changed([](auto& s) {
                // One missing source accounts for two inputs: the SID reader fails at the computer
                // name, before it looks up an account, and the host name reader fails with its own
                // text.
                s.hostName = nullptr;
                s.machineId = nullptr;
                s.volume = nullptr;
                // Stops the BIOS reader at its first step, which gives "failed initializing COM"
                // and not the "failed query" of a missing serial.
                s.comFault = [](Win32::ComStep step) { return failAt(step, Win32::ComStep::CoInitializeEx, E_FAIL); };
            }));
            QCryptographicHash hash(QCryptographicHash::Sha1);
            hash.addData(QByteArray(328, '0'));
            hash.addData("Error retrieving computer name: 2");
            hash.addData("getHostname error: 10050");
            hash.addData("failed initializing COM");
            hash.addData("3556551442");
            hash.addData(QByteArray::fromHex("7b1e3f0c96d2a45e08c7f1b3e5a9d260"));
            const std::string expected = "KELQ01" + hash.result().toHex().toStdString();
            const std::string id = SI::generateDeviceId();
            std::fprintf(stderr, "id=%s expected=%s\n", id.c_str(), expected.c_str());
            std::exit(id == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Needs a fresh process so that the eight calls compete for an id not yet computed. Each thread
// writes only its own element of a vector that is never resized, and the elements are compared
// after every thread has been joined, so the test itself needs no lock.
TEST_F(DeviceId, ConcurrentFirstCallsAllAnswerOneId) {
    EXPECT_EXIT(
        {
            std::vector<std::string> ids(8);
            std::vector<std::thread> threads;
            for (auto& id : ids)
                threads.emplace_back([&id] { id = SI::generateDeviceId(); });
            for (auto& t : threads)
                t.join();
            bool same = true;
            for (const auto& id : ids)
                same = same && id == ids.front() && !id.empty();
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The log file's header asks for the device id, and the id's own lines can fill the file: a roll on
// one of them must neither wait for the id's computation nor lose a header. The child asks for the
// id until its file has rolled several times, each time on one of the id's lines; a hang ends the
// test at its deadline instead of hanging it.
TEST(DeviceIdInTheLogHeader, ARollOnOneOfTheIdsOwnLinesGoesOnWithTheHeader) {
    Fixture::application();
    // Has to come before the child is started, which takes its log folder from the environment
    // variables set here.
    Fixture::TempHome home;
    Fixture::PrivateTempFolder temp;
    const int calls = 1500;  // about two and a half files of the smallest size
    Fixture::Child child(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_LOGROLL_IN_BUILD), {QString::number(calls)});
    // A null answer means the line did not arrive in time, which is how a deadlock during a roll
    // would show.
    const QString answer = child.take("id ");
    ASSERT_FALSE(answer.isNull()) << "the process hung";
    EXPECT_EQ(child.quit(), 0);
    // Drops the three characters of "id " and leaves the id itself.
    const QString id = answer.mid(3);
    ASSERT_TRUE(QRegularExpression("^KELQ01[0-9a-f]{40}$").match(id).hasMatch()) << id.toStdString();

    const QDir logs(home.appFolder() + "/Logs");
    const QStringList files = logs.entryList({"TarsekMusic-browser*.log"}, QDir::Files, QDir::Name);
    // Three files mean at least two rolls, so the header was also written while the program was
    // busy logging id lines.
    EXPECT_GE(files.size(), 3) << files.join(' ').toStdString();
    int generated = 0;
    for (const QString& name : files) {
        QFile file(logs.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The header must be the very first text of every file, and the complete id must be in it,
        // also when one of the id's own lines caused the roll.
        EXPECT_TRUE(text.startsWith("[SystemInfo]\n")) << name.toStdString();
        EXPECT_TRUE(text.contains("\nDeviceId: " + id.toUtf8() + "\n")) << name.toStdString();
        // Allows a file to pass the size limit by less than 1 KiB; a larger excess would mean that
        // a roll came too late.
        EXPECT_LT(text.size(), int(Logging::kMinLogSize) + 1024) << name.toStdString();
        // Added up over all files, because a line lost at a roll shows only in the total.
        generated += text.count("DeviceID Generated: " + id.toUtf8());
    }
    EXPECT_GE(generated, calls) << "every call's line, and the headers' calls";
}

}  // namespace
