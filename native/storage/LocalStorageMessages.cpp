#include "storage/LocalStorageMessages.h"

#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {

namespace LocalStorageMessage {
const char kGetValue[] = "getValue_LocalStorage";
const char kSetValue[] = "setValue_LocalStorage";
const char kHasValue[] = "hasValue_LocalStorage";
const char kPurgeValue[] = "purgetValue_LocalStorage";
const char kGetValueResponse[] = "getValueResponse_LocalStorage";
const char kSetValueResponse[] = "setValueResponse_LocalStorage";
const char kHasValueResponse[] = "hasValueResponse_LocalStorage";
const char kPurgeValueResponse[] = "purgetValueResponse_LocalStorage";
}  // namespace LocalStorageMessage

namespace {

const char kKey[] = "key";
const char kValue[] = "value";
const char kResult[] = "result";

}  // namespace

CefRefPtr<CefDictionaryValue> storageKeyToDictionary(const StorageKey& key) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString(kKey, CefString(key.text()));
    return payload;
}

CefRefPtr<CefDictionaryValue> storageItemToDictionary(const StorageItem& item) {
    CefRefPtr<CefDictionaryValue> payload = storageKeyToDictionary(item.key);
    if (!item.data.empty())
        payload->SetBinary(kValue, CefBinaryValue::Create(item.data.data(), item.data.size()));
    return payload;
}

CefRefPtr<CefDictionaryValue> storageResultToDictionary(const StorageKey& key, bool result) {
    CefRefPtr<CefDictionaryValue> payload = storageKeyToDictionary(key);
    payload->SetBool(kResult, result);
    return payload;
}

StorageKey storageKeyFromMessage(CefRefPtr<CefListValue> arguments) {
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(arguments);
    return StorageKey::fromText(payload ? payload->GetString(kKey).ToString() : std::string());
}

StorageItem storageItemFromMessage(CefRefPtr<CefListValue> arguments) {
    StorageItem item(storageKeyFromMessage(arguments));
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(arguments);
    CefRefPtr<CefBinaryValue> value = payload ? payload->GetBinary(kValue) : nullptr;
    if (value && value->GetSize() > 0) {
        item.data.resize(value->GetSize());
        item.data.resize(value->GetData(item.data.data(), item.data.size(), 0));
    }
    return item;
}

bool storageResultFromMessage(CefRefPtr<CefListValue> arguments) {
    CefRefPtr<CefDictionaryValue> payload = getMessagePayload(arguments);
    return payload && payload->GetBool(kResult);
}

}  // namespace Vorlyn
