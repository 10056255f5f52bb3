/*
 * Moves persisted objects between memory and the process's storage through a chain of completions.
 * A load asks whether the key exists, fetches the bytes, then hands them to the subclass; a save
 * serializes first and then reports the result. The per-customer kind swaps the key and loads
 * again when a different customer id appears. Both directions work on m_key, so it must name the
 * right customer before either starts.
 */
#include "storage/StorageObject.h"

#include <stdexcept>

#include "Util/src/LogStream.h"
#include "storage/StorageImplHolder.h"
#include "ipc/CustomerInfo.h"
#include "ipc/ProcessType.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Calls `member` of `object` with the completion's arguments while the object lives.
template <class... Args>
boost::function<void(Args...)> whileAlive(StorageObject* object, const std::shared_ptr<char>& alive,
                                          void (StorageObject::*member)(Args...)) {
    // The raw pointer is used only after the token is found unexpired; holding it weakly keeps a
    // pending request from prolonging the token past the object.
    std::weak_ptr<char> token = alive;
    return [object, token, member](Args... args) {
        if (!token.expired())
            (object->*member)(args...);
    };
}

}  // namespace

StorageObject::StorageObject(const std::string& component, const std::string& type, const std::string& id)
    : m_key("*", component, type, id), m_componenet(component), m_type(type), m_id(id), m_alive(std::make_shared<char>()) {}

// The ready slot captures a bare this with no token, so it has to be cut here.
StorageObject::~StorageObject() { m_readyConnection.disconnect(); }

void StorageObject::loadData() {
    StorageImplHolder& storage = StorageImplHolder::instance();
    if (!storage.isReady()) {
        storage.connectReady([this] { loadData(); }, m_readyConnection);
        return;
    }
    // A get alone answers empty bytes for a missing key and an unreadable value alike; asking
    // first lets onDataNotFound mean that the key is missing.
    storage.hasValue(m_key, whileAlive(this, m_alive, &StorageObject::onKeyExistsForLoad));
}

void StorageObject::saveData() {
    // The item holds its own copy of the key, so a change of customer while the save is
    // outstanding does not redirect it.
    StorageItem item(m_key);
    serialize(item);
    StorageImplHolder::instance().setValue(item, whileAlive(this, m_alive, &StorageObject::onLocalStorageStored));
}

void StorageObject::onKeyExistsForLoad(const StorageKey& asked, bool exists) {
    if (exists) {
        StorageImplHolder::instance().getValue(m_key, whileAlive(this, m_alive, &StorageObject::onLocalStorageRetrieved));
        return;
    }
    VORLYN_LOG(Logging::Info, "StorageObject") << "Key not found for loading: " << asked.text();
    onDataNotFound();
}

void StorageObject::onLocalStorageRetrieved(const StorageItem& item) {
    try {
        deserialize(item);
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "StorageObject")
            .setEventName(QStringLiteral("unable to de-serialize item"))
            .addMetadata(QStringLiteral("itemKey"), text(item.key.text()))
            .addMetadata(QStringLiteral("exception"), QString::fromUtf8(e.what()));
        // Requested before onDataLoaded runs, so a save made by that hook follows the purge
        // instead of being deleted by it.
        StorageImplHolder::instance().purgeValue(m_key, whileAlive(this, m_alive, &StorageObject::onLocalStoragePurged));
    }
    onDataLoaded();
}

void StorageObject::onLocalStorageStored(const StorageKey& stored, bool ok) {
    VORLYN_LOG(Logging::Trace, "StorageObject") << "storageKey = " << stored.text() << " state = " << (ok ? 1 : 0);
    onDataStored(ok);
}

void StorageObject::onLocalStoragePurged(const StorageKey& purged, bool ok) {
    VORLYN_LOG(Logging::Trace, "StorageObject") << "storageKey = " << purged.text() << " state = " << (ok ? 1 : 0);
}

CustomerStorageObject::CustomerStorageObject(const std::string& component, const std::string& type,
                                             const std::string& id)
    : StorageObject(component, type, id), m_customerId(CustomerInfo::kNotSignedIn) {
    m_customerConnection = CustomerInfo::instance().connect([this] { onCustomerInfoChange(); });
    // On neither engine thread this falls back to TID_UI, and the check below then selects the
    // off-thread paths.
    const CefThreadId owner = CefCurrentlyOn(TID_RENDERER) ? TID_RENDERER : TID_UI;
    if (!CefCurrentlyOn(owner)) {
        if (!isBrowserProcess()) {
            onCustomerInfoChange();  // a renderer's answers arrive later, as tasks of its thread
            return;
        }
        // The browser's store answers at once, so a load from here would run the hooks before the
        // subclass exists; and a task posted from this thread could run before construction ends.
        const std::string id = CustomerInfo::instance().getCustomerId();
        if (!id.empty() && id != CustomerInfo::kNotSignedIn) {
            VORLYN_LOG(Logging::Error, "CustomerStorageObject")
                .setEventName(QStringLiteral("customerStorageObjectMadeOffUiThread"))
                .addMetadata(QStringLiteral("mComponenet"), text(m_componenet))
                .addMetadata(QStringLiteral("mType"), text(m_type))
                .addMetadata(QStringLiteral("mId"), text(m_id))
                << "Not loaded for the signed-in customer: make it on the UI thread, or call loadData there";
        }
        return;
    }
    std::weak_ptr<char> token = m_alive;
    CefPostTask(owner, NewCefRunnableFunction(
                           [](CustomerStorageObject* object, std::weak_ptr<char> alive) {
                               // If a customer change was handled before this task ran,
                               // m_customerId already matches and no second load starts.
                               if (!alive.expired())
                                   object->onCustomerInfoChange();
                           },
                           this, token));
}

CustomerStorageObject::~CustomerStorageObject() { m_customerConnection.disconnect(); }

void CustomerStorageObject::onCustomerInfoChange() {
    const std::string id = CustomerInfo::instance().getCustomerId();
    // Customer A, signed out, then A again stops here without a reload; A, signed out, then B goes
    // on.
    if (id.empty() || id == CustomerInfo::kNotSignedIn || id == m_customerId)
        return;
    // Runs while m_key still has its previous prefix, so a save made in this hook goes under the
    // old key.
    onCustomerChanging();
    try {
        // Set before the load, so a repeated notice of the same id stops at the check above.
        m_customerId = id;
        // loadData reads m_key, so the key changes first: for customer "42", "*.a.b.c" becomes
        // "42.a.b.c".
        m_key = StorageKey(id, m_componenet, m_type, m_id);
        loadData();
    } catch (const std::runtime_error&) {
        VORLYN_LOG(Logging::Error, "CustomerStorageObject")
            .setEventName(QStringLiteral("Unable to loadData"))
            .addMetadata(QStringLiteral("customerId"), text(id))
            .addMetadata(QStringLiteral("mComponenet"), text(m_componenet))
            .addMetadata(QStringLiteral("mType"), text(m_type))
            .addMetadata(QStringLiteral("mId"), text(m_id));
    }
}

}  // namespace Vorlyn
