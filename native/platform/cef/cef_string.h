// CefString: the engine's UTF-16 string with conversions from and to UTF-8 and UTF-32 (wchar_t is
// 32 bits here), through text/Utf.h. Ill-formed input (a lone surrogate, bad UTF-8, a code point
// outside Unicode) becomes U+FFFD; no conversion throws. NUL units are kept. Ordering compares
// UTF-16 code units, so a character outside the BMP sorts below U+E000..U+FFFF.
// A string's units never change once it holds them, so copies share them: a few units sit in the
// object itself, longer text in one block that every copy counts, and a string handed into or out
// of engine values costs no copy of its text.
// Thread: any; one object is used by one thread at a time, and copies of it by any threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "text/Utf.h"

typedef char16_t char16;

// The C form of an engine string, as engine C functions take it.
struct cef_string_t {
    char16* str;
    size_t length;
    void (*dtor)(char16* str);
};

struct CefStringTraitsUTF16 {
    typedef char16 char_type;
    typedef std::u16string string_type;
};

template <class Traits>
class CefStringBase {
public:
    typedef typename Traits::char_type char_type;
    typedef typename Traits::string_type string_type;

    CefStringBase() { s_.units[0] = 0; }
    CefStringBase(const std::string& s) { initUtf8(s); }
    CefStringBase(const char* s) {
        if (s)
            initUtf8(s);
        else
            s_.units[0] = 0;
    }
    CefStringBase(const std::wstring& s) { init(Text::utf32ToUtf16(s)); }
    CefStringBase(const wchar_t* s) {
        if (s)
            init(Text::utf32ToUtf16(s));
        else
            s_.units[0] = 0;
    }
    CefStringBase(const std::u16string& s) { init(s.data(), s.size()); }
    CefStringBase(const char16_t* s) {
        if (s)
            init(s, std::char_traits<char16_t>::length(s));
        else
            s_.units[0] = 0;
    }
    CefStringBase(const char16_t* s, size_t length) { init(s, length); }
    CefStringBase(const cef_string_t* s) {
        if (s && s->str)
            init(s->str, s->length);
        else
            s_.units[0] = 0;
    }
    CefStringBase(const CefStringBase& o) : size_(o.size_), s_(o.s_) {
        if (shared()) s_.block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CefStringBase(CefStringBase&& o) noexcept : size_(o.size_), s_(o.s_) { o.forget(); }
    CefStringBase& operator=(const CefStringBase& o) {
        CefStringBase copy(o);
        swap(copy);
        return *this;
    }
    CefStringBase& operator=(CefStringBase&& o) noexcept {
        CefStringBase taken(std::move(o));
        swap(taken);
        return *this;
    }
    ~CefStringBase() { release(); }

    std::string ToString() const { return Text::utf16ToUtf8(view()); }
    std::wstring ToWString() const { return Text::utf16ToUtf32(view()); }
    std::u16string ToString16() const { return std::u16string(view()); }
    operator std::string() const { return ToString(); }
    operator std::wstring() const { return ToWString(); }
    operator std::u16string() const { return ToString16(); }

    bool FromString(const std::string& s) {
        CefStringBase made(s);
        swap(made);
        return true;
    }
    bool FromWString(const std::wstring& s) {
        CefStringBase made(s);
        swap(made);
        return true;
    }
    bool FromString16(const std::u16string& s) {
        CefStringBase made(s);
        swap(made);
        return true;
    }
    // Each byte becomes one code unit of the same value (Latin-1 widening).
    bool FromASCII(const char* s) {
        CefStringBase made;
        if (s) made.initWidened(s, std::strlen(s));
        swap(made);
        return true;
    }

    const char_type* c_str() const { return shared() ? unitsOf(s_.block) : s_.units; }
    size_t length() const { return size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        release();
        forget();
    }
    int compare(const CefStringBase& other) const {
        int r = view().compare(other.view());
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    bool operator==(const CefStringBase& o) const {
        return size_ == o.size_ && (c_str() == o.c_str() || view() == o.view());
    }
    bool operator!=(const CefStringBase& o) const { return !(*this == o); }
    bool operator<(const CefStringBase& o) const { return view() < o.view(); }
    bool operator>(const CefStringBase& o) const { return view() > o.view(); }
    bool operator<=(const CefStringBase& o) const { return view() <= o.view(); }
    bool operator>=(const CefStringBase& o) const { return view() >= o.view(); }

    // Copies into a C string whose units the caller frees with cef_string_clear.
    void ToCString(cef_string_t* out) const;

private:
    // The count of a shared text; its units and a closing NUL follow it.
    struct Block {
        std::atomic<size_t> refs;
    };
    // Units held in the object itself, besides the closing NUL.
    static constexpr size_t kInline = 7;

    static char16_t* unitsOf(Block* block) { return reinterpret_cast<char16_t*>(block + 1); }
    bool shared() const { return size_ > kInline; }
    std::u16string_view view() const { return std::u16string_view(c_str(), size_); }

    // Room for `n` units and the closing NUL in a string that holds nothing yet.
    char16_t* initRoom(size_t n) {
        size_ = n;
        char16_t* units = s_.units;
        if (shared()) {
            s_.block = new (::operator new(sizeof(Block) + (n + 1) * sizeof(char16_t))) Block{{1}};
            units = unitsOf(s_.block);
        }
        units[n] = 0;
        return units;
    }
    void init(const char16_t* s, size_t n) {
        char16_t* units = initRoom(n);
        if (n) std::memcpy(units, s, n * sizeof(char16_t));
    }
    void init(const std::u16string& s) { init(s.data(), s.size()); }
    void initWidened(const char* s, size_t n) {
        char16_t* units = initRoom(n);
        for (size_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(static_cast<unsigned char>(s[i]));
    }
    // ASCII, as most text is, widens unit by unit; anything else takes the general conversion.
    void initUtf8(std::string_view s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x80) return init(Text::utf8ToUtf16(s));
        initWidened(s.data(), s.size());
    }
    void release() {
        if (!shared()) return;
        Block* block = s_.block;
        // The last holder need not announce its release to anyone.
        if (block->refs.load(std::memory_order_acquire) == 1 ||
            block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            block->~Block();
            ::operator delete(block);
        }
    }
    // Empty, without releasing what it held.
    void forget() {
        size_ = 0;
        s_.units[0] = 0;
    }
    void swap(CefStringBase& o) noexcept {
        std::swap(size_, o.size_);
        std::swap(s_, o.s_);
    }

    size_t size_ = 0;
    union Storage {
        Block* block;
        char16_t units[kInline + 1];
    } s_;
};

typedef CefStringBase<CefStringTraitsUTF16> CefString;

// Frees the units of a C string filled by the engine and empties it.
void cef_string_clear(cef_string_t* s);

// A C string the engine allocated for the caller (an engine function's result); the caller frees
// it with cef_string_userfree_free. Null frees nothing.
typedef cef_string_t* cef_string_userfree_t;
cef_string_userfree_t cef_string_userfree_alloc();
void cef_string_userfree_free(cef_string_userfree_t s);

// A list of strings in C form, for engine functions that fill one.
typedef struct cef_string_list* cef_string_list_t;
cef_string_list_t cef_string_list_alloc();
size_t cef_string_list_size(cef_string_list_t list);
// Copies entry `index` into `value` (freed with cef_string_clear); false out of range.
int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value);
void cef_string_list_append(cef_string_list_t list, const cef_string_t* value);
void cef_string_list_free(cef_string_list_t list);

template <class Traits>
void CefStringBase<Traits>::ToCString(cef_string_t* out) const {
    if (!out) return;
    cef_string_clear(out);
    out->str = new char16[size_ + 1];
    std::memcpy(out->str, c_str(), (size_ + 1) * sizeof(char16_t));
    out->length = size_;
    out->dtor = [](char16* p) { delete[] p; };
}
