/*
 * Holds saves back while a customer's stored value is loading: save() then only marks the change,
 * and the end of the load writes it once, after the subclass hook.
 */
#include "stations/StationsStorageObject.h"

namespace Vorlyn {
namespace Stations {

void StationsStorageObject::save() {
    m_unsaved = true;
    if (!m_loading)
        saveIfUnsaved();
}

void StationsStorageObject::saveIfUnsaved() {
    if (!m_unsaved)
        return;
    m_unsaved = false;
    saveData();
}

void StationsStorageObject::onCustomerChanging() {
    m_loading = true;
    // A change still unsaved here belongs to the previous customer.
    m_unsaved = false;
    resetForCustomer();
}

void StationsStorageObject::onDataLoaded() {
    m_loading = false;
    onStoredValueLoaded();
    saveIfUnsaved();
}

void StationsStorageObject::onDataNotFound() {
    m_loading = false;
    onStoredValueNotFound();
    saveIfUnsaved();
}

}  // namespace Stations
}  // namespace Vorlyn
