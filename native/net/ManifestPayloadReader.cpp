#include "net/ManifestPayloadReader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace Vorlyn {

ManifestPayloadReader::ManifestPayloadReader(std::string* manifest, const std::string& bitRate)
    : m_manifest(manifest), m_wantedPath("bitRateManifestPayloadMap." + bitRate) {}

bool ManifestPayloadReader::read(const std::string& reply, const std::string& bitRate, std::string* manifest) {
    ManifestPayloadReader handler(manifest, bitRate);
    rapidjson::Reader reader;
    rapidjson::MemoryStream bytes(reply.data(), reply.size());
    // A parse error only stops the reading; what was read before it stands. Iterative, so that a
    // reply nested a million deep cannot use up the stack.
    reader.Parse<rapidjson::kParseIterativeFlag>(bytes, handler);
    return handler.succeeded();
}

bool ManifestPayloadReader::Key(const char* text, size_t length, bool) {
    m_currentName.assign(text, length);
    return true;
}

bool ManifestPayloadReader::StartObject() {
    if (m_currentName.empty())
        return true;
    // Only paths that can still lead to the wanted one are spelled out: the objects below anything
    // else are all one, so that deep nesting costs a little per level rather than its whole path.
    const std::string path = m_paths.empty() ? m_currentName : m_paths.back() + "." + m_currentName;
    const bool leads = m_wantedPath.compare(0, path.size(), path) == 0 &&
                       (path.size() == m_wantedPath.size() || m_wantedPath[path.size()] == '.');
    m_paths.push_back(leads ? path : std::string());
    return true;
}

bool ManifestPayloadReader::EndObject(size_t) {
    if (!m_paths.empty())
        m_paths.pop_back();
    m_currentName.clear();
    return true;
}

bool ManifestPayloadReader::String(const char* text, size_t length, bool) {
    if (!m_paths.empty() && m_paths.back() == m_wantedPath) {
        if (m_currentName == "manifest")
            m_manifest->assign(text, length);
        else if (m_currentName == "statusCode")
            m_success = false;
    } else if (m_currentName == "__type") {
        m_success = false;
    }
    return true;
}

}  // namespace Vorlyn
