/*
 * Keeps one queued file's fields and tells listeners what changed. Apart from setMetadata, a
 * mutator announces nothing when the value is unchanged; otherwise it stores first and announces
 * second, so slots already see the new field. setState and setError share changeText for this. The
 * predicates keep nothing of their own: they are worked out on each call from the state name, the
 * error text and the import status.
 */
#include "upload/Track.h"

#include <QString>

#include <chrono>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/PathText.h"
#include "net/PageLoadedMetric.h"

namespace Vorlyn {
namespace Upload {

namespace {

const wchar_t kWendaxExceptionPrefix[] = L"WendaxException";

bool beginsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

int32_t nowSeconds() {
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

void reportTrackError(const Foundation::WString& error) {
    if (beginsWith(error, kWendaxExceptionPrefix))
        return;
    PageLoadedMetric(L"UploadTrackError", error, 0, Foundation::WString()).report();
}

}  // namespace

Foundation::WString importStatusName(int32_t status) {
    switch (status) {
    case IMPORTED:
        return L"IMPORTED";
    case UPLOADED:
        return L"UPLOADED";
    default:
        return L"NONE";
    }
}

bool isSuccessState(const Foundation::WString& state) {
    return state == L"TrackSuccessful" || state == L"UploadSuccess" || state == L"MatchSuccess";
}

boost::filesystem::path queueKey(const boost::filesystem::path& path) {
    const QString key = FileSystemUtility::QueuePathKey(QString::fromStdString(path.string()));
    return boost::filesystem::path(key.toStdString());
}

Track::Track(const boost::filesystem::path& path) : path(path), dateAdded(nowSeconds()) {}

Track::Track() = default;

void Track::setMetadata(const Metadata& value) {
    // Passing the track's own metadata skips the copy but still announces, so fields changed in
    // place can be published this way.
    if (&value != &metadata)
        metadata = value;
    announce(METADATA_CHANGED);
}

void Track::setObjectId(const std::string& value) {
    if (value == objectId)
        return;
    objectId = value;
    announce(METADATA_CHANGED);
}

void Track::setState(const Foundation::WString& value) { changeText(state, value, STATUS_CHANGED); }

void Track::setImportStatus(ImportStatus value) {
    if (value == importStatus)
        return;
    importStatus = value;
    // Listeners get STATUS_CHANGED here although the state name passed along has not changed.
    announce(STATUS_CHANGED);
}

void Track::setError(const Foundation::WString& value) {
    // Comes before the comparison in changeText, so the same text set twice gives two metrics but
    // one announcement.
    reportTrackError(value);
    changeText(error, value, ERROR_CHANGED);
}

void Track::setProgress(int32_t value) {
    if (value == progress)
        return;
    progress = value;
    announce(PROGRESS_CHANGED);
}

void Track::changeText(Foundation::WString& field, const Foundation::WString& value, TrackUpdateType type) {
    if (field == value)
        return;
    field = value;
    announce(type);
}

bool Track::isError() const { return state == L"UploadErrorState"; }
bool Track::isCanceled() const { return state == L"Canceled"; }
bool Track::isDuplicate() const { return state == L"DuplicateFound"; }
bool Track::isPaused() const { return state == L"Paused"; }
bool Track::isSuccessful() const { return isSuccessState(state); }
// Defined by exclusion, so an empty state, Paused and the in-progress names all count as pending.
bool Track::isPending() const { return !isSuccessful() && !isError() && !isDuplicate() && !isCanceled(); }

bool Track::isRetryable() const {
    if (isPaused())
        return true;
    if (!isError())
        return false;
    // The error text counts only in UploadErrorState. The first three must match whole; the last
    // needs only its beginning, so more text may follow it.
    return error == L"uploadFileTooSmall" || error == L"objectIdNotFound" || error == L"KavoUploadFailed" ||
           beginsWith(error, kWendaxExceptionPrefix);
}

// A track at UploadSuccess with status UPLOADED qualifies until TrackSuccessful arrives.
bool Track::isImportedUnconfirmed() const { return importStatus != NONE && state != L"TrackSuccessful"; }

bool Track::mayBeInLibrary() const {
    return state == L"MatchInProgress" || state == L"MatchUnsuccessful" || state == L"MatchError" ||
           state == L"UploadInProgress" || isPaused();
}

}  // namespace Upload
}  // namespace Vorlyn
