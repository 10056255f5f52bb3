// Text between the engine's UTF-16 strings and JavaScriptCore's GLib API, unit for unit. The GLib
// API speaks UTF-8 only: a string with a lone surrogate would come back cut short at it, and a NUL
// would end it. So script text is read through its JSON form (where lone surrogates and NULs are
// escapes), and text with a lone surrogate goes in through JSON too.
// Thread: the JSCContext's thread.
#pragma once

#include <string>
#include <string_view>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace cef_engine {

// A new script string (transfer full) with exactly these UTF-16 units.
JSCValue* newScriptString(JSCContext* context, std::u16string_view text);
// The UTF-16 units of a script string; "" for anything else.
std::u16string scriptStringText(JSCValue* string);
// The UTF-8 form of `text` when it converts back unchanged and holds no NUL (what the GLib API
// takes as a name); false otherwise.
bool plainUtf8(std::u16string_view text, std::string& utf8);
// Appends `text` as a JSON string literal whose every surrogate and control unit (NULs too) is an
// escape, so that it converts to UTF-8 unchanged and JSON.parse gives back exactly `text`.
void appendJsonString(std::u16string& out, std::u16string_view text);
// Writes `unit` as its JSON escape (\uXXXX, six units) at `out`; the end of what it wrote.
char16_t* writeJsonEscape(char16_t* out, char16_t unit);
// The text of a JSON string literal (as JSON.stringify writes one, in UTF-8 or UTF-16); false when
// it is not one.
bool readJsonString(std::string_view json, std::u16string& text);
bool readJsonString(std::u16string_view json, std::u16string& text);
// `text` cut to at most `maxUnits` UTF-16 units, never between the two halves of a pair: what a
// page chose, kept to a size the engine passes on.
std::u16string cutText(std::u16string text, size_t maxUnits);

}  // namespace cef_engine
