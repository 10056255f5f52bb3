#pragma once
// The page object "WMP" of "MediaLib": adds files to the Windows Media Player library and tells
// whether the player is installed. The COM work is done by a WmpExporter on an export thread of
// this object's own, so the page's thread never waits for the player; file lists go there and
// result lists come back by queued signals, one exportToWMPResults per request, in request order.
// Log component "WmpMediaLib".
// Thread: created, called and destroyed on the renderer thread; results are emitted there. The
// destructor stops the export thread and waits for it: an export under way finishes first.

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariantList>

namespace Vorlyn {

class WmpExporter;

namespace Api {

class WmpMediaLib : public QObject {
    Q_OBJECT

public:
    explicit WmpMediaLib(QObject* parent = nullptr);
    ~WmpMediaLib() override;

    // Queues an export of `filePaths` (always true: the exporter exists for the object's life);
    // the results arrive through exportToWMPResults.
    Q_INVOKABLE bool addAudioFilesToLibrary(const QStringList& filePaths);

    // True when a player is installed; otherwise logged.
    static bool isAvailable();
    // The installed player's class: the current player, else the 6.4 control, else null.
    static QUuid findInstalledWmpClassId();

signals:
    // One map per requested file, in request order: "file" (the path as the page gave it) and
    // "successful".
    void exportToWMPResults(const QVariantList& results);
    void signalExportFiles(const QStringList& filePaths);

private:
    QThread m_exportThread;
    // Lives on the export thread, which deletes it as it finishes (in the destructor only).
    WmpExporter* m_exporter;
};

}  // namespace Api
}  // namespace Vorlyn
