// One document's run in a frame: its scripts in order (inline ones at once, `src` ones fetched in
// turn, `defer` ones after parsing), its images and child frames, then DOMContentLoaded and load.
// Every step first checks that its environment is still active, so a document replaced midway
// stops where it is.
// Thread: TID_RENDERER.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef/engine/script/HtmlScanner.h"
#include "cef/engine/script/PageEnvironment.h"

namespace cef_engine {

class DocumentRun : public std::enable_shared_from_this<DocumentRun> {
public:
    // `loaded` runs once, after the window's load event.
    DocumentRun(std::shared_ptr<PageEnvironment> env, CefRefPtr<CefFrame> frame, std::function<void()> loaded)
        : env_(std::move(env)), frame_(frame), loaded_(std::move(loaded)) {}

    void start(const std::string& mimeType, const QString& text);

private:
    void step();
    void startImage(const HtmlElement& e);
    void startChildFrame(const HtmlElement& e);
    void loadDone();
    void maybeFinish();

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

}  // namespace cef_engine
