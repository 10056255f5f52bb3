#pragma once
// The name and the stored form of a persisted object.
// StorageKey: the key text "prefix.component.type.id", where the prefix is "*" for an object shared
// by every customer and the customer id for a per-customer one; keys order by their bytes.
// StorageItem: a key and the value bytes, which for a persisted object are one boost binary archive
// (with the library's standard header) of that object. A value is read back through
// BoundedBinaryIArchive, so a damaged or forged one is refused instead of sizing an allocation.
// Thread: plain values, used on one thread at a time.

#include <boost/archive/binary_oarchive.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>

#include <string>
#include <utility>
#include <vector>

#include "storage/BoundedBinaryIArchive.h"

namespace Vorlyn {

class StorageKey {
public:
    // Throws std::runtime_error naming the four parts when any of them is empty. The parts are not
    // checked or escaped for "." inside them.
    StorageKey(const std::string& prefix, const std::string& component, const std::string& type,
               const std::string& id);

    // A key as another process sent it: the text is taken as it stands.
    static StorageKey fromText(const std::string& text);

    const std::string& text() const { return m_text; }

    bool operator<(const StorageKey& other) const { return m_text < other.m_text; }
    bool operator==(const StorageKey& other) const { return m_text == other.m_text; }
    bool operator!=(const StorageKey& other) const { return m_text != other.m_text; }

private:
    explicit StorageKey(std::string text) : m_text(std::move(text)) {}

    std::string m_text;
};

class StorageItem {
public:
    explicit StorageItem(const StorageKey& key) : key(key) {}
    StorageItem(const StorageKey& key, const std::vector<char>& bytes) : key(key), data(bytes) {}

    // Replaces the bytes with an archive of `object`.
    template <class T>
    void writeObject(const T& object) {
        data.clear();
        boost::iostreams::stream<boost::iostreams::back_insert_device<std::vector<char>>> out(data);
        {
            boost::archive::binary_oarchive archive(out);
            archive << object;
        }
        out.flush();
    }

    // Reads `object` from the bytes; empty bytes leave it untouched. Bytes that are not a whole
    // archive of a T, or whose lengths or counts claim more than the bytes hold, throw
    // (boost::archive::archive_exception, a std::exception) and leave `object` as it was: the read
    // goes into a copy that replaces `object` only once it is complete.
    template <class T>
    void readObject(T& object) const {
        if (data.empty())
            return;
        T read(object);
        {
            BoundedBinaryIArchive archive(data.data(), data.size());
            archive >> read;
        }
        object = std::move(read);
    }

    StorageKey key;
    std::vector<char> data;
};

}  // namespace Vorlyn
