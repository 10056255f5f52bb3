/*
 * Connects a script context's page objects to the browser. install() runs the environment script,
 * passing it this object and a small config, and keeps the object it returns in api_. From then on
 * script calls the invokable methods here, and callApi() carries document events, timers and load
 * results the other way. Work that ends later, such as a load, a timer or a quota request, holds
 * only a weak pointer and an id, and the id tells the script side which request is answered.
 * release() ends this traffic, so late answers find the environment inactive and script hears
 * nothing more.
 */
#include "cef/engine/script/PageEnvironment.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <algorithm>

#include "cef/engine/network/RendererUrlRequests.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/runtime/ChildSettings.h"
#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Int64Range.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/DocumentText.h"
#include "cef/engine/script/EngineScripts.h"
#include "cef/engine/script/PageLoadClient.h"
#include "cef/engine/script/QtText.h"

namespace cef_engine {

// Nothing is installed here: install() needs shared ownership in place first, as methods that
// script can call use shared_from_this().
PageEnvironment::PageEnvironment(CefRefPtr<ScriptContext> context, CefRefPtr<CefFrame> frame)
    : context_(context), frame_(frame) {
    // The object has no QObject parent, so newQObject() in install() would otherwise let the
    // script engine's garbage collector delete it while the shared pointer still owns it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

bool PageEnvironment::install() {
    if (!context_->valid()) return false;
    QJSEngine* engine = context_->engine();
    ContextScope scope(context_.get());
    QJSValue factory = engine->evaluate(engineScriptText(EngineScript::PageEnvironment),
                                        engineScriptName(EngineScript::PageEnvironment), 1);
    QJSValue config = engine->newObject();
    const CefSettings settings = childSettingsFrom(globalCommandLine().get());
    config.setProperty(QStringLiteral("userAgent"), toQString(settings.user_agent));
    // Script expects a hyphen in language tags: a locale of "en_GB" is shown to the page as
    // "en-GB".
    QString lang = toQString(settings.locale).replace(QLatin1Char('_'), QLatin1Char('-'));
    config.setProperty(QStringLiteral("language"), lang.isEmpty() ? QStringLiteral("en-US") : lang);
    // active_ is still false while the factory runs, so a call it makes back into url() or
    // cookies() gets an empty string.
    api_ = factory.call({engine->newQObject(this), config});
    // An error value is an object too, so isError() has to be asked as well.
    if (api_.isError() || !api_.isObject()) {
        // If evaluating the script failed, factory holds that error and calling it gave only
        // undefined, so the factory's error is the one worth logging.
        QJSValue error = factory.isError() ? factory : api_;
        log(LOGSEVERITY_ERROR, "page environment failed: " + error.toString().toStdString() + " (" +
                                   error.property(QStringLiteral("fileName")).toString().toStdString() + " line " +
                                   error.property(QStringLiteral("lineNumber")).toString().toStdString() + ")");
        api_ = QJSValue();
        return false;
    }
    active_ = true;
    return true;
}

void PageEnvironment::release() {
    // The flag goes down before the requests are cancelled, so a completion raised by Cancel()
    // cannot call into script.
    active_ = false;
    api_ = QJSValue();
    std::map<int, CefRefPtr<CefURLRequest>> xhrs;
    // The map is emptied before the loop: a done hook that runs during Cancel() looks its id up in
    // xhrs_, finds nothing and returns, and the iteration is not disturbed.
    xhrs.swap(xhrs_);
    for (auto& x : xhrs) x.second->Cancel();
}

// Both are needed, as the context can become invalid before release() is called here.
bool PageEnvironment::active() const { return active_ && context_->valid(); }

// Does nothing once the environment is inactive, which is why the callers that only forward an
// event make no check of their own. A throw is known only through the flag that invoke() reads,
// and is then reported as uncaught because no script is waiting for it.
void PageEnvironment::callApi(const char* name, const QJSValueList& args) {
    if (!active()) return;
    ContextScope scope(context_.get());
    QJSValue f = api_.property(QString::fromLatin1(name));
    bool threw = false;
    QJSValue error;
    context_->invoke(f, args, threw, &error);
    if (threw) context_->reportUncaught(error);
}

void PageEnvironment::addElement(const HtmlElement& element) {
    if (!active()) return;
    QJSValue attributes = context_->engine()->newObject();
    // If an attribute name occurs twice, the later value replaces the earlier one.
    for (const auto& a : element.attributes) attributes.setProperty(a.first, a.second);
    callApi("element", {element.tag, attributes, element.text});
}

void PageEnvironment::contentLoaded() { callApi("contentLoaded", {}); }

void PageEnvironment::loaded() { callApi("load", {}); }

// Calls invoke() itself since callApi() drops the result. A handler that throws counts as one that
// does not ask, and its error is not reported.
QString PageEnvironment::beforeUnload() {
    if (!active()) return QString();
    ContextScope scope(context_.get());
    bool threw = false;
    QJSValue r = context_->invoke(api_.property(QStringLiteral("beforeUnload")), {}, threw);
    return threw ? QString() : r.toString();
}

void PageEnvironment::unload() { callApi("unload", {}); }

void PageEnvironment::fetch(const QString& url, cef_resource_type_t type,
                            std::function<void(const DocumentResult&)> done) {
    // A weak pointer, so a slow load does not keep the environment of a document that was left
    // alive.
    std::weak_ptr<PageEnvironment> weak = shared_from_this();
    CefRefPtr<PageLoadClient> client = new PageLoadClient;
    client->done = [weak, done](const DocumentResult& result) {
        std::shared_ptr<PageEnvironment> self = weak.lock();
        // self stays locked while done runs, so a callback passed to fetch() can count on the
        // environment existing for its whole run.
        if (self && self->active()) done(result);
    };
    CefRefPtr<CefURLRequest> request = rendererPageRequest(frame_, makeRequest(fromQString(resolve(url)), false), type,
                                                           client.get());
    if (!request) log(LOGSEVERITY_WARNING, "page load of " + resolve(url).toStdString() + " not started: frame gone");
}

bool PageEnvironment::runFetchedScript(const QString& url, const DocumentResult& result) {
    if (!active()) return false;
    CefString name = fromQString(resolve(url));
    // A net error outranks the status. Without one, 404 is refused with a console message, while
    // 399 or a status of 0 goes on to be run.
    if (result.error != 0 || result.status >= 400) {
        std::string why = result.error != 0 ? "net error " + std::to_string(result.error)
                                            : "the server responded with a status of " + std::to_string(result.status);
        rendererConsoleMessage(frame_, "Failed to load resource: " + why, name, 0);
        return false;
    }
    QString text = decodeText(result.body, result.charset);
    // The source has to be kept before the run: an exception thrown during it is described from
    // these lines.
    context_->keepSource(name, text, 1);
    return context_->runScript(text, name, 1);
}

void PageEnvironment::console(int level, const QString& message, const QString& stack) {
    (void)level;  // the browser's handler gets no level
    if (!active()) return;
    // Engine scripts are left out of the parsed stack, so the one frame asked for is the page's
    // own line that called the console, not the wrapper around it.
    std::vector<StackFrameData> frames = context_->parseStack(stack, 1);
    CefString source = frames.empty() ? CefString() : frames[0].script;
    int line = frames.empty() ? 0 : frames[0].line;
    rendererConsoleMessage(frame_, fromQString(message), source, line);
}

// Posts one task per call and lets the script side find the callback by id. The task may outlive
// the environment: then the lock fails, or callApi() finds it inactive.
void PageEnvironment::schedule(int id, double delayMs) {
    std::weak_ptr<PageEnvironment> weak = shared_from_this();
    postFunction(TID_RENDERER,
                 [weak, id] {
                     if (std::shared_ptr<PageEnvironment> self = weak.lock()) self->callApi("fireTimer", {id});
                 },
                 static_cast<int64>(delayMs));
}

QJSValue PageEnvironment::dialog(int type, const QString& message, const QString& defaultText) {
    if (!active()) return QJSValue();
    CefString input;
    bool success = rendererRunDialog(frame_, static_cast<JSDialogType>(type), fromQString(message),
                                     fromQString(defaultText), &input);
    // A cancelled prompt gives null, which script can tell from an empty text that was accepted.
    // Types other than confirm and prompt return undefined.
    switch (type) {
    case JSDIALOGTYPE_CONFIRM: return QJSValue(success);
    case JSDIALOGTYPE_PROMPT: return success ? QJSValue(toQString(input)) : QJSValue(QJSValue::NullValue);
    default: return QJSValue();
    }
}

void PageEnvironment::open(const QString& url, const QString& name) {
    if (active()) rendererOpenWindow(frame_, fromQString(resolve(url)), fromQString(name));
}

void PageEnvironment::navigate(const QString& url, bool reload) {
    if (!active()) return;
    // The target is worked out now, against the current document, and not when the task runs. A
    // reload ignores url.
    CefString target = reload ? frame_->GetURL() : fromQString(resolve(url));
    // The task holds the frame and not this environment, so the navigation still takes place if
    // the environment is gone by then.
    CefRefPtr<CefFrame> frame = frame_;
    // The navigation commits a new document, which releases this context: never while its script
    // is still running.
    postFunction(TID_RENDERER, [frame, target, reload] {
        rendererNavigate(frame, target, reload ? NAVIGATION_RELOAD : NAVIGATION_OTHER);
    });
}

QString PageEnvironment::url() { return active() ? toQString(frame_->GetURL()) : QString(); }

QString PageEnvironment::resolve(const QString& url) {
    std::string resolved = resolveUrl(frame_->GetURL().ToString(), url.toStdString());
    // A data: or about: document has no base: the URL stays as the page wrote it.
    return resolved.empty() ? url : QString::fromStdString(resolved);
}

void PageEnvironment::setTitle(const QString& title) {
    // A child document's title must not replace the one shown for the browser, so it is ignored.
    if (active() && frame_->IsMain()) rendererSetTitle(frame_->GetBrowser(), fromQString(title));
}

void PageEnvironment::requestQuota(int id, double bytes) {
    if (!active()) return;
    std::weak_ptr<PageEnvironment> weak = shared_from_this();
    // The page's number: no size below nothing, none beyond what the handler's int64 holds.
    const int64 size = std::max<int64>(clampedToInt64(bytes), 0);
    // The answer carries the page's own number, not the clamped one: for -5 the handler is asked
    // for 0 and script gets -5 back.
    rendererRequestQuota(frame_, size, [weak, id, bytes](bool granted) {
        if (std::shared_ptr<PageEnvironment> self = weak.lock()) self->callApi("quotaDone", {id, granted, bytes});
    });
}

// Loads a script or an image for the page and always answers with the id and one flag, which for
// an image depends on the fetch alone.
void PageEnvironment::load(int id, const QString& url, bool run) {
    if (!active()) return;
    std::weak_ptr<PageEnvironment> weak = shared_from_this();
    fetch(url, run ? RT_SCRIPT : RT_IMAGE, [weak, id, url, run](const DocumentResult& result) {
        // Not tested for null: fetch() calls this only while it holds the environment itself.
        std::shared_ptr<PageEnvironment> self = weak.lock();
        bool ok = result.error == 0 && result.status < 400;
        // For a script the flag also covers the run, so one that arrived but threw is reported as
        // not ok. The script may have released the context, which callApi() checks before it
        // answers.
        if (run) ok = self->runFetchedScript(url, result);
        self->callApi("loaded", {id, ok});
    });
}

// No check of active() is needed, as reportUncaught() returns at once for a released context.
void PageEnvironment::uncaught(const QJSValue& error) { context_->reportUncaught(error); }

QString PageEnvironment::cookies() { return active() ? toQString(rendererCookies(frame_)) : QString(); }

void PageEnvironment::setCookie(const QString& line) {
    if (active()) rendererSetCookie(frame_, fromQString(line));
}

void PageEnvironment::xhrSend(int id, const QString& method, const QString& url, const QJSValue& headers,
                              const QJSValue& body) {
    if (!active()) return;
    QString target = resolve(url);
    CefRequest::HeaderMap headerMap;
    bool hasContentType = false;
    // A value without a length reads as 0, so the request simply gets no page headers.
    int count = headers.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < count; ++i) {
        QJSValue h = headers.property(static_cast<quint32>(i));
        QString name = h.property(0).toString();
        hasContentType = hasContentType || name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0;
        // The map is a multimap: a header set twice is sent as two entries.
        headerMap.emplace(fromQString(name), fromQString(h.property(1).toString()));
    }
    CefRefPtr<CefPostData> post;
    // Null and undefined mean no body at all, whereas an empty string still creates post data with
    // one empty element.
    if (!body.isNull() && !body.isUndefined()) {
        QByteArray bytes;
        if (body.isString()) {
            bytes = body.toString().toUtf8();
            // The default type is for string bodies only, and only if the page named none in
            // whatever letter case.
            if (!hasContentType) headerMap.emplace("Content-Type", "text/plain;charset=UTF-8");
        } else {
            QVariant v = body.toVariant();
            // An ArrayBuffer arrives as a byte array and is sent unchanged; other objects are sent
            // as the UTF-8 of their string form.
            bytes = v.type() == QVariant::ByteArray ? v.toByteArray() : body.toString().toUtf8();
        }
        // One bytes element: the request handler may sign the body as it stands.
        CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
        element->SetToBytes(static_cast<size_t>(bytes.size()), bytes.constData());
        post = CefPostData::Create();
        post->AddElement(element);
    }
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->Set(fromQString(target), fromQString(method), post, headerMap);

    std::weak_ptr<PageEnvironment> weak = shared_from_this();
    CefRefPtr<PageLoadClient> client = new PageLoadClient;
    client->headers = [weak, id](CefRefPtr<CefResponse> response, const std::string& finalUrl) {
        std::shared_ptr<PageEnvironment> self = weak.lock();
        // The id leaves xhrs_ on abort, on release and on completion, so its absence means script
        // no longer wants to hear of this request.
        if (!self || !self->xhrs_.count(id)) return;
        QJSValue list = self->context_->engine()->newArray();
        CefResponse::HeaderMap map;
        response->GetHeaderMap(map);
        quint32 i = 0;
        // Headers go back in the form xhrSend() takes them, an array of [name, value], so repeated
        // names survive.
        for (const auto& h : map) {
            QJSValue pair = self->context_->engine()->newArray(2);
            pair.setProperty(0, toQString(h.first));
            pair.setProperty(1, toQString(h.second));
            list.setProperty(i++, pair);
        }
        self->callApi("xhrHeaders", {id, response->GetStatus(), toQString(response->GetStatusText()), list,
                                     QString::fromStdString(finalUrl)});
    };
    client->progress = [weak, id](int64 loaded, int64 total) {
        std::shared_ptr<PageEnvironment> self = weak.lock();
        if (self && self->xhrs_.count(id))
            self->callApi("xhrProgress", {id, static_cast<double>(loaded), static_cast<double>(total)});
    };
    client->done = [weak, id, target](const DocumentResult& result) {
        std::shared_ptr<PageEnvironment> self = weak.lock();
        // The entry is erased before script is told, so an abort() made from within the completion
        // handler finds nothing to cancel. If it was already gone, the request was aborted and the
        // result is dropped.
        if (!self || !self->xhrs_.erase(id)) return;
        // Only a net error fails the request: a 404 with a body takes the successful path below,
        // its status already delivered with the headers.
        if (result.error != 0) {
            std::string why = result.error == ERR_ACCESS_DENIED
                                  ? "No 'Access-Control-Allow-Origin' header allows the page to read it."
                                  : "net error " + std::to_string(result.error);
            rendererConsoleMessage(self->frame_, "XMLHttpRequest cannot load " + target.toStdString() + ". " + why,
                                   self->frame_->GetURL(), 0);
            self->callApi("xhrDone", {id, false, QString(), QJSValue()});
            return;
        }
        QByteArray bytes(result.body.data(), static_cast<int>(result.body.size()));
        // Script gets the body both decoded and as raw bytes, so it can serve whichever response
        // form the page asked for.
        self->callApi("xhrDone", {id, true, decodeText(result.body, result.charset),
                                  self->context_->engine()->toScriptValue(bytes)});
    };
    CefRefPtr<CefURLRequest> started = rendererPageRequest(frame_, request, RT_XHR, client.get());
    // This entry is what the hooks above look for: without it they treat the request as aborted.
    if (started) xhrs_[id] = started;
}

void PageEnvironment::xhrAbort(int id) {
    auto it = xhrs_.find(id);
    if (it == xhrs_.end()) return;
    CefRefPtr<CefURLRequest> request = it->second;
    // Erased before Cancel(), so a completion that the cancel brings about finds no id and script
    // gets no answer for a request it gave up. The local reference keeps the request alive across
    // the erase.
    xhrs_.erase(it);
    request->Cancel();
}

}  // namespace cef_engine
