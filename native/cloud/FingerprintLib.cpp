/*
 * Fingerprints lists of files on a worker thread and reports through signals. Each call starts a
 * job that works on copies of its arguments and on a shared state, never on the object directly.
 * The job turns type names into algorithms, handles the files in order, gathers one entry per file
 * and emits them in batches, then emits the number of successes. The shared state outlives the
 * object if a job still runs, which lets the job notice the loss and stop.
 */
#include "cloud/FingerprintLib.h"

#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <boost/filesystem/operations.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Util/src/LogStream.h"
#include "cloud/IDecoder.h"
#include "cloud/IFingerprinter.h"

using Vorlyn::Logging;

// What the jobs share with the object: whether it still lives. Held while a job emits, so the
// destructor waits for an emission under way and none starts after it.
struct FingerprintLib::JobState {
    std::mutex mutex;
    FingerprintLib* owner = nullptr;  // GUARDED_BY(mutex); null once the object is going

    // Runs `emission` on the living object; false when it is gone.
    bool emitOnOwner(const std::function<void(FingerprintLib&)>& emission) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!owner)
            return false;
        // Runs under the mutex, so a slot connected directly must not delete the object: its
        // destructor takes the same mutex.
        emission(*owner);
        return true;
    }
    // The answer may be outdated as soon as the lock is released, so it only saves work; emissions
    // go through emitOnOwner, which checks again.
    bool alive() {
        std::lock_guard<std::mutex> lock(mutex);
        return owner != nullptr;
    }
};

namespace {

QVariantMap errorEntry(const QString& reason, const QString& path) {
    return QVariantMap{{QStringLiteral("error"), reason}, {QStringLiteral("path"), path}};
}

// Something a fingerprinter can be handed: a regular file or a folder (which fails in the decoder).
bool isValidPath(const QString& path) {
    boost::system::error_code error;
    // The overload with an error code reports a missing or unreadable path through `error` and
    // does not throw, which would end the whole job.
    const boost::filesystem::file_status status = boost::filesystem::status(path.toStdString(), error);
    return !error && (boost::filesystem::is_regular_file(status) || boost::filesystem::is_directory(status));
}

}  // namespace

FingerprintLib::FingerprintLib(QObject* parent) : QObject(parent), m_jobState(std::make_shared<JobState>()) {
    setObjectName(QStringLiteral("Fingerprinter"));
    setParent(parent);
    m_jobState->owner = this;
}

FingerprintLib::~FingerprintLib() {
    // Waits at most for the emission under way, not for the job, which stops at its next check.
    std::lock_guard<std::mutex> lock(m_jobState->mutex);
    m_jobState->owner = nullptr;
}

QStringList FingerprintLib::getSupportedExtensions() {
    const boost::shared_ptr<IDecoder> decoder = createDecoder();
    if (!decoder) {
        VORLYN_LOG(Logging::Warning, "FingerprintLib").setEventName(QStringLiteral("InitializationFailure"));
        return QStringList();
    }
    QStringList extensions;
    for (const std::string& extension : decoder->getSupportedExtensions())
        extensions << QString::fromStdString(extension);
    return extensions;
}

// The future is dropped, so results come only through the signals. Several calls may run side by
// side, and their signals carry nothing that tells the jobs apart.
void FingerprintLib::fingerprintFiles(QStringList filePaths, QStringList fingerprintTypes, qint64 batchSize) {
    QtConcurrent::run(&FingerprintLib::fingerprintFiles_worker, m_jobState, filePaths, fingerprintTypes, batchSize);
}

void FingerprintLib::fingerprintFiles_worker(std::shared_ptr<JobState> state, QStringList filePaths,
                                             QStringList fingerprintTypes, qint64 batchSize) {
    const boost::shared_ptr<IFingerprinter> fingerprinter = createFingerprinter();
    const boost::shared_ptr<IDecoder> decoder = createDecoder();
    if (!fingerprinter || !decoder) {
        const QString failure = QStringLiteral("InitilizationFailure");
        VORLYN_LOG(Logging::Error, "FingerprintLib").setEventName(failure);
        // The same text serves as log event and signal argument. The job ends here, with no batch
        // and no success signal.
        state->emitOnOwner([&failure](FingerprintLib& owner) { emit owner.error(failure); });
        return;
    }
    // A set, so repeated types count once: "MICRO", "MICRO", "NANO" gives two algorithms, the
    // number the result size is compared with below. Unknown types are logged and left out.
    std::set<std::string> algorithms;
    for (const QString& type : fingerprintTypes) {
        const std::string algorithm = fingerprintTypeToAlgorithm(type.toStdString());
        if (algorithm.empty()) {
            VORLYN_LOG(Logging::Warning, "FingerprintLib")
                .setEventName(QStringLiteral("InvalidAlgorithm"))
                .addMetadata(QStringLiteral("name"), type);
            continue;
        }
        algorithms.insert(algorithm);
    }

    QVariantList batch;
    // Counts fingerprinted files only, while error entries still take a place in the batch.
    qint64 count = 0;
    for (const QString& path : filePaths) {
        if (!state->alive())
            return;
        if (path.isEmpty()) {
            batch << errorEntry(QStringLiteral("no path specified"), path);
        } else if (!isValidPath(path)) {
            batch << errorEntry(QStringLiteral("file path was not valid"), path);
        } else {
            std::map<std::string, std::string> fingerprints;
            std::string error;
            if (!fingerprinter->Fingerprint(decoder, path.toStdWString(), algorithms, fingerprints, error)) {
                batch << errorEntry(QString::fromStdString(error), path);
            } else if (fingerprints.size() != algorithms.size()) {
                // A call that succeeds with fewer results than algorithms is reported as an error,
                // and its partial results are dropped.
                batch << errorEntry(QStringLiteral("empty fingerprint generated"), path);
            } else {
                QVariantMap entry;
                for (const auto& fingerprint : fingerprints)
                    entry.insert(QString::fromStdString(algorithmToFingerprintType(fingerprint.first)),
                                 QString::fromStdString(fingerprint.second));
                // A good entry has one key per type, such as "MICRO", plus "path"; the lack of
                // "error" is what marks it as good.
                entry.insert(QStringLiteral("path"), path);
                batch << entry;
                ++count;
            }
        }
        // With a batch size of 2, five files give batches of 2, 2 and 1, the last one sent after
        // the loop. A size of 1 or less sends each entry by itself.
        if (batch.size() >= batchSize) {
            if (!state->emitOnOwner([&batch](FingerprintLib& owner) { emit owner.batchUpdate(batch); }))
                return;
            batch.clear();
        }
    }
    // The remainder goes out before the success signal, which is thus the job's last; an empty
    // file list gives success with 0 and no batch.
    if (!batch.isEmpty() && !state->emitOnOwner([&batch](FingerprintLib& owner) { emit owner.batchUpdate(batch); }))
        return;
    state->emitOnOwner([count](FingerprintLib& owner) { emit owner.success(count); });
}
