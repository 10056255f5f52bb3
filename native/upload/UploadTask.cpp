/*
 * Carries one transfer between two engine threads. create notes the thread it is called on and
 * posts the task; Execute, on the target thread, gives that noted thread to the Uploader it makes,
 * and the three On methods pass the results to the client. Both final results go through finish,
 * which drops uploader and client, so a progress call after them reaches no one.
 */
#include "upload/UploadTask.h"

#include "upload/Uploader.h"

namespace Vorlyn {
namespace Upload {

CefThreadId currentEngineThread() {
    for (CefThreadId thread : {TID_FILE, TID_UI, TID_IO}) {
        if (CefCurrentlyOn(thread))
            return thread;
    }
    return TID_UI;
}

UploadTask::UploadTask(CefThreadId replyThread, const UploadRequestInfo& requestInfo, CefRefPtr<UploadClient> client)
    : m_replyThread(replyThread), m_requestInfo(requestInfo), m_client(client) {}

UploadTask::~UploadTask() = default;

CefRefPtr<UploadTask> UploadTask::create(CefThreadId targetThread, const UploadRequestInfo& requestInfo,
                                         CefRefPtr<UploadClient> client) {
    CefRefPtr<UploadTask> task = new UploadTask(currentEngineThread(), requestInfo, client);
    // With the post refused Execute will not run, so the client is released here. The caller
    // learns of it from the null alone; no failure result is sent.
    if (!CefPostTask(targetThread, task)) {
        task->finish();
        return nullptr;
    }
    return task;
}

void UploadTask::Execute() {
    CefRefPtr<Uploader> uploader = new Uploader(m_requestInfo, m_replyThread);
    m_uploader = uploader;
    // Started once kept, so that a result posted at once finds the task holding it.
    uploader->start(this);
}

void UploadTask::OnUploadSuccess(const std::vector<unsigned char>& responseData) {
    // The local reference keeps the client callable once finish has cleared the member. Clearing
    // first means that a second final result finds no client.
    CefRefPtr<UploadClient> client = m_client;
    finish();
    if (client)
        client->OnUploadSuccess(responseData);
}

void UploadTask::OnUploadProgress(uint64_t current, uint64_t total) {
    if (m_client)
        m_client->OnUploadProgress(current, total);
}

void UploadTask::OnUploadFailure(const Foundation::WString& errorCode, unsigned int httpStatus,
                                 const Foundation::WString& url, const Foundation::WString& filePath,
                                 const std::vector<unsigned char>& responseData) {
    CefRefPtr<UploadClient> client = m_client;
    finish();
    if (client)
        client->OnUploadFailure(errorCode, httpStatus, url, filePath, responseData);
}

void UploadTask::finish() {
    m_uploader = nullptr;
    m_client = nullptr;
}

}  // namespace Upload
}  // namespace Vorlyn
