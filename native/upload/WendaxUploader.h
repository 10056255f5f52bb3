#pragma once
// Puts one local audio file into the user's cloud library: it checks the file (an MP3 or AAC/MP4
// stream that decodes, with the extension mp3 or m4a in any case, or a file that cannot be read at
// all with such an extension; present; 1 byte to 4 GiB - 1), asks the service for an upload slot
// (getUploadUrl), sends the file to it (UploadTask), and registers the track (createTrack). It
// reports progress (rising percentages, at most every 250 ms) and one outcome to its observer:
// the track created, an error (code, HTTP status, URL, file path), or the cancellation. Failed
// replies are retried as the service's retry rule says; a failed transfer up to three times, each
// with a new slot. Waits go through the task poster; the progress clock is injected too.
// Error codes: "invalidUploadFileType", "uploadFileDoesNotExist", "uploadFileTooSmall",
// "uploadFileTooLarge" (status 0, no URL), "KavoUploadFailed" (the last transfer's status and URL),
// "WendaxException_<error text>" (the service gave up), or the refusal text of the service client.
// Events carry the component "WendaxUploader".
// Ownership: engine reference counted; the owner, the posted tasks and the transfer hold it. The
// observer may let go of it inside a callback.
// Thread: made on any thread (the upload queue's UI thread); everything else on the engine IO
// thread, where it sends, receives, transfers and retries. No lock.

#include <boost/filesystem/path.hpp>
#include <boost/signals2/connection.hpp>

#include <rapidjson/document.h>

#include <chrono>
#include <functional>

#include "cloud/TaskPoster.h"
#include "cloud/TrackMetadata.h"
#include "upload/UploadClient.h"
#include "upload/UploadRequestInfo.h"
#include "upload/UploadTask.h"
#include "cloud/WendaxService.h"

namespace Vorlyn {
namespace Wendax {

class WendaxUploader : public Upload::UploadClient {
public:
    class Observer : public virtual CefBase {
    public:
        virtual void onTrackCreated() = 0;
        virtual void onUploadError(const Foundation::WString& errorCode, unsigned int httpStatus,
                                   const Foundation::WString& url, const Foundation::WString& filePath) = 0;
        virtual void onUploadPercent(int percent) = 0;
        virtual void onUploadCanceled() = 0;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit WendaxUploader(CefRefPtr<Observer> observer, TaskPoster poster = postEngineTask,
                            Clock clock = std::chrono::steady_clock::now);
    ~WendaxUploader() override;
    WendaxUploader(const WendaxUploader&) = delete;
    WendaxUploader& operator=(const WendaxUploader&) = delete;

    // Starts the upload of `path`; called again with the same path, restarts it from the checks
    // (how every retry goes); with another path while one is set, only logs.
    void uploadTrack(const boost::filesystem::path& path, const TrackMetadata& metadata);
    // Stops: nothing later (answers, transfer results, retries) has an effect; reports canceled.
    void cancel();

    // The transfer's results.
    void OnUploadSuccess(const std::vector<unsigned char>& responseData) override;
    void OnUploadProgress(uint64_t current, uint64_t total) override;
    void OnUploadFailure(const Foundation::WString& errorCode, unsigned int httpStatus, const Foundation::WString& url,
                         const Foundation::WString& filePath, const std::vector<unsigned char>& responseData) override;
    // The service's answers; only those to this uploader's pending requests are served.
    virtual void onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);

    // The extension is "mp3" or "m4a", in any case.
    static bool hasSupportedUploadExtension(const boost::filesystem::path& path);
    // The audio library reads an MP3, AAC or MP4 stream and decodes a frame of it (or cannot read
    // the file at all, which the existence and size checks then report), and the extension is
    // supported. A file read as no audio, or whose frames do not decode, is refused (ERROR
    // "noDecodableAudioFrame" or "cannotOpenAndGetFileInfo").
    static bool isValidUploadFileType(const boost::filesystem::path& path);

protected:
    bool handleGetUploadUrlResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);
    // Posts `retryTask` to the IO thread after the retry rule's wait and counts it in `retries`,
    // or, when the rule gives up, reports "WendaxException_" and the reply's error text.
    void handleWendaxError(const rapidjson::Document& reply, const wchar_t* operationName, int& retries,
                           CefRefPtr<CefTask> retryTask);
    // The request completed and its answer is no error document.
    bool isSuccessResponse(const rapidjson::Document& reply) const;
    // An "ErrorRequest" reply (the service client refused to send) ends the upload; true when `reply`
    // was one.
    bool handleRefusal(const Foundation::WString& requestId, const rapidjson::Document& reply);
    void reportTrackCreated();
    void reportError(const Foundation::WString& errorCode, unsigned int httpStatus, const Foundation::WString& url,
                     const Foundation::WString& filePath);

    CefRefPtr<Service> m_service;
    CefRefPtr<Observer> m_observer;
    Foundation::WString m_storageKey;
    Upload::UploadRequestInfo m_requestInfo;
    const TaskPoster m_post;

private:
    bool parseGetUploadUrl(const rapidjson::Document& reply);
    void startUpload();
    bool handleCreateTrackResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);
    // The task that starts the upload again from its checks.
    CefRefPtr<CefTask> restartTask();

    boost::signals2::scoped_connection m_serviceConnection;
    CefRefPtr<Upload::UploadTask> m_uploadTask;
    Foundation::WString m_getUploadUrlRequestId;
    Foundation::WString m_createTrackRequestId;
    int m_getUploadUrlRetries = 0;
    int m_createTrackRetries = 0;
    int m_uploadRetries = 0;
    int m_lastReportedPercent = 0;
    TrackMetadata m_metadata;
    const Clock m_clock;
    std::chrono::steady_clock::time_point m_lastProgressTime;

    IMPLEMENT_REFCOUNTING(WendaxUploader);
};

}  // namespace Wendax
}  // namespace Vorlyn
