/*
 * Uploads one track file to the cloud service in three asynchronous steps and retries each on its
 * own counter. uploadTrack checks the file and asks for a slot; parseGetUploadUrl fills
 * m_requestInfo and m_storageKey from the answer, and startUpload hands them to an UploadTask;
 * OnUploadSuccess then registers the track with createTrack. Service answers are told apart by the
 * id stored when the request was sent. A failed slot or transfer starts again from the file
 * checks, a failed createTrack repeats only itself. cancel clears m_service, which the later steps
 * test before they act.
 */
#include "upload/WendaxUploader.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Json/JsonMembers.h"
#include "cloud/IDecoder.h"
#include "Util/src/PathText.h"
#include "text/Ascii.h"
#include "net/CefUpdateTask.h"

namespace Vorlyn {
namespace Wendax {

namespace {

const int kProgressIntervalMs = 250;
const int kMaxUploadRetries = 3;
// The service takes the size as an unsigned 32-bit number.
const uintmax_t kMaxFileSize = 0xFFFFFFFFu;
// PCM asked of a file to learn whether it decodes: a few milliseconds, a frame of any codec.
const size_t kProbedPcmBytes = 4096;
const DWORD kDwordError = 0xFFFFFFFF;

// The codec as BASS reports it, whatever the file is called; the name is checked apart from this,
// and both must fit.
bool isUploadChannelType(DWORD type) {
    return type == BASS_CTYPE_STREAM_MP3 || type == BASS_CTYPE_STREAM_AAC || type == BASS_CTYPE_STREAM_MP4 ||
           type == BASS_CTYPE_STREAM_WMA_MP3;
}

// Whether the opened decode stream gives any PCM: a file can be read as a format's header and
// still hold no frame its decoder takes (random bytes, a track cut off before its first frame).
bool decodesAFrame(HSTREAM stream) {
    unsigned char pcm[kProbedPcmBytes];
    const DWORD decoded = BASS_ChannelGetData(stream, pcm, sizeof pcm);
    // BASS_ChannelGetData reports failure as -1, which as a DWORD is the largest value and would
    // pass the test for more than zero, so it is ruled out by itself.
    return decoded != kDwordError && decoded > 0;
}

// An object whose members are all strings, none holding a line break (they become request headers
// and the URL's query).
bool isTextMap(const rapidjson::Value& value) {
    if (!value.IsObject())
        return false;
    // Scans the stored length and does not stop at a zero byte, so a line break behind one is
    // found too.
    const auto breaks = [](const rapidjson::Value& text) {
        const char* begin = text.GetString();
        const char* end = begin + text.GetStringLength();
        return std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; }) != end;
    };
    for (const auto& member : value.GetObject()) {
        if (!member.value.IsString() || breaks(member.name) || breaks(member.value))
            return false;
    }
    return true;
}

// The slot of a getUploadUrl answer, read only when every member has its JSON type.
bool isValidGetUploadUrlResponse(const rapidjson::Value& reply) {
    // FindMember needs an object, and parseGetUploadUrl lets a non-empty array through to this
    // point, so the type is tested first.
    if (!reply.IsObject())
        return false;
    const auto parameters = reply.FindMember("uploadParameters");
    if (parameters == reply.MemberEnd() || !parameters->value.IsObject())
        return false;
    const rapidjson::Value& slot = parameters->value;
    for (const char* name : {"endpoint", "httpMethod", "path", "storageKey"}) {
        if (!JS::textMember(slot, name))
            return false;
    }
    // Both members must be there, but either may be an empty object, which becomes an empty map.
    for (const char* name : {"headers", "parameters"}) {
        const auto map = slot.FindMember(name);
        if (map == slot.MemberEnd() || !isTextMap(map->value))
            return false;
    }
    return true;
}

// Needs a string value, as rapidjson asserts on GetString of another type. The slot's texts are
// converted only after isValidGetUploadUrlResponse has passed them.
std::wstring wide(const rapidjson::Value& text) {
    return Foundation::wideFromUtf8(std::string(text.GetString(), text.GetStringLength()));
}

// The members of a text map; the first of two equal names wins.
std::map<std::wstring, std::wstring> textMap(const rapidjson::Value& object) {
    std::map<std::wstring, std::wstring> map;
    for (const auto& member : object.GetObject())
        map.emplace(wide(member.name), wide(member.value));
    return map;
}

}  // namespace

// The service's connection holds this object by a plain pointer, not a counted one, so the
// destructor must cut it. The progress interval counts from construction, which needs m_clock to
// be declared before m_lastProgressTime, as members are initialized in order of declaration.
WendaxUploader::WendaxUploader(CefRefPtr<Observer> observer, TaskPoster poster, Clock clock)
    : m_service(new Service),
      m_observer(observer),
      m_post(std::move(poster)),
      m_clock(std::move(clock)),
      m_lastProgressTime(m_clock()) {
    // Through the virtual slot, so that a subclass's override hears the answers.
    m_serviceConnection = m_service->connect(
        [this](const Foundation::WString& requestId, const rapidjson::Document& reply) { onServiceResponse(requestId, reply); });
}

WendaxUploader::~WendaxUploader() {
    // Cut first, so that no answer reaches onServiceResponse while the members it uses are being
    // let go.
    m_serviceConnection.disconnect();
    m_service = nullptr;
    m_uploadTask = nullptr;
    m_observer = nullptr;
}

// --- the observer, which may let go of this uploader inside any callback ---

void WendaxUploader::reportTrackCreated() {
    // The local reference keeps the observer alive through its own callback, even if that callback
    // destroys this uploader and with it m_observer.
    CefRefPtr<Observer> observer = m_observer;
    if (observer)
        observer->onTrackCreated();
}

void WendaxUploader::reportError(const Foundation::WString& errorCode, unsigned int httpStatus,
                                 const Foundation::WString& url, const Foundation::WString& filePath) {
    CefRefPtr<Observer> observer = m_observer;
    if (observer)
        observer->onUploadError(errorCode, httpStatus, url, filePath);
}

// --- the file ---

bool WendaxUploader::hasSupportedUploadExtension(const boost::filesystem::path& path) {
    // The queue hands over paths as the file system spells them, so "SONG.MP3" is an MP3 too.
    const std::wstring extension = Foundation::wideFromUtf8(path.extension().string());
    if (extension.empty() || extension[0] != L'.')
        return false;
    // The dot is dropped before comparing: Song.MP3 gives MP3 and passes, while a name that ends
    // in a bare dot gives an empty text and fails.
    const std::string name = Foundation::utf8FromWide(extension.substr(1));
    return Text::equalsIgnoringAsciiCase(name, "mp3") || Text::equalsIgnoringAsciiCase(name, "m4a");
}

bool WendaxUploader::isValidUploadFileType(const boost::filesystem::path& path) {
    const QString pathText = QString::fromStdString(path.string());
    HSTREAM stream = 0;
    BASS_CHANNELINFO info{};
    if (IDecoder::openAndGetInfo(widePath(path), stream, info)) {
        // Probed before the stream is freed, as the probe reads from it; info is a filled
        // structure of its own and stays usable afterwards.
        const bool decodes = decodesAFrame(stream);
        if (!BASS_StreamFree(stream))
            VORLYN_LOG(Logging::Error, "WendaxUploader")
                .setEventName(QStringLiteral("BASS_StreamFreeFailed"))
                .addMetadata(QStringLiteral("path"), pathText);
        if (!decodes)
            VORLYN_LOG(Logging::Error, "WendaxUploader")
                .setEventName(QStringLiteral("noDecodableAudioFrame"))
                .addMetadata(QStringLiteral("path"), pathText);
        // All three must hold for a file that opened. One of another codec that is merely named
        // song.mp3 decodes but fails on its channel type, and an MP3 named song.dat fails on its
        // extension.
        return decodes && isUploadChannelType(info.ctype) && hasSupportedUploadExtension(path);
    }
    // Read at once, because the BASS_StreamFree below would replace the library's last error code.
    const int error = BASS_ErrorGetCode();
    if (stream)
        BASS_StreamFree(stream);
    VORLYN_LOG(Logging::Error, "WendaxUploader")
        .setEventName(QStringLiteral("cannotOpenAndGetFileInfo"))
        .addMetadata(QStringLiteral("path"), pathText);
    // A file that cannot be read at all (missing, a folder) or holds nothing is judged by its name,
    // and the checks that follow say what is wrong with it; one that was read but holds no audio
    // the library decodes is no track, whatever its name.
    boost::system::error_code sizeError;
    // The operands run left to right, so sizeError is read after file_size has set it. On an error
    // the size is -1 converted to unsigned, so a missing file does not count as empty.
    const bool empty = boost::filesystem::file_size(path, sizeError) == 0 && !sizeError;
    return (error == BASS_ERROR_FILEOPEN || empty) && hasSupportedUploadExtension(path);
}

void WendaxUploader::uploadTrack(const boost::filesystem::path& path, const TrackMetadata& metadata) {
    // Holds this object to the end of the call, since an error report may make the observer drop
    // its last outside reference. The other methods that take self do it for the same reason.
    CefRefPtr<WendaxUploader> self(this);
    if (!m_service)
        return;
    const Foundation::WString filePath = widePath(path);
    // The path stays set once an upload began, so one uploader serves one file. The same path is
    // let through because a retry enters here again; a different one is logged and ignored.
    if (!m_requestInfo.filePath.empty() && filePath != m_requestInfo.filePath) {
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("alreadyUploadingWhenUploadTrackCalled"))
            .addMetadata(QStringLiteral("newAttempt"), QString::fromStdWString(filePath))
            .addMetadata(QStringLiteral("original"), QString::fromStdWString(m_requestInfo.filePath));
        return;
    }
    m_requestInfo.filePath = filePath;
    // A retry passes m_metadata itself, and this test spares assigning the member to itself.
    if (&metadata != &m_metadata)
        m_metadata = metadata;
    if (!isValidUploadFileType(path)) {
        VORLYN_LOG(Logging::Warning, "WendaxUploader")
            .setEventName(QStringLiteral("invalidUploadFileType"))
            .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(filePath));
        reportError(L"invalidUploadFileType", 0, Foundation::WString(), filePath);
        return;
    }
    boost::system::error_code error;
    if (!boost::filesystem::exists(path, error)) {
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("matchFilePathDoesNotExists"))
            .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(filePath));
        reportError(L"uploadFileDoesNotExist", 0, Foundation::WString(), filePath);
        return;
    }
    const uintmax_t size = boost::filesystem::file_size(path, error);
    // A size that cannot be read, such as that of a folder, ends with the same code as an empty
    // file.
    if (error || size == 0 || size == static_cast<uintmax_t>(-1)) {
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("uploadFileTooSmall"))
            .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(filePath));
        reportError(L"uploadFileTooSmall", 0, Foundation::WString(), filePath);
        return;
    }
    // A file of 4294967295 bytes still passes; one byte more would become 0 in the 32-bit
    // conversion below.
    if (size > kMaxFileSize) {
        // The slot's size would wrap to a small number and the service would take a short file.
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("uploadFileTooLarge"))
            .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(filePath));
        reportError(L"uploadFileTooLarge", 0, Foundation::WString(), filePath);
        return;
    }
    // onServiceResponse matches the answer against this id. A restart overwrites it, so an answer
    // that carries an older id is logged as unhandled and starts no second transfer.
    m_getUploadUrlRequestId = m_service->getUploadUrl(PUT, static_cast<uint32_t>(size));
}

// The task's reference keeps the uploader alive until the retry has run or the task is dropped. It
// goes through all the file checks again, so a file deleted or emptied during the delay is
// reported as such.
CefRefPtr<CefTask> WendaxUploader::restartTask() {
    CefRefPtr<WendaxUploader> self(this);
    return new CefUpdateTask([self] { self->uploadTrack(pathFromWide(self->m_requestInfo.filePath), self->m_metadata); });
}

// --- the service's answers ---

bool WendaxUploader::handleRefusal(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    // Such an answer belongs to no single request: its text becomes the observer's error code as
    // it stands, and no retry is made. An answer with this id that is not a string goes on to the
    // other handlers.
    if (requestId != Service::kErrorRequestId || !reply.IsString())
        return false;
    reportError(Foundation::WString(std::string(reply.GetString(), reply.GetStringLength())), 0, Foundation::WString(),
                m_requestInfo.filePath);
    return true;
}

void WendaxUploader::onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    CefRefPtr<WendaxUploader> self(this);
    if (handleRefusal(requestId, reply))
        return;
    // A handler returns true for its own id even when the step failed, so the log entry means that
    // the id matched neither stored request.
    if (!handleGetUploadUrlResponse(requestId, reply) && !handleCreateTrackResponse(requestId, reply))
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("unhandledWendaxEvent"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId));
}

bool WendaxUploader::handleGetUploadUrlResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    if (requestId != m_getUploadUrlRequestId)
        return false;
    if (parseGetUploadUrl(reply)) {
        startUpload();
        return true;
    }
    VORLYN_LOG(Logging::Error, "WendaxUploader").setEventName(QStringLiteral("getUploadUrlFailed"));
    handleWendaxError(reply, L"getUploadUrl", m_getUploadUrlRetries, restartTask());
    return true;
}

bool WendaxUploader::parseGetUploadUrl(const rapidjson::Document& reply) {
    // An empty object, an empty array or a bare value such as null counts as an empty answer. The
    // caller treats it like an error answer, so it may be retried.
    if (!((reply.IsObject() && reply.MemberCount() > 0) || (reply.IsArray() && !reply.Empty()))) {
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("getUploadUrlResponseEmpty"))
            .addMetadata(QStringLiteral("reqMethod"), QString::fromStdWString(m_requestInfo.httpMethod))
            .addMetadata(QStringLiteral("path"), QString::fromStdWString(m_requestInfo.filePath));
        return false;
    }
    // Nothing is written to m_requestInfo or m_storageKey before both tests pass, so a rejected
    // answer leaves the earlier slot's values whole. The unchecked member reads below rely on them
    // too.
    if (Service::checkForWendaxError(reply) || !isValidGetUploadUrlResponse(reply))
        return false;
    const rapidjson::Value& slot = reply["uploadParameters"];
    // Joined with one added slash: the path a/b under an endpoint E gives E/a/b.
    m_requestInfo.url = Foundation::WString(wide(slot["endpoint"]) + L"/" + wide(slot["path"]));
    m_requestInfo.httpMethod = Foundation::WString(wide(slot["httpMethod"]));
    // Assigned anew, so no header of an earlier slot survives into a retry. The emplace below adds
    // Connection only when the slot brought no header of exactly that name.
    m_requestInfo.headers = textMap(slot["headers"]);
    // The slot's server closes after the file; a client that kept the connection would wait on it.
    m_requestInfo.headers.emplace(L"Connection", L"close");
    m_requestInfo.parameters = textMap(slot["parameters"]);
    // Not part of the transfer: it names the uploaded file to the service in the step after it.
    m_storageKey = Foundation::WString(wide(slot["storageKey"]));
    return true;
}

void WendaxUploader::startUpload() {
    CefRefPtr<WendaxUploader> self(this);
    CefRefPtr<Observer> observer = m_observer;
    if (observer)
        observer->onUploadPercent(0);
    // Tested after the callback, because the observer may cancel inside it; the transfer must not
    // start then.
    if (!m_service)
        return;
    // The task takes this uploader as its client, so the two hold each other until the task's
    // final result or cancel breaks the ring. Results come back to the thread this runs on.
    m_uploadTask = Upload::UploadTask::create(TID_IO, m_requestInfo, this);
    if (!m_uploadTask) {
        // The transfer never started and nothing will report it: a failed attempt, retried as one.
        OnUploadFailure(L"UploadFailed", 0, m_requestInfo.url, m_requestInfo.filePath, std::vector<unsigned char>());
    }
}

bool WendaxUploader::isSuccessResponse(const rapidjson::Document& reply) const {
    // A failed transfer's empty body is no error document, and the service may not have acted.
    return !m_service->replyFailed() && !Service::checkForWendaxError(reply);
}

bool WendaxUploader::handleCreateTrackResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    if (requestId != m_createTrackRequestId)
        return false;
    if (isSuccessResponse(reply)) {
        reportTrackCreated();
        return true;
    }
    VORLYN_LOG(Logging::Error, "WendaxUploader").setEventName(QStringLiteral("createTrackFailed"));
    CefRefPtr<WendaxUploader> self(this);
    // Repeats the registration alone: OnUploadSuccess ignores its argument and uses the kept
    // storage key, so the file is not transferred again.
    handleWendaxError(reply, L"createTrack", m_createTrackRetries,
                      new CefUpdateTask([self] { self->OnUploadSuccess(std::vector<unsigned char>()); }));
    return true;
}

void WendaxUploader::handleWendaxError(const rapidjson::Document& reply, const wchar_t* operationName, int& retries,
                                       CefRefPtr<CefTask> retryTask) {
    // retries refers to the counter of the failed step, and the delay is asked for with the count
    // before this retry. A negative delay means that no retry is left or allowed: the task is
    // dropped unused and the error becomes final.
    const int64_t delay = m_service->getRetryDelay(reply, retries);
    if (delay >= 0) {
        ++retries;
        m_post(TID_IO, retryTask, delay);
        return;
    }
    const Foundation::WString errorText = Service::getErrorString(reply, operationName);
    VORLYN_LOG(Logging::Error, "WendaxUploader")
        .setEventName(QStringLiteral("WendaxException"))
        .addMetadata(QStringLiteral("url"), QString::fromStdWString(m_requestInfo.url))
        .addMetadata(QStringLiteral("exception"), QString::fromStdWString(errorText))
        .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(m_requestInfo.filePath));
    // The prefix marks errors that the service answered with: a text T reaches the observer as
    // WendaxException_T.
    reportError(Foundation::WString(L"WendaxException_" + errorText), 0, m_requestInfo.url, m_requestInfo.filePath);
}

// --- the transfer ---

void WendaxUploader::OnUploadProgress(uint64_t current, uint64_t total) {
    // Rounds down, so 999 of 1000 bytes is 99 percent, and a total of 0 counts as 0 percent in
    // place of a division by zero. For files up to kMaxFileSize the product stays far below the
    // 64-bit limit.
    const uint64_t percent = total == 0 ? 0 : current * 100 / total;
    // Reports only rise: after 40 a second 40 or a 39 is dropped. After a retry this holds back
    // progress until it passes the highest percent reported before.
    if (!m_service || percent <= static_cast<uint64_t>(m_lastReportedPercent))
        return;
    const std::chrono::steady_clock::time_point now = m_clock();
    // Held back at exactly 250 ms, passed from 251 on. A skipped value is not kept for later, so
    // 100 may go unreported and the observer must not wait for it as the sign of the end.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastProgressTime).count() <= kProgressIntervalMs)
        return;
    // Both members are written before the callback, and nothing of this object is used after it,
    // as this method takes no reference to itself.
    m_lastProgressTime = now;
    m_lastReportedPercent = static_cast<int>(percent);
    CefRefPtr<Observer> observer = m_observer;
    if (observer)
        observer->onUploadPercent(m_lastReportedPercent);
}

void WendaxUploader::OnUploadSuccess(const std::vector<unsigned char>&) {
    CefRefPtr<WendaxUploader> self(this);
    if (!m_service)
        return;
    // The finished transfer is not yet the end: the observer hears of success when the answer to
    // this request arrives.
    m_createTrackRequestId = m_service->createTrack(m_storageKey, m_metadata);
}

void WendaxUploader::OnUploadFailure(const Foundation::WString& errorCode, unsigned int httpStatus,
                                     const Foundation::WString& url, const Foundation::WString& filePath,
                                     const std::vector<unsigned char>& responseData) {
    CefRefPtr<WendaxUploader> self(this);
    // A transfer may still report after cancel; it must neither schedule a retry nor give the
    // observer an error then.
    if (!m_service)
        return;
    VORLYN_LOG(Logging::Error, "WendaxUploader")
        .setEventName(QStringLiteral("uploadFailure"))
        .addMetadata(QStringLiteral("responseData"),
                     logExcerpt(reinterpret_cast<const char*>(responseData.data()), responseData.size()))
        .addMetadata(QStringLiteral("url"), QString::fromStdWString(url))
        .addMetadata(QStringLiteral("errorMessage"), QString::fromStdWString(errorCode))
        .addMetadata(QStringLiteral("httpStatus"), httpStatus)
        .addMetadata(QStringLiteral("filepath"), QString::fromStdWString(filePath));
    for (const auto& header : m_requestInfo.headers)
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("uploadFailureHeader"))
            .addMetadata(QString::fromStdWString(header.first), QString::fromStdWString(header.second));
    for (const auto& parameter : m_requestInfo.parameters)
        VORLYN_LOG(Logging::Error, "WendaxUploader")
            .setEventName(QStringLiteral("uploadFailureQueryParam"))
            .addMetadata(QString::fromStdWString(parameter.first), QString::fromStdWString(parameter.second));
    // Counts repeats, not attempts: from 0, the first three failures each schedule another
    // transfer and the fourth ends the upload. The observer gets the status and URL of that last
    // failure; the earlier ones are only logged.
    if (m_uploadRetries >= kMaxUploadRetries) {
        reportError(L"KavoUploadFailed", httpStatus, url, filePath);
        return;
    }
    // The delay is asked for with 0, 1 and 2 for the three repeats, so the counter must go up
    // after this call. The restart goes back to uploadTrack and so asks for a fresh slot.
    const int64_t delay = Service::nextRetryDelay(m_uploadRetries);
    m_post(TID_IO, restartTask(), delay);
    ++m_uploadRetries;
}

// Connection and service go before the observer is told, so the callback finds an uploader that
// does nothing more. A retry already posted still runs, but returns at its test of m_service. The
// uploader cannot be used again, and a second cancel would report once more.
void WendaxUploader::cancel() {
    CefRefPtr<WendaxUploader> self(this);
    m_serviceConnection.disconnect();
    m_service = nullptr;
    m_uploadTask = nullptr;
    CefRefPtr<Observer> observer = m_observer;
    if (observer)
        observer->onUploadCanceled();
}

}  // namespace Wendax
}  // namespace Vorlyn
