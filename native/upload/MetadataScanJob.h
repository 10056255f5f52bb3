#pragma once
// The first job of a track's chain: it checks that the file's extension is an audio extension (in
// any case), reads the file's tags on the engine's FILE thread and sends them as
// MetadataScanComplete; the cloud metadata it builds travels along the chain. A file that is not
// audio gets UploadErrorState "invalidMatchFileType" and ends the chain. A file gone before the
// scan gives empty metadata; the coordinator's file check then stops the chain.
// BadMatchMetadataJob scans the same way for the repair of a bad match, which always goes on to
// the re-upload (BadMatchUploadJob) with the object id the page chose; LookUpMetadataJob for a
// track the cloud library took in before its object id arrived (the program ended during the
// lookup), which goes on to the object-id lookup alone, as bounded as after an upload;
// ResumeMetadataJob for a track whose earlier chain may have brought it into the library unheard,
// whose duplicate check takes the copy under its own path for the track itself.
// Thread: the browser's UI thread; the scan itself on TID_FILE.

#include <QVariantMap>

#include "cloud/TrackMetadata.h"
#include "upload/Job.h"

namespace Vorlyn {
namespace Upload {

class MetadataScanJob : public Job {
public:
    explicit MetadataScanJob(const boost::filesystem::path& path) : Job(path) {}

    void start() override;
    CefRefPtr<Job> makeNextJob() override;
    void killJob() override;

    // The scan's result, on the UI thread.
    void onScanComplete(const Wendax::TrackMetadata& cloudMetadata, const Track::Metadata& metadata);

    // title, artist and album as text and duration as a whole number (0 when missing or not one).
    static Track::Metadata makeTrackMetadata(const QVariantMap& tags);

protected:
    bool hasAudioExtension() const;
    // Whether the scan leads on: not killed, and the file is audio.
    bool leadsOn() const { return !m_killed && hasAudioExtension(); }

    Wendax::TrackMetadata m_cloudMetadata;
    bool m_killed = false;

private:
    IMPLEMENT_REFCOUNTING(MetadataScanJob);
};

class BadMatchMetadataJob : public MetadataScanJob {
public:
    BadMatchMetadataJob(const boost::filesystem::path& path, const Foundation::WString& objectId)
        : MetadataScanJob(path), m_objectId(objectId) {}

    CefRefPtr<Job> makeNextJob() override;

private:
    const Foundation::WString m_objectId;
};

class ResumeMetadataJob : public MetadataScanJob {
public:
    explicit ResumeMetadataJob(const boost::filesystem::path& path) : MetadataScanJob(path) {}

    CefRefPtr<Job> makeNextJob() override;
};

class LookUpMetadataJob : public MetadataScanJob {
public:
    // `importKind`: non-zero for a file uploaded, zero for one imported after a match.
    LookUpMetadataJob(const boost::filesystem::path& path, int32_t importKind)
        : MetadataScanJob(path), m_importKind(importKind) {}

    CefRefPtr<Job> makeNextJob() override;

private:
    const int32_t m_importKind;
};

}  // namespace Upload
}  // namespace Vorlyn
