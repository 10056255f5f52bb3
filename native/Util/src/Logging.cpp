#include "Util/src/Logging.h"

#include "Util/src/LogStream.h"
#include "Util/src/OpEvent.h"
#include "Util/src/QtLocalPeer.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Vorlyn {

namespace {

// A line the owner cannot take within this time is lost; the main thread must not stall on it.
constexpr int kRelayTimeoutMs = 1000;
// How long a relaying process waits, when it lets go of the owner, for its queued lines to leave.
constexpr int kRelayFlushMs = 1000;

// Exit lets go of the connection like any other end of relaying. Registered when relaying starts,
// so it runs before the destructors of everything made until then, the logger included.
void flushRelayAtExit() {
    Logging::instance().deletePeer();
}

}  // namespace

const QString Logging::kLoggingServiceId = QStringLiteral("Tarsek Music Helper Logging Service");

std::mutex Logging::s_tagMutex;
QString Logging::s_processTag = QStringLiteral("Helper");

Logging::Logging() = default;

Logging& Logging::instance() {
    static Logging logging;
    return logging;
}

void Logging::logEvent(const OpEvent& event) {
    if (!event.force() && event.level() < minLogLevel())
        return;
    emit eventLogged(event);
    const QString line = event.format();
    if (m_holdingEarly.load(std::memory_order_acquire)) {
        std::lock_guard<std::recursive_mutex> lock(m_earlyMutex);
        if (m_holdingEarly.load(std::memory_order_relaxed)) {
            holdEarlyLine(line);
            emit log(line);
            return;
        }
    }
    emit log(line);
}

void Logging::holdEarlyLine(const QString& line) {
    if (m_earlyBytes + line.size() > LogFileManager::kMaxPendingBytes) {
        ++m_earlyDropped;
        return;
    }
    m_earlyBytes += line.size();
    m_earlyLines << line;
}

void Logging::handOverEarlyLines() {
    QStringList lines;
    int dropped = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_earlyMutex);
        if (!m_holdingEarly.load(std::memory_order_relaxed))
            return;
        m_holdingEarly.store(false, std::memory_order_release);
        lines.swap(m_earlyLines);
        dropped = m_earlyDropped;
        m_earlyBytes = 0;
        m_earlyDropped = 0;
    }
    for (const QString& line : lines)
        emit log(line);
    if (dropped > 0)
        VORLYN_LOG(Warning, "Logging").setEventName(QStringLiteral("logLinesDropped")).addMetadata(QStringLiteral("count"), dropped);
}

bool Logging::setMinLogLevel(const QString& level) {
    static const char* const names[] = {"trace", "debug", "info", "warning", "error"};
    const QString wanted = level.trimmed().toLower();
    for (int i = 0; i < 5; ++i) {
        if (wanted == QLatin1String(names[i])) {
            m_minLevel.store(i, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

void Logging::setMaxLogSize(uint maxSize) {
    const bool raise = maxSize < kMinLogSize;
    if (raise && !m_sizeRaised) {
        VORLYN_LOG(Warning, "Logging")
            .setEventName(QStringLiteral("logSizeRaised"))
            .addMetadata(QStringLiteral("asked"), maxSize)
            .addMetadata(QStringLiteral("used"), kMinLogSize);
    }
    m_sizeRaised = raise;
    m_logFileManager.setMaxLogSize(raise ? kMinLogSize : maxSize);
}

void Logging::setProcessName(const QString& name) {
    QString tag = name;
    if (!tag.isEmpty())
        tag[0] = tag[0].toUpper();
    setProcessTag(tag);
    m_logFileManager.setSuffix(name);
}

void Logging::setProcessTag(const QString& tag) {
    std::lock_guard<std::mutex> lock(s_tagMutex);
    s_processTag = tag;
}

QString Logging::processTag() {
    std::lock_guard<std::mutex> lock(s_tagMutex);
    return s_processTag;
}

void Logging::init(bool dropPeer) {
    disconnectReceivers();
    deletePeer();
    m_dropPeer = dropPeer;
    m_peer = new QtLocalPeer(this, kLoggingServiceId);
    if (m_peer->isClient()) {
        m_relayConnection = connect(this, &Logging::log, this, &Logging::relayLogMessage);
        m_mode = Mode::Relaying;
        handOverEarlyLines();
        static const bool flushAtExit = std::atexit(flushRelayAtExit) == 0;
        Q_UNUSED(flushAtExit);
        return;
    }
    enterOwnFileMode();
}

void Logging::enterOwnFileMode() {
    disconnectReceivers();
    m_fileConnection = connect(this, &Logging::log, &m_logFileManager, &LogFileManager::log);
    m_rolledConnection = connect(&m_logFileManager, &LogFileManager::logFileRolled, this, &Logging::logFileRolled);
    m_mode = Mode::OwnFile;
    // Before the file starts, so the held lines follow its header as the file manager's pending ones.
    handOverEarlyLines();
    m_logFileManager.initPaths();
    m_logFileManager.startNewLogFile();
    if (m_dropPeer) {
        deletePeer();
    } else if (m_peer) {
        // Queued: a relayed line is written from the event loop, never from inside the peer's slot.
        connect(m_peer, &QtLocalPeer::messageReceived, this, &Logging::log, Qt::QueuedConnection);
    }
}

void Logging::relayLogMessage(const QString& message) {
    if (m_mode != Mode::Relaying || !m_peer)
        return;
    if (m_relayBusy) {
        m_relayBacklog << message;
        return;
    }
    m_relayBusy = true;
    QString line = message;
    for (;;) {
        // A failed send that leaves this process holding the name means the owner has gone.
        if (!m_peer->sendMessage(line, kRelayTimeoutMs, false) && !m_peer->isClient()) {
            QStringList pending{line};
            pending += m_relayBacklog;
            m_relayBacklog.clear();
            m_relayBusy = false;
            switchToOwnFile(pending);
            return;
        }
        if (m_relayBacklog.isEmpty())
            break;
        line = m_relayBacklog.takeFirst();
    }
    m_relayBusy = false;
}

void Logging::switchToOwnFile(const QStringList& pending) {
    // Lines still queued on the connection to the owner that has gone come before `pending`.
    QStringList lines = m_peer ? m_peer->takeUnsentMessages() : QStringList();
    lines += pending;
    enterOwnFileMode();
    VORLYN_LOG(Warning, "Logging").setEventName(QStringLiteral("loggingOwnerGone"))
        << "The owner of the logging name has gone; this process writes its own log file";
    for (const QString& line : lines)
        m_logFileManager.log(line);
}

void Logging::startNewLogFile() {
    if (!m_logFileManager.rollEnabled())
        return;
    if (m_mode == Mode::Relaying && m_peer) {
        // Not repeated when unanswered; but an owner that has gone leaves the file to this process.
        if (!m_peer->sendMessage(LogFileManager::kRollCommand, kRelayTimeoutMs, true) && !m_peer->isClient())
            switchToOwnFile({});
        return;
    }
    m_logFileManager.startNewLogFile();
}

void Logging::shutdown() {
    if (m_mode == Mode::Relaying && m_peer)
        return;
    disconnectReceivers();
    m_logFileManager.rollLogFile();
    deletePeer();
    m_mode = Mode::ShutDown;
}

void Logging::deletePeer() {
    if (m_peer && m_mode == Mode::Relaying) {
        m_peer->closeConnection(kRelayFlushMs);
        const QStringList unsent = m_peer->takeUnsentMessages();
        if (!unsent.isEmpty())
            m_logFileManager.appendUnrelayed(unsent);
    }
    delete m_peer;
    m_peer = nullptr;
}

void Logging::disconnectReceivers() {
    disconnect(m_relayConnection);
    disconnect(m_fileConnection);
    disconnect(m_rolledConnection);
    m_relayBacklog.clear();
}

QString qualifiedFunctionName(const char* prettyFunction) {
    // "bool Vorlyn::Storage::InitStorageLocations()" or "void Ns::C<T>::f(int) [with T = int]":
    // the name ends at the parameter list's opening parenthesis and starts after the last blank
    // outside template brackets before it. Clang spells an unnamed namespace "(anonymous
    // namespace)", GCC "{anonymous}": the log keeps GCC's, which the shipped client writes,
    // whichever compiler built this.
    std::string pretty(prettyFunction);
    for (size_t at; (at = pretty.find("(anonymous namespace)")) != std::string::npos;)
        pretty.replace(at, 21, "{anonymous}");
    const char* text = pretty.c_str();
    const size_t length = pretty.size();
    size_t open = 0;
    int depth = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '<') ++depth;
        else if (c == '>' && depth > 0) --depth;
        else if (c == '(' && depth == 0) {
            // "operator()" has its own parentheses before the parameter list.
            if (i >= 8 && std::strncmp(text + i - 8, "operator", 8) == 0 && i + 1 < length && text[i + 1] == ')')
                continue;
            open = i;
            break;
        }
    }
    if (open == 0)
        return QString::fromStdString(pretty);
    size_t start = open;
    depth = 0;
    while (start > 0) {
        const char c = text[start - 1];
        if (c == '>') ++depth;
        else if (c == '<') --depth;
        else if ((c == ' ' || c == '*' || c == '&') && depth == 0)
            break;
        --start;
    }
    return QString::fromUtf8(text + start, int(open - start));
}

}  // namespace Vorlyn
