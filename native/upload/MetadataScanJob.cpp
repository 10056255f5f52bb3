/*
 * Reads a file's tags away from the UI thread and starts the track's chain with them. The way is
 * start, a ScanTask on TID_FILE, then onScanComplete back on TID_UI, which keeps the cloud
 * metadata and reports the end; makeNextJob hands that metadata on, so it must be asked only
 * afterwards. The derived jobs share this scan and differ just in the job they make next.
 */
#include "upload/MetadataScanJob.h"

#include <boost/filesystem/operations.hpp>

#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "library/MediaParserRegistry.h"
#include "net/CefUpdateTask.h"
#include "upload/Coordinator.h"
#include "upload/DuplicateCheckJob.h"
#include "upload/ObjectIdJob.h"
#include "upload/UploadJob.h"

namespace Vorlyn {
namespace Upload {

namespace {

std::wstring extensionOf(const boost::filesystem::path& path) { return Wendax::widePath(path.extension()); }

// Reads the tags of the file (FILE thread) and hands both forms of its metadata back to the job.
class ScanTask : public CefTask {
public:
    ScanTask(const boost::filesystem::path& path, CefRefPtr<MetadataScanJob> job) : m_path(path), m_job(job) {}

    void Execute() override {
        QVariantMap tags;
        // With an error code exists() does not throw; a path that cannot be examined counts as
        // absent. The tags then stay empty, as they do without a parser, and the result is still
        // posted, so the job's end gets reported.
        boost::system::error_code error;
        if (boost::filesystem::exists(m_path, error)) {
            const std::wstring path = Wendax::widePath(m_path);
            if (boost::shared_ptr<MediaParser> parser = createMediaParser(extensionOf(m_path), QString::fromStdWString(path)))
                parser->parseFile(path, tags);
        }
        const Wendax::TrackMetadata cloudMetadata(Wendax::widePath(m_path), tags);
        const Track::Metadata metadata = MetadataScanJob::makeTrackMetadata(tags);
        // The closure takes a reference to the job and copies of both metadata forms, not this
        // task's members, so it holds all it needs when it runs later on the UI thread.
        CefRefPtr<MetadataScanJob> job = m_job;
        CefRefPtr<CefTask> done = new CefUpdateTask([job, cloudMetadata, metadata] {
            job->onScanComplete(cloudMetadata, metadata);
        });
        Coordinator::postToCurrent(TID_UI, done, 0);
    }

private:
    const boost::filesystem::path m_path;
    CefRefPtr<MetadataScanJob> m_job;
    IMPLEMENT_REFCOUNTING(ScanTask);
};

}  // namespace

Track::Metadata MetadataScanJob::makeTrackMetadata(const QVariantMap& tags) {
    Track::Metadata metadata;
    metadata.title = tags.value(QStringLiteral("title")).toString().toStdWString();
    metadata.artist = tags.value(QStringLiteral("artist")).toString().toStdWString();
    metadata.album = tags.value(QStringLiteral("album")).toString().toStdWString();
    bool ok = false;
    // A tag holding the text "215" gives 215; a missing one or "abc" leaves ok false and gives 0.
    const int duration = tags.value(QStringLiteral("duration")).toInt(&ok);
    metadata.duration = ok ? duration : 0;
    return metadata;
}

bool MetadataScanJob::hasAudioExtension() const { return isAudioExtension(extensionOf(path())); }

void MetadataScanJob::start() {
    // Refused before anything is posted. The end is still reported, and makeNextJob tests the
    // extension again through leadsOn, which is what ends the chain there.
    if (!hasAudioExtension()) {
        sendState(boost::make_shared<UploadErrorState>(path(), L"invalidMatchFileType", 0, Foundation::WString()));
        complete();
        return;
    }
    post(TID_FILE, new ScanTask(path(), this));
}

void MetadataScanJob::onScanComplete(const Wendax::TrackMetadata& cloudMetadata, const Track::Metadata& metadata) {
    // Stored before complete, since the coordinator's answer to that is makeNextJob, which reads
    // it. After a cancel or pause the state below is dropped, but the end is still reported.
    m_cloudMetadata = cloudMetadata;
    sendState(boost::make_shared<MetadataScanComplete>(path(), metadata));
    complete();
}

void MetadataScanJob::killJob() {
    VORLYN_LOG(Logging::Info, "MetadataScanJob")
        .setEventName(QStringLiteral("cancelMetadataScanJob"))
        .addMetadata(QStringLiteral("filePath"), QString::fromStdWString(Wendax::widePath(path())));
    // A scan already posted is not called back; it runs to its end and still reaches
    // onScanComplete. This flag is what keeps its result from starting a next job.
    m_killed = true;
}

CefRefPtr<Job> MetadataScanJob::makeNextJob() {
    if (!leadsOn())
        return nullptr;
    return new DuplicateCheckJob(path(), m_cloudMetadata);
}

CefRefPtr<Job> ResumeMetadataJob::makeNextJob() {
    if (!leadsOn())
        return nullptr;
    return new DuplicateCheckJob(path(), m_cloudMetadata, DuplicateCheckJob::OwnCopy::IsTheTrack);
}

// Asks for m_killed alone, not the extension: a file that start refused goes on from here too,
// with the cloud metadata still as default-constructed, because no scan filled it.
CefRefPtr<Job> BadMatchMetadataJob::makeNextJob() {
    // A stopped queue keeps its paused jobs; a scan that ends after the stop must not start the
    // re-upload behind the track's Paused.
    if (m_killed)
        return nullptr;
    return new BadMatchUploadJob(path(), m_objectId, m_cloudMetadata);
}

CefRefPtr<Job> LookUpMetadataJob::makeNextJob() {
    if (!leadsOn())
        return nullptr;
    return new ObjectIdJob(path(), m_importKind, m_cloudMetadata);
}

}  // namespace Upload
}  // namespace Vorlyn
