/*
 * Keeps the browser process's local storage in one database and answers the renderer's requests
 * for it. A handler that owes an answer checks the message, payload and key, runs the store
 * operation, and then asks whether the store is still available, to choose between a normal answer
 * and one marked unavailable. The in-process methods use the same store without those checks and
 * hand results to a completion. When there is no store, a second handler class sends the marked
 * answers through the same helper, so the renderer sees one form of failure.
 */
#include "storage/BrowserStorageImpl.h"

#include "storage/LocalStorageMessages.h"
#include "Util/src/LogStream.h"
#include "storage/ValueStorage.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

namespace {

namespace fs = std::filesystem;

// Removes everything inside `folder`, keeping the folder. Throws std::filesystem::filesystem_error.
void emptyFolder(const fs::path& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

// Makes at most two attempts. The second lies outside the try block, so its failure, or one in
// emptying the folder, reaches the caller instead of starting another round.
std::unique_ptr<ValueStorage> openStorage(const fs::path& folder) {
    try {
        return std::make_unique<ValueStorage>(folder);
    } catch (const ValueStorage::OpenError& e) {
        // Only damage is repaired by starting empty: a database held by another instance of the
        // program, or one we cannot read right now, still holds the user's data.
        if (!e.corruption())
            throw;
        VORLYN_LOG(Logging::Warning, "BrowserStorageImpl")
            .setEventName(QStringLiteral("localStorageCorrupt"))
            .addMetadata(QStringLiteral("path"), QString::fromStdString(folder.string()))
            .addMetadata(QStringLiteral("reason"), QString::fromStdString(e.reason()));
    }
    // Reached only after a corrupt open: success has returned and other open errors were rethrown.
    // Moving this above the corruption test would delete data that is merely locked.
    emptyFolder(folder);
    return std::make_unique<ValueStorage>(folder);
}

QString nameOf(CefRefPtr<CefProcessMessage> message) { return QString::fromStdString(message->GetName().ToString()); }

// The payload of a request, or null after logging why the request is dropped.
CefRefPtr<CefDictionaryValue> requestPayload(CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(message->GetArgumentList());
    if (!payload) {
        VORLYN_LOG(Logging::Error, "BrowserStorageImpl")
            .setEventName(QStringLiteral("invalidLocalStorageMessage"))
            .addMetadata(QStringLiteral("messageName"), nameOf(message));
    }
    return payload;
}

// An empty key names nothing a storage object could have written; it is refused, not stored.
bool usableKey(const StorageKey& key, CefRefPtr<CefProcessMessage> message) {
    if (!key.text().empty())
        return true;
    VORLYN_LOG(Logging::Error, "BrowserStorageImpl")
        .setEventName(QStringLiteral("emptyLocalStorageKey"))
        .addMetadata(QStringLiteral("messageName"), nameOf(message));
    return false;
}

// A "value" that is not binary is not a value of the storage's: storing empty bytes in its place
// would overwrite what is stored and answer success.
bool usableValue(CefRefPtr<CefDictionaryValue> payload, const StorageKey& key, CefRefPtr<CefProcessMessage> message) {
    // An absent "value" passes, because storageItemToDictionary leaves the field out for empty
    // data: setting a key to zero bytes arrives as a payload with the key alone.
    if (!payload->HasKey("value") || payload->GetType("value") == VTYPE_BINARY)
        return true;
    VORLYN_LOG(Logging::Error, "BrowserStorageImpl")
        .setEventName(QStringLiteral("invalidLocalStorageValue"))
        .addMetadata(QStringLiteral("messageName"), nameOf(message))
        .addMetadata(QStringLiteral("key"), QString::fromStdString(key.text()))
        .addMetadata(QStringLiteral("type"), static_cast<int>(payload->GetType("value")));
    return false;
}

// Answers a request as a browser process without a database does: every answer marked, and a
// listing with no items.
bool answerWithoutStore(CefRefPtr<CefProcessMessage> message) {
    // True means the message is consumed, so a request dropped for its missing payload gets no
    // answer at all.
    if (!requestPayload(message))
        return true;
    // The name alone picks the response. The last branch below takes what the others do not name,
    // which among the registered requests is kPurgeValue; a new kind of request needs its own
    // branch, or it gets a purge response.
    const std::string name = message->GetName().ToString();
    // An unsynced purge names its keys in a list, and is never answered.
    if (name == LocalStorageMessage::kPurgeValuesUnsynced) {
        VORLYN_LOG(Logging::Warning, "BrowserStorageImpl")
            .setEventName(QStringLiteral("localStorageUnavailable"))
            .addMetadata(QStringLiteral("messageName"), nameOf(message));
        return true;
    }
    // For a listing this is the prefix, which travels in the same field as a key.
    const StorageKey key = storageKeyFromMessage(message->GetArgumentList());
    VORLYN_LOG(Logging::Warning, "BrowserStorageImpl")
        .setEventName(QStringLiteral("localStorageUnavailable"))
        .addMetadata(QStringLiteral("messageName"), nameOf(message))
        .addMetadata(QStringLiteral("key"), QString::fromStdString(key.text()));
    // Marked, so that the renderer's objects can tell a store that could not answer from one that
    // holds nothing.
    if (name == LocalStorageMessage::kGetValue)
        sendProcessMessage(markStorageUnavailable(storageKeyToDictionary(key)), LocalStorageMessage::kGetValueResponse,
                           PID_RENDERER);
    else if (name == LocalStorageMessage::kSetValue)
        sendProcessMessage(markStorageUnavailable(storageResultToDictionary(key, false)),
                           LocalStorageMessage::kSetValueResponse, PID_RENDERER);
    else if (name == LocalStorageMessage::kHasValue)
        sendProcessMessage(markStorageUnavailable(storageResultToDictionary(key, false)),
                           LocalStorageMessage::kHasValueResponse, PID_RENDERER);
    else if (name == LocalStorageMessage::kGetValuesWithPrefix)
        sendProcessMessage(markStorageUnavailable(storageItemsToDictionary(key.text(), {})),
                           LocalStorageMessage::kGetValuesWithPrefixResponse, PID_RENDERER);
    else
        sendProcessMessage(markStorageUnavailable(storageResultToDictionary(key, false)),
                           LocalStorageMessage::kPurgeValueResponse, PID_RENDERER);
    return true;
}

}  // namespace

// The store opens in the initializer list, before registration: if openStorage throws, the router
// never receives a pointer to a half-built object.
BrowserStorageImpl::BrowserStorageImpl(const fs::path& folder) : m_storage(openStorage(folder)) {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

// Defined here, where ValueStorage is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
BrowserStorageImpl::~BrowserStorageImpl() = default;

// Binds the request names; the response names are absent because those messages go to the
// renderer. Each handler tests again for the name it is bound to here, so a binding and its
// handler must change together.
void BrowserStorageImpl::declareMessageCallbacks() {
    registerMessageCallback(LocalStorageMessage::kGetValue, this, &BrowserStorageImpl::handleGetValue);
    registerMessageCallback(LocalStorageMessage::kSetValue, this, &BrowserStorageImpl::handleSetValue);
    registerMessageCallback(LocalStorageMessage::kHasValue, this, &BrowserStorageImpl::handleHasValue);
    registerMessageCallback(LocalStorageMessage::kPurgeValue, this, &BrowserStorageImpl::handlePurgeValue);
    registerMessageCallback(LocalStorageMessage::kGetValuesWithPrefix, this,
                            &BrowserStorageImpl::handleGetValuesWithPrefix);
    registerMessageCallback(LocalStorageMessage::kPurgeValuesUnsynced, this,
                            &BrowserStorageImpl::handlePurgeValuesUnsynced);
}

// Ignores the result of get, so the completion also runs when nothing was read and receives the
// item as get left it. A caller that must tell a failed store from a missing value can ask
// storeUnavailable.
void BrowserStorageImpl::getValue(const StorageKey& key, GetCompletion completion) {
    StorageItem item(key);
    m_storage->get(key.text(), item.data);
    completion(item);
}

void BrowserStorageImpl::setValue(const StorageItem& item, ResultCompletion completion) {
    const bool ok = m_storage->put(item.key.text(), item.data);
    completion(item.key, ok);
}

void BrowserStorageImpl::hasValue(const StorageKey& key, ResultCompletion completion) {
    completion(key, m_storage->has(key.text()));
}

void BrowserStorageImpl::purgeValue(const StorageKey& key, ResultCompletion completion) {
    completion(key, m_storage->remove(key.text()));
}

// Lists the matching keys first, then reads them one by one; a key whose read fails is left out,
// so the result can be shorter than the key list. An empty prefix is not refused here, only in the
// message handler.
void BrowserStorageImpl::getValuesWithPrefix(const std::string& prefix, ItemsCompletion completion) {
    std::vector<StorageItem> items;
    for (const std::string& key : m_storage->keysWithPrefix(prefix)) {
        StorageItem item(StorageKey::fromText(key));
        if (m_storage->get(key, item.data))
            items.push_back(std::move(item));
    }
    completion(items);
}

bool BrowserStorageImpl::storeUnavailable() const { return !m_storage->available(); }

// Has no completion, so a failed removal shows only in the log. The texts are gathered first so
// that the store gets the whole set in one call.
void BrowserStorageImpl::purgeValuesUnsynced(const std::vector<StorageKey>& keys) {
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (const StorageKey& key : keys)
        texts.push_back(key.text());
    if (m_storage->removeUnsynced(texts))
        return;
    VORLYN_LOG(Logging::Error, "BrowserStorageImpl")
        .setEventName(QStringLiteral("localStoragePurgeFailed"))
        .addMetadata(QStringLiteral("keys"), static_cast<int>(keys.size()));
}

// False tells that the message is not this request; true that it was consumed, even if dropped
// without an answer. The other request handlers below use the same convention.
bool BrowserStorageImpl::handleGetValue(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kGetValue))
        return false;
    if (!requestPayload(message))
        return true;
    // An empty key skips the read but is still answered, with an item that has no value, so the
    // renderer's request does not stay open.
    StorageItem item(storageKeyFromMessage(message->GetArgumentList()));
    if (usableKey(item.key, message))
        m_storage->get(item.key.text(), item.data);
    // Asked after the read, since the operation itself may be what finds the store damaged; asked
    // earlier, such a failure would go out as an ordinary missing value.
    if (!m_storage->available())
        return answerWithoutStore(message);
    sendProcessMessage(storageItemToDictionary(item), LocalStorageMessage::kGetValueResponse, PID_RENDERER);
    return true;
}

bool BrowserStorageImpl::handleSetValue(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kSetValue))
        return false;
    CefRefPtr<CefDictionaryValue> payload = requestPayload(message);
    if (!payload)
        return true;
    const StorageItem item = storageItemFromMessage(message->GetArgumentList());
    // The order matters: && stops at the first refusal, so put never sees an empty key or a
    // non-binary value. With the store available, a refusal is answered as false, like a failed
    // put.
    const bool ok = usableKey(item.key, message) && usableValue(payload, item.key, message) &&
                    m_storage->put(item.key.text(), item.data);
    if (!m_storage->available())
        return answerWithoutStore(message);
    sendProcessMessage(storageResultToDictionary(item.key, ok), LocalStorageMessage::kSetValueResponse, PID_RENDERER);
    return true;
}

bool BrowserStorageImpl::handleHasValue(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kHasValue))
        return false;
    if (!requestPayload(message))
        return true;
    const StorageKey key = storageKeyFromMessage(message->GetArgumentList());
    // A refused key gives the same false as a key that is not stored.
    const bool found = usableKey(key, message) && m_storage->has(key.text());
    if (!m_storage->available())
        return answerWithoutStore(message);
    sendProcessMessage(storageResultToDictionary(key, found), LocalStorageMessage::kHasValueResponse, PID_RENDERER);
    return true;
}

bool BrowserStorageImpl::handlePurgeValue(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kPurgeValue))
        return false;
    if (!requestPayload(message))
        return true;
    const StorageKey key = storageKeyFromMessage(message->GetArgumentList());
    const bool ok = usableKey(key, message) && m_storage->remove(key.text());
    if (!m_storage->available())
        return answerWithoutStore(message);
    sendProcessMessage(storageResultToDictionary(key, ok), LocalStorageMessage::kPurgeValueResponse, PID_RENDERER);
    return true;
}

bool BrowserStorageImpl::handleGetValuesWithPrefix(CefRefPtr<CefBrowser>, CefProcessId,
                                                   CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kGetValuesWithPrefix))
        return false;
    if (!requestPayload(message))
        return true;
    const StorageKey prefix = storageKeyFromMessage(message->GetArgumentList());
    // Filled through the reference captured below, which works only because getValuesWithPrefix
    // calls its completion before returning. It stays empty for a refused prefix.
    std::vector<StorageItem> items;
    // An empty prefix would list every customer's values.
    if (usableKey(prefix, message))
        getValuesWithPrefix(prefix.text(), [&items](const std::vector<StorageItem>& found) { items = found; });
    // Items already read are discarded here: a store that failed partway through the listing
    // answers with an empty marked list rather than a partial one.
    if (!m_storage->available())
        return answerWithoutStore(message);
    sendProcessMessage(storageItemsToDictionary(prefix.text(), items), LocalStorageMessage::kGetValuesWithPrefixResponse,
                       PID_RENDERER);
    return true;
}

// Sends no response on any path and does not ask whether the store is available; a failed removal
// is logged by purgeValuesUnsynced.
bool BrowserStorageImpl::handlePurgeValuesUnsynced(CefRefPtr<CefBrowser>, CefProcessId,
                                                   CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kPurgeValuesUnsynced))
        return false;
    if (requestPayload(message))
        purgeValuesUnsynced(storageKeysFromMessage(message->GetArgumentList()));
    return true;
}

// --- without a database ----------------------------------------------------------------------------

UnavailableStorageResponder::UnavailableStorageResponder() {
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
}

// Binds the same names as BrowserStorageImpl, all to one handler, as answerWithoutStore tells the
// requests apart by message name.
void UnavailableStorageResponder::declareMessageCallbacks() {
    registerMessageCallback(LocalStorageMessage::kGetValue, this, &UnavailableStorageResponder::handleRequest);
    registerMessageCallback(LocalStorageMessage::kSetValue, this, &UnavailableStorageResponder::handleRequest);
    registerMessageCallback(LocalStorageMessage::kHasValue, this, &UnavailableStorageResponder::handleRequest);
    registerMessageCallback(LocalStorageMessage::kPurgeValue, this, &UnavailableStorageResponder::handleRequest);
    registerMessageCallback(LocalStorageMessage::kGetValuesWithPrefix, this, &UnavailableStorageResponder::handleRequest);
    registerMessageCallback(LocalStorageMessage::kPurgeValuesUnsynced, this, &UnavailableStorageResponder::handleRequest);
}

bool UnavailableStorageResponder::handleRequest(CefRefPtr<CefBrowser>, CefProcessId,
                                                CefRefPtr<CefProcessMessage> message) {
    // A null message is reported as not handled; any other is consumed, since answerWithoutStore
    // returns true on all its paths.
    return message && answerWithoutStore(message);
}

}  // namespace Vorlyn
