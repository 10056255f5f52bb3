#include "cef/engine/script/ContextScope.h"

#include "cef/engine/script/JsContext.h"

namespace cef_engine {

ContextScope::ContextScope(JsContext* context) : context_(context) { JsContext::stack().push_back(context); }

ContextScope::~ContextScope() { JsContext::stack().pop_back(); }

}  // namespace cef_engine
