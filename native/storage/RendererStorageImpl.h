#pragma once
// The local storage of a renderer (and of any process other than the browser): each request
// becomes a LocalStorage message to the browser process, and the browser's response calls the
// completion waiting under that key in the table of that kind of request (the prefix, for a listing;
// an unsynced purge is not answered). At most one completion waits per key and kind: a second request replaces the first, whose completion is never called.
// A response for which nothing waits is dropped. Nothing times out; requests sent before the
// router has a browser are lost and their completions wait until a later response for the same
// key and kind, or until this object is destroyed (pending completions are then dropped).
// Thread: TID_RENDERER; the tables take no lock.

#include <map>

#include "storage/StorageImplInterface.h"

namespace Vorlyn {

class RendererStorageImpl : public StorageImplInterface {
public:
    // Registers with the process's router.
    RendererStorageImpl();
    ~RendererStorageImpl() override;

    void getValue(const StorageKey& key, GetCompletion completion) override;
    void setValue(const StorageItem& item, ResultCompletion completion) override;
    void hasValue(const StorageKey& key, ResultCompletion completion) override;
    void purgeValue(const StorageKey& key, ResultCompletion completion) override;
    void getValuesWithPrefix(const std::string& prefix, ItemsCompletion completion) override;
    void purgeValuesUnsynced(const std::vector<StorageKey>& keys) override;
    bool storeUnavailable() const override { return m_storeUnavailable; }

protected:
    void declareMessageCallbacks() override;

private:
    typedef std::map<StorageKey, ResultCompletion> ResultTable;

    bool handleGetValueResponse(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool handleSetValueResponse(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool handleHasValueResponse(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool handlePurgeValueResponse(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message);
    bool handleValuesWithPrefixResponse(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                        CefRefPtr<CefProcessMessage> message);
    bool handleResultResponse(ResultTable& table, CefRefPtr<CefProcessMessage> message);
    // False for a response without its payload (logged); otherwise notes whether the browser's
    // store answered it.
    bool takeResponse(CefRefPtr<CefProcessMessage> message);

    std::map<StorageKey, GetCompletion> m_pendingGet;
    ResultTable m_pendingSet;
    ResultTable m_pendingHas;
    ResultTable m_pendingPurge;
    std::map<std::string, ItemsCompletion> m_pendingPrefix;
    bool m_storeUnavailable = false;
};

}  // namespace Vorlyn
