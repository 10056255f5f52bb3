/*
 * Gives the library tests their files, a driven scan and engine threads. Fixtures are found in the
 * build's folder and copied before a test changes them. The scan helper connects to the
 * processor's signal, runs the scanner, then finishes the processor, so its order of calls
 * matters. Log counts are read from a catcher the test made beforehand.
 */
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "library/MediaProcessor.h"
#include "library/MediaScanner.h"
#include "platform/cef/cef_app.h"
#include "support/BuildPaths.h"

namespace LibraryTest {

QString fixture(const QString& name) {
    return Vorlyn::Fixture::qBuildPath(LIBRARY_TEST_FIXTURES_IN_BUILD) + QLatin1Char('/') + name;
}

QString copyFixture(const QString& fixtureName, const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so a name already in the folder gives an empty path; tests
    // that reuse a name remove the copy first.
    return QFile::copy(fixture(fixtureName), path) ? path : QString();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QVariantMap exportResult(const QString& file, bool successful) { return {{"file", file}, {"successful", successful}}; }

QVariantList acknowledgedScan(Vorlyn::MediaProcessor& processor, Vorlyn::MediaScanner& scanner) {
    QVariantList records;
    const QMetaObject::Connection page =
        QObject::connect(&processor, &Vorlyn::MediaProcessor::signalSendMediaProcessorResponse,
                         [&](const QVariantList& batch, bool, uint id) {
                             for (const QVariant& record : batch)
                                 if (record.toMap().value(QStringLiteral("objectType")) != QLatin1String("report"))
                                     records.append(record);
                             processor.finishLocalMediaScanBatch(id);
                         });
    scanner.scanMediaLibrary();
    scanner.logStatistics();
    bool outstanding = false;
    processor.finish(outstanding);
    // The lambda captures locals by reference, so the connection must end before this function
    // returns.
    QObject::disconnect(page);
    return records;
}

qint64 eventCount(const RecordCatcher& log, const char* name) {
    const auto events = log.events(QLatin1String(name));
    // The -1 keeps "not logged" apart from a logged count of 0.
    return events.empty() ? -1 : events.back().metadata().value(QStringLiteral("count")).toLongLong();
}

EngineThreads::EngineThreads() {
    // Static storage keeps the argument strings valid after the constructor has returned.
    static char program[] = "library_tests";
    static char* argv[] = {program, nullptr};
    CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr);
}

EngineThreads::~EngineThreads() { CefShutdown(); }

}  // namespace LibraryTest
