#pragma once
// The library's process-wide state: whether it is initialised, the mixer and its output, and the
// channels by handle. A creation takes a session when it starts and registers its channel at the end;
// a Free in between makes the registration fail (and cancels a URL download still under way), so
// no channel outlives the Free that should have released it.
// Thread: any.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "bass/bass.h"

namespace bass {

class Channel;
class Mixer;
class UrlDownload;

class Library {
public:
    static Library& instance();
    // A process that ends without BASS_Free still stops the layer's threads first.
    ~Library();

    // BASS_ERROR codes.
    int init(int device, uint32_t freq);
    int free();
    bool info(BASS_INFO& info) const;

    struct Session {
        std::shared_ptr<Mixer> mixer;
        uint64_t generation = 0;
    };
    // BASS_ERROR_INIT when not initialised.
    int beginCreation(Session& session) const;
    // Registers the channel under its handle; BASS_ERROR_INIT (and the channel shut down) when the
    // library was freed since the session began.
    int finishCreation(const Session& session, const std::shared_ptr<Channel>& channel);
    // False when the library was freed (or freed and initialised again) since the session began.
    bool current(const Session& session) const;
    // A URL download of a creation still under way, cancelled by Free (at once when the session is
    // no longer current).
    void addPending(const Session& session, const std::shared_ptr<UrlDownload>& download);
    void removePending(const std::shared_ptr<UrlDownload>& download);

    std::shared_ptr<Channel> channel(DWORD handle) const;
    // Removes the channel from the table; the caller shuts it down.
    std::shared_ptr<Channel> take(DWORD handle);

private:
    Library();

    mutable std::mutex mutex_;
    bool initialized_ = false;
    uint64_t generation_ = 0;
    std::shared_ptr<Mixer> mixer_;
    std::map<DWORD, std::shared_ptr<Channel>> channels_;
    std::set<std::shared_ptr<UrlDownload>> pending_;
};

}  // namespace bass
