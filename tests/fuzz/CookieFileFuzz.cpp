// Feeds arbitrary bytes to the reading of the stored cookie file, as the browser reads it at
// start-up, and looks the cookies up for pages of the service as the next requests would. What
// was read, written back, reads back the same with no line refused.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cef/engine/network/CookieFile.h"
#include "cef/engine/network/CookieStore.h"

using namespace cef_engine;

namespace {

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tarsek-fuzz-cookies-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    folder = pattern;
    std::atexit([] { rmdir(folder.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int malformed = 0;
    const std::vector<StoredCookie> cookies = readCookieFile(text, &malformed);
    const std::string written = writeCookieFile(cookies);
    if (writeCookieFile(readCookieFile(written, &malformed)) != written || malformed != 0) abort();

    std::ofstream(folder + "/Cookies", std::ios::binary | std::ios::trunc) << text;
    CookieStore& store = CookieStore::instance();
    store.open(folder);
    store.cookieHeader("https://www.tarsek.com/", true);
    store.cookieHeader("http://music.tarsek.com/player/queue", false);
    store.cookies(std::string(), true);
    store.clear();
    std::remove((folder + "/Cookies").c_str());
    return 0;
}
