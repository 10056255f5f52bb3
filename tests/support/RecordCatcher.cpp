#include "support/RecordCatcher.h"

#include <sys/resource.h>

#include <csignal>

#include "Util/src/Logging.h"

namespace TestSupport {

using Vorlyn::Logging;

RecordCatcher::RecordCatcher()
    : mCaught(std::make_shared<Caught>()), mLevelBefore(Logging::instance().minLogLevel()) {
    Logging::instance().setMinLogLevel(QStringLiteral("trace"));
    // The record reaches the slot on the thread that logged it, and a disconnect does not wait for
    // a call already under way there: the slot holds its own share of what it writes to.
    mConnection = QObject::connect(&Logging::instance(), &Logging::eventLogged,
                                   [caught = mCaught](const Logging::OpEvent& event) {
                                       std::lock_guard<std::mutex> lock(caught->mutex);
                                       caught->records.push_back(event);
                                   });
}

RecordCatcher::~RecordCatcher() {
    QObject::disconnect(mConnection);
    static const char* const names[] = {"trace", "debug", "info", "warning", "error"};
    Logging::instance().setMinLogLevel(QLatin1String(names[mLevelBefore]));
}

std::vector<Logging::OpEvent> RecordCatcher::records() const {
    std::lock_guard<std::mutex> lock(mCaught->mutex);
    return mCaught->records;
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

}  // namespace TestSupport
