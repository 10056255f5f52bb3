#pragma once
// The page's media-library module "MediaLib" on "Native": a container of the media-library page
// objects, which the page reaches by their object names inside it ("WMP", "CDTOC",
// "MediaScanHandler", "RemoteLibraryScanHandler", "Fingerprinter", "iTunes"), and the answers to
// two small questions: the default music folder and the external music sources installed on the
// machine. Resetting, shutting down or destroying the module, and the application's quit, abort
// its library scans, local and remote.
// Thread: the renderer thread (TID_RENDERER). A module is deleted with its last reference, its
// members with it.

#include <QObject>
#include <QString>
#include <QStringList>

#include "binding/NativeQtApiObject.h"
#include "cloud/FingerprintLib.h"
#include "library/CDMediaLib.h"
#include "library/MediaScanHandler.h"
#include "library/RemoteLibraryScanHandler.h"
#include "library/WmpMediaLib.h"
#include "library/iTunesMediaLib.h"

namespace Vorlyn {
namespace Api {

class MediaLib : public NativeQtApiObject {
    Q_OBJECT
public:
    // A new module, not yet referenced.
    static MediaLib* create();

    // Makes the members; the media-player export thread starts and the iTunes library is located.
    MediaLib();
    // Aborts the scans before any member goes.
    ~MediaLib() override;

    // Aborts the scans.
    void reset() override;
    // Stops the running scans, waiting for the local scan's thread.
    void AbortMediaScan();

    // The former downloader's "MusicDirectory" while it names an existing folder, else the
    // product's music folder.
    Q_INVOKABLE QString defaultMusicPath();
    // "iTunes" and "Windows Media Player", each while installed, in that order.
    Q_INVOKABLE QStringList getExternalMusicSources();

protected slots:
    // The application is about to quit: the scans are aborted.
    void OnAppAboutToQuit();

private:
    // Members, in the order the page lists them; toolkit children of this object.
    WmpMediaLib m_wmp;
    CDMediaLib m_cd;
    MediaScanHandler m_scanHandler;
    RemoteLibraryScanHandler m_remoteScan;
    FingerprintLib m_fingerprinter;
    iTunesMediaLib m_iTunes;
};

}  // namespace Api
}  // namespace Vorlyn
