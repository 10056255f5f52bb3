// Bind-style tasks: a method of a reference-counted object, or a function, with copied arguments.
// The task holds a reference to the object until it has run or been dropped.
// Thread: made on any thread; runs on the thread it is posted to.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "cef/cef_task.h"

template <class T, class Method, class... Args>
class CefRunnableMethod : public CefTask {
public:
    template <class... A>
    CefRunnableMethod(T* obj, Method method, A&&... args)
        : obj_(obj), method_(method), args_(std::forward<A>(args)...) {}
    void Execute() override {
        std::apply([this](auto&... a) { ((*obj_).*method_)(a...); }, args_);
    }

private:
    CefRefPtr<T> obj_;
    Method method_;
    std::tuple<Args...> args_;
    IMPLEMENT_REFCOUNTING(CefRunnableMethod);
};

template <class Function, class... Args>
class CefRunnableFunction : public CefTask {
public:
    template <class... A>
    explicit CefRunnableFunction(Function f, A&&... args) : f_(f), args_(std::forward<A>(args)...) {}
    void Execute() override {
        std::apply([this](auto&... a) { f_(a...); }, args_);
    }

private:
    Function f_;
    std::tuple<Args...> args_;
    IMPLEMENT_REFCOUNTING(CefRunnableFunction);
};

template <class T, class Method, class... Args>
CefRefPtr<CefTask> NewCefRunnableMethod(T* obj, Method method, Args&&... args) {
    return new CefRunnableMethod<T, Method, std::decay_t<Args>...>(obj, method, std::forward<Args>(args)...);
}

template <class T, class Method, class... Args>
CefRefPtr<CefTask> NewCefRunnableMethod(const CefRefPtr<T>& obj, Method method, Args&&... args) {
    return NewCefRunnableMethod(obj.get(), method, std::forward<Args>(args)...);
}

template <class Function, class... Args>
CefRefPtr<CefTask> NewCefRunnableFunction(Function f, Args&&... args) {
    return new CefRunnableFunction<std::decay_t<Function>, std::decay_t<Args>...>(f, std::forward<Args>(args)...);
}
