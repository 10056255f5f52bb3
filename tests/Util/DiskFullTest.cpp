// The one telling of a full disk in a run: whatever writes meet the full disk, on whatever threads,
// the person is told once, and a report made before anyone could tell leaves the telling for later.
#include <gtest/gtest.h>

#include <QStringList>

#include <thread>
#include <vector>

#include "Util/src/DiskFull.h"
#include "support/DiskFullTold.h"

using namespace Vorlyn;

namespace {

TEST(DiskFull, ReportsOnManyThreadsTellOnceInARun) {
    Fixture::DiskFullTold told;
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([i] {
            for (int j = 0; j < 50; ++j)
                DiskFull::report(QStringLiteral("/full/file%1").arg(i));
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(told.paths().size(), 1) << told.paths().join(' ').toStdString();
    EXPECT_FALSE(DiskFull::report(QStringLiteral("/full/later")));
}

TEST(DiskFull, AReportBeforeATellerLeavesTheTellingForLater) {
    DiskFull::forgetTelling();
    EXPECT_FALSE(DiskFull::report(QStringLiteral("/full/before")));
    Fixture::DiskFullTold told;
    EXPECT_TRUE(DiskFull::report(QStringLiteral("/full/after")));
    EXPECT_EQ(told.paths(), QStringList{QStringLiteral("/full/after")});
}

}  // namespace
