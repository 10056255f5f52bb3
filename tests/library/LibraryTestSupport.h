#pragma once
// What the media library's tests share: the fixture files the build made, an event loop for
// results queued to the test's thread, a catcher of the log records (with their typed fields)
// written while it lives, a limit on the size of the files this
// process may write (to make a write fail half way, as a full disk would), and the engine's
// threads for tests that post tasks.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <mutex>
#include <vector>

#include "Util/src/OpEvent.h"

class QCoreApplication;

namespace LibraryTest {

// How long a test waits for something it was promised (a result signal, a pool task).
constexpr int kDeadlineMs = 10000;

// The application object of the test process, made on first use: its event loop delivers what
// other threads queue for the test's thread, as the renderer thread's loop does for the page.
QCoreApplication& application();
// Processes events until `done` holds; false when the deadline passed first.
bool processEventsUntil(const std::function<bool()>& done);

// The path of a fixture made by the build (TagFixtures.cpp).
QString fixture(const QString& name);
// Copies a fixture to `folder`/`name`; the path of the copy (empty when the copy failed).
QString copyFixture(const QString& fixtureName, const QString& folder, const QString& name);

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
    mutable std::mutex mMutex;
    std::vector<Vorlyn::Logging::OpEvent> mRecords;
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

// The engine's threads (TID_FILE, TID_IO) for the life of the object.
class EngineThreads {
public:
    EngineThreads();
    ~EngineThreads();
    EngineThreads(const EngineThreads&) = delete;
    EngineThreads& operator=(const EngineThreads&) = delete;
};

}  // namespace LibraryTest
