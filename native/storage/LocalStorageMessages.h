#pragma once
// The LocalStorage process messages: requests from a renderer to the browser process and their
// responses, each carrying one dictionary at index 0 with "key" (the key text, UTF-8), "value"
// (binary, exactly the value bytes; absent when there are none) and "result" (bool); the requests
// for many values carry "items" (a list of such dictionaries of "key" and "value") or "keys" (a
// list of key texts). Both sides build and read their payloads only through these functions.
// Thread: any on which the engine's values may be used; no state.

#include <string>
#include <vector>

#include "storage/StorageItem.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

namespace LocalStorageMessage {
// Requests, renderer to browser. The purge messages are spelled "purgetValue" on both sides.
extern const char kGetValue[];    // "key"
extern const char kSetValue[];    // "key", "value" when the value is not empty
extern const char kHasValue[];    // "key"
extern const char kPurgeValue[];  // "key"
extern const char kGetValuesWithPrefix[];   // "key": the prefix
extern const char kPurgeValuesUnsynced[];   // "keys"; never answered
// Responses, browser to renderer; each also carries "unavailable" (bool, true) when the browser
// process has no database (it could not be opened, or has been closed) and answered as a failure.
extern const char kGetValueResponse[];    // "key", "value" when a non-empty value is stored
extern const char kSetValueResponse[];    // "key", "result": the database accepted the write
extern const char kHasValueResponse[];    // "key", "result": the key is stored
extern const char kPurgeValueResponse[];  // "key", "result": the database accepted the deletion
extern const char kGetValuesWithPrefixResponse[];  // "key": the prefix, "items": what is stored under it
}  // namespace LocalStorageMessage

CefRefPtr<CefDictionaryValue> storageKeyToDictionary(const StorageKey& key);
// "key", and "value" only when the bytes are not empty.
CefRefPtr<CefDictionaryValue> storageItemToDictionary(const StorageItem& item);
// "key" and "result".
CefRefPtr<CefDictionaryValue> storageResultToDictionary(const StorageKey& key, bool result);
// Adds "unavailable" to a response of a browser process without a database; returns `payload`.
CefRefPtr<CefDictionaryValue> markStorageUnavailable(CefRefPtr<CefDictionaryValue> payload);

// "key" (the prefix) and "items", one dictionary of "key" and "value" per item, in order.
CefRefPtr<CefDictionaryValue> storageItemsToDictionary(const std::string& prefix, const std::vector<StorageItem>& items);
// "keys", the key texts in order.
CefRefPtr<CefDictionaryValue> storageKeysToDictionary(const std::vector<StorageKey>& keys);

// Readers of a message's argument list. A missing payload or entry reads as an empty key, empty
// bytes or false; callers that must tell a missing payload apart check getMessagePayload first.
StorageKey storageKeyFromMessage(CefRefPtr<CefListValue> arguments);
StorageItem storageItemFromMessage(CefRefPtr<CefListValue> arguments);
bool storageResultFromMessage(CefRefPtr<CefListValue> arguments);
bool storageUnavailableFromMessage(CefRefPtr<CefListValue> arguments);
// The items of "items"; an element that is not a dictionary with a key is left out.
std::vector<StorageItem> storageItemsFromMessage(CefRefPtr<CefListValue> arguments);
// The keys of "keys"; an element that is not a non-empty text is left out.
std::vector<StorageKey> storageKeysFromMessage(CefRefPtr<CefListValue> arguments);

}  // namespace Vorlyn
