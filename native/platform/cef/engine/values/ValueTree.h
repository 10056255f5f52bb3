// The data of engine values: a tree of lists, dictionaries and binary blobs shared by the value
// objects that show parts of it. Copying and releasing a tree walk it with a work list, never by
// recursion, so a tree of any depth is copied and freed without exhausting the stack.
// Thread: one thread at a time per tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cef/cef_string.h"
#include "cef/cef_types.h"

namespace cef_engine {

struct ListData;
class DictData;

// The bytes of a binary value, fixed once made. A few bytes (a tagged number) sit inside the
// object, so a small value is one allocation with its shared count.
class BinaryData {
public:
    BinaryData() = default;
    BinaryData(const uint8_t* bytes, size_t size);
    BinaryData(const BinaryData&) = delete;
    BinaryData& operator=(const BinaryData&) = delete;

    const uint8_t* data() const { return heap_ ? heap_.get() : inline_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kInline = 16;

    size_t size_ = 0;
    std::unique_ptr<uint8_t[]> heap_;
    uint8_t inline_[kInline] = {};
};

// One stored value; the variant's index + 1 is its cef_value_type_t. Binary data never changes once
// made, so every value and copy holding the same bytes shares them.
typedef std::variant<std::monostate, bool, int, double, CefString, std::shared_ptr<const BinaryData>,
                     std::shared_ptr<DictData>, std::shared_ptr<ListData>>
    Value;

struct ListData {
    ListData() = default;
    ListData(const ListData&) = delete;
    ListData& operator=(const ListData&) = delete;
    ~ListData();
    std::vector<Value> items;
};

// A dictionary's entries in one array, keys as UTF-8 bytes in ascending byte order (the order the
// client expects): a lookup is a binary search, and entries that come in that order, as the
// client's sorted maps and the wire bring them, are appended. Entries that come out of order are
// appended too and put in place before the next read, so that filling a dictionary of any size in
// any order costs one sort, never a shift per entry.
class DictData {
public:
    typedef std::pair<std::string, Value> Entry;

    DictData() = default;
    DictData(const DictData&) = delete;
    DictData& operator=(const DictData&) = delete;
    ~DictData();

    // In key order, each key once.
    const std::vector<Entry>& entries() const {
        settle();
        return items_;
    }
    size_t size() const { return entries().size(); }
    bool empty() const { return items_.empty(); }
    // Every entry in no particular order, a key set again perhaps twice: for walks that visit all.
    const std::vector<Entry>& unordered() const { return items_; }
    std::vector<Entry>& unordered() { return items_; }

    const Value* find(std::string_view key) const;
    // The place of `key` in entries(); size() when it is not held.
    size_t position(std::string_view key) const;
    // Stores `value` under `key` in place of what the key held.
    void set(std::string key, Value value);
    // Adds an entry without looking for its key; a key added twice is held twice until the next
    // read or settle(), which keeps the later value.
    void append(std::string key, Value value);
    bool erase(std::string_view key);
    template <class Drop>
    void eraseIf(Drop drop) {
        settle();
        const auto dropped = [&](const Entry& entry) { return drop(entry.second); };
        items_.erase(std::remove_if(items_.begin(), items_.end(), dropped), items_.end());
        sorted_ = items_.size();
    }
    void clear() {
        items_.clear();
        sorted_ = 0;
    }
    void reserve(size_t count) { items_.reserve(count); }
    // Puts the entries in place; false when it found a key added more than once.
    bool settle() const;

private:
    // The first entry whose key is not below `key`, once the entries are in place.
    std::vector<Entry>::iterator lowerBound(std::string_view key) const;

    // items_[0, sorted_) are in ascending key order, each key once; the entries after them came
    // out of order, in the order they came.
    mutable std::vector<Entry> items_;
    mutable size_t sorted_ = 0;
};

CefValueType typeOf(const Value& value);
// A deep copy. With `excludeEmpty`, empty dictionaries and lists are left out of every
// dictionary, at every depth; a child emptied that way is left out too. Lists keep their items.
std::shared_ptr<ListData> copyList(const ListData& list, bool excludeEmpty);
std::shared_ptr<DictData> copyDict(const DictData& dict, bool excludeEmpty);
// True when no container below `list`/`dict` is held by anything but its parent: no view shows a
// part of the tree, so whoever holds the top alone may hand the tree over instead of a copy.
bool nothingBelowIsShared(const ListData& list);
bool nothingBelowIsShared(const DictData& dict);

}  // namespace cef_engine
