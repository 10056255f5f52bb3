/*
 * Turns each storage request into a message to the browser process and pairs the response with the
 * completion that asked for it. A request method files its completion in the table of its kind,
 * under the key or prefix, then sends; the response handler reads that text back from the payload,
 * takes the completion out and calls it. Matching rests on that text alone, as no request number
 * travels with a message. Every handled response also passes through takeResponse, which refreshes
 * the one flag shared by all kinds, whether the browser has a database.
 */
#include "storage/RendererStorageImpl.h"

#include "storage/LocalStorageMessages.h"
#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

namespace {

// A response without its payload cannot be matched to a request; it is logged and dropped.
bool hasPayload(CefRefPtr<CefProcessMessage> message) {
    // The payload is checked first because the readers turn a missing one into an empty key, which
    // would then be looked up like a real key.
    if (getMessagePayload(message->GetArgumentList()))
        return true;
    VORLYN_LOG(Logging::Error, "RendererStorageImpl")
        .setEventName(QStringLiteral("invalidLocalStorageMessage"))
        .addMetadata(QStringLiteral("messageName"), QString::fromStdString(message->GetName().ToString()));
    return false;
}

// Takes the completion out of its table before calling it, so a completion that asks again for
// the same key and kind (a storage object saving from its stored hook) keeps its new request.
template <class Key, class Completion>
Completion take(std::map<Key, Completion>& table, const Key& key) {
    // A key with no entry yields an empty completion, which tests false at the callers. That
    // covers a response nobody waits for, and an entry filed with an empty completion ends the
    // same way.
    const auto it = table.find(key);
    if (it == table.end())
        return Completion();
    // Moved out before the erase, which destroys the entry and whatever it still holds.
    Completion completion = std::move(it->second);
    table.erase(it);
    return completion;
}

}  // namespace

RendererStorageImpl::RendererStorageImpl() { ProcessMessageRouter::instance().RegisterMessageHandler(this); }

RendererStorageImpl::~RendererStorageImpl() = default;

// Ties each response name to its handler. A new kind of answered request needs an entry here as
// well as a table; purgeValuesUnsynced has neither, since no response comes back for it.
void RendererStorageImpl::declareMessageCallbacks() {
    registerMessageCallback(LocalStorageMessage::kGetValueResponse, this, &RendererStorageImpl::handleGetValueResponse);
    registerMessageCallback(LocalStorageMessage::kSetValueResponse, this, &RendererStorageImpl::handleSetValueResponse);
    registerMessageCallback(LocalStorageMessage::kHasValueResponse, this, &RendererStorageImpl::handleHasValueResponse);
    registerMessageCallback(LocalStorageMessage::kPurgeValueResponse, this,
                            &RendererStorageImpl::handlePurgeValueResponse);
    registerMessageCallback(LocalStorageMessage::kGetValuesWithPrefixResponse, this,
                            &RendererStorageImpl::handleValuesWithPrefixResponse);
}

void RendererStorageImpl::getValue(const StorageKey& key, GetCompletion completion) {
    // Filed before sending, so the entry exists by the time a response is handled. With two
    // requests for key "a" before the first response, the second overwrites the entry; the first
    // response then calls the second completion, and the next response finds nothing.
    m_pendingGet[key] = std::move(completion);
    sendProcessMessage(storageKeyToDictionary(key), LocalStorageMessage::kGetValue, PID_BROWSER);
}

void RendererStorageImpl::setValue(const StorageItem& item, ResultCompletion completion) {
    m_pendingSet[item.key] = std::move(completion);
    sendProcessMessage(storageItemToDictionary(item), LocalStorageMessage::kSetValue, PID_BROWSER);
}

void RendererStorageImpl::hasValue(const StorageKey& key, ResultCompletion completion) {
    m_pendingHas[key] = std::move(completion);
    sendProcessMessage(storageKeyToDictionary(key), LocalStorageMessage::kHasValue, PID_BROWSER);
}

void RendererStorageImpl::purgeValue(const StorageKey& key, ResultCompletion completion) {
    m_pendingPurge[key] = std::move(completion);
    sendProcessMessage(storageKeyToDictionary(key), LocalStorageMessage::kPurgeValue, PID_BROWSER);
}

void RendererStorageImpl::getValuesWithPrefix(const std::string& prefix, ItemsCompletion completion) {
    m_pendingPrefix[prefix] = std::move(completion);
    // The prefix travels in the "key" field, and the response repeats it there. Listings for "a"
    // and "a.b" therefore wait separately, even though their results may overlap.
    sendProcessMessage(storageKeyToDictionary(StorageKey::fromText(prefix)), LocalStorageMessage::kGetValuesWithPrefix,
                       PID_BROWSER);
}

void RendererStorageImpl::purgeValuesUnsynced(const std::vector<StorageKey>& keys) {
    // An empty list would ask for nothing, so no message is sent.
    if (!keys.empty())
        sendProcessMessage(storageKeysToDictionary(keys), LocalStorageMessage::kPurgeValuesUnsynced, PID_BROWSER);
}

bool RendererStorageImpl::handleGetValueResponse(CefRefPtr<CefBrowser>, CefProcessId,
                                                 CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kGetValueResponse))
        return false;
    // Returns true although nothing is delivered: the message was one of this handler's, only
    // unusable.
    if (!takeResponse(message))
        return true;
    // A response without "value" reads as empty bytes, so the completion sees the same item for a
    // key that is not stored and for one stored empty; hasValue tells these apart.
    const StorageItem item = storageItemFromMessage(message->GetArgumentList());
    if (GetCompletion completion = take(m_pendingGet, item.key))
        completion(item);
    return true;
}

bool RendererStorageImpl::handleSetValueResponse(CefRefPtr<CefBrowser>, CefProcessId,
                                                 CefRefPtr<CefProcessMessage> message) {
    return handleResultResponse(m_pendingSet, message);
}

bool RendererStorageImpl::handleHasValueResponse(CefRefPtr<CefBrowser>, CefProcessId,
                                                 CefRefPtr<CefProcessMessage> message) {
    return handleResultResponse(m_pendingHas, message);
}

bool RendererStorageImpl::handlePurgeValueResponse(CefRefPtr<CefBrowser>, CefProcessId,
                                                   CefRefPtr<CefProcessMessage> message) {
    return handleResultResponse(m_pendingPurge, message);
}

bool RendererStorageImpl::handleValuesWithPrefixResponse(CefRefPtr<CefBrowser>, CefProcessId,
                                                         CefRefPtr<CefProcessMessage> message) {
    if (!isValidProcessMessage(message, LocalStorageMessage::kGetValuesWithPrefixResponse))
        return false;
    if (!takeResponse(message))
        return true;
    const std::string prefix = storageKeyFromMessage(message->GetArgumentList()).text();
    // A listing that found nothing still runs its completion, with an empty vector.
    if (ItemsCompletion completion = take(m_pendingPrefix, prefix))
        completion(storageItemsFromMessage(message->GetArgumentList()));
    return true;
}

bool RendererStorageImpl::takeResponse(CefRefPtr<CefProcessMessage> message) {
    if (!hasPayload(message))
        return false;
    // Set before the completion is looked up, so a completion that asks storeUnavailable learns
    // about the very response it is handling. Each response overwrites the flag, so a later one
    // without the mark clears it.
    m_storeUnavailable = storageUnavailableFromMessage(message->GetArgumentList());
    return true;
}

// Shared by set, has and purge, whose responses have the same shape. The caller passes its own
// table, so a purge response for a key cannot complete a set waiting on the same key.
bool RendererStorageImpl::handleResultResponse(ResultTable& table, CefRefPtr<CefProcessMessage> message) {
    if (!message)
        return false;
    if (!takeResponse(message))
        return true;
    const StorageKey key = storageKeyFromMessage(message->GetArgumentList());
    const bool result = storageResultFromMessage(message->GetArgumentList());
    // A false result reaches the completion like a true one; for has it may mean not stored, or no
    // database, which storeUnavailable distinguishes.
    if (ResultCompletion completion = take(table, key))
        completion(key, result);
    return true;
}

}  // namespace Vorlyn
