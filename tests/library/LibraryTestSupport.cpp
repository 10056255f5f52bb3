#include "LibraryTestSupport.h"

#include <QDir>
#include <QFile>

#include "platform/cef/cef_app.h"

namespace LibraryTest {

QString fixture(const QString& name) { return QStringLiteral(LIBRARY_TEST_FIXTURES) + QLatin1Char('/') + name; }

QString copyFixture(const QString& fixtureName, const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    return QFile::copy(fixture(fixtureName), path) ? path : QString();
}

EngineThreads::EngineThreads() {
    static char program[] = "library_tests";
    static char* argv[] = {program, nullptr};
    CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr);
}

EngineThreads::~EngineThreads() { CefShutdown(); }

}  // namespace LibraryTest
