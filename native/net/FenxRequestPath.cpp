/*
 * Splits a URL at its slashes into a command and arguments, and leaves both empty unless the
 * result is valid.
 */
#include "net/FenxRequestPath.h"

namespace Vorlyn {

namespace {

const char kPrefix[] = "fenx://";

}  // namespace

bool FenxRequestPath::parse(const std::string& url) {
    m_command.clear();
    m_arguments.clear();
    const std::string prefix(kPrefix);
    if (url.compare(0, prefix.size(), prefix) == 0) {
        std::vector<std::string> pieces;
        size_t start = prefix.size();
        for (size_t slash; (slash = url.find('/', start)) != std::string::npos; start = slash + 1)
            pieces.push_back(url.substr(start, slash - start));
        pieces.push_back(url.substr(start));
        m_command = pieces.front();
        m_arguments.assign(pieces.begin() + 1, pieces.end());
    }
    if (isValid())
        return true;
    m_command.clear();
    m_arguments.clear();
    return false;
}

bool FenxRequestPath::isValid() const {
    return !m_command.empty() && !m_arguments.empty() && !m_arguments.front().empty();
}

}  // namespace Vorlyn
