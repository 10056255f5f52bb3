// CefString: the engine's UTF-16 string (std::u16string inside) with conversions from and to UTF-8
// and UTF-32 (wchar_t is 32 bits here), through text/Utf.h. Ill-formed input (a lone surrogate,
// bad UTF-8, a code point outside Unicode) becomes U+FFFD; no conversion throws. NUL units are
// kept. Ordering
// compares UTF-16 code units, so a character outside the BMP sorts below U+E000..U+FFFF.
// Thread: any; one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>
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

    CefStringBase() {}
    CefStringBase(const std::string& s) { FromString(s); }
    CefStringBase(const char* s) {
        if (s) FromString(std::string(s));
    }
    CefStringBase(const std::wstring& s) { FromWString(s); }
    CefStringBase(const wchar_t* s) {
        if (s) FromWString(std::wstring(s));
    }
    CefStringBase(const std::u16string& s) : str_(s) {}
    CefStringBase(std::u16string&& s) : str_(std::move(s)) {}
    CefStringBase(const char16_t* s) {
        if (s) str_ = s;
    }
    CefStringBase(const char16_t* s, size_t length) : str_(s, length) {}
    CefStringBase(const cef_string_t* s) {
        if (s && s->str) str_.assign(s->str, s->length);
    }

    std::string ToString() const { return Text::utf16ToUtf8(str_); }
    std::wstring ToWString() const { return Text::utf16ToUtf32(str_); }
    std::u16string ToString16() const { return str_; }
    operator std::string() const { return ToString(); }
    operator std::wstring() const { return ToWString(); }
    operator std::u16string() const { return str_; }

    bool FromString(const std::string& s) {
        str_ = Text::utf8ToUtf16(s);
        return true;
    }
    bool FromWString(const std::wstring& s) {
        str_ = Text::utf32ToUtf16(s);
        return true;
    }
    bool FromString16(const std::u16string& s) {
        str_ = s;
        return true;
    }
    // Each byte becomes one code unit of the same value (Latin-1 widening).
    bool FromASCII(const char* s) {
        str_.clear();
        if (!s) return true;
        for (; *s; ++s) str_.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
        return true;
    }

    const char_type* c_str() const { return str_.c_str(); }
    size_t length() const { return str_.size(); }
    size_t size() const { return str_.size(); }
    bool empty() const { return str_.empty(); }
    void clear() { str_.clear(); }
    int compare(const CefStringBase& other) const {
        int r = str_.compare(other.str_);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    bool operator==(const CefStringBase& o) const { return str_ == o.str_; }
    bool operator!=(const CefStringBase& o) const { return str_ != o.str_; }
    bool operator<(const CefStringBase& o) const { return str_ < o.str_; }
    bool operator>(const CefStringBase& o) const { return str_ > o.str_; }
    bool operator<=(const CefStringBase& o) const { return str_ <= o.str_; }
    bool operator>=(const CefStringBase& o) const { return str_ >= o.str_; }

    // Copies into a C string whose units the caller frees with cef_string_clear.
    void ToCString(cef_string_t* out) const;

private:
    string_type str_;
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
    out->str = new char16[str_.size() + 1];
    str_.copy(out->str, str_.size());
    out->str[str_.size()] = 0;
    out->length = str_.size();
    out->dtor = [](char16* p) { delete[] p; };
}
