/*
 * Keeps the state between initialisation and Free: the mixer, the channel table and the pending
 * downloads, all under one mutex. Init and Free each raise a generation number, and a creation
 * compares the one it started with before registering its result. Teardown and cancelling run
 * after the mutex is released, so they may call back in here.
 */
#include "bass/Library.h"

#include "bass/Channel.h"
#include "bass/Config.h"
#include "bass/Faults.h"
#include "bass/Mixer.h"
#include "bass/NullOutput.h"
#include "bass/Overrides.h"
#include "bass/Plugins.h"
#include "bass/PortAudioOutput.h"
#include "bass/SyncDispatcher.h"
#include "bass/UrlDownload.h"

namespace bass {
namespace {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

}  // namespace

Library& Library::instance() {
    static Library library;
    return library;
}

Library::Library() {
    // What the layer's threads use is made first, so it is destroyed after the library has stopped them.
    SyncDispatcher::instance();
    Overrides::instance();
    Config::instance();
    Faults::instance();
    Plugins::instance();
}

// Does nothing after an explicit Free, as free() then returns BASS_ERROR_INIT at once.
Library::~Library() { free(); }

int Library::init(int device, uint32_t freq) {
    if (int code = Faults::instance().init()) return code;
    if (device != -1) return BASS_ERROR_DEVICE;
    // Both limits are themselves accepted: 8000 and 192000 pass, 7999 does not.
    if (freq < kMinRate || freq > kMaxRate) return BASS_ERROR_FREQ;
    // Held until the mixer has started, so two concurrent calls cannot both get past the check.
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialized_) return BASS_ERROR_ALREADY;
    // The choice is made now, as the caller set it up before the initialisation; the device opens
    // at the first play.
    const bool forceNull = Overrides::instance().forceNullOutput();
    const OutputFactory own = Overrides::instance().output();
    // The device the first play opened, the one opened again after a loss.
    auto opened = std::make_shared<std::string>();
    // The factory captures by value, since it is called after this function has returned. An
    // overriding output wins over the null output, and that over the real device. The shared
    // string gives every opening the same device name to work with.
    mixer_ = Mixer::start(freq, [freq, forceNull, own, opened](std::string& why) -> std::unique_ptr<AudioOutput> {
        if (own) {
            std::unique_ptr<AudioOutput> output = own(freq);
            if (!output) why = "the stand-in device is gone";
            return output;
        }
        if (forceNull) return std::make_unique<NullOutput>(freq);
        return PortAudioOutput::open(freq, *opened, why);
    }, Overrides::instance().mixerClock());
    initialized_ = true;
    // A session from generation 1 stays stale after Free (2) and a new initialisation (3),
    // although the library is initialised again.
    ++generation_;
    return BASS_OK;
}

int Library::free() {
    std::shared_ptr<Mixer> mixer;
    std::map<DWORD, std::shared_ptr<Channel>> channels;
    std::set<std::shared_ptr<UrlDownload>> pending;
    {
        // Everything is swapped out under the lock, so later calls find the library empty while
        // the old state is taken down outside it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_) return BASS_ERROR_INIT;
        initialized_ = false;
        ++generation_;
        mixer.swap(mixer_);
        channels.swap(channels_);
        pending.swap(pending_);
    }
    // Downloads go first, so that creations waiting on them can end; the mixer stops last, after
    // the channels that were using it.
    for (const auto& download : pending) download->cancel();
    for (const auto& entry : channels) entry.second->shutdown();
    mixer->stop();
    return BASS_OK;
}

bool Library::info(BASS_INFO& info) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return false;
    info = mixer_->info();
    return true;
}

int Library::beginCreation(Session& session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return BASS_ERROR_INIT;
    // The session shares the mixer, so it stays alive for the creation even if Free runs
    // meanwhile.
    session.mixer = mixer_;
    session.generation = generation_;
    return BASS_OK;
}

int Library::finishCreation(const Session& session, const std::shared_ptr<Channel>& channel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (initialized_ && generation_ == session.generation) {
            channels_[channel->handle()] = channel;
            return BASS_OK;
        }
    }
    // Free did not find this channel in the table, so it has to be shut down here.
    channel->shutdown();
    return BASS_ERROR_INIT;
}

bool Library::current(const Session& session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return initialized_ && generation_ == session.generation;
}

void Library::addPending(const Session& session, const std::shared_ptr<UrlDownload>& download) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (initialized_ && generation_ == session.generation) {
            pending_.insert(download);
            return;
        }
    }
    // Free has already emptied the pending set and would never reach this download.
    download->cancel();
}

void Library::removePending(const std::shared_ptr<UrlDownload>& download) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(download);
}

// The caller shares ownership, so the channel outlives a concurrent take() or Free. An unknown
// handle gives null.
std::shared_ptr<Channel> Library::channel(DWORD handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(handle);
    return it == channels_.end() ? nullptr : it->second;
}

// Lookup and removal share one lock, so of two callers freeing the same handle just one gets the
// channel.
std::shared_ptr<Channel> Library::take(DWORD handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(handle);
    if (it == channels_.end()) return nullptr;
    std::shared_ptr<Channel> channel = std::move(it->second);
    channels_.erase(it);
    return channel;
}

}  // namespace bass
