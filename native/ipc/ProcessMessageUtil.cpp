#include "ipc/ProcessMessageUtil.h"

#include <QVariant>

#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessType.h"

namespace Vorlyn {

namespace {

void putWord(unsigned char* out, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(word >> (8 * i));
}

uint32_t getWord(const unsigned char* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

CefRefPtr<CefBinaryValue> numberValue(BinaryNumberTag tag, uint64_t value) {
    unsigned char bytes[12];
    putWord(bytes, tag);
    putWord(bytes + 4, static_cast<uint32_t>(value));
    putWord(bytes + 8, static_cast<uint32_t>(value >> 32));
    return CefBinaryValue::Create(bytes, tag == kTagUInt32 ? 8 : 12);
}

// `long` is 64 bits here: a value that does not fit the 32-bit int a Windows long would have had
// travels as a 64-bit number instead of being cut.
CefRefPtr<CefBinaryValue> longValue(qlonglong value) {
    return numberValue(kTagInt64, static_cast<uint64_t>(value));
}
CefRefPtr<CefBinaryValue> unsignedLongValue(qulonglong value) {
    return numberValue(value <= std::numeric_limits<uint32_t>::max() ? kTagUInt32 : kTagUInt64, value);
}

// The keys of the maps at each depth of a tree in the other form. The maps of a list mostly have
// the same keys (a catalogue's tracks): each key is compared with the one at its place in the map
// met before at the same depth, and when it is the same its text is shared instead of made again.
template <class From, class To>
class KeyTexts {
public:
    // Entered for each map and left after it; gives the depth's list of keys, emptied, to a caller
    // that lists them first, and it stays where it is until the depth is left.
    std::vector<From>& enter() {
        if (depth_ == byDepth_.size())
            byDepth_.emplace_back();
        Level& level = byDepth_[depth_++];
        level.keys.clear();
        return level.keys;
    }
    void leave() { --depth_; }

    To text(size_t position, const From& key, To (*convert)(const From&)) {
        std::vector<std::pair<From, To>>& known = byDepth_[depth_ - 1].known;
        if (position == known.size())
            known.emplace_back(key, convert(key));
        else if (known[position].first != key)
            known[position] = {key, convert(key)};
        return known[position].second;
    }

private:
    struct Level {
        std::vector<From> keys;
        std::vector<std::pair<From, To>> known;
    };

    size_t depth_ = 0;
    // A deque, so that a depth's keys stay where they are while deeper ones are added.
    std::deque<Level> byDepth_;
};

// Toolkit values to engine values.
class EngineWriter {
public:
    void writeMap(const QVariantMap& map, CefDictionaryValue* dictionary) {
        keys_.enter();
        size_t position = 0;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it, ++position)
            storeValue(dictionary, keys_.text(position, it.key(), toCefString), it.value());
        keys_.leave();
    }

    void writeList(const QVariantList& list, CefListValue* values) {
        values->SetSize(static_cast<size_t>(list.size()));
        for (int i = 0; i < list.size(); ++i)
            storeValue(values, i, list.at(i));
    }

private:
    // Both engine containers have the same setters and getters, by key or by index.
    template <class Container, class Key>
    void storeValue(Container* container, const Key& key, const QVariant& value) {
        switch (value.userType()) {
        case QMetaType::Bool:
            container->SetBool(key, value.toBool());
            return;
        case QMetaType::Int:
            container->SetInt(key, value.toInt());
            return;
        case QMetaType::Long: {
            const qlonglong number = value.toLongLong();
            if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
                container->SetInt(key, static_cast<int>(number));
            else
                container->SetBinary(key, longValue(number));
            return;
        }
        case QMetaType::UInt:
            container->SetBinary(key, numberValue(kTagUInt32, value.toUInt()));
            return;
        case QMetaType::ULong:
            container->SetBinary(key, unsignedLongValue(value.toULongLong()));
            return;
        case QMetaType::LongLong:
            container->SetBinary(key, numberValue(kTagInt64, static_cast<uint64_t>(value.toLongLong())));
            return;
        case QMetaType::ULongLong:
            container->SetBinary(key, numberValue(kTagUInt64, value.toULongLong()));
            return;
        case QMetaType::Double:
            container->SetDouble(key, value.toDouble());
            return;
        case QMetaType::QString:
            container->SetString(key, toCefString(value.toString()));
            return;
        case QMetaType::QVariantMap: {
            // Handed over with its last reference, so the engine keeps the child instead of copying it.
            CefRefPtr<CefDictionaryValue> child = CefDictionaryValue::Create();
            writeMap(value.toMap(), child.get());
            container->SetDictionary(key, std::move(child));
            return;
        }
        case QMetaType::QVariantList: {
            CefRefPtr<CefListValue> child = CefListValue::Create();
            writeList(value.toList(), child.get());
            container->SetList(key, std::move(child));
            return;
        }
        default:
            VORLYN_LOG(Logging::Error, "ProcessMessageUtil")
                .setEventName(QStringLiteral("UnsupportedQtToCefDictionaryValueConversion"))
                .addMetadata(QStringLiteral("type"), QString::fromLatin1(value.typeName()));
        }
    }

    KeyTexts<QString, CefString> keys_;
};

// A tagged number; false for an unknown tag or a value shorter than its tag needs, both logged as
// one event ("InvalidCefBinaryValueHeader"), so one record name covers every malformed number.
bool readNumber(CefRefPtr<CefBinaryValue> binary, QVariant& out) {
    if (!binary)
        return false;
    unsigned char bytes[16] = {};
    const size_t size = binary->GetData(bytes, sizeof bytes, 0);
    const uint32_t tag = getWord(bytes);
    const size_t needed = tag == kTagUInt32 ? 8 : (tag == kTagUInt64 || tag == kTagInt64) ? 12 : 0;
    if (needed == 0 || size < needed) {
        VORLYN_LOG(Logging::Error, "ProcessMessageUtil")
            .setEventName(QStringLiteral("InvalidCefBinaryValueHeader"))
            .addMetadata(QStringLiteral("type"), tag)
            .addMetadata(QStringLiteral("size"), static_cast<qulonglong>(binary->GetSize()));
        return false;
    }
    const uint64_t value = uint64_t(getWord(bytes + 4)) | (needed == 12 ? uint64_t(getWord(bytes + 8)) << 32 : 0);
    if (tag == kTagUInt32)
        out = QVariant(static_cast<uint>(value));
    else if (tag == kTagUInt64)
        out = QVariant(static_cast<qulonglong>(value));
    else
        out = QVariant(static_cast<qlonglong>(value));
    return true;
}

// Engine values to toolkit values.
class ToolkitReader {
public:
    void readMap(CefDictionaryValue* dictionary, QVariantMap& map) {
        if (!dictionary)
            return;
        CefDictionaryValue::KeyList& keys = keys_.enter();
        if (dictionary->GetKeys(keys)) {
            for (size_t i = 0; i < keys.size(); ++i) {
                QVariant value;
                // The keys come in ascending order, so each one goes after those before it, as the
                // hint says; a map that holds keys already takes it where it belongs.
                if (readValue(dictionary, keys[i], value))
                    map.insert(map.constEnd(), keys_.text(i, keys[i], toQString), value);
            }
        }
        keys_.leave();
    }

    void readList(CefListValue* values, QVariantList& list) {
        if (!values)
            return;
        const int count = static_cast<int>(values->GetSize());
        list.reserve(list.size() + count);
        for (int i = 0; i < count; ++i) {
            QVariant value;
            if (readValue(values, i, value))
                list.append(value);
        }
    }

private:
    template <class Container, class Key>
    bool readValue(Container* container, const Key& key, QVariant& out) {
        const CefValueType type = container->GetType(key);
        switch (type) {
        case VTYPE_BOOL:
            out = container->GetBool(key);
            return true;
        case VTYPE_INT:
            out = container->GetInt(key);
            return true;
        case VTYPE_DOUBLE:
            out = container->GetDouble(key);
            return true;
        case VTYPE_STRING:
            out = toQString(container->GetString(key));
            return true;
        case VTYPE_BINARY:
            return readNumber(container->GetBinary(key), out);
        case VTYPE_DICTIONARY: {
            QVariantMap map;
            readMap(container->GetDictionary(key).get(), map);
            out = map;
            return true;
        }
        case VTYPE_LIST: {
            QVariantList list;
            readList(container->GetList(key).get(), list);
            out = list;
            return true;
        }
        default:
            VORLYN_LOG(Logging::Error, "ProcessMessageUtil")
                .setEventName(QStringLiteral("UnsupportedCefDictionaryValueToQtConversion"))
                .addMetadata(QStringLiteral("type"), static_cast<int>(type));
            return false;
        }
    }

    KeyTexts<CefString, QString> keys_;
};

}  // namespace

void QtVariantMapToCefDictionaryValue(const QVariantMap& map, CefRefPtr<CefDictionaryValue> dictionary) {
    if (dictionary)
        EngineWriter().writeMap(map, dictionary.get());
}

void QtVariantListToCefValueList(const QVariantList& list, CefRefPtr<CefListValue> values) {
    if (values)
        EngineWriter().writeList(list, values.get());
}

void CefDictionaryValueToQtVariantMap(CefRefPtr<CefDictionaryValue> dictionary, QVariantMap& map) {
    ToolkitReader().readMap(dictionary.get(), map);
}

void CefValueListToQtVariantList(CefRefPtr<CefListValue> values, QVariantList& list) {
    ToolkitReader().readList(values.get(), list);
}

bool sendProcessMessage(CefRefPtr<CefDictionaryValue> payload, const CefString& name, CefProcessId target) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    if (payload)
        message->GetArgumentList()->SetDictionary(0, std::move(payload));
    return ProcessMessageRouter::instance().SendProcessMessage(target, message);
}

bool sendProcessMessageToOtherProcess(CefRefPtr<CefDictionaryValue> payload, const CefString& name) {
    return sendProcessMessage(payload, name, isRendererProcess() ? PID_BROWSER : PID_RENDERER);
}

CefRefPtr<CefProcessMessage> variantMapMessage(const QVariantMap& payload, const CefString& name) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    if (!payload.isEmpty()) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        QtVariantMapToCefDictionaryValue(payload, dictionary);
        message->GetArgumentList()->SetDictionary(0, std::move(dictionary));
    }
    return message;
}

bool sendVariantMap(const QVariantMap& payload, const CefString& name, CefProcessId target) {
    return ProcessMessageRouter::instance().SendProcessMessage(target, variantMapMessage(payload, name));
}

namespace {

// The payload's entry `key` when it has the type asked for; null otherwise.
CefRefPtr<CefDictionaryValue> payloadWith(CefRefPtr<CefProcessMessage> message, const char* key, CefValueType type) {
    CefRefPtr<CefDictionaryValue> payload = message ? getMessagePayload(message->GetArgumentList()) : nullptr;
    return payload && payload->GetType(key) == type ? payload : nullptr;
}

}  // namespace

bool payloadBool(CefRefPtr<CefProcessMessage> message, const char* key) {
    CefRefPtr<CefDictionaryValue> payload = payloadWith(message, key, VTYPE_BOOL);
    return payload && payload->GetBool(key);
}

int payloadInt(CefRefPtr<CefProcessMessage> message, const char* key) {
    CefRefPtr<CefDictionaryValue> payload = payloadWith(message, key, VTYPE_INT);
    return payload ? payload->GetInt(key) : 0;
}

QString payloadString(CefRefPtr<CefProcessMessage> message, const char* key) {
    CefRefPtr<CefDictionaryValue> payload = payloadWith(message, key, VTYPE_STRING);
    return payload ? toQString(payload->GetString(key)) : QString();
}

CefRefPtr<CefDictionaryValue> getMessagePayload(CefRefPtr<CefListValue> arguments) {
    if (!arguments || arguments->GetType(0) != VTYPE_DICTIONARY)
        return nullptr;
    return arguments->GetDictionary(0);
}

CefRefPtr<CefDictionaryValue> messagePayload(CefRefPtr<CefProcessMessage> message) {
    return message ? getMessagePayload(message->GetArgumentList()) : nullptr;
}

bool isValidProcessMessage(CefRefPtr<CefProcessMessage> message, const CefString&) { return message != nullptr; }

}  // namespace Vorlyn
