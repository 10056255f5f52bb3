#pragma once
// What a file transfer reports to its client: progress, then exactly one of success (the answer's
// body) or failure. Failure codes: "fileDoesntExist" (the file vanished before the transfer),
// "cantCreateRequest" (a method other than "POST" and "PUT"), "cantAppendFile" (the file could not
// be attached), "UploadFailed" (the transfer did not succeed; the HTTP status, 0 without an answer,
// 999 for a status outside the table, and the body received). `url` is the request's URL as far as
// it was built, `filePath` the file's.
// Thread: the engine thread that started the transfer (UploadTask::create).

#include <cstdint>
#include <vector>

#include "Util/src/StringImpl.h"
#include "platform/cef/cef_base.h"

namespace Vorlyn {
namespace Upload {

class UploadClient : public virtual CefBase {
public:
    virtual void OnUploadSuccess(const std::vector<unsigned char>& responseData) = 0;
    // Bytes of the body sent so far, and in all; every report of the engine, not throttled.
    virtual void OnUploadProgress(uint64_t current, uint64_t total) = 0;
    virtual void OnUploadFailure(const Foundation::WString& errorCode, unsigned int httpStatus,
                                 const Foundation::WString& url, const Foundation::WString& filePath,
                                 const std::vector<unsigned char>& responseData) = 0;
};

}  // namespace Upload
}  // namespace Vorlyn
