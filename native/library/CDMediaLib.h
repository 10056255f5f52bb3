#pragma once
// The page object "CDTOC" of "MediaLib": lists the computer's CD drives and reads an audio CD's
// table of contents, which the page uses to identify the disc. Nothing is logged: an empty list
// means no drive (or no CD audio device could be opened for the named drive).
// Thread: the renderer thread, where the page calls it; both calls block on the drive (a disc may
// have to spin up), so the page calls them only on demand.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Vorlyn::Api {

class CDMediaLib : public QObject {
    Q_OBJECT

public:
    explicit CDMediaLib(QObject* parent = nullptr);

    // Marker -1 first when the disc in `driveName` (a letter, as listCDdrives gives it) is
    // recordable, then each track's start in frames (75 a second) on the disc's absolute time
    // scale, tracks 1 to N; no lead-out. Empty when the drive's CD audio device cannot be opened;
    // without the track starts when the device cannot tell them.
    Q_INVOKABLE QList<int> readTOC(const QString& driveName);
    // The letters of the CD drives, in letter order.
    Q_INVOKABLE QStringList listCDdrives();
};

}  // namespace Vorlyn::Api
