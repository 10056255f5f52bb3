#pragma once
// The command and arguments of a "fenx" URL: "fenx://<command>/<argument>/<argument>...". The
// text after the prefix is split at every "/" as written: two in a row give an empty argument
// between them and a "/" at the end an empty last one, because "setEndpoint" rebuilds a URL from
// the pieces and a service path may end in "/".
// Thread: any; a value.

#include <string>
#include <vector>

namespace Vorlyn {

class FenxRequestPath {
public:
    // Reads `url` (UTF-8); true when the result is valid. On failure command and arguments are
    // cleared.
    bool parse(const std::string& url);
    // A command, at least one argument, and a first argument that is not empty.
    bool isValid() const;

    const std::string& command() const { return m_command; }
    size_t argumentCount() const { return m_arguments.size(); }
    // REQUIRES: i < argumentCount().
    const std::string& argument(size_t i) const { return m_arguments[i]; }

private:
    std::string m_command;
    std::vector<std::string> m_arguments;
};

}  // namespace Vorlyn
