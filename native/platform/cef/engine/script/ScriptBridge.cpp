/*
 * Forwards exceptions that engine scripts caught to the context, as a flag or a report.
 */
#include "cef/engine/script/ScriptBridge.h"

#include "cef/engine/script/ScriptContext.h"

namespace cef_engine {

void ScriptBridge::thrown(const QJSValue& error) { context_->noteThrown(error); }

void ScriptBridge::uncaught(const QJSValue& error) { context_->reportUncaught(error); }

}  // namespace cef_engine
