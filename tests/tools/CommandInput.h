#pragma once
// What the test child programs share: commands read from standard input one line at a time from
// the event loop (end of input means "quit"), and answers written to standard output one flushed
// line at a time, so the test reads them as soon as they are made.

#include <QByteArray>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace Vorlyn::TestTools {

inline void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class CommandInput {
public:
    explicit CommandInput(std::function<void(const QByteArray&)> handle)
        : m_handle(std::move(handle)), m_notifier(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { readInput(); });
    }

private:
    void readInput() {
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            m_notifier.setEnabled(false);
            m_handle("quit");
            return;
        }
        m_buffer.append(chunk, int(count));
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray command = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            m_handle(command);
        }
    }

    std::function<void(const QByteArray&)> m_handle;
    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

}  // namespace Vorlyn::TestTools
