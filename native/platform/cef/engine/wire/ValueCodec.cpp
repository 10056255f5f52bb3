#include "cef/engine/wire/ValueCodec.h"

#include <algorithm>
#include <cstring>

#include "cef/engine/values/ValueImpl.h"

namespace cef_engine {
namespace {

// Entries of a dictionary or items of a list read that are given room before they are read.
constexpr uint32_t kEntriesReserved = 64;

// Strings cross as the host keeps them in memory, whole: the wire's units are little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire's UTF-16 units are this host's");

// Writes a value tree; containers more than kMaxValueDepth deep make it fail. The recursion
// stops at that depth, so it is bounded however deep the tree.
bool writeValue(ValueWriter& w, const Value& v, int depth);

bool writeItems(ValueWriter& w, const ListData& l, int depth) {
    for (const Value& v : l.items)
        if (!writeValue(w, v, depth)) return false;
    return true;
}

bool writeValue(ValueWriter& w, const Value& v, int depth) {
    switch (v.index()) {
    case 0: w.null(); return true;
    case 1: w.boolean(std::get<1>(v)); return true;
    case 2: w.integer(std::get<2>(v)); return true;
    case 3: w.real(std::get<3>(v)); return true;
    case 4: w.string(std::get<4>(v)); return true;
    case 5: w.binary(std::get<5>(v)->data(), std::get<5>(v)->size()); return true;
    case 6: {
        if (depth >= kMaxValueDepth) return false;
        const DictData& d = *std::get<6>(v);
        const std::vector<DictData::Entry>& entries = d.entries();
        w.dictHead(static_cast<uint32_t>(entries.size()));
        for (const auto& kv : entries) {
            w.key(kv.first);
            if (!writeValue(w, kv.second, depth + 1)) return false;
        }
        return true;
    }
    case 7: {
        if (depth >= kMaxValueDepth) return false;
        const ListData& l = *std::get<7>(v);
        w.listHead(static_cast<uint32_t>(l.items.size()));
        return writeItems(w, l, depth + 1);
    }
    }
    return false;
}

// The bytes writeValue makes of the items of `l`, so that the output grows once; containers past
// the depth the writer refuses count nothing.
size_t itemsSize(const ListData& l, int depth);

size_t valueSize(const Value& v, int depth) {
    switch (v.index()) {
    case 1: return 2;
    case 2: return 5;
    case 3: return 9;
    case 4: return 5 + std::get<4>(v).length() * 2;
    case 5: return 5 + std::get<5>(v)->size();
    case 6: {
        if (depth >= kMaxValueDepth) return 0;
        size_t size = 5;
        for (const auto& kv : std::get<6>(v)->entries()) size += 4 + kv.first.size() + valueSize(kv.second, depth + 1);
        return size;
    }
    case 7: return depth >= kMaxValueDepth ? 0 : 5 + itemsSize(*std::get<7>(v), depth + 1);
    default: return 1;
    }
}

size_t itemsSize(const ListData& l, int depth) {
    size_t size = 0;
    for (const Value& v : l.items) size += valueSize(v, depth);
    return size;
}

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

    bool fail(const char* why) {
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
        if (static_cast<uint64_t>(v) * minBytes > remaining()) return fail("count exceeds input");
        return true;
    }
    bool bytes(size_t n, const uint8_t*& out) {
        if (remaining() < n) return fail("truncated");
        out = p_;
        p_ += n;
        return true;
    }

    bool value(Value& out, int depth) {
        uint8_t tag;
        if (!u8(tag)) return false;
        switch (tag) {
        case VTYPE_NULL: out = std::monostate(); return true;
        case VTYPE_BOOL: {
            uint8_t b;
            if (!u8(b)) return false;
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
            out = units(b, n);
            return true;
        }
        case VTYPE_BINARY: {
            uint32_t n;
            const uint8_t* b;
            if (!count(n, 1) || !bytes(n, b)) return false;
            out = std::make_shared<BinaryData>(b, n);
            return true;
        }
        case VTYPE_DICTIONARY: {
            if (depth >= kMaxValueDepth) return fail("nested too deep");
            uint32_t n;
            if (!count(n, 5)) return false;
            auto d = std::make_shared<DictData>();
            // Room for the entries a sender's dictionary usually has; a count read from the bytes
            // does not drive an allocation of its own before its entries are read.
            d->reserve(std::min<uint32_t>(n, kEntriesReserved));
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t klen;
                const uint8_t* k;
                if (!count(klen, 1) || !bytes(klen, k)) return false;
                Value child;
                if (!value(child, depth + 1)) return false;
                // The writer sends a dictionary's keys in order, so each one goes at the end; keys in
                // another order are put in place once all are read, and a repeat refused then.
                d->append(std::string(reinterpret_cast<const char*>(k), klen), std::move(child));
            }
            if (!d->settle()) return fail("duplicate key");
            out = std::move(d);
            return true;
        }
        case VTYPE_LIST: {
            if (depth >= kMaxValueDepth) return fail("nested too deep");
            auto l = std::make_shared<ListData>();
            if (!list(*l, depth + 1)) return false;
            out = std::move(l);
            return true;
        }
        default: return fail("unknown value tag");
        }
    }

    bool list(ListData& l, int depth) {
        uint32_t n;
        if (!count(n, 1)) return false;
        // As with a dictionary: a nested list's count is checked only against the bytes its
        // enclosing lists also claim, so room is made as items are read, never for the count.
        l.items.reserve(std::min<uint32_t>(n, kEntriesReserved));
        for (uint32_t i = 0; i < n; ++i) {
            l.items.emplace_back();
            if (!value(l.items.back(), depth)) return false;
        }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    // `n` units at `b`, copied whole. Units at an odd byte offset are not read through a char16_t
    // pointer: they go through a buffer kept for the next ones.
    CefString units(const uint8_t* b, uint32_t n) {
        if (reinterpret_cast<uintptr_t>(b) % alignof(char16_t) == 0)
            return CefString(reinterpret_cast<const char16_t*>(b), n);
        unaligned_.resize(n);
        if (n) std::memcpy(&unaligned_[0], b, size_t(n) * 2);
        return CefString(unaligned_.data(), n);
    }

    const uint8_t* p_;
    const uint8_t* end_;
    std::string error_;
    std::u16string unaligned_;
};

}  // namespace

void ValueWriter::putU32(uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out_.append(b, 4);
}

void ValueWriter::topListHead(uint32_t count) { putU32(count); }

void ValueWriter::listHead(uint32_t count) {
    out_.push_back(static_cast<char>(VTYPE_LIST));
    putU32(count);
}

void ValueWriter::dictHead(uint32_t count) {
    out_.push_back(static_cast<char>(VTYPE_DICTIONARY));
    putU32(count);
}

void ValueWriter::key(const std::string& key) {
    putU32(static_cast<uint32_t>(key.size()));
    out_.append(key);
}

void ValueWriter::null() { out_.push_back(static_cast<char>(VTYPE_NULL)); }

void ValueWriter::boolean(bool value) {
    out_.push_back(static_cast<char>(VTYPE_BOOL));
    out_.push_back(value ? 1 : 0);
}

void ValueWriter::integer(int32_t value) {
    out_.push_back(static_cast<char>(VTYPE_INT));
    putU32(static_cast<uint32_t>(value));
}

void ValueWriter::real(double value) {
    out_.push_back(static_cast<char>(VTYPE_DOUBLE));
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    putU32(static_cast<uint32_t>(bits));
    putU32(static_cast<uint32_t>(bits >> 32));
}

void ValueWriter::string(const CefString& value) {
    out_.push_back(static_cast<char>(VTYPE_STRING));
    putU32(static_cast<uint32_t>(value.length()));
    out_.append(reinterpret_cast<const char*>(value.c_str()), value.length() * 2);
}

void ValueWriter::binary(const void* data, size_t size) {
    out_.push_back(static_cast<char>(VTYPE_BINARY));
    putU32(static_cast<uint32_t>(size));
    out_.append(static_cast<const char*>(data), size);
}

bool ValueWriter::tree(CefListValue* list, int depth) {
    if (depth >= kMaxValueDepth) return false;
    const ListData& l = *listData(list);
    out_.reserve(out_.size() + 5 + itemsSize(l, depth + 1));
    listHead(static_cast<uint32_t>(l.items.size()));
    return writeItems(*this, l, depth + 1);
}

bool encodeList(CefListValue* list, std::string& out) {
    ValueWriter w(out);
    const ListData& l = *listData(list);
    out.reserve(out.size() + 4 + itemsSize(l, 0));
    w.topListHead(static_cast<uint32_t>(l.items.size()));
    return writeItems(w, l, 0);
}

CefRefPtr<CefListValue> decodeList(const uint8_t* data, size_t size, std::string* error) {
    Reader r(data, size);
    auto l = std::make_shared<ListData>();
    bool ok = r.list(*l, 0);
    if (ok && r.remaining() != 0) ok = r.fail("trailing bytes");
    if (!ok) {
        if (error) *error = r.error();
        return nullptr;
    }
    return receivedList(std::move(l));
}

}  // namespace cef_engine
