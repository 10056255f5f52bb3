#pragma once
// The bases of the objects the program persists in its local storage.
// StorageObject: an object named by component, type and id, shared by every customer (key prefix
// "*"). loadData asks the storage whether the key is stored and, if so, reads it: the hooks run
// as either onDataNotFound alone, or deserialize then onDataLoaded (after a value that could not
// be read, the value is purged and the object keeps the state it had). saveData writes serialize's
// archive and ends in onDataStored, which hears whether the store took it. A load asked for before the storage is
// ready waits for its ready signal, and runs again at every later firing.
// CustomerStorageObject: the same, kept once per customer: when a customer signs in (or another
// one does) the object is told (onCustomerChanging), the key takes the customer id as its prefix
// and the object loads that customer's value into itself. Before the first sign-in the shared key
// is kept and nothing is loaded; signing out keeps the last customer's key.
// An object may be destroyed with requests outstanding: their completions then do nothing.
// The browser process's storage answers inside the request, so a hook run from this base's
// constructor would run before the subclass exists: see CustomerStorageObject's constructor.
// Thread: the process's message thread (TID_UI in the browser, TID_RENDERER in a renderer). In
// the browser process hooks run before loadData/saveData return, elsewhere when the answer arrives.

#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>

#include "storage/StorageItem.h"

namespace Vorlyn {

class StorageObject {
public:
    // Throws std::runtime_error when a part is empty. Starts no load.
    StorageObject(const std::string& component, const std::string& type, const std::string& id);
    virtual ~StorageObject();
    StorageObject(const StorageObject&) = delete;
    StorageObject& operator=(const StorageObject&) = delete;

    void loadData();
    void saveData();
    // For a browser process whose store could not be opened: the object takes the path of a first
    // run (onDataNotFound), so it starts from its defaults and migrations; what it saves is dropped.
    void loadWithoutStorage() { onDataNotFound(); }

    const StorageKey& storageKey() const { return m_key; }

protected:
    // Rebuilds the object from the item's bytes (StorageItem::readObject); may throw.
    virtual void deserialize(const StorageItem& item) = 0;
    // Writes the object into the item's bytes (StorageItem::writeObject).
    virtual void serialize(StorageItem& item) = 0;
    virtual void onDataLoaded() {}
    virtual void onDataNotFound() {}
    virtual void onDataStored(bool /*stored*/) {}

    StorageKey m_key;
    const std::string m_componenet;
    const std::string m_type;
    const std::string m_id;

private:
    void onKeyExistsForLoad(const StorageKey& m_key, bool exists);
    void onLocalStorageRetrieved(const StorageItem& item);
    void onLocalStorageStored(const StorageKey& m_key, bool ok);
    void onLocalStoragePurged(const StorageKey& m_key, bool ok);

    boost::signals2::connection m_readyConnection;

protected:
    // Completions and tasks hold a weak copy: once the object is gone they find it expired and do
    // nothing.
    std::shared_ptr<char> m_alive;
};

class CustomerStorageObject : public StorageObject {
public:
    // Takes the signed-in customer's key and, when a customer is signed in, loads for them; then
    // follows the customer information's changes. Made on an engine thread (UI or renderer), that
    // first load runs from a task of that thread once construction is over: the browser's store
    // answers at once, and the subclass's hooks must not run before the subclass exists. Made off
    // the engine threads in a renderer, it loads at once (the answer comes later, as a task); in
    // the browser process it does not load (logged as an error when a customer is signed in): it
    // loads at the next change of customer, or when its owner calls loadData on the UI thread.
    CustomerStorageObject(const std::string& component, const std::string& type, const std::string& id);
    ~CustomerStorageObject() override;

protected:
    void onCustomerInfoChange();
    // Another customer signed in, whose value is about to load into the object as it stands: an
    // object that must not carry the previous customer's state into it drops that here. Nothing by
    // default.
    virtual void onCustomerChanging() {}

private:
    boost::signals2::connection m_customerConnection;
    std::string m_customerId;
};

}  // namespace Vorlyn
