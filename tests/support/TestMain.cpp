// The entry of every GoogleTest program: GoogleTest's own main, or with "--serve-tests <socket>" a
// server of the program's tests (support/TestServer.h), whose forked children run as the program
// would have been run.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <unistd.h>

#include <cstdio>

#include "support/TestServer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// OpenSSL keeps state for each thread that draws random bytes and frees it as the thread ends; a
// thread of the toolkit's pool still ending as a test program exits leaves it behind. libcrypto is
// built without frame pointers, so its stacks end inside it and no narrower match exists.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

#if defined(__SANITIZE_ADDRESS__)
namespace {

// main's status once it has returned; a test that calls exit() itself never sets it.
bool mainReturned = false;
int mainStatus = 0;

}  // namespace

// After main and the static destructors, the program's finalizers run: first the runtime's undoing
// of the registration of each of the program's million instrumented globals, which checks nothing
// and costs a fifth of a test's processor time, then the finalizers of the shared libraries (the
// same undoing for the test build's own), and last of all the leak check. Once main has returned,
// this finalizer (after those of default priority, before the runtime's of priority 99) runs the
// leak check itself, which on a leak ends the process with its report and code, and then ends the
// process with main's status. A test that calls exit() itself goes the whole way.
__attribute__((destructor(101))) static void endAfterTheLeakCheck() {
    if (!mainReturned)
        return;
    __lsan_do_leak_check();
    std::fflush(nullptr);
    ::_exit(mainStatus);
}
#endif

int main(int argc, char** argv) {
    // OpenSSL's own clean-up at exit frees every thread's state while such a pool thread may still
    // be ending, which then frees its own state again: leave the clean-up to the threads.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (!TestServer::serveIfAsked(argc, argv))
        return 0;
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    mainStatus = status;
    mainReturned = true;
#endif
    return status;
}
