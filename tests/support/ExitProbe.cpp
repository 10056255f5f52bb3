// A GoogleTest program whose tests end in each of the ways a test can end, run one at a time by
// TestMainTest (never by ctest itself).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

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

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer puts a frame's locals on its fake stack only when it watches for their
// use after the function returned, as the tests' options ask.
__attribute__((noinline)) bool localsOnFakeStack() {
    volatile char local[64];
    local[0] = 1;
    void* fake = __asan_get_current_fake_stack();
    return fake && __asan_addr_is_in_fake_stack(fake, const_cast<char*>(local), nullptr, nullptr);
}
#endif

}  // namespace

TEST(ExitProbe, Passes) { std::printf("written without a newline"); }
TEST(ExitProbe, Fails) { FAIL() << "failed as asked"; }
TEST(ExitProbe, ExitsWithThree) { std::exit(3); }
TEST(ExitProbe, Leaks) {
    lost = std::malloc(40);
    lost = nullptr;
}
TEST(ExitProbe, FaultsInAStaticDestructor) { faultAtExit = true; }
#if defined(__SANITIZE_ADDRESS__)
TEST(ExitProbe, SaysWhetherReturnedFramesAreWatched) {
    std::printf("returned frames watched: %s", localsOnFakeStack() ? "yes" : "no");
}
#endif
