#include "cef/engine/script/ContextScope.h"

#include "cef/engine/script/JsContext.h"

namespace cef_engine {
namespace {

// Native callbacks of script under way on the script thread.
int g_scriptCallers = 0;

}  // namespace

ContextScope::ContextScope(JsContext* context, Caller caller) : context_(context), caller_(caller) {
    JsContext::stack().push_back(context);
    if (caller_ == Caller::Script) ++g_scriptCallers;
}

ContextScope::~ContextScope() {
    if (caller_ == Caller::Script) --g_scriptCallers;
    JsContext::stack().pop_back();
}

bool ContextScope::calledFromScript() { return g_scriptCallers > 0; }

}  // namespace cef_engine
