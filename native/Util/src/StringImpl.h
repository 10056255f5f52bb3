#pragma once
// The wide string of the program's own model classes: a std::wstring (UTF-32 here) that converts
// from and to UTF-8 and is saved by boost archives as its wide text. Conversions never fail:
// invalid or incomplete sequences are left out of the result.

#include <boost/serialization/string.hpp>

#include <string>
#include <string_view>

namespace Foundation {

// UTF-8 to wide text and back, through text/Utf.h; ill-formed input is skipped.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(const std::wstring& wide);

template <typename Base, typename Char>
class StringImpl : public Base {
public:
    StringImpl() = default;
    StringImpl(const Base& text) : Base(text) {}
    StringImpl(Base&& text) : Base(std::move(text)) {}
    StringImpl(const Char* text) : Base(text) {}
    StringImpl(const char* utf8) : Base(wideFromUtf8(utf8 ? std::string(utf8) : std::string())) {}
    StringImpl(const std::string& utf8) : Base(wideFromUtf8(utf8)) {}

    std::string toUtf8() const { return utf8FromWide(*this); }
    Base str() const { return *this; }

    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& static_cast<Base&>(*this);
    }
};

using WString = StringImpl<std::wstring, wchar_t>;

}  // namespace Foundation
