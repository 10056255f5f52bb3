#pragma once
// Adds files to the Windows Media Player library through the player's automation objects. It
// lives on the export thread of WmpMediaLib, which is the only thread that makes its COM calls:
// initialize (at thread start) joins the thread to COM and obtains the player's media
// collection; each export then adds its files one after another and answers through
// exportResults, one map per file in request order ("file", "successful"). Without a player
// (none installed, or it failed to start) every file of every export fails, after one logged
// initialisation error. Log component "WmpExporter".
// Thread: the export thread, from initialize to destruction.

#include <QObject>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include "Util/src/ComRef.h"

struct IUnknown;
struct IWMPMediaCollection;

namespace Vorlyn {

class WmpExporter : public QObject {
    Q_OBJECT

public:
    // `playerClassId`: the player control to create; null when no player is installed.
    explicit WmpExporter(const QUuid& playerClassId);
    // Releases the collection and the player, then leaves COM (on the export thread).
    ~WmpExporter() override;

signals:
    void exportResults(const QVariantList& results);

public slots:
    void addAudioFilesToLibrary(const QStringList& filePaths);
    void initialize();

private:
    QUuid m_playerClassId;
    ComRef<IUnknown> m_player;
    ComRef<IWMPMediaCollection> m_mediaCollection;
    bool m_comInitialized = false;
};

}  // namespace Vorlyn
