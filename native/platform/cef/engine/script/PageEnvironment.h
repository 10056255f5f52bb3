// The small page environment of one script context: window, navigator, console, timers, dialogs,
// window.open, location, document (ready state, title, cookie, events, the elements scripts look
// up), XMLHttpRequest and the storage quota request. Script-side parts live in PageEnvironment.js;
// what needs the engine (the browser's handlers, the renderer's tasks, loads) comes back here.
// Thread: TID_RENDERER. Owned by the page through a shared pointer, so posted timers and answers
// that arrive after the context was released find it inactive and do nothing.
#pragma once

#include <QJSValue>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

#include "cef/cef_urlrequest.h"
#include "cef/engine/network/BuiltInDocuments.h"
#include "cef/engine/script/HtmlScanner.h"
#include "cef/engine/script/ScriptContext.h"

namespace cef_engine {

class PageEnvironment : public QObject, public std::enable_shared_from_this<PageEnvironment> {
    Q_OBJECT
public:
    PageEnvironment(CefRefPtr<ScriptContext> context, CefRefPtr<CefFrame> frame);

    // Installs the environment into the context's global object; false when the script failed.
    bool install();
    // The context is about to be released: nothing reaches script any more.
    void release();
    bool active() const;
    ScriptContext* context() const { return context_.get(); }

    // The document's parsed elements, in order.
    void addElement(const HtmlElement& element);
    // Parsing and deferred scripts are done: "interactive" and DOMContentLoaded.
    void contentLoaded();
    // Images and child documents are done: "complete" and the window's load event.
    void loaded();
    // The message the page asks with before it is left; "" when it does not ask.
    QString beforeUnload();
    void unload();

    // Loads `url` (resolved against the document) through the browser's page pipeline (request
    // handler, scheme handler factories, network); `done` runs later, only while the environment
    // is active.
    void fetch(const QString& url, cef_resource_type_t type, std::function<void(const DocumentResult&)> done);
    // Runs a fetched script under its URL; false when it failed to load or threw.
    bool runFetchedScript(const QString& url, const DocumentResult& result);

    Q_INVOKABLE void console(int level, const QString& message, const QString& stack);
    Q_INVOKABLE void schedule(int id, double delayMs);
    Q_INVOKABLE QJSValue dialog(int type, const QString& message, const QString& defaultText);
    Q_INVOKABLE void open(const QString& url, const QString& name);
    Q_INVOKABLE void navigate(const QString& url, bool reload);
    Q_INVOKABLE QString url();
    Q_INVOKABLE QString resolve(const QString& url);
    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE void requestQuota(int id, double bytes);
    Q_INVOKABLE void load(int id, const QString& url, bool run);
    Q_INVOKABLE void uncaught(const QJSValue& error);
    Q_INVOKABLE QString cookies();
    Q_INVOKABLE void setCookie(const QString& line);
    // An XMLHttpRequest's send (`headers` an array of [name, value], `body` a string, an
    // ArrayBuffer or null) and abort; what happens comes back through the environment script.
    Q_INVOKABLE void xhrSend(int id, const QString& method, const QString& url, const QJSValue& headers,
                             const QJSValue& body);
    Q_INVOKABLE void xhrAbort(int id);

private:
    // Calls the environment script's function `name` with the context current.
    void callApi(const char* name, const QJSValueList& args);

    CefRefPtr<ScriptContext> context_;
    CefRefPtr<CefFrame> frame_;
    QJSValue api_;
    bool active_ = false;
    // The XMLHttpRequests under way, by their script-side id.
    std::map<int, CefRefPtr<CefURLRequest>> xhrs_;
};

}  // namespace cef_engine
