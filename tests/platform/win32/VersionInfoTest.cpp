/*
 * Checks the emulated Windows version queries: VerSetConditionMask packs one comparison per field
 * into a mask, and VerifyVersionInfoW compares the reported version with a record under that mask.
 * The tests set the reported version for the process, probe it the way callers do, and cover
 * single fields, major and minor together, and malformed requests. Tests that rely on 6.1 being
 * reported need the fixture's TearDown to have put it back after earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32/Windows.h"

namespace {

class ReportedVersion : public testing::Test {
protected:
    // The reported version belongs to the whole process, so it goes back to 6.1 workstation for
    // the tests that count on it without setting it.
    void TearDown() override { Win32::setReportedWindowsVersion(6, 1, VER_NT_WORKSTATION); }
};

OSVERSIONINFOEXW probeRecord() {
    OSVERSIONINFOEXW record;
    std::memset(&record, 0, sizeof record);
    // The call refuses a record whose size field is wrong, so zeroing alone is not enough.
    record.dwOSVersionInfoSize = sizeof record;
    return record;
}

// Whether the reported value of the one field `typeBit` is at least `value`.
bool atLeast(DWORD typeBit, DWORD value) {
    OSVERSIONINFOEXW record = probeRecord();
    if (typeBit == VER_MAJORVERSION) record.dwMajorVersion = value;
    if (typeBit == VER_MINORVERSION) record.dwMinorVersion = value;
    if (typeBit == VER_PRODUCT_TYPE) record.wProductType = static_cast<BYTE>(value);
    // The mask holds a condition for this one field and the type argument names only it, so the
    // zeroes in the other fields take no part.
    return VerifyVersionInfoW(&record, typeBit, VerSetConditionMask(0, typeBit, VER_GREATER_EQUAL)) != FALSE;
}

// Counts up one field as callers do: the last value that still answered true.
DWORD countUp(DWORD typeBit) {
    // With 6 reported, the probes 1 to 6 answer true and 7 answers false, which leaves 6. Zero
    // itself is not probed, as nothing is below it, and the limit of 100 ends the loop if every
    // probe answers true.
    DWORD value = 0;
    while (value < 100 && atLeast(typeBit, value + 1)) ++value;
    return value;
}

struct VersionCase {
    DWORD major;
    DWORD minor;
    BYTE productType;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.major << "." << c.minor << " product type " << int(c.productType);
}

class ProbedVersion : public ReportedVersion, public testing::WithParamInterface<VersionCase> {};

TEST_P(ProbedVersion, CountingUpEachFieldFindsTheReportedValue) {
    Win32::setReportedWindowsVersion(GetParam().major, GetParam().minor, GetParam().productType);
    EXPECT_EQ(countUp(VER_MAJORVERSION), GetParam().major);
    EXPECT_EQ(countUp(VER_MINORVERSION), GetParam().minor) << "the minor version is compared alone";
    EXPECT_EQ(countUp(VER_PRODUCT_TYPE), GetParam().productType);
}

// Includes 0.0 with product type 0, where the very first probe must fail, and 10.0, where a high
// major version must not affect the minor one.
INSTANTIATE_TEST_SUITE_P(Versions, ProbedVersion,
                         testing::Values(VersionCase{5, 2, VER_NT_WORKSTATION}, VersionCase{6, 1, VER_NT_WORKSTATION},
                                         VersionCase{6, 1, VER_NT_DOMAIN_CONTROLLER}, VersionCase{6, 3, VER_NT_SERVER},
                                         VersionCase{10, 0, VER_NT_WORKSTATION}, VersionCase{0, 0, 0}));

TEST_F(ReportedVersion, DefaultsToWindows7Workstation) {
    const Win32::WindowsVersion version = Win32::reportedWindowsVersion();
    EXPECT_EQ(version.major, 6u);
    EXPECT_EQ(version.minor, 1u);
    EXPECT_EQ(version.productType, VER_NT_WORKSTATION);
}

TEST_F(ReportedVersion, FalseAnswerSetsOldWindowsVersion) {
    // Clears the last error, so the code seen afterwards must come from the failed comparison.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(atLeast(VER_MAJORVERSION, 7));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OLD_WIN_VERSION));
}

// `answer` is for the reported value on the left and the probe on the right: VER_GREATER against 0
// asks 1 > 0 and is true.
struct ConditionCase {
    BYTE condition;
    DWORD probedMinor;
    bool answer;
};

void PrintTo(const ConditionCase& c, std::ostream* out) {
    *out << "condition " << int(c.condition) << " against " << c.probedMinor;
}

class MinorCondition : public ReportedVersion, public testing::WithParamInterface<ConditionCase> {};

TEST_P(MinorCondition, ComparesTheReportedValueWithTheProbe) {
    OSVERSIONINFOEXW record = probeRecord();
    record.dwMinorVersion = GetParam().probedMinor;
    const ULONGLONG mask = VerSetConditionMask(0, VER_MINORVERSION, GetParam().condition);
    EXPECT_EQ(VerifyVersionInfoW(&record, VER_MINORVERSION, mask) != FALSE, GetParam().answer);
}

// The reported minor version is 1.
INSTANTIATE_TEST_SUITE_P(Conditions, MinorCondition,
                         testing::Values(ConditionCase{VER_EQUAL, 1, true}, ConditionCase{VER_EQUAL, 2, false},
                                         ConditionCase{VER_GREATER, 0, true}, ConditionCase{VER_GREATER, 1, false},
                                         ConditionCase{VER_GREATER_EQUAL, 1, true}, ConditionCase{VER_LESS, 2, true},
                                         ConditionCase{VER_LESS, 1, false}, ConditionCase{VER_LESS_EQUAL, 1, true},
                                         ConditionCase{VER_LESS_EQUAL, 0, false}));

// Comparing field by field would refuse 5.2, because minor 1 is not at least 2. Major 6 is above 5
// and settles it; the minor version counts only when the majors are equal, as with 6.2.
TEST_F(ReportedVersion, MajorAndMinorTogetherCompareAsOneVersion) {
    Win32::setReportedWindowsVersion(6, 1, VER_NT_WORKSTATION);
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    OSVERSIONINFOEXW record = probeRecord();
    record.dwMajorVersion = 5;
    record.dwMinorVersion = 2;
    EXPECT_TRUE(VerifyVersionInfoW(&record, VER_MAJORVERSION | VER_MINORVERSION, mask)) << "6.1 is at least 5.2";
    record.dwMajorVersion = 6;
    record.dwMinorVersion = 2;
    EXPECT_FALSE(VerifyVersionInfoW(&record, VER_MAJORVERSION | VER_MINORVERSION, mask)) << "6.1 is below 6.2";
}

// A type's bit number times three gives its place: minor is bit 0 and takes shift 0, major is bit
// 1 and takes shift 3, product type is bit 7 and takes shift 21.
TEST(VerSetConditionMask, KeepsThreeBitsPerTypeInTheTypesPosition) {
    EXPECT_EQ(VerSetConditionMask(0, VER_MINORVERSION, VER_GREATER_EQUAL), 0x3u);
    EXPECT_EQ(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), 0x3u << 3);
    EXPECT_EQ(VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL), 0x1ull << 21);
    const ULONGLONG both = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_LESS), VER_MINORVERSION, VER_EQUAL);
    EXPECT_EQ(both, (0x4u << 3) | 0x1u);
    // Merely OR-ing the new 2 onto the old 4 would leave 6, so the three bits have to be cleared
    // first. The minor condition stays.
    EXPECT_EQ(VerSetConditionMask(both, VER_MAJORVERSION, VER_GREATER), (0x2u << 3) | 0x1u) << "a condition is replaced";
}

TEST(VerifyVersionInfo, MalformedRequestsAreInvalidParameters) {
    OSVERSIONINFOEXW record = probeRecord();
    // With 6.1 reported, at least 5 would be true, so each refusal below comes from the form of
    // the request and not from the comparison.
    record.dwMajorVersion = 5;
    const ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);

    OSVERSIONINFOEXW wrongSize = record;
    wrongSize.dwOSVersionInfoSize = 276;
    EXPECT_FALSE(VerifyVersionInfoW(&wrongSize, VER_MAJORVERSION, mask));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    EXPECT_FALSE(VerifyVersionInfoW(&record, VER_MAJORVERSION, 0)) << "no condition for the type";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    EXPECT_FALSE(VerifyVersionInfoW(&record, 0, mask)) << "no type";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
