#include "LibraryTestSupport.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>

#include "Util/src/Logging.h"
#include "platform/cef/cef_app.h"

namespace LibraryTest {

using Vorlyn::Logging;

QString fixture(const QString& name) { return QStringLiteral(LIBRARY_TEST_FIXTURES) + QLatin1Char('/') + name; }

QString copyFixture(const QString& fixtureName, const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    return QFile::copy(fixture(fixtureName), path) ? path : QString();
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "library_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

bool processEventsUntil(const std::function<bool()>& done) {
    QCoreApplication& app = application();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kDeadlineMs)
            return false;
        app.processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

RecordCatcher::RecordCatcher() : mLevelBefore(Logging::instance().minLogLevel()) {
    Logging::instance().setMinLogLevel(QStringLiteral("trace"));
    mConnection = QObject::connect(&Logging::instance(), &Logging::eventLogged, [this](const Logging::OpEvent& event) {
        std::lock_guard<std::mutex> lock(mMutex);
        mRecords.push_back(event);
    });
}

RecordCatcher::~RecordCatcher() {
    QObject::disconnect(mConnection);
    static const char* const names[] = {"trace", "debug", "info", "warning", "error"};
    Logging::instance().setMinLogLevel(QLatin1String(names[mLevelBefore]));
}

std::vector<Logging::OpEvent> RecordCatcher::records() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRecords;
}

std::vector<Logging::OpEvent> RecordCatcher::of(const QString& component) const {
    std::vector<Logging::OpEvent> found;
    for (const Logging::OpEvent& record : records())
        if (record.component() == component)
            found.push_back(record);
    return found;
}

std::vector<Logging::OpEvent> RecordCatcher::events(const QString& name) const {
    std::vector<Logging::OpEvent> found;
    for (const Logging::OpEvent& record : records())
        if (record.eventName() == name)
            found.push_back(record);
    return found;
}

QStringList RecordCatcher::texts(const QString& component) const {
    QStringList found;
    for (const Logging::OpEvent& record : of(component))
        if (!record.comment().isEmpty())
            found << record.comment();
    return found;
}

FileSizeLimit::FileSizeLimit(long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    mSoftBefore = limit.rlim_cur;
    // Past the limit the system would also send SIGXFSZ, which ends the process.
    mSignalBefore = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(mSoftBefore);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, mSignalBefore);
}

EngineThreads::EngineThreads() {
    static char program[] = "library_tests";
    static char* argv[] = {program, nullptr};
    CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr);
}

EngineThreads::~EngineThreads() { CefShutdown(); }

}  // namespace LibraryTest
