// The engine's own scripts, compiled in as Qt resources (scripts.qrc): their text, and the names
// they run under, so an error in one names its line and their frames stay out of the page's stack
// traces.
// Thread: any.
#pragma once

#include <QString>

namespace cef_engine {

enum class EngineScript {
    Helpers,          // ScriptHelpers.js: object operations for native code
    PageEnvironment,  // PageEnvironment.js: window, document, XMLHttpRequest, ...
};

QString engineScriptText(EngineScript script);
// The URL the script runs under ("qrc:/cef/ScriptHelpers.js").
QString engineScriptName(EngineScript script);
// True for a script name of one of these scripts.
bool isEngineScript(const QString& name);

}  // namespace cef_engine
