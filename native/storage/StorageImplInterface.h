#pragma once
// What a process's local storage does for the storage objects: requests on one key, each
// answered through a completion. The browser process's implementation answers before the request
// returns; a renderer's when the browser's answer arrives. The bool of a completion is the result:
// for hasValue whether the key is stored, for setValue and purgeValue whether the database
// accepted the change. A get completion receives the asked key with the stored bytes, or with
// empty bytes when nothing (or nothing readable) is stored.
// Two requests serve an object stored as many values under one key prefix; the browser process's
// store and a renderer's (through the browser) answer them, any other implementation drops them
// and the completion never runs.
// Thread: the process's message thread (TID_UI in the browser, TID_RENDERER in a renderer).

#include <boost/function.hpp>

#include <string>
#include <vector>

#include "storage/StorageItem.h"
#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {

class StorageImplInterface : public ProcessMessageHandler {
public:
    typedef boost::function<void(const StorageItem&)> GetCompletion;
    typedef boost::function<void(const StorageKey&, bool)> ResultCompletion;
    typedef boost::function<void(const std::vector<StorageItem>&)> ItemsCompletion;

    ~StorageImplInterface() override = default;

    virtual void getValue(const StorageKey& key, GetCompletion completion) = 0;
    virtual void setValue(const StorageItem& item, ResultCompletion completion) = 0;
    virtual void hasValue(const StorageKey& key, ResultCompletion completion) = 0;
    virtual void purgeValue(const StorageKey& key, ResultCompletion completion) = 0;
    // Every stored item whose key text begins with `prefix`, in key order, each read as getValue
    // reads one: what cannot be read is left out.
    virtual void getValuesWithPrefix(const std::string& /*prefix*/, ItemsCompletion /*completion*/) {}
    // Deletes `keys` in one write that is not synced, so the caller never waits for the disk: for
    // values whose loss of deletion a later run repairs. Failures are logged by the store.
    virtual void purgeValuesUnsynced(const std::vector<StorageKey>& /*keys*/) {}
    // True when the last answer came from a browser process without a database (it could not be
    // opened, or has been closed), which answers every request as a failure; a database of its own
    // answers false.
    virtual bool storeUnavailable() const { return false; }
};

}  // namespace Vorlyn
