#pragma once
// The base of hand-written page objects: a table of named script functions, each bound to a
// member function of the subclass, the script object that carries one script function per entry,
// and the dispatch of the page's calls to the member functions.
//
// A member function has the shape (arguments, out result, out exception text) -> bool. It
// succeeds by returning true with the result set (or left empty for undefined); it rejects a call
// by setting the exception text and still returning true, which makes the page's call throw an
// Error with that text. A name missing from the table is refused without text or log.
// Thread: the renderer thread (TID_RENDERER), inside the engine's callbacks; only the reference
// count is atomic.

#include <map>
#include <memory>

#include "platform/cef/cef_v8.h"

namespace Vorlyn {
namespace JS {

class NativeJSObject : public CefV8Handler {
public:
    class AbstractFunctionFunctor {
    public:
        virtual ~AbstractFunctionFunctor() = default;
        virtual bool operator()(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                CefString& exception) = 0;
    };

    // Calls a member function of `T` on the page object that registered it (which it does not own).
    template <class T>
    class FunctionFunctorImpl : public AbstractFunctionFunctor {
    public:
        typedef bool (T::*Method)(const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&);

        FunctionFunctorImpl(T* object, Method method) : m_object(object), m_method(method) {}
        bool operator()(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                        CefString& exception) override {
            return (m_object->*m_method)(arguments, retval, exception);
        }

    private:
        T* m_object;
        Method m_method;
    };

    NativeJSObject();
    ~NativeJSObject() override;

    // Takes the functor. False, and the table keeps its first entry, when `name` is already there;
    // so a shared page object rebuilding its script object for a new context keeps its first
    // functors.
    bool registerFunction(const CefString& name, AbstractFunctionFunctor* functor);

    // The script object, made on first use in the current context and made again whenever the kept
    // one is no longer valid (its context went away). Its functions are plain properties the page
    // may overwrite or delete; the native table stays as it is.
    CefRefPtr<CefV8Value> getV8Object();

    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;

protected:
    // Registers the subclass's functions; called with every newly made script object, on which the
    // subclass may also set further properties.
    virtual void registerFunctions(CefRefPtr<CefV8Value> object) = 0;

private:
    std::map<CefString, std::unique_ptr<AbstractFunctionFunctor>> m_functions;
    CefRefPtr<CefV8Value> m_object;

    IMPLEMENT_REFCOUNTING(NativeJSObject);
};

}  // namespace JS
}  // namespace Vorlyn
