/*
 * Implements binary, dictionary and list values as handles onto shared data. Getters find an
 * entry, check which alternative its variant holds, and return scalars by value and containers as
 * views that share the parent's tree and its read-only state. Setters go the other way: valueOf()
 * turns the caller's handle into a Value, taking over its tree or copying it, and set() stores
 * that unless the container is read-only.
 */
#include "cef/engine/values/ValueImpl.h"

#include <algorithm>
#include <cstring>

namespace cef_engine {
namespace {

// What a container getter hands out: a view into the parent's tree.
CefRefPtr<CefBinaryValue> wrapBinary(const Value* v) {
    // The numbers tested in these helpers are positions in the Value variant, so reordering its
    // alternatives means changing them all. A missing entry and one of another type both give
    // null.
    if (!v || v->index() != 5) return nullptr;
    return new BinaryImpl(std::get<5>(*v), true);
}

CefRefPtr<CefDictionaryValue> wrapDict(const Value* v, bool readOnly) {
    if (!v || v->index() != 6) return nullptr;
    return new DictImpl(std::get<6>(*v), true, readOnly);
}

CefRefPtr<CefListValue> wrapList(const Value* v, bool readOnly) {
    if (!v || v->index() != 7) return nullptr;
    return new ListImpl(std::get<7>(*v), true, readOnly);
}

// A missing entry or another type reads as the type's default, so a stored false looks the same as
// no entry; GetType tells them apart.
bool getBool(const Value* v) { return v && v->index() == 1 ? std::get<1>(*v) : false; }
int getInt(const Value* v) { return v && v->index() == 2 ? std::get<2>(*v) : 0; }
// An int widens, so a stored 3 reads as 3.0. The reverse does not hold: getInt gives 0 for a
// stored 3.0.
double getDouble(const Value* v) {
    if (v && v->index() == 3) return std::get<3>(*v);
    if (v && v->index() == 2) return std::get<2>(*v);
    return 0.0;
}
// A key's UTF-8 bytes, as the dictionary keeps them. Most keys are ASCII, narrowed here unit by
// unit without the general conversion.
std::string keyBytes(const CefString& key) {
    const char16_t* units = key.c_str();
    std::string bytes(key.length(), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // One unit beyond ASCII discards the bytes narrowed so far and converts the whole key,
        // since such a unit takes more than one byte in UTF-8.
        if (units[i] >= 0x80) return key.ToString();
        bytes[i] = static_cast<char>(units[i]);
    }
    return bytes;
}

// Whether `key` is the UTF-8 `bytes`: ASCII keys are compared unit by unit, others converted.
bool sameKey(std::string_view bytes, const CefString& key) {
    const char16_t* units = key.c_str();
    for (size_t i = 0; i < key.length(); ++i) {
        if (units[i] >= 0x80) return bytes == key.ToString();
        // Up to here the key's UTF-8 is its units as they stand.
        if (i == bytes.size() || bytes[i] != static_cast<char>(units[i])) return false;
    }
    // The loop has matched the whole key, but `bytes` may go on: the key "ab" gets through the
    // loop against "abc" and fails here, 2 against 3.
    return bytes.size() == key.length();
}

CefString getString(const Value* v) { return v && v->index() == 4 ? std::get<4>(*v) : CefString(); }

Value copyOf(const DictData& d) { return copyDict(d, false); }
Value copyOf(const ListData& l) { return copyList(l, false); }

// What a set stores: the container's own tree when the set holds its last reference (the caller
// handed over a temporary or moved its reference in) and no view shows a part of it, as no one
// could tell that tree from a copy; a deep copy otherwise.
template <class Impl>
Value takeOrCopy(Impl* v) {
    // All three tests are needed. A caller who keeps its reference makes the count two, a view
    // shares the root with its parent, and a view of a nested container shares a node further
    // down. In each case a later change through that handle would reach into the stored value.
    if (v->HasOneRef() && v->data().use_count() == 1 && nothingBelowIsShared(*v->data())) return v->takeData();
    return copyOf(*v->data());
}

// The values this file hands out are the only implementations, so the downcasts hold.
Value valueOf(CefBinaryValue* v) { return static_cast<BinaryImpl*>(v)->data(); }
Value valueOf(CefDictionaryValue* v) { return takeOrCopy(static_cast<DictImpl*>(v)); }
Value valueOf(CefListValue* v) { return takeOrCopy(static_cast<ListImpl*>(v)); }

}  // namespace

// --- BinaryImpl ---------------------------------------------------------------------------------

CefRefPtr<CefBinaryValue> BinaryImpl::Copy() { return new BinaryImpl(data_, false); }

// Returns the number of bytes copied, which may be less than asked: with 10 bytes, offset 8 and a
// buffer of 4 it is 2. The offset test keeps the subtraction below from wrapping around.
size_t BinaryImpl::GetData(void* buffer, size_t buffer_size, size_t offset) {
    if (!buffer || offset >= data_->size()) return 0;
    size_t n = std::min(buffer_size, data_->size() - offset);
    std::memcpy(buffer, data_->data() + offset, n);
    return n;
}

// --- DictImpl -----------------------------------------------------------------------------------

CefRefPtr<CefDictionaryValue> DictImpl::Copy(bool exclude) { return new DictImpl(copyDict(*d_, exclude), false, false); }

bool DictImpl::Clear() {
    if (readOnly_) return false;
    // Empties the tree itself, so other handles sharing it see it empty too. hint_ may stay
    // behind, as find() checks it against the size and the key before using it.
    d_->clear();
    return true;
}

// Appends the keys in the order the entries are stored, keeping what the caller's list already
// holds.
bool DictImpl::GetKeys(KeyList& keys) {
    const std::vector<DictData::Entry>& entries = d_->entries();
    keys.reserve(keys.size() + entries.size());
    for (const auto& entry : entries) keys.push_back(CefString(entry.first));
    return true;
}

bool DictImpl::Remove(const CefString& key) { return !readOnly_ && d_->erase(keyBytes(key)); }

CefValueType DictImpl::GetType(const CefString& key) {
    const Value* v = find(key);
    return v ? typeOf(*v) : VTYPE_INVALID;
}

bool DictImpl::GetBool(const CefString& key) { return getBool(find(key)); }
int DictImpl::GetInt(const CefString& key) { return getInt(find(key)); }
double DictImpl::GetDouble(const CefString& key) { return getDouble(find(key)); }
CefString DictImpl::GetString(const CefString& key) { return getString(find(key)); }
CefRefPtr<CefBinaryValue> DictImpl::GetBinary(const CefString& key) { return wrapBinary(find(key)); }
// The view inherits readOnly_, which keeps everything reached through a read-only dictionary
// read-only as well.
CefRefPtr<CefDictionaryValue> DictImpl::GetDictionary(const CefString& key) { return wrapDict(find(key), readOnly_); }
CefRefPtr<CefListValue> DictImpl::GetList(const CefString& key) { return wrapList(find(key), readOnly_); }

// A null value is refused and leaves any existing entry as it was.
bool DictImpl::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> v) { return v && set(key, valueOf(v.get())); }
bool DictImpl::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> v) {
    return v && set(key, valueOf(v.get()));
}
bool DictImpl::SetList(const CefString& key, CefRefPtr<CefListValue> v) { return v && set(key, valueOf(v.get())); }

// Tries the entry found last and the one after it before searching, so reading keys in stored
// order rarely needs a search: with hint_ at 3, the key of entry 4 matches on the second try. The
// method is const but writes hint_, so even reads through one handle must not run on two threads
// at once.
const Value* DictImpl::find(const CefString& key) const {
    const std::vector<DictData::Entry>& entries = d_->entries();
    for (size_t at : {hint_, hint_ + 1}) {
        if (at < entries.size() && sameKey(entries[at].first, key)) {
            hint_ = at;
            return &entries[at].second;
        }
    }
    const size_t at = d_->position(keyBytes(key));
    // position() answers with the entry count for an absent key; the hint then stays where it was.
    if (at == entries.size()) return nullptr;
    hint_ = at;
    return &entries[at].second;
}

bool DictImpl::set(const CefString& key, Value v) {
    if (readOnly_) return false;
    d_->set(keyBytes(key), std::move(v));
    return true;
}

// --- ListImpl -----------------------------------------------------------------------------------

CefRefPtr<CefListValue> ListImpl::Copy() { return new ListImpl(copyList(*d_, false), false, false); }

// Growing adds default Values, which the typed getters read as false, 0, empty or null; shrinking
// drops the items at the end.
bool ListImpl::SetSize(size_t size) {
    if (readOnly_) return false;
    d_->items.resize(size);
    return true;
}

bool ListImpl::Remove(int index) {
    // at() rejects negative and too large indexes, so the iterator below stays within the items.
    if (readOnly_ || !at(index)) return false;
    d_->items.erase(d_->items.begin() + index);
    return true;
}

CefValueType ListImpl::GetType(int index) {
    const Value* v = at(index);
    return v ? typeOf(*v) : VTYPE_INVALID;
}

bool ListImpl::GetBool(int index) { return getBool(at(index)); }
int ListImpl::GetInt(int index) { return getInt(at(index)); }
double ListImpl::GetDouble(int index) { return getDouble(at(index)); }
CefString ListImpl::GetString(int index) { return getString(at(index)); }
CefRefPtr<CefBinaryValue> ListImpl::GetBinary(int index) { return wrapBinary(at(index)); }
CefRefPtr<CefDictionaryValue> ListImpl::GetDictionary(int index) { return wrapDict(at(index), readOnly_); }
CefRefPtr<CefListValue> ListImpl::GetList(int index) { return wrapList(at(index), readOnly_); }

bool ListImpl::SetBinary(int index, CefRefPtr<CefBinaryValue> v) { return v && set(index, valueOf(v.get())); }
bool ListImpl::SetDictionary(int index, CefRefPtr<CefDictionaryValue> v) { return v && set(index, valueOf(v.get())); }
bool ListImpl::SetList(int index, CefRefPtr<CefListValue> v) { return v && set(index, valueOf(v.get())); }

// The pointer leads into the vector, so it must not be kept across a change to the list.
const Value* ListImpl::at(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= d_->items.size()) return nullptr;
    return &d_->items[index];
}

bool ListImpl::set(int index, Value v) {
    if (readOnly_ || index < 0) return false;
    // Writing past the end grows the list: index 5 in a list of two makes six items, with 2 to 4
    // left at the default.
    if (static_cast<size_t>(index) >= d_->items.size()) d_->items.resize(index + 1);
    d_->items[index] = std::move(v);
    return true;
}

// `list` must be non-null and a ListImpl. The result refers to the list's own pointer, so copy it
// if it has to outlive the list.
const std::shared_ptr<ListData>& listData(CefListValue* list) { return static_cast<ListImpl*>(list)->data(); }

// The last flag makes the list read-only, and the getters hand that on to nested dictionaries and
// lists.
CefRefPtr<CefListValue> receivedList(std::shared_ptr<ListData> data) { return new ListImpl(std::move(data), false, true); }

}  // namespace cef_engine
