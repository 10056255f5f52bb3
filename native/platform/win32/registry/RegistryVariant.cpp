/*
 * Converts between typed registry bytes and settings variants, in both directions. Reading picks a
 * decoder by registry type and falls back to the raw bytes when the data does not fit. Writing
 * picks the registry type from the variant's own type, and what has no direct counterpart is
 * wrapped as a marked data stream in REG_BINARY. The two functions must change together, since
 * each relies on the terminators, prefix and stream version the other uses.
 */
#include "win32/registry/RegistryVariant.h"

#include <QDataStream>
#include <QStringList>

#include <cstring>
#include <new>
#include <optional>

#include "win32/registry/Registry.h"

namespace Win32 {

namespace {

const QByteArray variantPrefix = QByteArrayLiteral("@Variant(");

// The units of wide text data; nullopt when the size is not a whole number of units.
std::optional<std::wstring> unitsOf(const std::vector<BYTE>& data) {
    // With a four-byte wchar_t, 8 bytes give two units, while 6 bytes give nullopt and the caller
    // returns the raw bytes.
    if (data.size() % sizeof(wchar_t)) return std::nullopt;
    std::wstring units(data.size() / sizeof(wchar_t), L'\0');
    // Copied rather than cast, as a byte buffer promises no alignment for wchar_t; the test avoids
    // handing memcpy the null pointer an empty vector may have.
    if (!data.empty()) std::memcpy(units.data(), data.data(), data.size());
    return units;
}

std::vector<BYTE> bytesOfUnits(const std::wstring& units) {
    const auto* begin = reinterpret_cast<const BYTE*>(units.data());
    return std::vector<BYTE>(begin, begin + units.size() * sizeof(wchar_t));
}

template <class T>
std::vector<BYTE> bytesOfNumber(T number) {
    std::vector<BYTE> bytes(sizeof number);
    std::memcpy(bytes.data(), &number, sizeof number);
    return bytes;
}

}  // namespace

QVariant settingsValueOf(const RegistryValue& value) {
    const QByteArray raw(reinterpret_cast<const char*>(value.data.data()), static_cast<int>(value.data.size()));
    switch (value.type) {
    case REG_SZ:
    // Variables in the text are not expanded. The result is a plain QString, so registryValueOf
    // would store it as REG_SZ.
    case REG_EXPAND_SZ:
        if (auto units = unitsOf(value.data)) {
            // Drops a single terminator; text stored without one is taken whole.
            if (!units->empty() && units->back() == L'\0') units->pop_back();
            return QString::fromStdWString(*units);
        }
        return raw;
    case REG_MULTI_SZ:
        if (const auto units = unitsOf(value.data)) {
            // An empty text ends the list, as the registry reads it.
            QStringList list;
            size_t start = 0;
            while (start < units->size()) {
                size_t end = units->find(L'\0', start);
                // A last text without a terminator still counts. For "a\0b\0\0" the loop takes "a"
                // at 0 and "b" at 2, then stops at 4, where end equals start.
                if (end == std::wstring::npos) end = units->size();
                if (end == start) break;
                list << QString::fromStdWString(units->substr(start, end - start));
                start = end + 1;
            }
            return list;
        }
        return raw;
    case REG_DWORD:
        if (value.data.size() == 4) {
            // Signed, so the bytes FF FF FF FF read as -1.
            int32_t number = 0;
            std::memcpy(&number, value.data.data(), 4);
            return number;
        }
        return raw;
    case REG_QWORD:
        if (value.data.size() == 8) {
            qlonglong number = 0;
            std::memcpy(&number, value.data.data(), 8);
            return number;
        }
        return raw;
    default:
        // The prefix ends in "(", so data that passes both tests has at least one byte more than
        // the prefix and the length passed to mid() is never negative.
        if (raw.startsWith(variantPrefix) && raw.endsWith(')')) {
            QDataStream in(raw.mid(variantPrefix.size(), raw.size() - variantPrefix.size() - 1));
            // Must equal the version set in registryValueOf, because the stream's layout depends
            // on it and the version is not stored.
            in.setVersion(QDataStream::Qt_5_15);
            QVariant decoded;
            try {
                in >> decoded;
            } catch (const std::bad_alloc&) {
                // The toolkit sizes a list by the count the stream claims before it reads an item;
                // a damaged count beyond what can be allocated throws.
                return raw;
            }
            // Bytes left over after the variant also count as a misfit and give the raw data.
            if (in.status() == QDataStream::Ok && in.atEnd()) return decoded;
        }
        return raw;
    }
}

RegistryValue registryValueOf(std::wstring name, const QVariant& variant) {
    switch (variant.userType()) {
    case QMetaType::QString:
        return {std::move(name), REG_SZ, bytesOfUnits(variant.toString().toStdWString() + L'\0')};
    case QMetaType::Bool:
        // The counts 5 and 6 take in the literal's terminating null, so the stored text ends like
        // any other REG_SZ.
        return {std::move(name), REG_SZ, bytesOfUnits(variant.toBool() ? std::wstring(L"true", 5) : std::wstring(L"false", 6))};
    case QMetaType::QByteArray: {
        const QByteArray bytes = variant.toByteArray();
        return {std::move(name), REG_BINARY, std::vector<BYTE>(bytes.begin(), bytes.end())};
    }
    case QMetaType::Int:
    case QMetaType::UInt:
        return {std::move(name), REG_DWORD, bytesOfNumber(static_cast<int32_t>(variant.toInt()))};
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return {std::move(name), REG_QWORD, bytesOfNumber(static_cast<int64_t>(variant.toLongLong()))};
    case QMetaType::QStringList: {
        const QStringList list = variant.toStringList();
        // A null QString equals an empty one, so this finds both kinds.
        if (!list.contains(QString())) {
            std::wstring units;
            for (const QString& text : list) units += text.toStdWString() + L'\0';
            // The second null closes the list: "a", "b" becomes "a\0b\0\0". An empty list is a
            // single null, which reads back as an empty list.
            units += L'\0';
            return {std::move(name), REG_MULTI_SZ, bytesOfUnits(units)};
        }
        break;  // an empty text would end the list early: keep the list whole as a variant
    }
    default:
        break;
    }
    // Reached by types without a case above and by lists holding an empty text. The stream records
    // the variant's type with its value, so reading restores both.
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << variant;
    const QByteArray bytes = variantPrefix + stream + ')';
    return {std::move(name), REG_BINARY, std::vector<BYTE>(bytes.begin(), bytes.end())};
}

}  // namespace Win32
