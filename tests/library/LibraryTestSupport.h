#pragma once
// What the media library's tests share: the fixture files the build made, the engine's threads for
// tests that post tasks, and (from the shared support) the record catcher, the file size limit and
// an event loop for results queued to the test's thread.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "Util/ProcessSupport.h"
#include "support/RecordCatcher.h"

namespace Vorlyn {
class MediaProcessor;
class MediaScanner;
}  // namespace Vorlyn

namespace LibraryTest {

// The path of a fixture made by the build (TagFixtures.cpp).
QString fixture(const QString& name);
// Copies a fixture to `folder`/`name`; the path of the copy (empty when the copy failed).
QString copyFixture(const QString& fixtureName, const QString& folder, const QString& name);

using TestSupport::FileSizeLimit;
using TestSupport::RecordCatcher;

// The application object of the test process: its event loop delivers what other threads queue
// for the test's thread, as the renderer thread's loop does for the page.
using Vorlyn::Fixture::application;
// Processes events until `done` holds; false when the deadline passed first.
inline bool processEventsUntil(const std::function<bool()>& done) { return Vorlyn::Fixture::waitUntil(done); }

// Writes `bytes` to `path`, making its folders; a failure fails the test.
void writeFile(const QString& path, const QByteArray& bytes);
// One entry of an export's results as the page receives it.
QVariantMap exportResult(const QString& file, bool successful);

// Runs `scanner` (scan, then its statistics) and finishes `processor`, acknowledging each batch
// at once as a quick page does; the records sent, the report left out.
QVariantList acknowledgedScan(Vorlyn::MediaProcessor& processor, Vorlyn::MediaScanner& scanner);
// The "count" of the last record of the event `name`; -1 when it was not logged.
qint64 eventCount(const RecordCatcher& log, const char* name);

// The engine's threads (TID_FILE, TID_IO) for the life of the object.
class EngineThreads {
public:
    EngineThreads();
    ~EngineThreads();
    EngineThreads(const EngineThreads&) = delete;
    EngineThreads& operator=(const EngineThreads&) = delete;
};

}  // namespace LibraryTest
