#pragma once
// One file transfer: the URL (without its query), the file, the method ("POST" or "PUT"), the query
// parameters and the request headers (names compared with their case). A plain copyable record.

#include <map>
#include <string>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace Upload {

struct UploadRequestInfo {
    Foundation::WString url;
    Foundation::WString filePath;
    Foundation::WString httpMethod;
    std::map<std::wstring, std::wstring> parameters;
    std::map<std::wstring, std::wstring> headers;
};

}  // namespace Upload
}  // namespace Vorlyn
