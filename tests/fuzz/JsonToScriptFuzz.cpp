// Feeds arbitrary text, as a web answer or a process message could carry it, through getDocument
// to the page's script values (in a script context of this process) and back to text. Whatever
// the text, nothing may crash or exhaust the stack, and a value the builder takes is whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "binding/JSONCefV8Parser.h"
#include "Json/JsonDocument.h"
#include "platform/cef/testing/cef_test_hooks.h"

namespace {

CefRefPtr<CefV8Context> g_context;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_context = CefTestCreateScriptContext();
    // Released before the leak check at exit runs, so what the context held is not reported lost.
    std::atexit([] {
        CefTestReleaseScriptContext(g_context);
        g_context = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rapidjson::Document document;
    Vorlyn::JS::getDocument(std::string(reinterpret_cast<const char*>(data), size), document);
    if (!document.HasParseError()) {
        Vorlyn::JS::JSONCefV8Parser::parse(document);
        Vorlyn::JS::documentToString(document);
    }
    CefTestFreeCollectedObjects();
    return 0;
}
