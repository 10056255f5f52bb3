/*
 * Holds trees of lists, dictionaries and byte blobs and turns them into bytes and back. The data
 * lives in shared ListData, DictData and BinaryData nodes, while ListImpl, DictImpl and BinaryImpl
 * are thin handles that add the owned and read-only flags. A getter wraps the same node, so parent
 * and child handles share state, and a container setter stores a fresh copy. encodeList walks a
 * tree into a tagged little-endian stream, and decodeList runs a bounds-checked Reader over such a
 * stream, returning either a whole list or null. A decoded list is writable until setReadOnly is
 * called on its handle.
 */
#include "platform/cef/cef_values.h"

#include <cstring>
#include <map>
#include <memory>
#include <variant>

#include "platform/cef/engine/ValueCodec.h"

namespace {

// Declared ahead because Value holds shared pointers to both, while both hold Values. Sharing the
// nodes is what lets a handle from a getter edit its parent's content.
struct ListData;
struct DictData;
typedef std::vector<uint8_t> BinaryData;

// One stored value; the variant's index + 1 is its cef_value_type_t.
typedef std::variant<std::monostate, bool, int, double, CefString, std::shared_ptr<BinaryData>,
                     std::shared_ptr<DictData>, std::shared_ptr<ListData>>
    Value;

struct ListData {
    std::vector<Value> items;
};
// Keys as UTF-8 bytes, so iteration is the byte order the client expects.
struct DictData {
    std::map<std::string, Value> items;
};

// The order of the variant's alternatives is therefore part of the byte format as well:
// encodeValue writes this number as the tag. An int sits at index 2 and gives 3. Reordering the
// alternatives would also break the numeric indexes in the switches and getters below.
CefValueType typeOf(const Value& v) { return static_cast<CefValueType>(v.index() + 1); }

Value deepCopy(const Value& v, bool excludeEmpty);

// Elements are kept even when the exclusion leaves them empty, so positions do not shift: a list
// holding one empty dictionary is copied as a list of one element.
std::shared_ptr<ListData> copyList(const ListData& l, bool excludeEmpty) {
    auto out = std::make_shared<ListData>();
    out->items.reserve(l.items.size());
    for (const Value& v : l.items) out->items.push_back(deepCopy(v, excludeEmpty));
    return out;
}

// An empty binary value or an empty string is not a container and so survives the exclusion.
bool isEmptyContainer(const Value& v) {
    if (auto d = std::get_if<std::shared_ptr<DictData>>(&v)) return (*d)->items.empty();
    if (auto l = std::get_if<std::shared_ptr<ListData>>(&v)) return (*l)->items.empty();
    return false;
}

// Builds the copy bottom-up. With the exclusion on, {a: {b: {}}} first drops b, which leaves a
// empty, so a is dropped too and the result is {}.
std::shared_ptr<DictData> copyDict(const DictData& d, bool excludeEmpty) {
    auto out = std::make_shared<DictData>();
    for (const auto& kv : d.items) {
        Value copy = deepCopy(kv.second, excludeEmpty);
        // Children are copied first, so a child emptied by the exclusion is dropped too.
        if (excludeEmpty && isEmptyContainer(copy)) continue;
        // The source is already in key order, so each entry belongs at the end and the hint spares
        // a search of the tree.
        out->items.emplace_hint(out->items.end(), kv.first, std::move(copy));
    }
    return out;
}

// Cases 5 to 7 hold shared pointers, so a plain variant copy would leave both trees pointing at
// one node. The other alternatives hold their value directly, and copying the variant is enough.
Value deepCopy(const Value& v, bool excludeEmpty) {
    switch (v.index()) {
    case 5: return std::make_shared<BinaryData>(*std::get<5>(v));
    case 6: return copyDict(*std::get<6>(v), excludeEmpty);
    case 7: return copyList(*std::get<7>(v), excludeEmpty);
    default: return v;
    }
}

// A handle on shared bytes. The interface has no way to change them, so no read-only flag is
// needed. The owned flag is true for a handle taken out of a container and false for one that was
// created or copied.
class BinaryImpl : public CefBinaryValue {
public:
    BinaryImpl(std::shared_ptr<BinaryData> data, bool owned) : data_(std::move(data)), owned_(owned) {}
    bool IsValid() override { return true; }
    bool IsOwned() override { return owned_; }
    CefRefPtr<CefBinaryValue> Copy() override {
        return new BinaryImpl(std::make_shared<BinaryData>(*data_), false);
    }
    size_t GetSize() override { return data_->size(); }
    size_t GetData(void* buffer, size_t buffer_size, size_t offset) override {
        // The offset is checked before the subtraction below, which would wrap around for an
        // offset past the end. With 10 bytes, offset 8 and a buffer of 4, two bytes are copied.
        if (!buffer || offset >= data_->size()) return 0;
        size_t n = std::min(buffer_size, data_->size() - offset);
        std::memcpy(buffer, data_->data() + offset, n);
        return n;
    }
    const std::shared_ptr<BinaryData>& data() const { return data_; }

private:
    std::shared_ptr<BinaryData> data_;
    bool owned_;
    IMPLEMENT_REFCOUNTING(BinaryImpl);
};

class DictImpl;
class ListImpl;

// What a container getter hands out: a reference into the parent's data.
CefRefPtr<CefBinaryValue> wrapBinary(const Value* v) {
    if (!v || v->index() != 5) return nullptr;
    // The handle shares ownership of the bytes, so it stays usable after the parent drops or
    // replaces the entry.
    return new BinaryImpl(std::get<5>(*v), true);
}
CefRefPtr<CefDictionaryValue> wrapDict(const Value* v, bool readOnly);
CefRefPtr<CefListValue> wrapList(const Value* v, bool readOnly);

// The scalar getters take the null pointer that a failed lookup gives, so a missing entry and a
// wrong type both end in the default.
bool getBool(const Value* v) { return v && v->index() == 1 ? std::get<1>(*v) : false; }
int getInt(const Value* v) { return v && v->index() == 2 ? std::get<2>(*v) : 0; }
// An int is widened, so a stored 7 reads as 7.0. The reverse does not hold: getInt gives 0 for a
// stored double.
double getDouble(const Value* v) {
    if (v && v->index() == 3) return std::get<3>(*v);
    if (v && v->index() == 2) return std::get<2>(*v);
    return 0.0;
}
CefString getString(const Value* v) { return v && v->index() == 4 ? std::get<4>(*v) : CefString(); }


// A dictionary handle. Several handles may share one DictData, and each carries its own read-only
// flag, which is passed on to the child handles it makes. Replacing or removing an entry leaves
// earlier child handles on the old node, no longer connected to this dictionary.
class DictImpl : public CefDictionaryValue {
public:
    typedef DictData Data;
    DictImpl(std::shared_ptr<DictData> d, bool owned, bool readOnly)
        : d_(std::move(d)), owned_(owned), readOnly_(readOnly) {}

    bool IsValid() override { return true; }
    bool IsOwned() override { return owned_; }
    bool IsReadOnly() override { return readOnly_; }
    CefRefPtr<CefDictionaryValue> Copy(bool exclude) override {
        // The copy is writable and unowned even when this handle is read-only.
        return new DictImpl(copyDict(*d_, exclude), false, false);
    }
    size_t GetSize() override { return d_->items.size(); }
    bool Clear() override {
        if (readOnly_) return false;
        d_->items.clear();
        return true;
    }
    bool HasKey(const CefString& key) override { return find(key) != nullptr; }
    bool GetKeys(KeyList& keys) override {
        // Keys are appended, so whatever the caller's vector already holds stays in front.
        for (const auto& kv : d_->items) keys.push_back(CefString(kv.first));
        return true;
    }
    bool Remove(const CefString& key) override {
        return !readOnly_ && d_->items.erase(key.ToString()) > 0;
    }
    CefValueType GetType(const CefString& key) override {
        const Value* v = find(key);
        return v ? typeOf(*v) : VTYPE_INVALID;
    }
    bool GetBool(const CefString& key) override { return getBool(find(key)); }
    int GetInt(const CefString& key) override { return getInt(find(key)); }
    double GetDouble(const CefString& key) override { return getDouble(find(key)); }
    CefString GetString(const CefString& key) override { return getString(find(key)); }
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override { return wrapBinary(find(key)); }
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override {
        return wrapDict(find(key), readOnly_);
    }
    CefRefPtr<CefListValue> GetList(const CefString& key) override { return wrapList(find(key), readOnly_); }
    bool SetNull(const CefString& key) override { return set(key, std::monostate()); }
    bool SetBool(const CefString& key, bool v) override { return set(key, v); }
    bool SetInt(const CefString& key, int v) override { return set(key, v); }
    bool SetDouble(const CefString& key, double v) override { return set(key, v); }
    bool SetString(const CefString& key, const CefString& v) override { return set(key, v); }
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> v) override;
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> v) override;
    bool SetList(const CefString& key, CefRefPtr<CefListValue> v) override;

    const std::shared_ptr<DictData>& data() const { return d_; }
    // Affects this handle and the child handles taken from it afterwards. Handles that already
    // exist keep their own flag.
    void markReadOnly() { readOnly_ = true; }

private:
    // The pointer leads into the map and is good until that entry is erased, so the callers use it
    // at once and do not keep it.
    const Value* find(const CefString& key) const {
        auto it = d_->items.find(key.ToString());
        return it == d_->items.end() ? nullptr : &it->second;
    }
    bool set(const CefString& key, Value v) {
        if (readOnly_) return false;
        // Creates the entry or overwrites it whatever its former type was, since assigning a
        // variant switches its alternative.
        d_->items[key.ToString()] = std::move(v);
        return true;
    }

    std::shared_ptr<DictData> d_;
    bool owned_;
    bool readOnly_;
    IMPLEMENT_REFCOUNTING(DictImpl);
};

// The list counterpart of DictImpl, with the same sharing and read-only rules. Its items are
// contiguous, so growing the list may move them all.
class ListImpl : public CefListValue {
public:
    typedef ListData Data;
    ListImpl(std::shared_ptr<ListData> d, bool owned, bool readOnly)
        : d_(std::move(d)), owned_(owned), readOnly_(readOnly) {}

    bool IsValid() override { return true; }
    bool IsOwned() override { return owned_; }
    bool IsReadOnly() override { return readOnly_; }
    CefRefPtr<CefListValue> Copy() override { return new ListImpl(copyList(*d_, false), false, false); }
    bool SetSize(size_t size) override {
        if (readOnly_) return false;
        // New slots are default-constructed Values, which is the null alternative.
        d_->items.resize(size);
        return true;
    }
    size_t GetSize() override { return d_->items.size(); }
    bool Clear() override { return SetSize(0); }
    bool Remove(int index) override {
        if (readOnly_ || !at(index)) return false;
        d_->items.erase(d_->items.begin() + index);
        return true;
    }
    CefValueType GetType(int index) override {
        const Value* v = at(index);
        return v ? typeOf(*v) : VTYPE_INVALID;
    }
    bool GetBool(int index) override { return getBool(at(index)); }
    int GetInt(int index) override { return getInt(at(index)); }
    double GetDouble(int index) override { return getDouble(at(index)); }
    CefString GetString(int index) override { return getString(at(index)); }
    CefRefPtr<CefBinaryValue> GetBinary(int index) override { return wrapBinary(at(index)); }
    CefRefPtr<CefDictionaryValue> GetDictionary(int index) override { return wrapDict(at(index), readOnly_); }
    CefRefPtr<CefListValue> GetList(int index) override { return wrapList(at(index), readOnly_); }
    bool SetNull(int index) override { return set(index, std::monostate()); }
    bool SetBool(int index, bool v) override { return set(index, v); }
    bool SetInt(int index, int v) override { return set(index, v); }
    bool SetDouble(int index, double v) override { return set(index, v); }
    bool SetString(int index, const CefString& v) override { return set(index, v); }
    bool SetBinary(int index, CefRefPtr<CefBinaryValue> v) override;
    bool SetDictionary(int index, CefRefPtr<CefDictionaryValue> v) override;
    bool SetList(int index, CefRefPtr<CefListValue> v) override;

    const std::shared_ptr<ListData>& data() const { return d_; }
    void markReadOnly() { readOnly_ = true; }

private:
    // The pointer does not survive a resize or an erase. The sign is tested before the cast,
    // because -1 as a size_t would be a huge number.
    const Value* at(int index) const {
        if (index < 0 || static_cast<size_t>(index) >= d_->items.size()) return nullptr;
        return &d_->items[index];
    }
    bool set(int index, Value v) {
        if (readOnly_ || index < 0) return false;
        // Setting index 5 of a list of two resizes it to six and leaves slots 2, 3 and 4 null.
        if (static_cast<size_t>(index) >= d_->items.size()) d_->items.resize(index + 1);
        d_->items[index] = std::move(v);
        return true;
    }

    std::shared_ptr<ListData> d_;
    bool owned_;
    bool readOnly_;
    IMPLEMENT_REFCOUNTING(ListImpl);
};

// The child handle shares the node and takes over the parent's read-only flag, so a read-only tree
// stays read-only at whatever depth it is reached.
CefRefPtr<CefDictionaryValue> wrapDict(const Value* v, bool readOnly) {
    if (!v || v->index() != 6) return nullptr;
    return new DictImpl(std::get<6>(*v), true, readOnly);
}
CefRefPtr<CefListValue> wrapList(const Value* v, bool readOnly) {
    if (!v || v->index() != 7) return nullptr;
    return new ListImpl(std::get<7>(*v), true, readOnly);
}

// The values this file hands out are the only implementations, so the downcasts hold.
Value copyOf(CefRefPtr<CefBinaryValue> v) {
    return std::make_shared<BinaryData>(*static_cast<BinaryImpl*>(v.get())->data());
}
Value copyOf(CefRefPtr<CefDictionaryValue> v) { return copyDict(*static_cast<DictImpl*>(v.get())->data(), false); }
Value copyOf(CefRefPtr<CefListValue> v) { return copyList(*static_cast<ListImpl*>(v.get())->data(), false); }

// In these setters a null value returns false and leaves the old entry alone. The copy is complete
// before set stores it, so putting a container into itself stores a snapshot and cannot form a
// cycle, which the recursive copy and encode rely on.
bool DictImpl::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> v) { return v && set(key, copyOf(v)); }
bool DictImpl::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> v) {
    return v && set(key, copyOf(v));
}
bool DictImpl::SetList(const CefString& key, CefRefPtr<CefListValue> v) { return v && set(key, copyOf(v)); }
bool ListImpl::SetBinary(int index, CefRefPtr<CefBinaryValue> v) { return v && set(index, copyOf(v)); }
bool ListImpl::SetDictionary(int index, CefRefPtr<CefDictionaryValue> v) { return v && set(index, copyOf(v)); }
bool ListImpl::SetList(int index, CefRefPtr<CefListValue> v) { return v && set(index, copyOf(v)); }

// --- encoding -------------------------------------------------------------------------------

void putU32(std::string& out, uint32_t v) {
    // Low byte first, whatever the machine's own order: 258 becomes 2, 1, 0, 0. Reader::u32 is the
    // inverse.
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

void encodeValue(const Value& v, std::string& out);

// Writes the count and then each item with its tag. The list's own tag comes from encodeValue, so
// the outermost list has none: a list holding only true becomes 1, 0, 0, 0, 2, 1.
void encodeListData(const ListData& l, std::string& out) {
    putU32(out, static_cast<uint32_t>(l.items.size()));
    for (const Value& v : l.items) encodeValue(v, out);
}

void encodeValue(const Value& v, std::string& out) {
    out.push_back(static_cast<char>(typeOf(v)));
    switch (v.index()) {
    case 0: break;
    case 1: out.push_back(std::get<1>(v) ? 1 : 0); break;
    // The cast keeps the bit pattern, so -1 travels as 0xFFFFFFFF and the reader's cast turns it
    // back.
    case 2: putU32(out, static_cast<uint32_t>(std::get<2>(v))); break;
    case 3: {
        uint64_t bits;
        double d = std::get<3>(v);
        // The bits are copied rather than the number converted, so negative zero and NaN survive.
        // The low word goes first, as the reader expects.
        std::memcpy(&bits, &d, 8);
        putU32(out, static_cast<uint32_t>(bits));
        putU32(out, static_cast<uint32_t>(bits >> 32));
        break;
    }
    case 4: {
        // UTF-16 units as they are, so every string (lone surrogates too) arrives unchanged.
        const CefString& s = std::get<4>(v);
        // The length counts UTF-16 units, not bytes: "ab" is written as 2 followed by four bytes.
        putU32(out, static_cast<uint32_t>(s.length()));
        for (size_t i = 0; i < s.length(); ++i) {
            out.push_back(static_cast<char>(s.c_str()[i] & 0xFF));
            out.push_back(static_cast<char>(s.c_str()[i] >> 8));
        }
        break;
    }
    case 5: {
        const BinaryData& b = *std::get<5>(v);
        putU32(out, static_cast<uint32_t>(b.size()));
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
        break;
    }
    case 6: {
        const DictData& d = *std::get<6>(v);
        putU32(out, static_cast<uint32_t>(d.items.size()));
        // The map iterates in key order, so dictionaries with equal content give equal bytes
        // however they were filled.
        for (const auto& kv : d.items) {
            putU32(out, static_cast<uint32_t>(kv.first.size()));
            out.append(kv.first);
            encodeValue(kv.second, out);
        }
        break;
    }
    case 7: encodeListData(*std::get<7>(v), out); break;
    }
}

// A cursor over borrowed bytes, which must outlive it. Each read checks the remaining length
// before it moves the cursor and returns false on failure. Callers pass that false straight up, so
// decoding stops at the first problem.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

    bool fail(const char* why) {
        // The first reason is kept, so a later failure cannot hide the cause.
        if (error_.empty()) error_ = why;
        return false;
    }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    bool u8(uint8_t& v) {
        if (remaining() < 1) return fail("truncated");
        v = *p_++;
        return true;
    }
    bool u32(uint32_t& v) {
        if (remaining() < 4) return fail("truncated");
        v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
        p_ += 4;
        return true;
    }
    // A count of items that each take at least `minBytes`: refused when the input cannot hold it,
    // so a forged count never drives an allocation.
    bool count(uint32_t& v, size_t minBytes) {
        if (!u32(v)) return false;
        // The product is taken in 64 bits, since a 32-bit one could wrap and pass. A count of 100
        // items of at least 5 bytes needs 500 bytes left.
        if (static_cast<uint64_t>(v) * minBytes > remaining()) return fail("count exceeds input");
        return true;
    }
    bool bytes(size_t n, const uint8_t*& out) {
        if (remaining() < n) return fail("truncated");
        out = p_;
        p_ += n;
        return true;
    }

    // Decodes one tagged value. `depth` is the number of containers already open below the
    // outermost list, and the check stands before the recursion so that input cannot run the stack
    // down.
    bool value(Value& out, int depth) {
        uint8_t tag;
        if (!u8(tag)) return false;
        switch (tag) {
        case VTYPE_NULL: out = std::monostate(); return true;
        case VTYPE_BOOL: {
            uint8_t b;
            if (!u8(b)) return false;
            // Only 0 and 1 are accepted, the two bytes encodeValue can write.
            if (b > 1) return fail("bad bool");
            out = b == 1;
            return true;
        }
        case VTYPE_INT: {
            uint32_t v;
            if (!u32(v)) return false;
            out = static_cast<int>(v);
            return true;
        }
        case VTYPE_DOUBLE: {
            uint32_t lo, hi;
            if (!u32(lo) || !u32(hi)) return false;
            uint64_t bits = uint64_t(hi) << 32 | lo;
            double d;
            std::memcpy(&d, &bits, 8);
            out = d;
            return true;
        }
        case VTYPE_STRING: {
            uint32_t n;
            const uint8_t* b;
            if (!count(n, 2) || !bytes(size_t(n) * 2, b)) return false;
            std::u16string s(n, u'\0');
            // Units are put together from bytes, because the input need not be aligned for
            // char16_t.
            for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
            out = CefString(s);
            return true;
        }
        case VTYPE_BINARY: {
            uint32_t n;
            const uint8_t* b;
            if (!count(n, 1) || !bytes(n, b)) return false;
            out = std::make_shared<BinaryData>(b, b + n);
            return true;
        }
        case VTYPE_DICTIONARY: {
            if (depth >= cef_engine::kMaxValueDepth) return fail("nested too deep");
            uint32_t n;
            // An entry takes at least 5 bytes: four for the key's length, with an empty key, and
            // one for the value's tag.
            if (!count(n, 5)) return false;
            auto d = std::make_shared<DictData>();
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t klen;
                const uint8_t* k;
                if (!count(klen, 1) || !bytes(klen, k)) return false;
                Value child;
                if (!value(child, depth + 1)) return false;
                // emplace leaves an existing entry untouched and reports it, so a repeated key
                // fails the decode instead of silently picking one of the values.
                if (!d->items.emplace(std::string(reinterpret_cast<const char*>(k), klen), std::move(child)).second)
                    return fail("duplicate key");
            }
            out = std::move(d);
            return true;
        }
        case VTYPE_LIST: {
            if (depth >= cef_engine::kMaxValueDepth) return fail("nested too deep");
            auto l = std::make_shared<ListData>();
            if (!list(*l, depth + 1)) return false;
            out = std::move(l);
            return true;
        }
        default: return fail("unknown value tag");
        }
    }

    // Mirrors encodeListData. The smallest item is a null, a lone tag byte, hence the minimum of
    // 1. On failure the list may be half filled, and the callers discard it.
    bool list(ListData& l, int depth) {
        uint32_t n;
        if (!count(n, 1)) return false;
        l.items.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            if (!value(l.items[i], depth)) return false;
        return true;
    }

    const std::string& error() const { return error_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    std::string error_;
};

}  // namespace

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t size) {
    if (!data && size > 0) return nullptr;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    // The empty case has its own branch, so a null pointer is not used as a range.
    return new BinaryImpl(size ? std::make_shared<BinaryData>(b, b + size) : std::make_shared<BinaryData>(), false);
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
    return new DictImpl(std::make_shared<DictData>(), false, false);
}

CefRefPtr<CefListValue> CefListValue::Create() { return new ListImpl(std::make_shared<ListData>(), false, false); }

namespace cef_engine {

// Needs a non-null list made in this file, because the downcast is unchecked.
void encodeList(CefListValue* list, std::string& out) {
    encodeListData(*static_cast<ListImpl*>(list)->data(), out);
}

CefRefPtr<CefListValue> decodeList(const uint8_t* data, size_t size, std::string* error) {
    Reader r(data, size);
    auto l = std::make_shared<ListData>();
    bool ok = r.list(*l, 0);
    // The list must use up the whole input. Leftover bytes mean that sender and reader disagree on
    // the format.
    if (ok && r.remaining() != 0) ok = r.fail("trailing bytes");
    if (!ok) {
        // The error text is written only on failure, and the caller may pass null when it does not
        // want it.
        if (error) *error = r.error();
        return nullptr;
    }
    return new ListImpl(std::move(l), false, false);
}

void setReadOnly(CefListValue* list) { static_cast<ListImpl*>(list)->markReadOnly(); }

}  // namespace cef_engine
