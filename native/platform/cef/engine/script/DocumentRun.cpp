/*
 * Drives a page's load as a chain of callbacks. start() scans the markup once, queues scripts and
 * begins images and child frames; step() then works through the scripts, returning at each fetch
 * and resuming from its callback. Load is reported when the scripts are done and pending_ is back
 * to 0, whichever comes last. Callbacks hold a shared pointer to the run, so it must be owned by a
 * shared_ptr before start().
 */
#include "cef/engine/script/DocumentRun.h"

#include "cef/engine/renderer/RendererServices.h"
#include "cef/engine/script/QtText.h"

namespace cef_engine {

void DocumentRun::start(const std::string& mimeType, const QString& text) {
    CefString url = frame_->GetURL();
    if (mimeType.empty() || mimeType == "text/html" || mimeType == "application/xhtml+xml") {
        env_->context()->keepSource(url, text, 1);
        for (const HtmlElement& e : scanHtml(text)) {
            env_->addElement(e);
            if (e.tag == QLatin1String("script")) {
                // Other types, such as text/template, are data for the page and are not run.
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
    // A document of another type has no scripts queued, so this goes straight on to its
    // content-loaded event.
    step();
}

void DocumentRun::step() {
    std::shared_ptr<DocumentRun> self = shared_from_this();
    while (env_->active() && next_ < scripts_.size()) {
        const HtmlElement& e = scripts_[next_++];
        bool external = e.has("src");
        // Only scripts with `src` can be deferred. With inline A, deferred B and external C, the
        // order is A, C, B; inDeferred_ stops B from being put off again on the second pass.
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
        // Later scripts wait for this one, which keeps document order; the callback goes on from
        // next_.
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

void DocumentRun::startImage(const HtmlElement& e) {
    // Fetched through the page's loader and dropped: nothing is drawn.
    ++pending_;
    std::shared_ptr<DocumentRun> self = shared_from_this();
    env_->fetch(e.attribute("src"), RT_IMAGE, [self](const DocumentResult&) { self->loadDone(); });
}

void DocumentRun::startChildFrame(const HtmlElement& e) {
    CefRefPtr<CefFrame> child = rendererAddChildFrame(frame_, fromQString(e.attribute("name")));
    // A frame that was not created is not counted, so load does not wait for it.
    if (!child) return;
    ++pending_;
    std::shared_ptr<DocumentRun> self = shared_from_this();
    rendererLoadChildFrame(child, fromQString(env_->resolve(e.attribute("src"))), [self] { self->loadDone(); });
}

void DocumentRun::loadDone() {
    --pending_;
    maybeFinish();
}

void DocumentRun::maybeFinish() {
    if (!contentLoaded_ || pending_ > 0 || finished_ || !env_->active()) return;
    finished_ = true;
    env_->loaded();
    // Moved out first, so whatever the callback captured is released when this returns.
    std::function<void()> loaded = std::move(loaded_);
    if (loaded) loaded();
}

}  // namespace cef_engine
