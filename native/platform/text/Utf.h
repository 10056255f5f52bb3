// Conversions between UTF-8, UTF-16 and UTF-32 (std::wstring holds UTF-32 here), the one place
// text changes its encoding in the engine, the Windows layer and the core services.
// Ill-formed input (a bad or truncated UTF-8 sequence, an overlong form, a lone surrogate, a code
// point outside Unicode) is handled by one policy: by default each ill-formed span becomes one
// U+FFFD. A caller whose behaviour asks otherwise names another policy: the core services' wide
// strings leave such spans out, the Windows layer refuses text it could not store or read back
// unchanged. NUL units are kept.
// Thread: any; no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Text {

enum class IllFormed {
    Replace,  // each ill-formed span becomes U+FFFD
    Skip,     // ill-formed spans are left out
    Refuse,   // the whole conversion fails
};

// Nullopt only with IllFormed::Refuse, for ill-formed input.
std::optional<std::u16string> utf8ToUtf16(std::string_view text, IllFormed policy);
std::optional<std::string> utf16ToUtf8(std::u16string_view text, IllFormed policy);
std::optional<std::u16string> utf32ToUtf16(std::wstring_view text, IllFormed policy);
std::optional<std::wstring> utf16ToUtf32(std::u16string_view text, IllFormed policy);
std::optional<std::wstring> utf8ToUtf32(std::string_view text, IllFormed policy);
std::optional<std::string> utf32ToUtf8(std::wstring_view text, IllFormed policy);

// The replacing forms, which never fail.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf32ToUtf16(std::wstring_view text);
std::wstring utf16ToUtf32(std::u16string_view text);

}  // namespace Text
