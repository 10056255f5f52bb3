#pragma once
// The name and the stored form of a persisted object.
// StorageKey: the key text "prefix.component.type.id", where the prefix is "*" for an object shared
// by every customer and the customer id for a per-customer one; keys order by their bytes.
// StorageItem: a key and the value bytes, which for a persisted object are one boost binary archive
// (with the library's standard header) of that object. A value is read back through
// BoundedBinaryIArchive, so a damaged or forged one is refused instead of sizing an allocation.
// Thread: plain values, used on one thread at a time.

#include <boost/archive/binary_oarchive.hpp>

#include <streambuf>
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

// Appends what is written to it to a vector. An archive writes to its stream buffer alone, so a
// stream over a buffered device would cost a write its buffer's allocation and the stream's set-up,
// a third of a small catalogue entry's store.
class AppendingStreamBuffer : public std::streambuf {
public:
    explicit AppendingStreamBuffer(std::vector<char>& bytes) : m_bytes(bytes) {}

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        return count;
    }
    int_type overflow(int_type byte) override {
        if (!traits_type::eq_int_type(byte, traits_type::eof()))
            m_bytes.push_back(traits_type::to_char_type(byte));
        return traits_type::not_eof(byte);
    }

private:
    std::vector<char>& m_bytes;
};

// Replaces `bytes` with a boost binary archive of `object` (with the library's standard header),
// written straight into them.
template <class T>
void writeArchive(const T& object, std::vector<char>& bytes) {
    bytes.clear();
    AppendingStreamBuffer out(bytes);
    boost::archive::binary_oarchive archive(out);
    archive << object;
}

class StorageItem {
public:
    explicit StorageItem(const StorageKey& key) : key(key) {}
    StorageItem(const StorageKey& key, const std::vector<char>& bytes) : key(key), data(bytes) {}

    // Replaces the bytes with an archive of `object`.
    template <class T>
    void writeObject(const T& object) {
        writeArchive(object, data);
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
