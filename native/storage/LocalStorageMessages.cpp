/*
 * Defines what the processes exchange about local storage: message names, payload fields, and the
 * functions that build a payload and read it back. Builders and readers share the field names, so
 * a change to the layout on one side needs the same change on the other. Readers accept a missing
 * payload and return an empty or false value, leaving any refusal to their callers.
 */
#include "storage/LocalStorageMessages.h"

#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

namespace LocalStorageMessage {
// Names travel with the message, so sender and receiver must agree on these exact strings, the
// spelling "purgetValue" below included.
const char kGetValue[] = "getValue_LocalStorage";
const char kSetValue[] = "setValue_LocalStorage";
const char kHasValue[] = "hasValue_LocalStorage";
const char kPurgeValue[] = "purgetValue_LocalStorage";
const char kGetValueResponse[] = "getValueResponse_LocalStorage";
const char kSetValueResponse[] = "setValueResponse_LocalStorage";
const char kHasValueResponse[] = "hasValueResponse_LocalStorage";
const char kPurgeValueResponse[] = "purgetValueResponse_LocalStorage";
const char kGetValuesWithPrefix[] = "getValuesWithPrefix_LocalStorage";
const char kPurgeValuesUnsynced[] = "purgeValuesUnsynced_LocalStorage";
const char kGetValuesWithPrefixResponse[] = "getValuesWithPrefixResponse_LocalStorage";
}  // namespace LocalStorageMessage

namespace {

// Carries a key or, for a listing, its prefix.
const char kKey[] = "key";
const char kValue[] = "value";
const char kResult[] = "result";
const char kItems[] = "items";
const char kKeys[] = "keys";
const char kUnavailable[] = "unavailable";

// The list under `name` in a message's payload; null when there is none.
CefRefPtr<CefListValue> payloadList(CefRefPtr<CefListValue> arguments, const char* name) {
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(arguments);
    return payload ? payload->GetList(name) : nullptr;
}

// The bytes of a dictionary's "value"; empty when it has none.
std::vector<char> valueBytes(CefRefPtr<CefDictionaryValue> payload) {
    std::vector<char> bytes;
    CefRefPtr<CefBinaryValue> value = payload ? payload->GetBinary(kValue) : nullptr;
    if (value && value->GetSize() > 0) {
        // GetData returns how many bytes it copied, so the second resize cuts the buffer down to
        // what was really filled.
        bytes.resize(value->GetSize());
        bytes.resize(value->GetData(bytes.data(), bytes.size(), 0));
    }
    return bytes;
}

}  // namespace

CefRefPtr<CefDictionaryValue> storageKeyToDictionary(const StorageKey& key) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString(kKey, CefString(key.text()));
    return payload;
}

CefRefPtr<CefDictionaryValue> storageItemToDictionary(const StorageItem& item) {
    CefRefPtr<CefDictionaryValue> payload = storageKeyToDictionary(item.key);
    // Empty data leaves the field out; valueBytes turns the missing field back into empty bytes,
    // so the item survives the round trip.
    if (!item.data.empty())
        payload->SetBinary(kValue, CefBinaryValue::Create(item.data.data(), item.data.size()));
    return payload;
}

CefRefPtr<CefDictionaryValue> storageItemsToDictionary(const std::string& prefix, const std::vector<StorageItem>& items) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString(kKey, CefString(prefix));
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetSize(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        list->SetDictionary(static_cast<int>(i), storageItemToDictionary(items[i]));
    payload->SetList(kItems, list);
    return payload;
}

// The keys go as plain strings, unlike the items above, which are dictionaries;
// storageKeysFromMessage expects that type.
CefRefPtr<CefDictionaryValue> storageKeysToDictionary(const std::vector<StorageKey>& keys) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetSize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        list->SetString(static_cast<int>(i), CefString(keys[i].text()));
    payload->SetList(kKeys, list);
    return payload;
}

CefRefPtr<CefDictionaryValue> storageResultToDictionary(const StorageKey& key, bool result) {
    CefRefPtr<CefDictionaryValue> payload = storageKeyToDictionary(key);
    payload->SetBool(kResult, result);
    return payload;
}

// Changes the dictionary it is given and returns it, so a builder's call can be wrapped in place;
// the fields already set stay readable.
CefRefPtr<CefDictionaryValue> markStorageUnavailable(CefRefPtr<CefDictionaryValue> payload) {
    payload->SetBool(kUnavailable, true);
    return payload;
}

StorageKey storageKeyFromMessage(CefRefPtr<CefListValue> arguments) {
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(arguments);
    // Without a payload the key is empty, which the browser's handlers refuse before touching the
    // store.
    return StorageKey::fromText(payload ? payload->GetString(kKey).ToString() : std::string());
}

StorageItem storageItemFromMessage(CefRefPtr<CefListValue> arguments) {
    StorageItem item(storageKeyFromMessage(arguments));
    item.data = valueBytes(getMessagePayload(arguments));
    return item;
}

bool storageResultFromMessage(CefRefPtr<CefListValue> arguments) {
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(arguments);
    // A missing payload reads as false, the same as a failed operation.
    return payload && payload->GetBool(kResult);
}

bool storageUnavailableFromMessage(CefRefPtr<CefListValue> arguments) {
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(arguments);
    return payload && payload->GetBool(kUnavailable);
}

std::vector<StorageItem> storageItemsFromMessage(CefRefPtr<CefListValue> arguments) {
    std::vector<StorageItem> items;
    CefRefPtr<CefListValue> list = payloadList(arguments, kItems);
    // A missing list counts as zero entries, so the loop is skipped.
    for (size_t i = 0, count = list ? list->GetSize() : 0; i < count; ++i) {
        CefRefPtr<CefDictionaryValue> entry = list->GetDictionary(static_cast<int>(i));
        const std::string key = entry ? entry->GetString(kKey).ToString() : std::string();
        // An entry that is null or has no key is dropped: three entries with one of them keyless
        // give two items, so positions need not match the list's.
        if (key.empty())
            continue;
        items.emplace_back(StorageKey::fromText(key), valueBytes(entry));
    }
    return items;
}

std::vector<StorageKey> storageKeysFromMessage(CefRefPtr<CefListValue> arguments) {
    std::vector<StorageKey> keys;
    CefRefPtr<CefListValue> list = payloadList(arguments, kKeys);
    for (size_t i = 0, count = list ? list->GetSize() : 0; i < count; ++i) {
        // The type is tested before the string is read; an element of another type becomes an
        // empty string and is skipped below.
        const std::string key = list->GetType(static_cast<int>(i)) == VTYPE_STRING
                                    ? list->GetString(static_cast<int>(i)).ToString()
                                    : std::string();
        if (!key.empty())
            keys.push_back(StorageKey::fromText(key));
    }
    return keys;
}

}  // namespace Vorlyn
