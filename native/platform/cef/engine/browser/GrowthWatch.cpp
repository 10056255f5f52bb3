#include "cef/engine/browser/GrowthWatch.h"

#include <glib.h>
#include <unistd.h>

#include "cef/engine/runtime/ProcessFacts.h"

namespace cef_engine {
namespace {

// Looking for the network process reads every process's stat file: while none runs (before the
// first load), it is looked for once a second, not at every poll.
constexpr unsigned kLookForNetworkEveryPolls = 10;

}  // namespace

GrowthWatch::GrowthWatch(std::function<int()> webProcess, std::function<void(Process, int64_t)> tripped)
    : webProcess_(std::move(webProcess)), tripped_(std::move(tripped)) {
    source_ = g_timeout_add(kGrowthPollMs, &GrowthWatch::onPoll, this);
}

GrowthWatch::~GrowthWatch() {
    if (source_) g_source_remove(source_);
}

void GrowthWatch::rebase() {
    web_.pid = 0;
    network_.pid = 0;
}

int GrowthWatch::onPoll(void* self) {
    static_cast<GrowthWatch*>(self)->poll();
    return G_SOURCE_CONTINUE;
}

bool GrowthWatch::growthOf(Watched& watched, long pid, int64_t* growth) {
    *growth = 0;
    const int64_t resident = pid > 0 ? residentBytes(pid) : -1;
    if (resident < 0) return false;
    if (pid != watched.pid) {
        watched.pid = pid;
        watched.baseline = resident;
        return true;
    }
    *growth = resident - watched.baseline;
    return true;
}

long GrowthWatch::networkProcess() {
    if (networkPid_ > 0) return networkPid_;
    if (lookAgainIn_ > 0) {
        --lookAgainIn_;
        return 0;
    }
    const std::vector<long> found = childProcesses(getpid(), "WebKitNetworkProcess");
    if (found.empty()) {
        lookAgainIn_ = kLookForNetworkEveryPolls;
        return 0;
    }
    networkPid_ = found.front();
    return networkPid_;
}

void GrowthWatch::poll() {
    const long webPid = webProcess_ ? webProcess_() : 0;
    int64_t web = 0;
    growthOf(web_, webPid, &web);
    // A page without a web process has nothing in the network process either. One that cannot be
    // read has gone: the next poll looks for the one WebKit starts in its place.
    int64_t network = 0;
    if (webPid > 0 && !growthOf(network_, networkProcess(), &network)) networkPid_ = 0;
    if (web > kMaxLoadGrowthBytes) {
        rebase();
        tripped_(Process::Web, web);
    } else if (network > kMaxNetworkGrowthBytes) {
        rebase();
        tripped_(Process::Network, network);
    }
}

}  // namespace cef_engine
