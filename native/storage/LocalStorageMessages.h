#pragma once
// The LocalStorage process messages: requests from a renderer to the browser process and their
// responses, each carrying one dictionary at index 0 with "key" (the key text, UTF-8), "value"
// (binary, exactly the value bytes; absent when there are none) and "result" (bool). Both sides
// build and read their payloads only through these functions.
// Thread: any on which the engine's values may be used; no state.

#include "storage/StorageItem.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

namespace LocalStorageMessage {
// Requests, renderer to browser. The purge messages are spelled "purgetValue" on both sides.
extern const char kGetValue[];    // "key"
extern const char kSetValue[];    // "key", "value" when the value is not empty
extern const char kHasValue[];    // "key"
extern const char kPurgeValue[];  // "key"
// Responses, browser to renderer.
extern const char kGetValueResponse[];    // "key", "value" when a non-empty value is stored
extern const char kSetValueResponse[];    // "key", "result": the database accepted the write
extern const char kHasValueResponse[];    // "key", "result": the key is stored
extern const char kPurgeValueResponse[];  // "key", "result": the database accepted the deletion
}  // namespace LocalStorageMessage

CefRefPtr<CefDictionaryValue> storageKeyToDictionary(const StorageKey& key);
// "key", and "value" only when the bytes are not empty.
CefRefPtr<CefDictionaryValue> storageItemToDictionary(const StorageItem& item);
// "key" and "result".
CefRefPtr<CefDictionaryValue> storageResultToDictionary(const StorageKey& key, bool result);

// Readers of a message's argument list. A missing payload or entry reads as an empty key, empty
// bytes or false; callers that must tell a missing payload apart check getMessagePayload first.
StorageKey storageKeyFromMessage(CefRefPtr<CefListValue> arguments);
StorageItem storageItemFromMessage(CefRefPtr<CefListValue> arguments);
bool storageResultFromMessage(CefRefPtr<CefListValue> arguments);

}  // namespace Vorlyn
