/*
 * Keeps the page's functions in a native table and sends each script call to its entry by name.
 * All script functions share this object as their handler, so the name alone selects the functor.
 */
#include "binding/NativeJSObject.h"

namespace Vorlyn {
namespace JS {

NativeJSObject::NativeJSObject() = default;

NativeJSObject::~NativeJSObject() = default;

bool NativeJSObject::registerFunction(const CefString& name, AbstractFunctionFunctor* functor) {
    // Owned before the insertion, so a functor refused for a duplicate name is deleted here.
    std::unique_ptr<AbstractFunctionFunctor> owned(functor);
    return m_functions.emplace(name, std::move(owned)).second;
}

CefRefPtr<CefV8Value> NativeJSObject::getV8Object() {
    if (m_object && m_object->IsValid())
        return m_object;
    m_object = CefV8Value::CreateObject(nullptr);
    if (!m_object)
        return nullptr;
    // Must run before the loop, which reads the table this call fills.
    registerFunctions(m_object);
    for (const auto& entry : m_functions)
        m_object->SetValue(entry.first, CefV8Value::CreateFunction(entry.first, this), V8_PROPERTY_ATTRIBUTE_NONE);
    return m_object;
}

bool NativeJSObject::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                             CefRefPtr<CefV8Value>& retval, CefString& exception) {
    const auto it = m_functions.find(name);
    if (it == m_functions.end())
        return false;
    return (*it->second)(arguments, retval, exception);
}

}  // namespace JS
}  // namespace Vorlyn
