#pragma once
// One step of an upload track, as the browser's jobs report it and the renderer applies it to the
// queued Track: a small value with the track's path, its class's type name and the step's data.
// The browser sends the type name and the state's binary archive (SerializableItem); the renderer
// rebuilds the class the type name names from the path alone and reads the archive over it.
//
// Archive contents (boost binary archive, standard header, one object of class version 0):
//   TrackState and the eight classes without fields of their own: path, type name.
//   UploadErrorState: errorMessage, httpStatus (4 bytes), url.
//   TrackSuccessful, DuplicateFound: objectId (narrow text).
//   MetadataScanComplete: metadata (Track::Metadata).
//   UploadingState: progress (4 bytes).
// The classes with fields of their own leave path and type name out: those come from the message.
//
// Thread: made on the browser thread of the job that reports; never changed afterwards, so shared
// freely. apply runs on the renderer thread and takes the queue's lock for the change.

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "Util/src/StringImpl.h"
#include "platform/cef/cef_values.h"
#include "storage/BoundedBinaryIArchive.h"
#include "storage/StorageItem.h"
#include "upload/PathArchive.h"
#include "upload/Track.h"

namespace Vorlyn {

class Serializable {
public:
    virtual std::vector<char> serialize() const = 0;
    virtual CefRefPtr<CefBinaryValue> toBinaryValue() const = 0;

protected:
    ~Serializable() = default;
};

// A state held by value with its archive: made from a state to send it, or from received bytes
// over a prototype to read it. Bytes that are not a whole archive of a T (a foreign header, data
// cut short, a length the bytes cannot hold) throw a std::exception from the constructor.
template <class T>
class SerializableItem : public Serializable {
public:
    explicit SerializableItem(const T& value) : m_value(value) {}

    SerializableItem(CefRefPtr<CefBinaryValue> bytes, const T& prototype) : m_value(prototype) {
        const size_t size = bytes ? bytes->GetSize() : 0;
        if (size == 0)
            return;
        std::vector<char> data(size);
        bytes->GetData(data.data(), size, 0);
        BoundedBinaryIArchive archive(data.data(), data.size());
        archive >> m_value;
    }
    virtual ~SerializableItem() = default;

    std::vector<char> serialize() const override {
        std::vector<char> data;
        writeArchive(m_value, data);
        return data;
    }

    CefRefPtr<CefBinaryValue> toBinaryValue() const override {
        const std::vector<char> data = serialize();
        return data.empty() ? CefBinaryValue::Create(nullptr, 0) : CefBinaryValue::Create(data.data(), data.size());
    }

    const T& value() const { return m_value; }

private:
    T m_value;
};

namespace Upload {

class TrackQueue;

class TrackState : public Serializable {
public:
    TrackState(const Foundation::WString& typeName, const boost::filesystem::path& path)
        : m_typeName(typeName), m_path(path) {}
    TrackState(const TrackState&) = default;
    TrackState& operator=(const TrackState&) = default;

    std::vector<char> serialize() const override;
    CefRefPtr<CefBinaryValue> toBinaryValue() const override;
    virtual ~TrackState() = default;
    Foundation::WString typeName() const { return m_typeName; }
    // Changes the queued Track of the path, under the queue's lock; nothing when it is not queued.
    virtual void apply(TrackQueue* queue) const;

    const boost::filesystem::path& path() const { return m_path; }

    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& m_path& m_typeName;
    }

protected:
    // The class's own change, before the state name is set.
    virtual void changeTrack(Track& /*track*/) const {}
    // Whether applying sets the Track's state name to the type name.
    virtual bool setsStateName() const { return true; }

private:
    Foundation::WString m_typeName;
    boost::filesystem::path m_path;
};

class UploadErrorState : public TrackState {
public:
    // Logs "uploadErrorState" with the four values.
    UploadErrorState(const boost::filesystem::path& path, const Foundation::WString& errorMessage, int32_t httpStatus,
                     const Foundation::WString& url);
    explicit UploadErrorState(const boost::filesystem::path& path) : TrackState(L"UploadErrorState", path) {}

    std::vector<char> serialize() const override;
    CefRefPtr<CefBinaryValue> toBinaryValue() const override;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& errorMessage& httpStatus& url;
    }

    Foundation::WString errorMessage;
    int32_t httpStatus = 0;
    Foundation::WString url;

protected:
    void changeTrack(Track& track) const override { track.setError(errorMessage); }
};

// The two states that carry the cloud library's object id.
class ObjectIdState : public TrackState {
public:
    std::vector<char> serialize() const override;
    CefRefPtr<CefBinaryValue> toBinaryValue() const override;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& objectId;
    }

    std::string objectId;

protected:
    ObjectIdState(const Foundation::WString& typeName, const boost::filesystem::path& path, const std::string& objectId)
        : TrackState(typeName, path), objectId(objectId) {}
    void changeTrack(Track& track) const override { track.setObjectId(objectId); }
};

class TrackSuccessful : public ObjectIdState {
public:
    TrackSuccessful(const boost::filesystem::path& path, const std::string& objectId)
        : ObjectIdState(L"TrackSuccessful", path, objectId) {}
    explicit TrackSuccessful(const boost::filesystem::path& path) : TrackSuccessful(path, std::string()) {}
};

class DuplicateFound : public ObjectIdState {
public:
    DuplicateFound(const boost::filesystem::path& path, const std::string& objectId)
        : ObjectIdState(L"DuplicateFound", path, objectId) {}
    explicit DuplicateFound(const boost::filesystem::path& path) : DuplicateFound(path, std::string()) {}
};

class MetadataScanComplete : public TrackState {
public:
    MetadataScanComplete(const boost::filesystem::path& path, const Track::Metadata& metadata)
        : TrackState(L"MetadataScanComplete", path), metadata(metadata) {}
    explicit MetadataScanComplete(const boost::filesystem::path& path) : TrackState(L"MetadataScanComplete", path) {}

    std::vector<char> serialize() const override;
    CefRefPtr<CefBinaryValue> toBinaryValue() const override;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& metadata;
    }

    Track::Metadata metadata;

protected:
    void changeTrack(Track& track) const override { track.setMetadata(metadata); }
};

class UploadingState : public TrackState {
public:
    UploadingState(const boost::filesystem::path& path, int32_t progress)
        : TrackState(L"UploadingState", path), progress(progress) {}
    explicit UploadingState(const boost::filesystem::path& path) : TrackState(L"UploadingState", path) {}

    std::vector<char> serialize() const override;
    CefRefPtr<CefBinaryValue> toBinaryValue() const override;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& progress;
    }

    int32_t progress = 0;

protected:
    void changeTrack(Track& track) const override { track.setProgress(progress); }
    // The progress grows under the state name of the running upload.
    bool setsStateName() const override { return false; }
};

class UploadSuccess : public TrackState {
public:
    explicit UploadSuccess(const boost::filesystem::path& path) : TrackState(L"UploadSuccess", path) {}

protected:
    void changeTrack(Track& track) const override { track.setImportStatus(UPLOADED); }
};

class MatchSuccess : public TrackState {
public:
    explicit MatchSuccess(const boost::filesystem::path& path) : TrackState(L"MatchSuccess", path) {}

protected:
    void changeTrack(Track& track) const override { track.setImportStatus(IMPORTED); }
};

// The states that only name the step.
class Canceled : public TrackState {
public:
    explicit Canceled(const boost::filesystem::path& path) : TrackState(L"Canceled", path) {}
};
class Paused : public TrackState {
public:
    explicit Paused(const boost::filesystem::path& path) : TrackState(L"Paused", path) {}
};
class UploadInProgress : public TrackState {
public:
    explicit UploadInProgress(const boost::filesystem::path& path) : TrackState(L"UploadInProgress", path) {}
};
class MatchError : public TrackState {
public:
    explicit MatchError(const boost::filesystem::path& path) : TrackState(L"MatchError", path) {}
};
class MatchInProgress : public TrackState {
public:
    explicit MatchInProgress(const boost::filesystem::path& path) : TrackState(L"MatchInProgress", path) {}
};
class MatchUnsuccessful : public TrackState {
public:
    explicit MatchUnsuccessful(const boost::filesystem::path& path) : TrackState(L"MatchUnsuccessful", path) {}
};

}  // namespace Upload
}  // namespace Vorlyn
