// Every kind of frame between the browser and a renderer, as the struct its receiver reads it
// as: for the process-message fuzz target, which reads each frame as the receiver of its kind
// does, and for the seed maker, which writes a frame of each. The seed maker fails the build when
// a kind the wire knows is missing here.
#pragma once

#include "cef/engine/wire/Messages.h"

namespace wireKinds {

using namespace cef_engine::wire;

template <class... M>
struct List {};

using All = List<
    // browser -> renderer
    BrowserCreate, BrowserDestroy, ExecuteScript, Exit, TestCrash, TestExit, ResourceVerdict, BeforeNavigation,
    UrlResponse, UrlData, UrlUpload, UrlComplete,
    // both ways
    ProcessMessage, AskEcho, Mark, Liveness,
    // renderer -> browser
    Committed, LoadEnd, Console, BrowserDestroyed, FrameCreated, FrameRemoved, NavigationDecision, UrlStart, UrlCancel,
    // web process -> browser
    Hello, PageAttach, ResourceAsk, Ending>;

// Calls `f` with a default-made message of each kind.
template <class F, class... M>
void forEach(List<M...>, F&& f) {
    (f(M{}), ...);
}

template <class F>
void forEachKind(F&& f) {
    forEach(All{}, f);
}

}  // namespace wireKinds
