#pragma once
// The page object of the "LyricsAPI" module in one script context: "getLyrics"(tracks, callback)
// and "removeLyrics"(tracks). Both answer true. "getLyrics" takes an object (an array counts) and a
// function, further arguments are ignored; "removeLyrics" takes an array. Any other call throws
// "incorrectGetLyricsArguments" or "incorrectRemoveLyricsArguments" (logged at ERROR) and asks
// nothing.
// Lifetime: as long as the script engine holds its functions; the module outlives it.
// Thread: the renderer thread (TID_RENDERER).

#include "binding/NativeJSObject.h"

namespace Vorlyn {
namespace Api {

class Lyrics;

class LyricsJSObject : public JS::NativeJSObject {
public:
    explicit LyricsJSObject(Lyrics* lyrics);

    bool getLyrics(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);
    bool removeLyrics(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception);

protected:
    void registerFunctions(CefRefPtr<CefV8Value> object) override;

private:
    Lyrics* m_lyrics;
};

}  // namespace Api
}  // namespace Vorlyn
