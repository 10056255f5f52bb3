/*
 * Keeps the script side of the documents shown in frames. Page holds a FrameState by frame
 * identifier; documentCommitted releases the old document and builds the new context and
 * environment, after which runDocument decodes the body and hands it to a DocumentRun. The run
 * executes the scripts, counts the images and child frames it started, and calls `loaded` once
 * both are through. The commit has to come first: without an environment runDocument merely
 * reports the document as loaded.
 */
#include "platform/cef/engine/Page.h"

#include "platform/cef/engine/DocumentLoader.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/RendererServices.h"
#include "platform/cef/engine/TaskQueue.h"
#include "platform/cef/engine/V8Value.h"

namespace cef_engine {

// One document's run: its scripts in order, then its deferred scripts, then the wait for images
// and child frames. Every step first checks that its environment is still active, so a document
// replaced midway stops where it is.
class DocumentRun : public std::enable_shared_from_this<DocumentRun> {
public:
    DocumentRun(std::shared_ptr<PageEnvironment> env, CefRefPtr<CefFrame> frame, std::function<void()> loaded)
        : env_(std::move(env)), frame_(frame), loaded_(std::move(loaded)) {}

    void start(const std::string& mimeType, const QString& text) {
        CefString url = frame_->GetURL();
        // A missing type is treated as HTML. Other types are not scanned, so their run has no
        // scripts and goes straight to the content-loaded step.
        if (mimeType.empty() || mimeType == "text/html" || mimeType == "application/xhtml+xml") {
            env_->context()->keepSource(url, text, 1);
            for (const HtmlElement& e : scanHtml(text)) {
                env_->addElement(e);
                if (e.tag == QLatin1String("script")) {
                    // A script without a type counts as JavaScript; one typed application/json is
                    // registered as an element but not run.
                    QString type = e.attribute("type").toLower();
                    if (type.isEmpty() || type.contains(QLatin1String("javascript")) ||
                        type == QLatin1String("module"))
                        scripts_.push_back(e);
                } else if ((e.tag == QLatin1String("iframe") || e.tag == QLatin1String("img")) && e.has("src") &&
                           !e.attribute("src").isEmpty()) {
                    if (e.tag == QLatin1String("iframe")) startChildFrame(e);
                    else startImage(e);
                }
            }
        }
        // Comes after the scan, so the first script finds the elements of the whole document
        // registered. A load ending during the scan just lowers pending_, since contentLoaded_ is
        // still false.
        step();
    }

private:
    // Runs scripts until one has to be fetched, then returns; the fetch's callback runs that
    // script and calls step() again, which keeps document order. Scripts a, b (deferred) and c run
    // as a, c, b.
    void step() {
        std::shared_ptr<DocumentRun> self = shared_from_this();
        while (env_->active() && next_ < scripts_.size()) {
            const HtmlElement& e = scripts_[next_++];
            bool external = e.has("src");
            // `defer` counts only together with src. Without the inDeferred_ test the second pass
            // would set the script aside again and it would not run.
            if (external && e.has("defer") && !inDeferred_) {
                deferred_.push_back(e);
                continue;
            }
            if (!external) {
                env_->context()->runScript(e.text, frame_->GetURL(), e.textLine);
                continue;
            }
            QString src = e.attribute("src");
            env_->fetch(src, RT_SCRIPT, [self, src](const DocumentResult& result) {
                self->env_->runFetchedScript(src, result);
                self->step();
            });
            return;
        }
        if (!env_->active()) return;
        if (!inDeferred_) {
            inDeferred_ = true;
            scripts_ = std::move(deferred_);
            next_ = 0;
            step();
            return;
        }
        if (contentLoaded_) return;
        contentLoaded_ = true;
        env_->contentLoaded();
        maybeFinish();
    }

    void startImage(const HtmlElement& e) {
        // Fetched through the page's loader and dropped: nothing is drawn.
        ++pending_;
        std::shared_ptr<DocumentRun> self = shared_from_this();
        env_->fetch(e.attribute("src"), RT_IMAGE, [self](const DocumentResult&) { self->loadDone(); });
    }

    void startChildFrame(const HtmlElement& e) {
        CefRefPtr<CefFrame> child = rendererAddChildFrame(frame_, fromQString(e.attribute("name")));
        // A frame that could not be made is not counted, or the load event would wait for it in
        // vain.
        if (!child) return;
        ++pending_;
        std::shared_ptr<DocumentRun> self = shared_from_this();
        rendererLoadChildFrame(child, fromQString(env_->resolve(e.attribute("src"))), [self] { self->loadDone(); });
    }

    void loadDone() {
        --pending_;
        maybeFinish();
    }

    void maybeFinish() {
        if (!contentLoaded_ || pending_ > 0 || finished_ || !env_->active()) return;
        // Set before the load handlers run, so a load that ends inside them cannot fire the event
        // twice.
        finished_ = true;
        env_->loaded();
        std::function<void()> loaded = std::move(loaded_);
        if (loaded) loaded();
    }

    std::shared_ptr<PageEnvironment> env_;
    CefRefPtr<CefFrame> frame_;
    std::function<void()> loaded_;
    std::vector<HtmlElement> scripts_;
    std::vector<HtmlElement> deferred_;
    size_t next_ = 0;
    bool inDeferred_ = false;
    bool contentLoaded_ = false;
    bool finished_ = false;
    int pending_ = 0;
};

Page::~Page() {
    for (auto& f : frames_) releaseDocument(f.second);
}

Page::FrameState* Page::find(CefRefPtr<CefFrame> frame) {
    if (!frame) return nullptr;
    auto it = frames_.find(frame->GetIdentifier());
    return it == frames_.end() ? nullptr : &it->second;
}

// Child frames go first, and frameDetached brings each of them back here for its own children.
// OnContextReleased then runs inside the still valid context, before the environment and the
// context are released.
void Page::releaseDocument(FrameState& state) {
    if (state.frame) {
        for (CefRefPtr<CefFrame> child : rendererChildFrames(state.frame)) {
            // The page state goes before the frame: a detached frame no longer lists its children,
            // so they would be missed.
            frameDetached(child);
            rendererRemoveFrame(child);
        }
    }
    state.run = nullptr;
    CefRefPtr<ScriptContext> context = state.context;
    // Cleared before the handler is called, so a nested release of the same state stops at the
    // null test.
    state.context = nullptr;
    if (!context) return;
    CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
    if (handler && context->valid()) {
        ContextScope scope(context.get());
        guardedCall("OnContextReleased", [&] { handler->OnContextReleased(state.browser, state.frame, context); });
    }
    if (state.environment) state.environment->release();
    state.environment = nullptr;
    context->release();
}

// The first commit of a frame creates its entry, and releasing that empty state does nothing. The
// environment is installed before OnContextCreated, so the handler meets a context that is already
// set up.
void Page::documentCommitted(CefRefPtr<CefFrame> frame) {
    FrameState& state = frames_[frame->GetIdentifier()];
    releaseDocument(state);
    state.frame = frame;
    state.browser = frame->GetBrowser();
    state.browserId = state.browser ? state.browser->GetIdentifier() : 0;
    state.context = new ScriptContext(state.browser, frame);
    state.environment = std::make_shared<PageEnvironment>(state.context, frame);
    state.environment->install();
    CefRefPtr<CefRenderProcessHandler> handler = rendererProcessHandler();
    if (handler) {
        CefRefPtr<ScriptContext> context = state.context;
        ContextScope scope(context.get());
        guardedCall("OnContextCreated", [&] { handler->OnContextCreated(state.browser, frame, context); });
    }
}

void Page::runDocument(CefRefPtr<CefFrame> frame, const std::string& contentType, const std::string& body,
                       std::function<void()> loaded) {
    FrameState* state = find(frame);
    if (!state || !state->environment) {
        loaded();
        return;
    }
    std::string mimeType, charset;
    splitContentType(contentType, mimeType, charset);
    // The charset of the content type wins; the body's own meta tag is consulted only for HTML or
    // an absent type.
    if (charset.empty() && (mimeType.empty() || mimeType == "text/html")) charset = metaCharset(body);
    state->run = std::make_shared<DocumentRun>(state->environment, frame, std::move(loaded));
    // A script may release the document while start() is still on the stack; this reference keeps
    // the run alive until it returns.
    std::shared_ptr<DocumentRun> run = state->run;
    run->start(mimeType, decodeText(body, charset));
}

void Page::executeScript(CefRefPtr<CefFrame> frame, const CefString& code, const CefString& url, int line) {
    FrameState* state = find(frame);
    if (!state || !state->context) return;
    CefRefPtr<ScriptContext> context = state->context;
    // The document's own text is already kept under its URL, so a script claiming that URL does
    // not replace it.
    if (!url.empty() && url != frame->GetURL()) context->keepSource(url, toQString(code), line);
    context->runScript(toQString(code), url, line < 1 ? 1 : line);
}

CefString Page::beforeUnloadMessage(CefRefPtr<CefFrame> frame) {
    FrameState* state = find(frame);
    if (!state || !state->environment) return CefString();
    // Held locally because the page's handlers may get the document released while they run.
    std::shared_ptr<PageEnvironment> env = state->environment;
    return fromQString(env->beforeUnload());
}

void Page::unload(CefRefPtr<CefFrame> frame) {
    FrameState* state = find(frame);
    if (!state || !state->environment) return;
    std::shared_ptr<PageEnvironment> env = state->environment;
    env->unload();
}

void Page::frameDetached(CefRefPtr<CefFrame> frame) {
    FrameState* state = find(frame);
    if (!state) return;
    releaseDocument(*state);
    frames_.erase(frame->GetIdentifier());
}

void Page::browserDestroyed(CefRefPtr<CefBrowser> browser) {
    // Collected first because frameDetached erases from frames_. Main frames suffice: releasing a
    // main frame's document detaches its child frames too.
    std::vector<CefRefPtr<CefFrame>> mains;
    for (auto& f : frames_)
        if (f.second.browserId == browser->GetIdentifier() && f.second.frame && f.second.frame->IsMain())
            mains.push_back(f.second.frame);
    for (CefRefPtr<CefFrame> frame : mains) frameDetached(frame);
}

}  // namespace cef_engine
