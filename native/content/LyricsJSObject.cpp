/*
 * Checks the arguments of the page's two lyrics functions and passes accepted calls on to the
 * module. The true put into `retval` means only that a request was started; its outcome arrives
 * through the callback, or not at all for a removal.
 */
#include "content/LyricsJSObject.h"

#include "Util/src/LogStream.h"
#include "content/Lyrics.h"

namespace Vorlyn {
namespace Api {

namespace {

bool refuse(const char* event, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    VORLYN_LOG(Logging::Error, "LyricsJSObject").setEventName(QString::fromLatin1(event));
    exception = event;
    // The method's own true tells the script engine that the call was handled; it is the text in
    // `exception` that makes the call throw, so the false in `retval` is not what the page sees.
    retval = CefV8Value::CreateBool(false);
    return true;
}

}  // namespace

LyricsJSObject::LyricsJSObject(Lyrics* lyrics) : m_lyrics(lyrics) {}

void LyricsJSObject::registerFunctions(CefRefPtr<CefV8Value>) {
    registerFunction("getLyrics", new FunctionFunctorImpl<LyricsJSObject>(this, &LyricsJSObject::getLyrics));
    registerFunction("removeLyrics", new FunctionFunctorImpl<LyricsJSObject>(this, &LyricsJSObject::removeLyrics));
}

bool LyricsJSObject::getLyrics(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    // The size test comes first because the later tests index the list.
    if (arguments.size() < 2 || !arguments[0] || !(arguments[0]->IsObject() || arguments[0]->IsArray()) ||
        !arguments[1] || !arguments[1]->IsFunction())
        return refuse("incorrectGetLyricsArguments", retval, exception);
    m_lyrics->getLyrics(arguments[0], new JS::Callback(arguments[1]));
    retval = CefV8Value::CreateBool(true);
    return true;
}

bool LyricsJSObject::removeLyrics(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (arguments.empty() || !arguments[0] || !arguments[0]->IsArray())
        return refuse("incorrectRemoveLyricsArguments", retval, exception);
    m_lyrics->removeLyrics(arguments[0]);
    retval = CefV8Value::CreateBool(true);
    return true;
}

}  // namespace Api
}  // namespace Vorlyn
