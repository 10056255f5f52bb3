// A GoogleTest program whose tests end in each of the ways a test can end, run one at a time by
// TestMainTest (never by ctest itself).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool faultAtExit = false;
void* volatile lost = nullptr;

// A static object whose destructor, when asked to, reads memory it has freed.
struct FaultsAtExitWhenAsked {
    ~FaultsAtExitWhenAsked() {
        if (!faultAtExit)
            return;
        char* volatile bytes = static_cast<char*>(std::malloc(8));
        std::free(bytes);
        std::printf("freed byte %d\n", bytes[3]);
    }
} faultsAtExitWhenAsked;

}  // namespace

TEST(ExitProbe, Passes) { std::printf("written without a newline"); }
TEST(ExitProbe, Fails) { FAIL() << "failed as asked"; }
TEST(ExitProbe, ExitsWithThree) { std::exit(3); }
TEST(ExitProbe, Leaks) {
    lost = std::malloc(40);
    lost = nullptr;
}
TEST(ExitProbe, FaultsInAStaticDestructor) { faultAtExit = true; }
