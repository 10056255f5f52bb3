/*
 * Checks Winsock start-up, host names and the last-error value through return codes and what
 * WSAGetLastError then reports. The first host-name test compares with the real ::gethostname. The
 * two failure tests put their own hostName function in place through a ScopedFactSources held for
 * the test, so their results don't depend on the machine.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"

namespace {

using Win32Test::sourcesWith;

TEST(WSAStartup, OffersVersionTwoTwoAndBalancesWithCleanup) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "one cleanup per start-up";
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WSAStartup, RefusesVersionsBelowOneOne) {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
}

TEST(WinsockHostName, IsThisMachinesHostName) {
    char expected[256] = {};
    // Passing one byte less than the zeroed buffer keeps the last byte zero, so expected ends in a
    // terminator even if the name were cut.
    ASSERT_EQ(::gethostname(expected, sizeof expected - 1), 0);
    char name[256] = {};
    ASSERT_EQ(Winsock::gethostname(name, int32_t(sizeof name)), 0);
    EXPECT_STREQ(name, expected);
}

TEST(WinsockHostName, ShortBufferIsAFault) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.hostName = [] { return std::string("studio"); }; }));
    // "studio" is six characters and needs seven bytes with its terminator, so 6 fails and 7 just
    // fits.
    char name[6];
    EXPECT_EQ(Winsock::gethostname(name, 6), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    char exact[7];
    EXPECT_EQ(Winsock::gethostname(exact, 7), 0);
    EXPECT_STREQ(exact, "studio");
}

TEST(WinsockHostName, UnreadableHostNameIsNetworkDown) {
    Win32::ScopedFactSources scope(sourcesWith([](Win32::FactSources& s) { s.hostName = [] { return std::nullopt; }; }));
    char name[256];
    EXPECT_EQ(Winsock::gethostname(name, 256), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENETDOWN);
}

TEST(WSAGetLastError, IsKeptPerThread) {
    WSASetLastError(WSAEFAULT);
    // Starting at -1 shows that the 0 was read by the new thread.
    int32_t seenByOtherThread = -1;
    std::thread other([&] { seenByOtherThread = WSAGetLastError(); });
    other.join();
    EXPECT_EQ(seenByOtherThread, 0);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

}  // namespace
