/*
 * Makes binary values from a caller's bytes, and empty dictionaries and lists, each around newly
 * made shared data.
 */
#include "cef/cef_values.h"

#include "cef/engine/values/ValueImpl.h"

using cef_engine::BinaryData;

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t size) {
    // Null with size 0 passes and makes an empty value; null with size 4 returns null.
    if (!data && size > 0) return nullptr;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    return new cef_engine::BinaryImpl(std::make_shared<BinaryData>(b, size), false);
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
    return new cef_engine::DictImpl(std::make_shared<cef_engine::DictData>(), false, false);
}

CefRefPtr<CefListValue> CefListValue::Create() {
    return new cef_engine::ListImpl(std::make_shared<cef_engine::ListData>(), false, false);
}
