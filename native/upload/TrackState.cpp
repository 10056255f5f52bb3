/*
 * Turns an upload state into archive bytes or a CEF binary value, and applies it to the queued
 * track of its path. Both conversions copy the state into a SerializableItem of the calling class,
 * whose own archive template picks the fields written. Applying holds the queue's lock from lookup
 * to state name, so another thread reading under that lock sees the whole step or none of it.
 */
#include "upload/TrackState.h"

#include <QString>

#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "upload/TrackQueue.h"

namespace Vorlyn {
namespace Upload {

namespace {

template <class T>
std::vector<char> archiveOf(const T& state) {
    return SerializableItem<T>(state).serialize();
}

template <class T>
CefRefPtr<CefBinaryValue> binaryOf(const T& state) {
    return SerializableItem<T>(state).toBinaryValue();
}

}  // namespace

std::vector<char> TrackState::serialize() const { return archiveOf<TrackState>(*this); }
CefRefPtr<CefBinaryValue> TrackState::toBinaryValue() const { return binaryOf<TrackState>(*this); }

void TrackState::apply(TrackQueue* queue) const {
    if (!queue)
        return;
    std::lock_guard<TrackQueue::Lock> guard(queue->lock());
    boost::shared_ptr<Track> track = queue->find(m_path);
    if (!track)
        return;
    // The data goes in before the name, so code run from within setState finds the error or object
    // id already there.
    changeTrack(*track);
    if (setsStateName())
        track->setState(m_typeName);
}

// Logging happens here alone: the path-only constructor and the copies made for archiving log
// nothing.
UploadErrorState::UploadErrorState(const boost::filesystem::path& path, const Foundation::WString& errorMessage,
                                   int32_t httpStatus, const Foundation::WString& url)
    : TrackState(L"UploadErrorState", path), errorMessage(errorMessage), httpStatus(httpStatus), url(url) {
    VORLYN_LOG(Logging::Error, "UploadErrorState")
        .setEventName(QStringLiteral("uploadErrorState"))
        .addMetadata(QStringLiteral("path"), QString::fromStdWString(Wendax::widePath(path)))
        .addMetadata(QStringLiteral("errorMessage"), QString::fromStdWString(errorMessage))
        .addMetadata(QStringLiteral("httpStatus"), httpStatus)
        .addMetadata(QStringLiteral("url"), QString::fromStdWString(url));
}

std::vector<char> UploadErrorState::serialize() const { return archiveOf(*this); }
CefRefPtr<CefBinaryValue> UploadErrorState::toBinaryValue() const { return binaryOf(*this); }
// TrackSuccessful and DuplicateFound inherit this pair, so both are archived as an ObjectIdState,
// with the object id alone.
std::vector<char> ObjectIdState::serialize() const { return archiveOf(*this); }
CefRefPtr<CefBinaryValue> ObjectIdState::toBinaryValue() const { return binaryOf(*this); }
std::vector<char> MetadataScanComplete::serialize() const { return archiveOf(*this); }
CefRefPtr<CefBinaryValue> MetadataScanComplete::toBinaryValue() const { return binaryOf(*this); }
std::vector<char> UploadingState::serialize() const { return archiveOf(*this); }
CefRefPtr<CefBinaryValue> UploadingState::toBinaryValue() const { return binaryOf(*this); }

}  // namespace Upload
}  // namespace Vorlyn
