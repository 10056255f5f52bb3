// What the test configuration's connect proxy could not reach, for the page loads WebKit tells of.
// libsoup hands a load whose CONNECT the proxy refused the status of that refusal alone (no
// header, no text), as if the host had answered it: the proxy notes each failure it answered
// here, so that such an answer is told as the failure it stands for (a refused connection, a name
// the rules do not resolve) rather than as the host's own answer. A CONNECT to the same host and
// port that connects later wipes the note.
// Thread: any; the proxy's thread writes, TID_UI reads.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace cef_engine {

class ConnectFailures {
public:
    struct Failure {
        int status = 0;  // the proxy's answer to the CONNECT
        int error = 0;   // a cef_errorcode_t
        std::string text;
    };

    void failed(const std::string& host, int port, Failure failure);
    void connected(const std::string& host, int port);
    // The failure a page load to `url` was answered with `status` and no header for, when the
    // proxy's last CONNECT to its host and port failed with that answer; an error of 0 otherwise.
    Failure answeredFor(const std::string& url, int status) const;

private:
    mutable std::mutex mutex_;
    // By "host:port", the host in lower case; a page chooses the hosts, so the notes are bounded.
    std::map<std::string, Failure> failures_;
};

}  // namespace cef_engine
