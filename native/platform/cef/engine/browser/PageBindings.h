// The browser process's side of the pages in web processes: which browser shows which WebKit page,
// and which web process that page lives in now. A web process attaches each page it makes
// (PageAttach); the browser showing that page answers with its BrowserCreate there, and from then
// on the browser's process messages go to that process and what the process says about the browser
// reaches the browser's client: console lines (OnConsoleMessage) and process messages
// (OnProcessMessageReceived), in the order they were sent. Messages sent to a browser whose page
// has not attached yet wait, in order, and leave right after its BrowserCreate. A web process
// speaks only for the browsers whose pages it attached: anything it says about another is logged
// and dropped. When a page attaches again from another process (WebKit swapped processes), the
// browser moves there.
// BrowserImpl registers each browser with its view's page id; the owner of the web processes'
// connections numbers them with connect(), hands each frame to attach() on the channel's reader
// thread (so that a page's thread, which waits for its BrowserCreate, never waits for TID_UI),
// then the frames attach() did not take to handle() in order on TID_UI, and reports the end with
// closed().
// Thread: addPage, removePage and handle on TID_UI; the rest from any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cef/cef_browser.h"
#include "cef/cef_client.h"
#include "cef/engine/wire/Messages.h"

namespace cef_engine {

class PageBindings {
public:
    struct Page {
        int browserId = 0;
        int64 mainFrameId = 0;
        CefRefPtr<CefBrowser> browser;
        CefRefPtr<CefClient> client;
    };
    // Sends encoded frame bytes to one web process; false once it has gone.
    typedef std::function<bool(const std::string& payload)> Send;

    // The browser showing WebKit's page `pageId` (its view's page id).
    void addPage(int64 pageId, Page page);
    // The browser goes: nothing more is sent to it or handed to its client; waiting messages are
    // dropped.
    void removePage(int browserId);

    // A web process connected; the number names it in handle() and closed().
    int connect(Send send);
    // A frame from web process `connection`: true when it was a PageAttach, now answered.
    bool attach(int connection, const wire::Frame& frame);
    // A frame from web process `connection` that attach() did not take; false when it is of a kind
    // not handled here (the caller's), true when handled or dropped (logged).
    bool handle(int connection, const wire::Frame& frame);
    // The web process's channel closed: its browsers (returned) cannot be sent to until their page
    // attaches again.
    std::vector<int> closed(int connection);
    // WebKit told that the browser's web process ended, which may come before its channel's end is
    // read: the browser cannot be sent to until its page attaches again, and what waited is dropped.
    void detach(int browserId);

    // To the web process of `browserId`: false when the browser is unknown here or its process has
    // gone; true when sent or waiting for the page to attach.
    bool sendProcessMessage(int browserId, CefRefPtr<CefProcessMessage> message);
    // Encoded frame bytes for the web process of `browserId`, sent or held as sendProcessMessage
    // sends or holds them.
    bool send(int browserId, std::string payload);
    // Whether the browser's page is attached in a live web process.
    bool isAttached(int browserId);
    // The web process the browser's page is attached in, or 0.
    int connectionOf(int browserId);
    // Whether web process `connection` has the page of a browser other than `browserId` attached.
    bool hasOtherPages(int connection, int browserId);
    // Whether web process `connection` attached the page of `browserId`, so that it may speak for
    // it; logged when not.
    bool speaksFor(int connection, int browserId, wire::Kind kind);

private:
    struct Binding {
        int64 pageId = 0;
        Page page;
        // 0 until the page attaches, -1 once its process went.
        int connection = 0;
        std::vector<std::string> waiting;
    };
    void onPageAttach(int connection, const wire::PageAttach& m);
    // The browser a frame from `connection` names, when that process attached its page.
    Binding* boundTo(int connection, int browserId, wire::Kind kind);

    std::mutex mutex_;  // guards what follows; sends happen under it, so that order is kept
    std::map<int, Binding> browsers_;
    std::map<int, Send> connections_;
    int nextConnection_ = 1;
};

}  // namespace cef_engine
