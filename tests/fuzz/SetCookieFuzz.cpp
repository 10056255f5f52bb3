// Feeds arbitrary text to the reading of a cookie line, as a server's Set-Cookie or a page's
// document.cookie sends it, and of the HTTP dates its Expires holds. The cookie is then stored
// for a page of the service and looked up again, as the next request would.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/engine/network/CookieStore.h"
#include "cef/engine/network/CookieSyntax.h"
#include "cef/engine/network/HttpDate.h"

using namespace cef_engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    // A fixed moment, so that a found input behaves the same when it is replayed.
    const time_t now = 1700000000;
    parseSetCookie(line, now);
    parseHttpDate(line);
    CookieStore& store = CookieStore::instance();
    store.clear();
    store.storeFromHeader("https://music.tarsek.com/player/queue", line);
    store.cookieHeader("https://music.tarsek.com/player/queue/next", true);
    store.cookieHeader("http://www.tarsek.com/", false);
    return 0;
}
