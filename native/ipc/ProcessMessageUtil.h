#pragma once
// What a process message carries and how toolkit values become engine values and back, for every
// handler on either side. Carried: bool, int, double, string (UTF-16 unchanged), map and list to
// any depth, and unsigned and 64-bit numbers as tagged binary values (little-endian 32-bit words:
// the tag 0xAAAAAAAA, 0xBBBBBBBB or 0xCCCCCCCC for uint32, uint64 and int64, then the low and,
// for 64 bits, the high word). Anything else is left out and logged, element by element.
// Thread: any on which the engine's values may be used; no state. Sending goes through the
// process's router.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

#include "ipc/TextConversion.h"
#include "platform/cef/cef_process_message.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

enum BinaryNumberTag : uint32_t {
    kTagUInt32 = 0xAAAAAAAAu,
    kTagUInt64 = 0xBBBBBBBBu,
    kTagInt64 = 0xCCCCCCCCu,
};

// Sets one entry per map entry; other keys of the dictionary stay. Nothing for a null dictionary.
void QtVariantMapToCefDictionaryValue(const QVariantMap& map, CefRefPtr<CefDictionaryValue> dictionary);
// Sizes the list to the element count (unconvertible elements stay null), then stores element i at i.
void QtVariantListToCefValueList(const QVariantList& list, CefRefPtr<CefListValue> values);
// Adds one entry per convertible dictionary entry; other entries of the map stay.
void CefDictionaryValueToQtVariantMap(CefRefPtr<CefDictionaryValue> dictionary, QVariantMap& map);
// Appends one element per convertible list element, in order.
void CefValueListToQtVariantList(CefRefPtr<CefListValue> values, QVariantList& list);

// Sends `payload` as the dictionary at index 0 of a message named `name`; false when it did not
// leave (no browser held, or the engine refused).
bool sendProcessMessage(CefRefPtr<CefDictionaryValue> payload, const CefString& name, CefProcessId target);
// To the browser from a renderer, to the renderer from any other process.
bool sendProcessMessageToOtherProcess(CefRefPtr<CefDictionaryValue> payload, const CefString& name);

// A message named `name` holding the map as the dictionary at index 0; without any argument for
// an empty map.
CefRefPtr<CefProcessMessage> variantMapMessage(const QVariantMap& payload, const CefString& name);
// Sends variantMapMessage(payload, name). False when it did not leave.
bool sendVariantMap(const QVariantMap& payload, const CefString& name, CefProcessId target);

// One value of the message's payload. Missing, of another type, or without a payload (or without
// a message): false, 0 or an empty text, as a sender that leaves a key out means it.
bool payloadBool(CefRefPtr<CefProcessMessage> message, const char* key);
int payloadInt(CefRefPtr<CefProcessMessage> message, const char* key);
QString payloadString(CefRefPtr<CefProcessMessage> message, const char* key);

// The dictionary at index 0; null when the list is null or holds something else there.
CefRefPtr<CefDictionaryValue> getMessagePayload(CefRefPtr<CefListValue> arguments);
// The dictionary at index 0 of the message's arguments; null also for a null message.
CefRefPtr<CefDictionaryValue> messagePayload(CefRefPtr<CefProcessMessage> message);
// True when the message is present; the router has already matched its name.
bool isValidProcessMessage(CefRefPtr<CefProcessMessage> message, const CefString& name);

}  // namespace Vorlyn
