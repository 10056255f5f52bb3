#pragma once
// A JSON text parsed as the compartment client parses an answer (iteratively), for tests that
// replay documents.

#include <rapidjson/document.h>

#include <string>

namespace StationsTest {

inline rapidjson::Document document(const std::string& text) {
    rapidjson::Document parsed;
    parsed.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return parsed;
}

}  // namespace StationsTest
