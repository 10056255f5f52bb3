#pragma once
// One file transfer as an engine task: made on the client's engine thread, it carries the request
// to the thread that sends it (where it makes the Uploader), and every result back to the thread
// that made it, where the client hears it in posting order: progress, then one success or failure.
// When the task cannot be posted the transfer never starts and create gives null.
// Ownership: the client, the engine's running request (through its handler) and the posted results
// hold the task; the task holds the client and, once it ran, the Uploader, and lets both go after
// the final result, so that nothing of a finished transfer stays alive. Nothing of the transfer
// holds the task for itself: one the engine ends without a result goes once its client lets go.
// Thread: create on an engine thread; Execute on the target thread; the results on the reply
// thread. Only the reference count is shared.

#include <cstdint>
#include <vector>

#include "upload/UploadClient.h"
#include "upload/UploadRequestInfo.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Upload {

class Uploader;

class UploadTask : public CefTask {
public:
    // Posts a new transfer of a copy of `requestInfo` to `targetThread`; results come back to the
    // calling engine thread. Null when the engine took no task.
    static CefRefPtr<UploadTask> create(CefThreadId targetThread, const UploadRequestInfo& requestInfo,
                                        CefRefPtr<UploadClient> client);

    ~UploadTask() override;

    // Makes the Uploader, which starts the transfer.
    void Execute() override;

    // The results, forwarded to the client on the reply thread.
    void OnUploadSuccess(const std::vector<unsigned char>& responseData);
    void OnUploadProgress(uint64_t current, uint64_t total);
    void OnUploadFailure(const Foundation::WString& errorCode, unsigned int httpStatus, const Foundation::WString& url,
                         const Foundation::WString& filePath, const std::vector<unsigned char>& responseData);

private:
    UploadTask(CefThreadId replyThread, const UploadRequestInfo& requestInfo, CefRefPtr<UploadClient> client);
    // After the final result: the transfer's objects let each other go.
    void finish();

    const CefThreadId m_replyThread;
    const UploadRequestInfo m_requestInfo;
    CefRefPtr<Uploader> m_uploader;
    CefRefPtr<UploadClient> m_client;

    IMPLEMENT_REFCOUNTING(UploadTask);
};

// The engine thread the caller is on: FILE, UI or IO, in that order of asking; UI when none.
CefThreadId currentEngineThread();

}  // namespace Upload
}  // namespace Vorlyn
