/*
 * Holds a function back until the mirror has caught up or the deadline passes. The store's
 * callback and the delayed task share `held` and both end up on TID_IO, so the later one finds it
 * empty and does nothing.
 */
#include "cef/engine/network/CookieMirrorWait.h"

#include <memory>
#include <string>

#include "cef/engine/network/CookieStore.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"

namespace cef_engine {

void afterCookiesMirrored(std::function<void()> go) {
    auto held = std::make_shared<std::function<void()>>(std::move(go));
    // TID_IO: the jar's report or the deadline, whichever comes first, lets it go.
    auto release = [held](bool inTime) {
        if (!*held) return;
        std::function<void()> go = std::move(*held);
        *held = nullptr;
        if (!inTime)
            log(LOGSEVERITY_WARNING, "a page's request left before the pages' jar held the cookies set before it (" +
                                         std::to_string(kMirrorWaitDeadlineMs) + " ms)");
        go();
    };
    // True means that the store kept no callback, so the function goes here and no deadline is
    // needed.
    if (CookieStore::instance().whenMirrored([release] { postFunction(TID_IO, [release] { release(true); }); })) {
        release(true);
        return;
    }
    postFunction(TID_IO, [release] { release(false); }, kMirrorWaitDeadlineMs);
}

}  // namespace cef_engine
