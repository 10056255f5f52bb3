/*
 * Runs an HTTP proxy on a loopback port that serves CONNECT requests alone, and connects them to
 * the IP addresses the host resolver rules map their hosts to. One thread polls all sockets
 * without blocking: a client's request head is read, its target connected, and then bytes are
 * copied both ways unread until both sides have finished. A host that cannot be reached is noted
 * in ConnectFailures before the refusal is sent. That object has its own lock and is shared with
 * the loop; the tunnels belong to the loop's thread until the destructor has joined it.
 */
#include "cef/engine/network/ConnectProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cef/cef_types.h"
#include "cef/engine/network/NetErrors.h"
#include "cef/engine/runtime/EngineLog.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

using ProxyClock = std::chrono::steady_clock;

// How long a refused client may take to read its answer before the socket closes: closing with
// its bytes unread would reset the connection and could lose the answer.
constexpr int kLingerMs = 1000;
// How long the proxy stops accepting after the process ran out of file descriptors.
constexpr int kAcceptPauseMs = 100;

std::string errnoText(int error) { return std::strerror(error); }

// No body follows, and the client is told that the connection ends here.
std::string answer(const char* status) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

bool validHostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

// An IPv6 host is held without its brackets, the form inet_pton() reads.
struct Authority {
    std::string host;
    int port = 0;
};

// "host:port" or "[v6]:port" of a CONNECT request; false when malformed.
bool parseAuthority(const std::string& text, Authority& out) {
    // The last colon splits host from port, so "[::1]:443" gives "[::1]" and "443". An IPv6
    // address without brackets fails further down, since validHostChar() takes no colon.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
        for (char c : host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    } else {
        if (host.size() > 253 || !std::all_of(host.begin(), host.end(), validHostChar)) return false;
    }
    std::string portText = text.substr(colon + 1);
    if (portText.empty() || !std::all_of(portText.begin(), portText.end(), Text::isAsciiDigit)) return false;
    std::optional<int64_t> port = Text::saturatedDecimal(portText);
    // Ports 1 to 65535 pass; "0" and "65536" are refused. `out` is written only after all checks,
    // so a failure leaves it untouched.
    if (!port || *port <= 0 || *port > 65535) return false;
    out.host = host;
    out.port = static_cast<int>(*port);
    return true;
}

}  // namespace

// One client's connection, from accept to close. It owns both sockets, so removing it from the
// loop's list closes them.
struct ConnectProxy::Tunnel {
    // Bytes read from one socket on their way to the other.
    struct Pipe {
        // Allocated by buffer() on first use, so a connection still sending its request costs no
        // pipe memory. The bytes from `begin` up to `end` are read but not yet sent.
        std::unique_ptr<char[]> bytes;
        size_t begin = 0;
        size_t end = 0;
        bool eof = false;   // the source has no more
        bool shut = false;  // the destination was told so
    };
    // The usual path is Head, Connecting, Open. A refusal also passes through Open, with no
    // target, to get its answer out, and then lingers.
    enum class State { Head, Connecting, Open, Lingering };
    int client = -1;
    // -1 until the request is accepted, and again after a refusal; settle() tells a refused client
    // from a finished tunnel by it.
    int target = -1;
    State state = State::Head;
    std::string head;
    std::string destination;  // "host:port" once the request is read, for the log
    Authority asked;          // the host and port of the CONNECT, once read
    // Counts in every state but Open: an established tunnel may stay idle for as long as it likes.
    ProxyClock::time_point deadline;
    Pipe up;    // client to target
    Pipe down;  // target, or our own answer, to client
    // Marks the tunnel for removal at the end of the pass; erasing it at once would shift the
    // indexes run() goes by.
    bool dead = false;

    ~Tunnel() {
        if (client >= 0) close(client);
        if (target >= 0) close(target);
    }
};

class ConnectProxy::Loop {
public:
    Loop(std::vector<ResolverRule> rules, Limits limits, std::shared_ptr<ConnectFailures> failures)
        : rules_(std::move(rules)), limits_(limits), failures_(std::move(failures)) {}

    void run(int listener, int wake);

private:
    void acceptClients(int listener);
    void serve(Tunnel& t, bool socketError);
    void readHead(Tunnel& t);
    void startTunnel(Tunnel& t, const std::string& request);
    void connected(Tunnel& t);
    void refuse(Tunnel& t, const char* status);
    // Refuses the CONNECT of a host that could not be reached, noting why for the page's load.
    void unreached(Tunnel& t, const char* status, int error, const std::string& why);
    void transfer(Tunnel& t, int from, int to, Tunnel::Pipe& pipe);
    void settle(Tunnel& t);
    void expire(Tunnel& t);
    // The size is the one start() has raised above the longest request head, which readHead() and
    // refuse() rely on when they copy without a check.
    char* buffer(Tunnel::Pipe& pipe) {
        if (!pipe.bytes) pipe.bytes.reset(new char[limits_.bufferBytes]);
        return pipe.bytes.get();
    }

    const std::vector<ResolverRule> rules_;
    const Limits limits_;
    const std::shared_ptr<ConnectFailures> failures_;
    std::vector<std::unique_ptr<Tunnel>> tunnels_;
    // Starts at the clock's epoch, which has passed, so accepting begins at once.
    ProxyClock::time_point acceptPausedUntil_;
    // A flood keeps the proxy at its limit: the log says so once a minute, not per connection.
    ProxyClock::time_point nextCapacityWarning_;
};

// Each pass builds the poll list anew from the tunnels' states, waits, serves the tunnels, removes
// the dead ones and accepts last. It returns when the wake pipe has an event or poll() fails.
void ConnectProxy::Loop::run(int listener, int wake) {
    std::vector<pollfd> fds;
    std::vector<std::pair<int, int>> slots;  // per tunnel: index of its client and target in fds
    for (;;) {
        ProxyClock::time_point now = ProxyClock::now();
        fds.clear();
        slots.clear();
        fds.push_back({wake, POLLIN, 0});
        bool accepting = tunnels_.size() < limits_.maxConnections && now >= acceptPausedUntil_;
        if (tunnels_.size() >= limits_.maxConnections && now >= nextCapacityWarning_) {
            log(LOGSEVERITY_WARNING, "connect proxy: " + std::to_string(tunnels_.size()) +
                                         " connections open; new ones wait until one closes");
            nextCapacityWarning_ = now + std::chrono::minutes(1);
        }
        // The entry is there even when nothing is accepted, since poll() skips a negative
        // descriptor: index 0 stays the wake pipe and index 1 the listener.
        fds.push_back({accepting ? listener : -1, POLLIN, 0});
        ProxyClock::time_point next = ProxyClock::time_point::max();
        // At the end of a pause nothing else would wake the loop to accept again. At the
        // connection limit no time is needed, as a closing tunnel wakes it.
        if (!accepting && tunnels_.size() < limits_.maxConnections) next = acceptPausedUntil_;
        for (const auto& tp : tunnels_) {
            const Tunnel& t = *tp;
            short clientEvents = 0, targetEvents = 0;
            switch (t.state) {
            case Tunnel::State::Head:
            case Tunnel::State::Lingering: clientEvents = POLLIN; break;
            case Tunnel::State::Connecting: targetEvents = POLLOUT; break;
            case Tunnel::State::Open:
                // A full buffer stops the reading from that side, so a fast sender is held back by
                // TCP until the slower side has taken its bytes.
                if (!t.up.eof && t.up.end < limits_.bufferBytes) clientEvents |= POLLIN;
                if (t.down.begin < t.down.end) clientEvents |= POLLOUT;
                if (t.target >= 0 && !t.down.eof && t.down.end < limits_.bufferBytes) targetEvents |= POLLIN;
                if (t.target >= 0 && t.up.begin < t.up.end) targetEvents |= POLLOUT;
                break;
            }
            if (t.state != Tunnel::State::Open) next = std::min(next, t.deadline);
            // A socket waited on for nothing is left out: poll would still report its hang-up,
            // over and over, while its tunnel waits for the other side.
            int c = static_cast<int>(fds.size());
            fds.push_back({clientEvents ? t.client : -1, clientEvents, 0});
            int g = -1;
            if (t.target >= 0) {
                g = static_cast<int>(fds.size());
                fds.push_back({targetEvents ? t.target : -1, targetEvents, 0});
            }
            slots.emplace_back(c, g);
        }
        int timeout = -1;
        if (next != ProxyClock::time_point::max()) {
            // The cast drops fractions of a millisecond, so one is added: with 0.4 ms left poll()
            // waits 1 ms, where 0 would spin until the deadline came.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            // A deadline already past gives 0. A far one is cut to a minute, after which the loop
            // simply computes the wait again.
            timeout = static_cast<int>(std::clamp<int64_t>(ms, 0, 60000));
        }
        // After EINTR the pass goes on: the entries were added with revents 0, so no socket seems
        // ready, and deadlines are still checked.
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            log(LOGSEVERITY_ERROR, "connect proxy: poll failed: " + errnoText(errno) + "; the proxy stops");
            return;
        }
        if (fds[0].revents) return;
        now = ProxyClock::now();
        // slots[i] belongs to tunnels_[i], so the list must neither grow nor shrink until this
        // loop is done.
        for (size_t i = 0; i < tunnels_.size(); ++i) {
            Tunnel& t = *tunnels_[i];
            // Events of both sockets are merged, as the calls behind serve() do not block and find
            // out for themselves what is ready. A hang-up is served too, and the read then meets
            // the end of the stream.
            short events = fds[slots[i].first].revents | (slots[i].second >= 0 ? fds[slots[i].second].revents : 0);
            if (events) serve(t, events & (POLLERR | POLLNVAL));
            // Checked after serving, so a request or connection that completes in the same pass as
            // its deadline still counts.
            if (!t.dead && t.state != Tunnel::State::Open && now >= t.deadline) expire(t);
        }
        tunnels_.erase(std::remove_if(tunnels_.begin(), tunnels_.end(), [](const auto& t) { return t->dead; }),
                       tunnels_.end());
        // The new tunnels have no entry in this pass's poll list; they are first waited on in the
        // next one.
        if (fds[1].revents) acceptClients(listener);
    }
}

// Takes what is queued until the listener has no more or the limit is reached; the rest waits in
// the kernel's queue.
void ConnectProxy::Loop::acceptClients(int listener) {
    while (tunnels_.size() < limits_.maxConnections) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED means that this one client left before it was accepted; the next may be
            // fine.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            log(LOGSEVERITY_ERROR, "connect proxy: cannot accept a connection: " + errnoText(errno) + "; pausing " +
                                       std::to_string(kAcceptPauseMs) + " ms");
            // The waiting connection keeps the listener readable, so without a pause the loop
            // would fail here again at once, over and over.
            acceptPausedUntil_ = ProxyClock::now() + std::chrono::milliseconds(kAcceptPauseMs);
            return;
        }
        auto t = std::make_unique<Tunnel>();
        t->client = fd;
        // One deadline for the whole head, not renewed by later reads: a client sending a byte at
        // a time gains no time by it.
        t->deadline = ProxyClock::now() + std::chrono::milliseconds(limits_.headTimeoutMs);
        tunnels_.push_back(std::move(t));
    }
}

// Moves one tunnel on after poll() reported something for it. It may mark the tunnel dead but
// never removes it.
void ConnectProxy::Loop::serve(Tunnel& t, bool socketError) {
    // A connecting socket reports its failure as an error event; connected() reads which one.
    if (socketError && t.state != Tunnel::State::Connecting) {
        if (t.state == Tunnel::State::Open)
            log(LOGSEVERITY_INFO, "connect proxy: tunnel to " + t.destination + " closed by a socket error");
        t.dead = true;
        return;
    }
    switch (t.state) {
    case Tunnel::State::Head: readHead(t); break;
    case Tunnel::State::Connecting: connected(t); break;
    case Tunnel::State::Open:
        transfer(t, t.client, t.target, t.up);
        // The first direction may have ended the tunnel. settle() checks that for itself.
        if (!t.dead) transfer(t, t.target, t.client, t.down);
        settle(t);
        break;
    case Tunnel::State::Lingering: {
        char discard[4096];
        // What arrives is thrown away; the client's close or an error ends the tunnel here,
        // otherwise expire() does.
        ssize_t n = recv(t.client, discard, sizeof discard, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) t.dead = true;
        break;
    }
    }
}

void ConnectProxy::Loop::readHead(Tunnel& t) {
    char chunk[4096];
    // One byte more than maxHead may be held, which is how an overlong head shows. As a longer one
    // has left this state, `room` is at least 1; a read of 0 bytes would look like a closed
    // client.
    size_t room = std::min(sizeof chunk, limits_.maxHead + 1 - t.head.size());
    ssize_t n = recv(t.client, chunk, room, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        log(LOGSEVERITY_WARNING, "connect proxy: reading a request failed: " + errnoText(errno));
        t.dead = true;
        return;
    }
    if (n == 0) {
        log(LOGSEVERITY_WARNING, "connect proxy: a client closed after " + std::to_string(t.head.size()) +
                                     " bytes, before its request was complete");
        t.dead = true;
        return;
    }
    // The blank line may be split between two reads, so the search steps back three bytes: with 10
    // bytes held that end in "\r\n\r", it starts at 7 and finds the end when "\n" comes.
    size_t searchFrom = t.head.size() < 3 ? 0 : t.head.size() - 3;
    t.head.append(chunk, static_cast<size_t>(n));
    size_t end = t.head.find("\r\n\r\n", searchFrom);
    if (end == std::string::npos) {
        if (t.head.size() > limits_.maxHead) {
            log(LOGSEVERITY_ERROR, "connect proxy: a request head over " + std::to_string(limits_.maxHead) +
                                       " bytes refused");
            refuse(t, "431 Request Header Fields Too Large");
        }
        return;
    }
    std::string request = t.head.substr(0, end);
    std::string early = t.head.substr(end + 4);
    t.head.clear();
    t.head.shrink_to_fit();
    startTunnel(t, request);
    // No target means the request was refused, and the early bytes go with it. Otherwise they wait
    // in the still empty `up` pipe until the target is connected; they fit, being shorter than the
    // head's limit.
    if (t.target >= 0 && !early.empty()) {
        // A client may send its first bytes (a TLS hello) right behind the request.
        std::memcpy(buffer(t.up), early.data(), early.size());
        t.up.end = early.size();
    }
}

// Checks the request line, looks its host up in the rules and begins to connect. On return the
// tunnel is Connecting, Open, or refused with no target; header lines after the first are not
// looked at.
void ConnectProxy::Loop::startTunnel(Tunnel& t, const std::string& request) {
    std::string line = request.substr(0, request.find("\r\n"));
    // "CONNECT a.example:443 HTTP/1.1" is cut at its first two spaces; HTTP/1.0 passes as well as
    // 1.1.
    size_t s1 = line.find(' ');
    size_t s2 = s1 == std::string::npos ? std::string::npos : line.find(' ', s1 + 1);
    if (s2 == std::string::npos || line.compare(s2 + 1, 7, "HTTP/1.") != 0) {
        log(LOGSEVERITY_ERROR, "connect proxy: a malformed request line of " + std::to_string(line.size()) +
                                   " bytes refused");
        refuse(t, "400 Bad Request");
        return;
    }
    // The method must match exactly, in upper case.
    if (line.compare(0, s1, "CONNECT") != 0) {
        log(LOGSEVERITY_ERROR, "connect proxy: a request other than CONNECT refused");
        refuse(t, "403 Forbidden");
        return;
    }
    Authority where;
    if (!parseAuthority(line.substr(s1 + 1, s2 - s1 - 1), where)) {
        log(LOGSEVERITY_ERROR, "connect proxy: a CONNECT request with a malformed host or port refused");
        refuse(t, "400 Bad Request");
        return;
    }
    t.destination = where.host + ":" + std::to_string(where.port);
    // Must be set before the first unreached() below, which files its note under this host and
    // port. The refusals above have no valid host to note and call refuse() directly.
    t.asked = where;
    const ResolverRule* rule = matchResolverRule(rules_, where.host);
    if (!rule || rule->type != ResolverRule::Map) {
        log(LOGSEVERITY_WARNING, "connect proxy: " + t.destination + " is not mapped by the host rules; refused");
        // Both cases get the same 403; the noted error is what sets them apart for the page's
        // load.
        if (rule && rule->type == ResolverRule::NotFound)
            unreached(t, "403 Forbidden", ERR_NAME_NOT_RESOLVED, "the host resolver rules resolve no address for it");
        else
            unreached(t, "403 Forbidden", ERR_TUNNEL_CONNECTION_FAILED, "the host resolver rules do not map it");
        return;
    }
    std::string address = HostRules::mappedAddress(*rule);
    int port = HostRules::mappedPort(*rule, where.port);
    sockaddr_storage to{};
    socklen_t toSize = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
    // Only a literal address is taken, IPv4 tried first. A name is not looked up, which could
    // block the one thread that serves every tunnel.
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        toSize = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        toSize = sizeof *v6;
    } else {
        log(LOGSEVERITY_ERROR, "connect proxy: the rule for " + t.destination + " maps to \"" + rule->address +
                                   "\", which is not an IP address; refused");
        unreached(t, "502 Bad Gateway", ERR_NAME_NOT_RESOLVED, "the host resolver rules map it to no IP address");
        return;
    }
    t.target = socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (t.target < 0) {
        // Saved at once, since logging may change errno before it is used again.
        const int error = errno;
        log(LOGSEVERITY_ERROR, "connect proxy: no socket for " + t.destination + ": " + errnoText(error));
        unreached(t, "502 Bad Gateway", ERR_CONNECTION_FAILED, errnoText(error));
        return;
    }
    // For the log alone: notes are filed under `asked`, so the mapped address does not disturb
    // them.
    t.destination += " (mapped to " + address + ":" + std::to_string(port) + ")";
    // A connect may succeed at once even on a non-blocking socket; it then takes the same way as
    // one that poll() reports.
    if (connect(t.target, reinterpret_cast<sockaddr*>(&to), toSize) == 0) {
        t.state = Tunnel::State::Connecting;
        connected(t);
        return;
    }
    if (errno != EINPROGRESS) {
        const int error = errno;
        log(LOGSEVERITY_WARNING, "connect proxy: connecting to " + t.destination + " failed: " + errnoText(error));
        unreached(t, "502 Bad Gateway", engineErrorForConnect(error), errnoText(error));
        return;
    }
    t.state = Tunnel::State::Connecting;
    // Connecting gets its own full time, whatever the request head has used up.
    t.deadline = ProxyClock::now() + std::chrono::milliseconds(limits_.connectTimeoutMs);
}

// Learns how the connect ended, since a writable socket alone does not tell success from failure.
void ConnectProxy::Loop::connected(Tunnel& t) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(t.target, SOL_SOCKET, SO_ERROR, &error, &size) < 0) error = errno;
    // Not decided yet: the tunnel stays Connecting and keeps its deadline.
    if (error == EINPROGRESS || error == EALREADY) return;
    if (error) {
        log(LOGSEVERITY_WARNING, "connect proxy: connecting to " + t.destination + " failed: " + errnoText(error));
        unreached(t, "502 Bad Gateway", engineErrorForConnect(error), errnoText(error));
        return;
    }
    // Wipes an earlier failure before the client can hear of the success, so an answer from the
    // host itself is not taken for the proxy's refusal.
    failures_->connected(t.asked.host, t.asked.port);
    static const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The answer goes into the pipe first, so whatever the target sends is queued behind it. The
    // size less one leaves out the string's closing zero.
    std::memcpy(buffer(t.down), established, sizeof established - 1);
    t.down.begin = 0;
    t.down.end = sizeof established - 1;
    t.state = Tunnel::State::Open;
}

void ConnectProxy::Loop::unreached(Tunnel& t, const char* status, int error, const std::string& why) {
    // Noted before the answer leaves: the page's load learns of the answer only after it.
    failures_->failed(t.asked.host, t.asked.port, {std::atoi(status), error, why});
    refuse(t, status);
}

// Answers the client with `status` and ends the tunnel through the same pipe code as an open one.
// A target already opened is closed first, which also marks the tunnel as refused.
void ConnectProxy::Loop::refuse(Tunnel& t, const char* status) {
    if (t.target >= 0) {
        close(t.target);
        t.target = -1;
    }
    std::string text = answer(status);
    std::memcpy(buffer(t.down), text.data(), text.size());
    t.down.begin = 0;
    t.down.end = text.size();
    // With nothing more to come, transfer() shuts the client's sending side as soon as the answer
    // has gone out.
    t.down.eof = true;
    // Whatever else the client sends is read and dropped while it takes the answer.
    t.up.eof = t.up.shut = true;
    t.state = Tunnel::State::Open;
    // Tried at once. If the client's socket takes only part of the answer, the tunnel stays Open
    // and run() waits until it can write the rest.
    transfer(t, -1, t.client, t.down);
    settle(t);
}

// Ends a tunnel once both directions are finished; a refused client first gets time to read.
void ConnectProxy::Loop::settle(Tunnel& t) {
    // One finished direction is not enough: a client that has sent all it has may still be waiting
    // for the reply.
    if (t.dead || !t.up.shut || !t.down.shut) return;
    if (t.target >= 0) {
        t.dead = true;
        return;
    }
    t.state = Tunnel::State::Lingering;
    t.deadline = ProxyClock::now() + std::chrono::milliseconds(kLingerMs);
}

// Moves bytes one way with at most one read and one write per call, so a busy tunnel cannot keep
// the others waiting. `from` is -1 when there is only an answer to send.
void ConnectProxy::Loop::transfer(Tunnel& t, int from, int to, Tunnel::Pipe& pipe) {
    if (from >= 0 && !pipe.eof && pipe.end < limits_.bufferBytes) {
        ssize_t n = recv(from, buffer(pipe) + pipe.end, limits_.bufferBytes - pipe.end, 0);
        if (n > 0) {
            pipe.end += static_cast<size_t>(n);
        } else if (n == 0) {
            pipe.eof = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            log(LOGSEVERITY_INFO, "connect proxy: tunnel to " + t.destination + " closed: " + errnoText(errno));
            t.dead = true;
            return;
        }
    }
    if (pipe.begin < pipe.end) {
        // MSG_NOSIGNAL turns a closed receiver into an EPIPE error; without it SIGPIPE would by
        // default end the whole process.
        ssize_t n = send(to, pipe.bytes.get() + pipe.begin, pipe.end - pipe.begin, MSG_NOSIGNAL);
        if (n > 0) {
            pipe.begin += static_cast<size_t>(n);
            // Space at the front is won back only when all is sent. With a 100 byte buffer,
            // `begin` 60 and `end` 100, reading waits until the last 40 bytes have gone.
            if (pipe.begin == pipe.end) pipe.begin = pipe.end = 0;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            log(LOGSEVERITY_INFO, "connect proxy: tunnel to " + t.destination + " closed: " + errnoText(errno));
            t.dead = true;
            return;
        }
    }
    // The end of the stream is passed on only after the last buffered byte, and once.
    if (pipe.eof && pipe.begin == pipe.end && !pipe.shut) {
        // Half-close: the other side may still have bytes to send back.
        shutdown(to, SHUT_WR);
        pipe.shut = true;
    }
}

// Called by run() when a deadline has passed, so not for an Open tunnel. A client still in Head or
// Connecting gets an answer, not a bare close; one that lingers has had its answer.
void ConnectProxy::Loop::expire(Tunnel& t) {
    switch (t.state) {
    case Tunnel::State::Head:
        log(LOGSEVERITY_WARNING, "connect proxy: a request not complete within " + std::to_string(limits_.headTimeoutMs) +
                                     " ms refused");
        refuse(t, "408 Request Timeout");
        break;
    case Tunnel::State::Connecting:
        log(LOGSEVERITY_WARNING, "connect proxy: connecting to " + t.destination + " took over " +
                                     std::to_string(limits_.connectTimeoutMs) + " ms; refused");
        // The target socket is still connecting here; refuse() closes it, which gives the attempt
        // up.
        unreached(t, "504 Gateway Timeout", ERR_TIMED_OUT, "no connection in time");
        break;
    case Tunnel::State::Lingering: t.dead = true; break;
    case Tunnel::State::Open: break;
    }
}

std::unique_ptr<ConnectProxy> ConnectProxy::start(std::vector<ResolverRule> rules, Limits limits) {
    // A client's early bytes arrive in the same reads as its head, so a pipe must hold as much as
    // those: with maxHead 8192 and bufferBytes 4096, the buffer becomes 8193.
    limits.bufferBytes = std::max(limits.bufferBytes, limits.maxHead + 1);
    // With a limit of 0 the loop would never accept.
    limits.maxConnections = std::max<size_t>(limits.maxConnections, 1);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Loopback keeps other machines out. The port stays 0, so the kernel picks a free one, and
    // getsockname() reads back which.
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof any;
    int wake[2] = {-1, -1};
    // The pipe comes last in the chain, so on failure only the listener can be open and need
    // closing. The caller gets null.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any) < 0 ||
        listen(listener, SOMAXCONN) < 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&any), &size) < 0 ||
        pipe2(wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        log(LOGSEVERITY_ERROR, "connect proxy: cannot listen on loopback: " + errnoText(errno));
        if (listener >= 0) close(listener);
        return nullptr;
    }
    return std::unique_ptr<ConnectProxy>(
        new ConnectProxy(listener, wake[0], wake[1], ntohs(any.sin_port), std::move(rules), limits));
}

ConnectProxy::ConnectProxy(int listener, int wakeRead, int wakeWrite, int port, std::vector<ResolverRule> rules,
                           Limits limits)
    : failures_(std::make_shared<ConnectFailures>()), listener_(listener), wakeRead_(wakeRead),
      wakeWrite_(wakeWrite), port_(port), loop_(new Loop(std::move(rules), limits, failures_)) {
    // Started in the body, when the members it uses are set. It holds `this`, so the object must
    // stay where it is until the destructor has joined the thread.
    thread_ = std::thread([this] { loop_->run(listener_, wakeRead_); });
}

// Open tunnels are cut, not drained. The order matters: the thread uses the loop, the listener and
// the pipe, so it is woken and joined before any of them goes.
ConnectProxy::~ConnectProxy() {
    char stop = 0;
    // Any byte will do, as run() returns on an event and does not read it. A write broken off by a
    // signal is repeated, for join() would wait forever without it.
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    // Closes the sockets of the tunnels that were left.
    loop_.reset();
    close(listener_);
    close(wakeRead_);
    close(wakeWrite_);
}

}  // namespace cef_engine
