#pragma once
// The process's storage front: every storage request of a storage object goes through it to the
// implementation installed for this process (the database in the browser process, messages to
// the browser in any other), and objects that load before the storage is usable wait for its
// ready signal. Without an implementation a request is dropped and its completion never runs.
// In the browser process, while no database is open (it could not be opened, or was shut down),
// the renderer's requests are answered as failures.
// Thread: the process's message thread (TID_UI in the browser, TID_RENDERER in a renderer); the
// ready signal has its own locking.

#include <boost/signals2/signal.hpp>

#include <filesystem>
#include <memory>

#include "storage/StorageImplInterface.h"

namespace Vorlyn {

class UnavailableStorageResponder;

class StorageImplHolder {
public:
    // The process's holder, made on first use and destroyed at exit.
    static StorageImplHolder& instance();

    StorageImplHolder();
    ~StorageImplHolder();
    StorageImplHolder(const StorageImplHolder&) = delete;
    StorageImplHolder& operator=(const StorageImplHolder&) = delete;

    // Browser process: opens the database in `folder`, installs it and fires ready; when it cannot
    // be opened, logs "localStorageUnavailable", installs nothing and answers false (the program
    // goes on without local storage). Other processes: installs the renderer implementation; ready
    // fires later, through signalReady. Called once, at start-up.
    bool initialize(const std::filesystem::path& folder);

    // Installs `impl` (null: none), deleting the one installed before.
    void setImpl(std::unique_ptr<StorageImplInterface> impl);
    // True once ready has fired, while an implementation is installed. A renderer installs its
    // implementation at start but can reach the browser only after ready, so both are needed.
    bool isReady() const { return m_signalled && m_impl != nullptr; }
    // True while the browser process has no database: in the browser itself, and in a renderer as
    // the browser's last answer told.
    bool isUnavailable() const { return m_unavailable != nullptr || (m_impl && m_impl->storeUnavailable()); }
    // Fires ready; from then on isReady holds while an implementation is installed.
    void signalReady();
    // Connects `slot` to ready, replacing (and disconnecting) the connection held in `into`.
    void connectReady(const boost::function<void()>& slot, boost::signals2::connection& into);

    // Forwarded to the installed implementation; nothing happens without one.
    void getValue(const StorageKey& key, StorageImplInterface::GetCompletion completion);
    void setValue(const StorageItem& item, StorageImplInterface::ResultCompletion completion);
    void hasValue(const StorageKey& key, StorageImplInterface::ResultCompletion completion);
    void purgeValue(const StorageKey& key, StorageImplInterface::ResultCompletion completion);
    void getValuesWithPrefix(const std::string& prefix, StorageImplInterface::ItemsCompletion completion);
    void purgeValuesUnsynced(const std::vector<StorageKey>& keys);

    // Removes the installed implementation, which closes the database in the browser process.
    void shutdown();

private:
    // Browser process only: from now on the renderer's requests are answered as failures.
    void answerWithoutStorage();

    boost::signals2::signal<void()> m_ready;
    bool m_signalled = false;
    std::unique_ptr<StorageImplInterface> m_impl;
    std::unique_ptr<UnavailableStorageResponder> m_unavailable;
};

}  // namespace Vorlyn
