// The entry of every GoogleTest program: GoogleTest's own main, or with "--serve-tests <socket>" a
// server of the program's tests (support/TestServer.h), whose forked children run as the program
// would have been run.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/TestServer.h"

// OpenSSL keeps state for each thread that draws random bytes and frees it as the thread ends; a
// thread of the toolkit's pool still ending as a test program exits leaves it behind. libcrypto is
// built without frame pointers, so its stacks end inside it and no narrower match exists.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

int main(int argc, char** argv) {
    // OpenSSL's own clean-up at exit frees every thread's state while such a pool thread may still
    // be ending, which then frees its own state again: leave the clean-up to the threads.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    std::vector<std::string> arguments;
    std::vector<char*> pointers;
    if (argc == 3 && std::strcmp(argv[1], "--serve-tests") == 0) {
        if (!TestServer::serve(argv[2], arguments))
            return 0;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        argc = int(arguments.size());
        argv = pointers.data();
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
