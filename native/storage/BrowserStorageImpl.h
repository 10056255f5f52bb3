#pragma once
// The local storage of the browser process: the one database in the "Local Storage" folder. It
// answers the storage objects of this process directly and the renderer's LocalStorage request
// messages with their responses.
// UnavailableStorageResponder stands in for it while the browser process has no database (it
// could not be opened, or the storage was shut down): it answers every request as a failure (a
// listing with no items), so a renderer's storage object is never left waiting and nothing reaches
// a deleted database. A database found damaged and not rebuilt answers the same way itself.
// Thread: TID_UI of the browser process. The constructor throws when the database cannot be
// opened; requests report failure through their results.

#include <filesystem>
#include <memory>

#include "storage/StorageImplInterface.h"

class ValueStorage;

namespace Vorlyn {

class BrowserStorageImpl : public StorageImplInterface {
public:
    // Opens (or creates) the database in `folder`. When leveldb finds the files corrupt, everything
    // inside the folder is removed and an empty database created; a database held by another
    // process or unreadable for any other reason is left untouched and ValueStorage::OpenError
    // thrown. Registers with the process's router.
    explicit BrowserStorageImpl(const std::filesystem::path& folder);
    ~BrowserStorageImpl() override;

    // Each runs the database operation and calls the completion before returning.
    void getValue(const StorageKey& key, GetCompletion completion) override;
    void setValue(const StorageItem& item, ResultCompletion completion) override;
    void hasValue(const StorageKey& key, ResultCompletion completion) override;
    void purgeValue(const StorageKey& key, ResultCompletion completion) override;
    void getValuesWithPrefix(const std::string& prefix, ItemsCompletion completion) override;
    void purgeValuesUnsynced(const std::vector<StorageKey>& keys) override;
    // True once the database was found damaged and could not be rebuilt; from then on the
    // renderer's requests are answered as UnavailableStorageResponder answers them.
    bool storeUnavailable() const override;

protected:
    void declareMessageCallbacks() override;

private:
    // Each answers its request to the router's renderer; a message without a payload is logged
    // and dropped.
    bool handleGetValue(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool handleSetValue(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool handleHasValue(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool handlePurgeValue(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
    bool handleGetValuesWithPrefix(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                   CefRefPtr<CefProcessMessage> message);
    bool handlePurgeValuesUnsynced(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                   CefRefPtr<CefProcessMessage> message);

    std::unique_ptr<ValueStorage> m_storage;
};

class UnavailableStorageResponder : public ProcessMessageHandler {
public:
    // Registers with the process's router.
    UnavailableStorageResponder();

protected:
    void declareMessageCallbacks() override;

private:
    bool handleRequest(CefRefPtr<CefBrowser> browser, CefProcessId source, CefRefPtr<CefProcessMessage> message);
};

}  // namespace Vorlyn
