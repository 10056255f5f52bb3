// A page's request carries the cookies the client set before it started, though the pages' jar
// (WebKit's, in its network process) takes the store's changes later, from TID_UI. No thread that
// carries loads waits for that process: what would let a page's request leave is held instead,
// without blocking, until the jar holds every change the store told so far, and at most
// kMirrorWaitDeadlineMs (then it goes anyway, logged). Without a mirror nothing is held.
// Thread: TID_IO; `go` runs there, at once when nothing is outstanding, never once TID_IO has gone.
#pragma once

#include <cstdint>
#include <functional>

namespace cef_engine {

constexpr int64_t kMirrorWaitDeadlineMs = 3000;

void afterCookiesMirrored(std::function<void()> go);

}  // namespace cef_engine
