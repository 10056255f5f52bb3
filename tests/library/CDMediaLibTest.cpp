/*
 * Drives CDMediaLib against fake CD drives that stand in for the Windows device and MCI calls. A
 * test describes its drives, installs them with a ScopedFakeCdDrives for the length of one case,
 * and then asks for the drive list or a table of contents. The contents are track starts in
 * frames, led by -1 when the disc is recordable. Cases with missing discs, odd names and failing
 * commands check how much of that answer survives and that no device handle stays open. The last
 * test checks the calls as the meta-object shows them.
 */
#include <gtest/gtest.h>

#include <QMetaMethod>

#include "library/CDMediaLib.h"
#include "platform/win32/drives/CdDrives.h"
#include "platform/win32/drives/Cdrom.h"
#include "platform/win32/drives/Mci.h"

using namespace Vorlyn;
using Win32::CdCommand;
using Win32::FakeCdDrive;

namespace {

// A four-track pressed disc and a two-track burned one, on the disc's absolute time scale.
FakeCdDrive pressed(char letter) {
    FakeCdDrive drive;
    drive.letter = letter;
    // Each track start is minute, second, frame. The first one, two seconds in, is frame 150.
    drive.tracks = {{0, 2, 0}, {4, 31, 17}, {9, 0, 74}, {62, 59, 1}};
    return drive;
}

FakeCdDrive burned(char letter) {
    FakeCdDrive drive;
    drive.letter = letter;
    drive.tracks = {{0, 2, 0}, {3, 10, 5}};
    // This flag is what puts the -1 in front of the track starts in the expected answer.
    drive.recordable = true;
    return drive;
}

// A second has 75 frames and a minute 4500, so 4:31:17 is 18000 + 2325 + 17 = 20342. The last
// track, at 62:59:1, is 283426.
const QList<int> kPressedToc = {150, 4 * 4500 + 31 * 75 + 17, 9 * 4500 + 74, 62 * 4500 + 59 * 75 + 1};
const QList<int> kBurnedToc = {-1, 150, 3 * 4500 + 10 * 75 + 5};

// Works on its own copy of the drive, so a call can wrap burned('D') directly and other cases keep
// a drive without failures.
FakeCdDrive failing(FakeCdDrive drive, CdCommand command, DWORD error) {
    drive.failures[command] = error;
    return drive;
}

}  // namespace

// The answer is sorted by letter whatever the order of the drives, and a drive counts even when it
// holds no disc.
TEST(CDMediaLib, ListsTheCdDrivesInLetterOrder) {
    struct Case {
        const char* name;
        std::vector<FakeCdDrive> drives;
        QStringList expected;
    } const cases[] = {
        {"none", {}, {}},
        {"two, listed out of order", {burned('F'), pressed('D')}, {"D", "F"}},
        {"one without a disc", {[] { FakeCdDrive d = pressed('E'); d.discPresent = false; return d; }()}, {"E"}},
    };
    for (const Case& c : cases) {
        Win32::ScopedFakeCdDrives drives(c.drives);
        EXPECT_EQ(Api::CDMediaLib().listCDdrives(), c.expected) << c.name;
    }
}

TEST(CDMediaLib, ReadsTheTableOfContentsOfTheNamedDrive) {
    FakeCdDrive noDisc = pressed('D');
    noDisc.discPresent = false;
    FakeCdDrive dataDisc = burned('D');
    dataDisc.tracks.clear();
    FakeCdDrive pressedData = pressed('D');
    pressedData.tracks.clear();
    // An empty list stands for no disc, no such drive and a pressed disc without tracks alike. A
    // recordable disc without tracks still answers {-1}, because the marker does not depend on the
    // tracks.
    struct Case {
        const char* name;
        std::vector<FakeCdDrive> drives;
        QString drive;
        QList<int> expected;
    } const cases[] = {
        {"a pressed disc", {pressed('D')}, "D", kPressedToc},
        {"a burned disc is marked", {burned('D')}, "D", kBurnedToc},
        {"a lower-case letter", {burned('D')}, "d", kBurnedToc},
        // Each answer concerns the drive asked for, never the first drive of the computer.
        {"the second of two drives", {pressed('D'), burned('E')}, "E", kBurnedToc},
        {"the first of two drives", {pressed('D'), burned('E')}, "D", kPressedToc},
        {"a recordable disc without tracks", {dataDisc}, "D", {-1}},
        {"a pressed disc without tracks", {pressedData}, "D", {}},
        {"no disc", {noDisc}, "D", {}},
        {"no drive at all", {}, "D", {}},
        {"a letter that is no CD drive", {pressed('D')}, "C", {}},
        {"a name that is no letter", {pressed('D')}, "D:\\", {}},
        // Longer than a device path can hold: the probe fails, the device does not open.
        {"a very long name", {burned('D')}, QString(64, QLatin1Char('D')), {}},
    };
    for (const Case& c : cases) {
        Win32::ScopedFakeCdDrives drives(c.drives);
        EXPECT_EQ(Api::CDMediaLib().readTOC(c.drive), c.expected) << c.name;
        // Both counts must be back at zero after every case, including those that end early
        // because a disc or drive is missing.
        EXPECT_EQ(Win32::openMciDeviceCount(), 0u) << c.name;
        EXPECT_EQ(Win32::openDeviceHandleCount(), 0u) << c.name;
    }
}

// The disc is a burned one throughout, so the marker and the tracks can be lost separately. A
// failed probe costs only the marker, leaving {150, 14255}. A refused time format, track count or
// position costs all tracks, never just some, and leaves {-1}. If the device does not open, the
// marker is gone too, and a refused close changes nothing.
TEST(CDMediaLib, EachFailingCommandLosesOnlyWhatItAnswers) {
    struct Case {
        const char* name;
        CdCommand command;
        DWORD error;
        QList<int> expected;
    } const cases[] = {
        {"the device does not open", CdCommand::MciOpen, MCIERR_HARDWARE, {}},
        {"the drive does not open for the probe", CdCommand::CreateFile, ERROR_ACCESS_DENIED, kBurnedToc.mid(1)},
        {"the probe is refused", CdCommand::ReadAtip, ERROR_IO_DEVICE, kBurnedToc.mid(1)},
        {"the time format is refused", CdCommand::MciSetTimeFormat, MCIERR_HARDWARE, {-1}},
        {"the track count is refused", CdCommand::MciTrackCount, MCIERR_DEVICE_NOT_READY, {-1}},
        {"a track position is refused", CdCommand::MciTrackPosition, MCIERR_HARDWARE, {-1}},
        {"the close is refused", CdCommand::MciClose, MCIERR_HARDWARE, kBurnedToc},
    };
    for (const Case& c : cases) {
        Win32::ScopedFakeCdDrives drives({failing(burned('D'), c.command, c.error)});
        EXPECT_EQ(Api::CDMediaLib().readTOC("D"), c.expected) << c.name;
        EXPECT_EQ(Win32::openDeviceHandleCount(), 0u) << c.name;
    }
}

TEST(CDMediaLib, OffersItsCallsToThePageByName) {
    Api::CDMediaLib cd;
    EXPECT_EQ(cd.objectName(), "CDTOC");
    const QMetaObject* meta = cd.metaObject();
    EXPECT_STREQ(meta->className(), "Vorlyn::Api::CDMediaLib");
    // methodOffset skips the inherited methods, so this counts the class's own. It is an ASSERT
    // because the lookups below use fixed positions: readTOC first, listCDdrives second. Adding or
    // reordering callable methods in the class breaks them.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 2);
    const QMetaMethod readToc = meta->method(meta->methodOffset());
    EXPECT_EQ(readToc.methodSignature(), "readTOC(QString)");
    EXPECT_EQ(readToc.parameterNames(), QList<QByteArray>{"driveName"});
    // Asking for the id also registers the list type if it is not yet known, so this comes before
    // the return type is looked up.
    const int listOfInt = qMetaTypeId<QList<int>>();
    EXPECT_EQ(readToc.returnType(), listOfInt);
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "listCDdrives()");
}
