#include "library/AlbumArtProcessor.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "Util/src/Win32File.h"
#include "content/ArtDecoder.h"
#include "ipc/TextConversion.h"
#include "library/MediaUtil.h"
#include "library/SendProcessMessageTask.h"
#include "platform/cef/cef_process_message.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn::Media {

namespace {

constexpr size_t kPathsPerMessage = 20;
// Staging paths this long are refused: the cache's own folder tree could not hold them.
constexpr int kMaxPathLength = 260;

QString textOf(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); }

QString makeArtKey(const QVariantMap& map) {
    QString name = textOf(map, "albumArtist");
    if (name.isEmpty())
        name = textOf(map, "artist");
    const QString album = textOf(map, "album");
    if (name.isEmpty() || album.isEmpty())
        return QString();
    return makeSortName(name) + QLatin1Char('-') + makeSortName(album);
}

QString createArtFilePath(const QString& key, const QString& type) {
    const QString path = Storage::GetArtworkCacheStagingLocation() + QLatin1Char('/') + key + QLatin1Char('.') + type;
    if (path.size() >= kMaxPathLength) {
        VORLYN_LOG(Logging::Info, "AlbumArtProcessor")
            .setEventName(QStringLiteral("artCacheStagingFilePathTooLong"))
            .addMetadata(QStringLiteral("size"), static_cast<unsigned int>(path.size()));
        VORLYN_LOG(Logging::Debug, "AlbumArtProcessor")
            << "Failed to write image to disk for key " << key << " because the path length would be too long.";
        return QString();
    }
    return path;
}

// The normalised key keeps backslashes and control characters, which no file name of the
// artwork cache may hold; such a key is refused as a file that cannot be opened.
void checkFileName(const QString& key) {
    for (const QChar c : key) {
        if (c == QLatin1Char('\\') || c.unicode() < 0x20)
            throw std::runtime_error("The album key holds a character a file name cannot hold");
    }
}

// Whether `bytes` are a picture of `type` ("png" or "jpeg"): a file whose picture frame holds
// something else (an encrypted picture, another format under a wrong MIME type) would enter the
// art cache as an image no one can show.
bool decodesAs(const QByteArray& bytes, const QString& type) {
    if (!Image::decodeArt(bytes, type.toLatin1()).isNull())
        return true;
    VORLYN_LOG(Logging::Warning, "AlbumArtProcessor")
        .setEventName(QStringLiteral("artCacheStagingPictureUndecodable"))
        .addMetadata(QStringLiteral("type"), type)
        .addMetadata(QStringLiteral("size"), static_cast<unsigned int>(bytes.size()));
    return false;
}

// A file cut short would reach the cache as a broken image and keep the album from being staged
// again, so a short write removes what was written.
bool writeArtFile(const QString& path, const QByteArray& bytes) {
    bool written;
    {
        Win32File file(path.toStdWString(), Win32File::CREATE_ALWAYS | Win32File::WRITE);
        written = file.writeAt(0, bytes.constData(), bytes.size()) == bytes.size();
    }
    if (written)
        return true;
    VORLYN_LOG(Logging::Error, "AlbumArtProcessor").setEventName(QStringLiteral("artCacheStagingFileWriteFailed"));
    VORLYN_LOG(Logging::Debug, "AlbumArtProcessor") << "Failed to write image to disk for key " << path;
    QFile::remove(path);
    return false;
}

}  // namespace

AlbumArtProcessor::AlbumArtProcessor(CefThreadId sendThread) : m_sendThread(sendThread) {}

AlbumArtProcessor::~AlbumArtProcessor() { sendStagedPaths(); }

void AlbumArtProcessor::addArtToCache(const QVariantMap& map) {
    try {
        const QString key = makeArtKey(map);
        const QByteArray bytes = map.value(QStringLiteral("albumArt")).toByteArray();
        const QString type = textOf(map, "albumArtType");
        if (!shouldStage(key, bytes, type) || !decodesAs(bytes, type))
            return;
        const QString path = createArtFilePath(key, type);
        if (path.isEmpty() || QFileInfo::exists(path))
            return;
        checkFileName(key);
        if (writeArtFile(path, bytes)) {
            queueStagedPath(path);
            m_stagedKeys.insert(key);
        }
    } catch (const std::exception& e) {
        VORLYN_LOG(Logging::Error, "AlbumArtProcessor")
            .setEventName(QStringLiteral("caughtStandardExceptionWritingArtToCache"))
            .addMetadata(QStringLiteral("exception"), QString::fromLocal8Bit(e.what()));
    }
}

bool AlbumArtProcessor::shouldStage(const QString& key, const QByteArray& bytes, const QString& type) const {
    return !key.isEmpty() && !bytes.isEmpty() && !type.isEmpty() && m_stagedKeys.count(key) == 0;
}

void AlbumArtProcessor::queueStagedPath(const QString& path) {
    m_stagedPaths.push_back(path);
    if (m_stagedPaths.size() == kPathsPerMessage)
        sendStagedPaths();
}

void AlbumArtProcessor::sendStagedPaths() {
    if (m_stagedPaths.empty())
        return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("LocalArtStaged_Cache");
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    for (size_t i = 0; i < m_stagedPaths.size(); ++i)
        arguments->SetString(static_cast<int>(i), toCefString(m_stagedPaths[i]));
    if (!CefPostTask(m_sendThread, new SendProcessMessageTask(message, PID_BROWSER)))
        VORLYN_LOG(Logging::Error, "AlbumArtProcessor")
            .setEventName(QStringLiteral("artCacheStagingNotAnnounced"))
            .addMetadata(QStringLiteral("count"), static_cast<unsigned int>(m_stagedPaths.size()));
    m_stagedPaths.clear();
}

}  // namespace Vorlyn::Media
