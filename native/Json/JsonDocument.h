#pragma once
// JSON text and the JSON library's documents, for data that reaches the renderer as text (inside
// process messages and web answers) on its way to the page.
// Thread: any; no state.

#include <rapidjson/document.h>

#include <QString>

#include <string>

namespace Vorlyn {
namespace JS {

// Parses UTF-8 `text` into `document` (the library's default rules; the parse keeps its own stack
// on the heap, so no nesting depth can exhaust the thread's stack). A text that does not parse is
// logged ("getDocument") and leaves the document in the parser's error state for the caller.
void getDocument(const std::string& text, rapidjson::Document& document);

// `value` as compact JSON text, without blanks or line breaks; a JSON null gives "" (not "null").
std::string documentToString(const rapidjson::Value& value);

// What the log keeps of `value` as compact JSON (logExcerpt, Util/src/LogExcerpt.h): its first
// characters and its length, without building the whole text, however large the document.
QString documentExcerpt(const rapidjson::Value& value);

}  // namespace JS
}  // namespace Vorlyn
