// What the person is told of a disk that fills while the program runs: a desktop message naming
// the folder the disk refused, shown without holding up the write that met the full disk.
#include <gtest/gtest.h>

#include <QString>

#include <vector>

#include "app/DiskFullMessage.h"
#include "app/ProgramFixture.h"
#include "platform/win32/windows/MessageBox.h"

using namespace Vorlyn;

namespace {

TEST(DiskFullMessage, AsksForAMessageNamingTheFolderAndReturnsWithoutWaitingForIt) {
    Win32::takeAskedMessageBoxes();
    tellOfAFullDisk(QStringLiteral("/media/small/Tarsek Music/Data/Local Storage/000005.log"));
    std::vector<Win32::AskedMessageBox> asked;
    ASSERT_TRUE(Fixture::pollUntil([&] {
        for (Win32::AskedMessageBox& box : Win32::takeAskedMessageBoxes())
            asked.push_back(box);
        return !asked.empty();
    }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].type, MB_OK | MB_ICONERROR);
    const QString text = QString::fromStdWString(asked[0].text);
    EXPECT_TRUE(text.contains(QStringLiteral("\"/media/small/Tarsek Music/Data/Local Storage\" is full")))
        << text.toStdString();
}

}  // namespace
