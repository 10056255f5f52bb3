/*
 * Checks the lookup of the machine's own account name and the conversion of its SID to text. One
 * helper asks for the computer name, and another carries that name through a size probe, a second
 * lookup and the text conversion. Tests that need a chosen machine id or host name install
 * replacement fact sources in a scoped object and make their lookups while it lives. The failure
 * cases share one parameterised body whose buffers are large enough that a size error can't hide
 * the expected one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"

namespace {

using Win32Test::sourcesWith;

// A NetBIOS computer name has at most 15 characters, so 16 leaves room for the terminator that the
// conversion to a string relies on.
std::wstring computerName() {
    wchar_t buffer[16];
    DWORD size = 16;
    EXPECT_TRUE(GetComputerNameW(buffer, &size));
    return buffer;
}

// The machine account's identifier in text form, through the size probe as callers do it.
std::string machineSidText() {
    const std::wstring name = computerName();
    DWORD sidSize = 0;
    std::vector<wchar_t> domain(1024);
    DWORD domainSize = 1024;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, domain.data(), &domainSize, &use));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // If the probe reported no size, an empty string is returned before a zero-byte block is
    // allocated and converted.
    if (sidSize == 0) return {};
    PSID sid = GlobalAlloc(GPTR, sidSize);
    // domainSize still holds what the probe wrote, the length of the name plus its terminator,
    // which is just enough for this call.
    EXPECT_TRUE(LookupAccountNameW(nullptr, name.c_str(), sid, &sidSize, domain.data(), &domainSize, &use));
    LPWSTR text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(sid, &text));
    GlobalFree(sid);
    std::string narrow;
    // The null check covers a failed conversion. The cast loses nothing because SID text is plain
    // ASCII.
    for (const wchar_t* c = text; c && *c; ++c) narrow += static_cast<char>(*c);
    LocalFree(text);
    return narrow;
}

TEST(LookupAccountName, SizeProbeReportsIdentifierAndDomainSizes) {
    const std::wstring name = computerName();
    DWORD sidSize = 0;
    wchar_t domain[1024];
    DWORD domainSize = 1024;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // 1 + 1 + 6 + 4 * 4 = 24 bytes.
    EXPECT_EQ(sidSize, 24u) << "revision, count, authority and four sub-authorities";
    EXPECT_EQ(domainSize, name.size() + 1);
}

TEST(LookupAccountName, MachineAccountIsADomainNamedAfterTheComputer) {
    const std::wstring name = computerName();
    BYTE sid[64] = {};
    DWORD sidSize = sizeof sid;
    wchar_t domain[64];
    DWORD domainSize = 64;
    SID_NAME_USE use = SidTypeInvalid;
    ASSERT_TRUE(LookupAccountNameW(L"", name.c_str(), sid, &sidSize, domain, &domainSize, &use));
    EXPECT_EQ(use, SidTypeDomain);
    EXPECT_EQ(std::wstring(domain), name);
    // On success the count leaves out the terminator, while the failed probe counts it: a name of
    // five letters gives 5 here and 6 there.
    EXPECT_EQ(domainSize, name.size());
    EXPECT_EQ(sid[0], 1) << "revision";
    EXPECT_EQ(sid[1], 4) << "sub-authorities";
    const BYTE ntAuthority[6] = {0, 0, 0, 0, 0, 5};
    EXPECT_EQ(std::memcmp(sid + 2, ntAuthority, 6), 0);
    DWORD first;
    // Sub-authorities begin at byte 8, after the revision, the count and six authority bytes. The
    // value is copied out because a byte array guarantees no DWORD alignment.
    std::memcpy(&first, sid + 8, 4);
    EXPECT_EQ(first, 21u);
}

TEST(MachineSid, HasTheSystemsTextFormAndIsStable) {
    const std::string sid = machineSidText();
    EXPECT_THAT(sid, testing::MatchesRegex("S-1-5-21-[0-9]+-[0-9]+-[0-9]+"));
    EXPECT_EQ(machineSidText(), sid);
}

// The same id in the other letter case and under another host name must give the same SID, while
// an id that differs in its last digit must give a different one.
TEST(MachineSid, FollowsTheMachineIdAndNothingElse) {
    auto withMachine = [](std::string id, std::string host) {
        return sourcesWith([=](Win32::FactSources& s) {
            s.machineId = [id] { return id; };
            s.hostName = [host] { return host; };
        });
    };
    std::string first;
    std::string sameIdOtherHost;
    std::string otherId;
    {
        Win32::ScopedFactSources scope(withMachine("0123456789abcdef0123456789abcdef", "alpha"));
        first = machineSidText();
    }
    {
        Win32::ScopedFactSources scope(withMachine("0123456789ABCDEF0123456789ABCDEF", "beta"));
        sameIdOtherHost = machineSidText();
    }
    {
        Win32::ScopedFactSources scope(withMachine("0123456789abcdef0123456789abcdee", "alpha"));
        otherId = machineSidText();
    }
    EXPECT_EQ(first, sameIdOtherHost);
    EXPECT_NE(first, otherId);
}

struct LookupFailure {
    const char* name;
    std::function<void(Win32::FactSources&)> change;
    const wchar_t* system;
    const wchar_t* account;  // null: the computer name
    DWORD error;
};

void PrintTo(const LookupFailure& c, std::ostream* out) { *out << c.name; }

class LookupAccountNameFailure : public testing::TestWithParam<LookupFailure> {};

TEST_P(LookupAccountNameFailure, ReportsTheError) {
    // The computer name is read before the scope below is entered, so the case's change to the
    // fact sources can't affect it.
    const std::wstring account = GetParam().account ? GetParam().account : computerName();
    Win32::ScopedFactSources scope(sourcesWith(GetParam().change));
    BYTE sid[64];
    DWORD sidSize = sizeof sid;
    wchar_t domain[64];
    DWORD domainSize = 64;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountNameW(GetParam().system, account.c_str(), sid, &sidSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupAccountNameFailure,
    testing::Values(
        LookupFailure{"UnknownAccount", [](Win32::FactSources&) {}, nullptr, L"SOMEONE-ELSE", DWORD(ERROR_NONE_MAPPED)},
        LookupFailure{"MachineIdUnreadable", [](Win32::FactSources& s) { s.machineId = nullptr; }, nullptr, nullptr,
                      DWORD(ERROR_NONE_MAPPED)},
        LookupFailure{"MachineIdMalformed", [](Win32::FactSources& s) { s.machineId = [] { return std::string("xyz"); }; },
                      nullptr, nullptr, DWORD(ERROR_NONE_MAPPED)},
        LookupFailure{"HostNameUnreadable", [](Win32::FactSources& s) { s.hostName = nullptr; }, nullptr, L"ANYONE",
                      DWORD(ERROR_NONE_MAPPED)},
        LookupFailure{"RemoteSystem", [](Win32::FactSources&) {}, L"\\\\FILESERVER", nullptr,
                      DWORD(RPC_S_SERVER_UNAVAILABLE)}),
    [](const testing::TestParamInfo<LookupFailure>& info) { return std::string(info.param.name); });

// A count of 16 is one more than the 15 sub-authorities a SID may hold. The array has room for all
// 16, so it is the count itself that is refused.
TEST(ConvertSidToStringSid, MalformedIdentifierIsInvalidSid) {
    BYTE badRevision[24] = {2, 1, 0, 0, 0, 0, 0, 5};
    BYTE tooManyParts[8 + 16 * 4] = {1, 16, 0, 0, 0, 0, 0, 5};
    LPWSTR text = nullptr;
    EXPECT_FALSE(ConvertSidToStringSidW(badRevision, &text));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SID));
    EXPECT_FALSE(ConvertSidToStringSidW(tooManyParts, &text));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SID));
    EXPECT_EQ(text, nullptr);
}

// The authority is stored high byte first and the sub-authority low byte first, so 7, 0, 0, 0
// reads as 7. An authority too large for 32 bits is written in hexadecimal, unlike the plain 5 of
// the machine SID.
TEST(ConvertSidToStringSid, WideAuthorityIsWrittenInHexadecimal) {
    BYTE sid[12] = {1, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 7, 0, 0, 0};
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
    EXPECT_EQ(std::wstring(text), L"S-1-0x123456789ABC-7");
    LocalFree(text);
}

}  // namespace
