#pragma once
// The per-customer storage of the stations objects. When another customer signs in, the object
// first drops the previous customer's state (resetForCustomer), then the new customer's stored
// value loads. What changes while that load is pending stays in memory and is saved only once the
// stored value has been read and merged in (by the subclass's deserialize): a save never writes
// over a stored value that was not read yet.
// Thread: the renderer thread (TID_RENDERER), as its storage base.

#include <string>

#include "storage/StorageObject.h"

namespace Vorlyn {
namespace Stations {

class StationsStorageObject : public CustomerStorageObject {
public:
    using CustomerStorageObject::CustomerStorageObject;

protected:
    // Saves now or, while the customer's stored value is loading, once it has been taken.
    void save();
    // From a change of customer until the stored value, or its absence, has been taken.
    bool loading() const { return m_loading; }
    // Something changed since the change of customer that is not saved yet.
    bool unsaved() const { return m_unsaved; }

    // Drops the previous customer's state, before the new customer's value loads.
    virtual void resetForCustomer() = 0;
    // The stored value was read (deserialize ran; when it threw, the object kept its state).
    virtual void onStoredValueLoaded() {}
    // The customer has no stored value.
    virtual void onStoredValueNotFound() {}

private:
    void onCustomerChanging() final;
    void onDataLoaded() final;
    void onDataNotFound() final;
    void saveIfUnsaved();

    bool m_loading = false;
    bool m_unsaved = false;
};

}  // namespace Stations
}  // namespace Vorlyn
