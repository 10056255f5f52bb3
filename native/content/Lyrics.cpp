#include "content/Lyrics.h"

namespace Vorlyn {
namespace Api {

Lyrics::Lyrics() : NativeApiObject("LyricsAPI") {}

Lyrics* Lyrics::create() { return new Lyrics; }

CefRefPtr<CefV8Value> Lyrics::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                             CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
