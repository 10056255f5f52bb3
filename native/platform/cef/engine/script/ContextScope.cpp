#include "cef/engine/script/ContextScope.h"

#include "cef/engine/script/ScriptContext.h"

namespace cef_engine {

ContextScope::ContextScope(ScriptContext* context) {
    context->AddRef();
    ScriptContext::stack().push_back(context);
}

ContextScope::~ContextScope() {
    ScriptContext* context = ScriptContext::stack().back();
    ScriptContext::stack().pop_back();
    context->Release();
}

}  // namespace cef_engine
