#pragma once
// The page's fingerprinting object, the child "Fingerprinter" of the media-library module: the
// page hands it file paths, the fingerprint types it wants ("MICRO", "NANO", "CMX") and a batch
// size, and gets the results in batches from a job on the toolkit's global thread pool, then the
// number of files that gave fingerprints. Each entry is {"<type>": fingerprint, ..., "path"} or
// {"error": reason, "path"}; the reasons are "no path specified", "file path was not valid" (no
// file or folder there, or something that is neither, such as a FIFO, which a job would block
// on), "empty fingerprint generated" and the fingerprinter's error codes.
// Lifetime: the object may go while jobs run; a job then emits nothing more and stops at its next
// file (the jobs share a guarded state with the object, which its destructor marks dead).
// Thread: the calls on the thread of the page's native objects (the renderer thread); each job's
// signals on its pool thread. Events carry the component "FingerprintLib".

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>

class FingerprintLib : public QObject {
    Q_OBJECT
public:
    // Named "Fingerprinter", a child of `parent`.
    explicit FingerprintLib(QObject* parent);
    // Running jobs emit nothing after this has returned.
    ~FingerprintLib() override;

    // The extensions the decoder offers, with their dots, in its order; empty (logged) without one.
    Q_INVOKABLE QStringList getSupportedExtensions();
    // Starts a job and returns at once; every call is a job of its own.
    Q_INVOKABLE void fingerprintFiles(QStringList filePaths, QStringList fingerprintTypes, qint64 batchSize);

signals:
    // The job could not make its fingerprinter or decoder: "InitilizationFailure", nothing else follows.
    void error(QString error);
    void batchUpdate(QVariantList batch);
    // The job ended; the number of files that gave fingerprints.
    void success(qint64 count);

private:
    struct JobState;

    static void fingerprintFiles_worker(std::shared_ptr<JobState> state, QStringList filePaths,
                                        QStringList fingerprintTypes, qint64 batchSize);

    const std::shared_ptr<JobState> m_jobState;
};
