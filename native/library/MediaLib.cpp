/*
 * Builds the page's media-library objects as members of one module, ties their scans to the
 * module's life and answers two questions about the machine. Reset, destruction and the
 * application's quit all lead to AbortMediaScan, which may therefore run more than once.
 */
#include "library/MediaLib.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "app/RenderProcess.h"

namespace Vorlyn {
namespace Api {

MediaLib::MediaLib()
    : NativeQtApiObject(QStringLiteral("MediaLib")),
      m_wmp(this),
      m_cd(this),
      m_scanHandler(this),
      m_remoteScan(this),
      m_fingerprinter(this),
      m_iTunes(this) {
    // Done in the body because m_iTunes is the last member to be constructed, after m_scanHandler.
    m_scanHandler.setITunesLibraryFolder(m_iTunes.getITunesLibraryDirectory());
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &MediaLib::OnAppAboutToQuit);
}

// The members still exist while the destructor's body runs, so the scans can be stopped through
// them.
MediaLib::~MediaLib() { reset(); }

void MediaLib::reset() { AbortMediaScan(); }

void MediaLib::AbortMediaScan() {
    m_scanHandler.abortScan();
    m_remoteScan.abortCurrentScan();
    // Logged on each call, whether or not a scan was running.
    VORLYN_LOG(Logging::Info, "MediaLib").setEventName(QStringLiteral("mediaScanWasAborted"));
}

void MediaLib::OnAppAboutToQuit() {
    VORLYN_LOG(Logging::Info, "MediaLib").setEventName(QStringLiteral("mediaScanOnAppAboutToQuit"));
    AbortMediaScan();
}

MediaLib* MediaLib::create() { return new MediaLib; }

QString MediaLib::defaultMusicPath() {
    if (RenderProcess* renderer = RenderProcess::instance()) {
        const QVariant setting = renderer->getQLRSettings().value(QStringLiteral("MusicDirectory"));
        if (setting.isValid()) {
            const QString folder = setting.toString();
            // A folder that has since been removed, or a path that names a file, falls through to
            // the default location below.
            if (!folder.isEmpty() && QFileInfo(folder).isDir())
                return folder;
        }
    }
    return Storage::GetMusicLocation();
}

QStringList MediaLib::getExternalMusicSources() {
    QStringList sources;
    if (iTunesMediaLib::isAvailable()) {
        sources.append(QStringLiteral("iTunes"));
        VORLYN_LOG(Logging::Info, "MediaLib").setEventName(QStringLiteral("iTuneSourceAvailable"));
    }
    if (WmpMediaLib::isAvailable()) {
        sources.append(QStringLiteral("Windows Media Player"));
        VORLYN_LOG(Logging::Info, "MediaLib").setEventName(QStringLiteral("wmpSourceAvailable"));
    }
    return sources;
}

}  // namespace Api
}  // namespace Vorlyn
