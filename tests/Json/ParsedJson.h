#pragma once
// A JSON text parsed as the compartment client parses an answer (iteratively), for tests that
// replay documents.

#include <rapidjson/document.h>

#include <string>

#include "Json/JsonDocument.h"

namespace StationsTest {

inline rapidjson::Document document(const std::string& text) {
    rapidjson::Document parsed;
    parsed.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return parsed;
}

// `text` in the compact form the client stores.
inline std::string documentText(const std::string& text) { return Vorlyn::JS::documentToString(document(text)); }

}  // namespace StationsTest
