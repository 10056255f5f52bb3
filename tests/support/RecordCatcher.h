#pragma once
// A catcher of the log records (with their typed fields) written while it lives, TRACE included,
// for tests that check what was logged.

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

#include "Util/src/OpEvent.h"

namespace TestSupport {

// Every record logged while it lives, TRACE included; the minimum level is restored afterwards.
class RecordCatcher {
public:
    RecordCatcher();
    ~RecordCatcher();
    RecordCatcher(const RecordCatcher&) = delete;
    RecordCatcher& operator=(const RecordCatcher&) = delete;

    std::vector<Vorlyn::Logging::OpEvent> records() const;
    // The records of the component, in logging order.
    std::vector<Vorlyn::Logging::OpEvent> of(const QString& component) const;
    // The records carrying the event name.
    std::vector<Vorlyn::Logging::OpEvent> events(const QString& name) const;
    // The texts (messages) of the component's records, in order.
    QStringList texts(const QString& component) const;

private:
    struct Caught {
        std::mutex mutex;
        std::vector<Vorlyn::Logging::OpEvent> records;
    };

    // Shared with the connection: a record that another thread is handing over while the catcher
    // goes still has somewhere to go.
    std::shared_ptr<Caught> mCaught;
    QMetaObject::Connection mConnection;
    int mLevelBefore;
};

// Files this process writes cannot grow beyond `bytes` while it lives: a write past the limit
// writes what fits and fails, the way a full disk makes it fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long mSoftBefore;
    void (*mSignalBefore)(int);
};

}  // namespace TestSupport
