/*
 * Implements the exported C calls as thin wrappers over the library, channel, plug-in and
 * configuration objects. Nearly every call runs its body inside api(), which turns an error code
 * or an exception into the call's failure value and stores the thread's code. A stream creation
 * takes a session from the library, opens a decoder, fills a Parts and passes it to publish(),
 * which checks in with the same session because the library may have been freed meanwhile. Later
 * calls look the channel up by handle and hold a shared pointer to it while they work.
 */
#include "bass/bass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "bass/AdtsDecoder.h"
#include "bass/Channel.h"
#include "bass/Config.h"
#include "bass/Faults.h"
#include "bass/FileSource.h"
#include "bass/FormatDecoder.h"
#include "bass/Formats.h"
#include "bass/Handles.h"
#include "bass/Library.h"
#include "bass/Log.h"
#include "bass/Plugins.h"
#include "bass/UrlDownload.h"
#include "text/Utf.h"

namespace {

// Written only by api() and read by BASS_ErrorGetCode(), which stays outside api() so that asking
// for the code does not reset it.
thread_local int lastError = BASS_OK;

// The failure value of the calls that return a position or a length, where 0 is a valid answer.
constexpr QWORD kAllOnes = std::numeric_limits<QWORD>::max();
// Ours: a URL stream whose bit rate is unknown counts this many bits a second for its pre-buffer.
constexpr int64_t kAssumedBitRate = 128000;
// Ours: a user file that ran dry plays on once this much audio is decoded again.
constexpr uint32_t kUserFileResumeMs = 250;

// Runs an API call: `body` sets `code` on failure and returns the result for success. The calling
// thread's code is set either way; an exception escaping a layer is a memory or unknown failure.
template <class T, class Body>
T api(T failure, Body&& body) {
    int code = BASS_OK;
    T result = failure;
    try {
        result = body(code);
    } catch (const std::bad_alloc&) {
        code = BASS_ERROR_MEM;
    } catch (...) {
        code = BASS_ERROR_UNKNOWN;
    }
    // Stored after the body has run, so API calls made by a user proc on this same thread during
    // the body cannot leave their own code behind.
    lastError = code;
    // The code decides, not the body's result: a body may return 1 unconditionally and the caller
    // still gets the failure value when a code was set.
    return code ? failure : result;
}

// Callers rely on one rule: a null result always comes with a nonzero code, so testing the code
// alone is enough before using the channel. The shared pointer keeps the channel alive until the
// call ends, even if another thread frees the handle.
std::shared_ptr<bass::Channel> find(DWORD handle, int& code) {
    std::shared_ptr<bass::Channel> channel = bass::Library::instance().channel(handle);
    if (!channel) code = BASS_ERROR_HANDLE;
    return channel;
}

// A NUL-terminated UTF-16 path as UTF-8; false for text that is not UTF-16 (a lone surrogate).
bool utf16ToUtf8(const char16_t* text, std::string& out) {
    // The view measures the text up to its NUL, so `text` must not be null; BASS_StreamCreateFile
    // refuses a null name before it gets here.
    std::optional<std::string> converted = Text::utf16ToUtf8(std::u16string_view(text), Text::IllFormed::Refuse);
    if (!converted) return false;
    out = std::move(*converted);
    return true;
}

// The parts of a channel opened by the container decoder.
bass::Channel::Parts containerParts(bass::FormatDecoder::Opened& opened, bool decodeOnly,
                                   const bass::Library::Session& session) {
    bass::Channel::Parts parts;
    parts.handle = bass::newHandle();
    parts.decodeOnly = decodeOnly;
    parts.ctype = opened.format->ctype;
    parts.plugin = opened.plugin;
    // Read before the decoder is moved out on the next line, after which `opened.decoder` is
    // empty.
    parts.bitRate = opened.decoder->bitRate();
    parts.decoder = std::move(opened.decoder);
    // A decode channel keeps its mixer empty. The gate and the file size or download are not set
    // here; each creation adds its own.
    if (!decodeOnly) parts.mixer = session.mixer;
    return parts;
}

// Makes the channel and registers it; the handle, or 0 with `code` set.
HSTREAM publish(const bass::Library::Session& session, bass::Channel::Parts parts, int& code) {
    auto channel = std::make_shared<bass::Channel>(std::move(parts));
    // Attached before finishCreation() registers the channel, so no other call can find it by its
    // handle half set up.
    channel->attach();
    // The session from the start of the creation goes back in here, and a nonzero answer means the
    // new handle is never given out.
    code = bass::Library::instance().finishCreation(session, channel);
    return code ? 0 : channel->handle();
}

}  // namespace

extern "C" {

int BASS_ErrorGetCode() { return lastError; }

BOOL BASS_Init(int device, DWORD freq, DWORD, void*, const void*) {
    return api<BOOL>(0, [&](int& code) {
        code = bass::Library::instance().init(device, freq);
        return 1;
    });
}

BOOL BASS_Free() {
    return api<BOOL>(0, [&](int& code) {
        code = bass::Library::instance().free();
        return 1;
    });
}

BOOL BASS_GetInfo(BASS_INFO* info) {
    return api<BOOL>(0, [&](int& code) {
        BASS_INFO found{};
        if (!bass::Library::instance().info(found)) code = BASS_ERROR_INIT;
        // Filled on failure too, so a caller that passed a struct finds it overwritten even when
        // the call returns 0.
        if (info) *info = found;
        return 1;
    });
}

DWORD BASS_GetConfig(DWORD option) {
    return api<DWORD>(0xFFFFFFFF, [&](int& code) {
        // Option 35 is one this build does not know; a different build would answer it.
        if (option == 35)
            if (std::optional<uint32_t> answer = bass::Faults::instance().config35()) return *answer;
        uint32_t value = 0;
        code = bass::Config::instance().get(option, value);
        return value;
    });
}

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    return api<BOOL>(0, [&](int& code) {
        code = bass::Config::instance().set(option, value);
        return 1;
    });
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value) {
    return api<BOOL>(0, [&](int& code) {
        code = bass::Config::instance().setPointer(option, value);
        return 1;
    });
}

HPLUGIN BASS_PluginLoad(const char* file, DWORD flags) {
    return api<HPLUGIN>(0, [&](int& code) {
        HPLUGIN handle = 0;
        // A code from here skips the load. A null name skips this lookup and is left to load() to
        // judge.
        if (file) code = bass::Faults::instance().plugin(file);
        if (!code) code = bass::Plugins::instance().load(file, flags, handle);
        return handle;
    });
}

const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle) {
    return api<const BASS_PLUGININFO*>(nullptr, [&](int& code) {
        const BASS_PLUGININFO* info = bass::Plugins::instance().info(handle);
        // When this sets a code, api() returns null even though the plug-in was found.
        code = info ? bass::Faults::instance().pluginInfo() : BASS_ERROR_HANDLE;
        return info;
    });
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    return api<HSTREAM>(0, [&](int& code) -> HSTREAM {
        bass::Library::Session session;
        // Comes before the parameter check, so its error wins when both would fail.
        if ((code = bass::Library::instance().beginCreation(session))) return 0;
        // Flags are checked against an allowed set, so any other bit is refused:
        // BASS_STREAM_STATUS, valid for a URL, gives BASS_ERROR_ILLPARAM here.
        if (mem || !file || offset || length || (flags & ~(BASS_UNICODE | BASS_STREAM_DECODE))) {
            code = BASS_ERROR_ILLPARAM;
            return 0;
        }
        if ((code = bass::Faults::instance().streamCreate())) return 0;
        std::string path;
        if (!(flags & BASS_UNICODE))
            path = static_cast<const char*>(file);
        else if (!utf16ToUtf8(static_cast<const char16_t*>(file), path)) {
            bass::logLine("a file name that is not valid UTF-16 was refused");
            code = BASS_ERROR_FILEOPEN;
            return 0;
        }
        std::unique_ptr<bass::FileSource> source = bass::FileSource::open(path, code);
        if (!source) return 0;
        // Taken now because the source is moved into the decoder below.
        const int64_t size = source->size();
        const bool decodeOnly = flags & BASS_STREAM_DECODE;
        // A local file's length is counted at creation; only a decode channel decodes for it.
        bass::FormatDecoder::Opened opened =
            bass::FormatDecoder::open(std::move(source), decodeOnly ? bass::FormatDecoder::Length::Exact
                                                                    : bass::FormatDecoder::Length::Scan);
        if (!opened.decoder) {
            bass::logLine("\"" + path + "\" does not open: " + opened.reason);
            code = opened.error;
            return 0;
        }
        bass::Channel::Parts parts = containerParts(opened, decodeOnly, session);
        // A file has no procs of its own to guard, so the gate starts with the channel; the URL
        // and user-file creations need theirs earlier.
        parts.gate = std::make_shared<bass::CallbackGate>();
        parts.fileSize = size;
        return publish(session, std::move(parts), code);
    });
}

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
    return api<HSTREAM>(0, [&](int& code) -> HSTREAM {
        bass::Library& library = bass::Library::instance();
        bass::Library::Session session;
        if ((code = library.beginCreation(session))) return 0;
        if (!url || offset || (flags & ~(BASS_STREAM_STATUS | BASS_STREAM_DECODE))) {
            code = BASS_ERROR_ILLPARAM;
            return 0;
        }
        if ((code = bass::Faults::instance().streamCreate())) return 0;
        // Made before the download starts, because the download's proc already runs through it;
        // the channel later takes over the same gate.
        auto gate = std::make_shared<bass::CallbackGate>();
        std::shared_ptr<bass::UrlDownload> download =
            bass::UrlDownload::start({url, proc, user, (flags & BASS_STREAM_STATUS) != 0}, gate, code);
        if (!download) return 0;
        // Registered before the first blocking wait, since there is no channel handle yet through
        // which the library could reach this download.
        library.addPending(session, download);
        // A failed creation ends the download and waits out its proc, so none runs after the return.
        auto fail = [&](int failure) -> HSTREAM {
            // Cancelling comes first, as join() would otherwise wait for a transfer still under
            // way. Closing the gate in between keeps further proc calls out while the thread winds
            // down.
            download->cancel();
            gate->close();
            download->join();
            library.removePending(download);
            // If the library was freed during the wait, the download's own error is only a
            // consequence, so BASS_ERROR_INIT is reported instead.
            code = library.current(session) ? failure : BASS_ERROR_INIT;
            return 0;
        };
        if (int failure = download->waitForResponse()) return fail(failure);
        const auto body = download->body();
        bass::FormatDecoder::Opened opened =
            bass::FormatDecoder::open(body->reader(), bass::FormatDecoder::Length::Estimate);
        if (!opened.decoder) {
            bass::logLine("a URL stream does not open: " + opened.reason);
            return fail(opened.error);
        }
        const bass::Config& config = bass::Config::instance();
        const int64_t bitRate = opened.decoder->bitRate() > 0 ? opened.decoder->bitRate() : kAssumedBitRate;
        // Bytes to have before returning: the share of the buffer in audio bytes, on top of the
        // decoder's source offset. With 128000 bits a second, 5000 ms and 75 %, that is 16000 *
        // 5000 / 1000 = 80000, then 80000 * 75 / 100 = 60000. Multiplying before each division
        // keeps the fractions.
        int64_t target = opened.decoder->sourceOffset() +
                         bitRate / 8 * config.bufferMs() / 1000 * config.prebufferPercent() / 100;
        // A body shorter than the target can never reach it: one of 40000 bytes lowers a target of
        // 60000 to 40000. A negative expected() sets no limit.
        if (body->expected() >= 0) target = std::min(target, body->expected());
        body->waitFor(static_cast<size_t>(target));
        // If the session check below fails, fail() removes the download again, so removePending()
        // has to accept one that is already gone.
        library.removePending(download);
        // The waits above can last seconds, time enough for another thread to free the library.
        if (!library.current(session)) return fail(BASS_ERROR_INIT);

        bass::Channel::Parts parts = containerParts(opened, flags & BASS_STREAM_DECODE, session);
        parts.gate = gate;
        parts.download = download;
        // The pre-buffer share as time: 5000 ms at 75 % gives 3750. The product is widened because
        // 60000000 * 75 already exceeds 32 bits.
        parts.resumeMs = static_cast<uint32_t>(uint64_t{config.bufferMs()} * config.prebufferPercent() / 100);
        return publish(session, std::move(parts), code);
    });
}

HSTREAM BASS_AAC_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* procs, void* user) {
    return api<HSTREAM>(0, [&](int& code) -> HSTREAM {
        bass::Library::Session session;
        if ((code = bass::Library::instance().beginCreation(session))) return 0;
        // The close proc may be null, as UserFile::close() tests for it; the other three are
        // called without a test. No proc has run yet, so failures up to the open return without
        // calling close.
        if (system != STREAMFILE_NOBUFFER || !procs || !procs->read || !procs->length || !procs->seek ||
            (flags & ~BASS_STREAM_DECODE)) {
            code = BASS_ERROR_ILLPARAM;
            return 0;
        }
        if ((code = bass::Faults::instance().streamCreate())) return 0;
        auto gate = std::make_shared<bass::CallbackGate>();
        // Copies the proc table, so the caller's struct need not outlive the call; the user
        // pointer is kept as given and must stay valid for the procs.
        auto file = std::make_shared<bass::UserFile>(*procs, user, gate);
        bass::AdtsDecoder::Opened opened = bass::AdtsDecoder::open(file, bass::Config::instance().aacPrescan());
        if (!opened.decoder) {
            bass::logLine("an AAC user file does not open: " + opened.reason);
            // The gate closes before the close proc runs, so no read, length or seek proc can
            // follow it.
            gate->close();
            file->close();
            code = opened.error;
            return 0;
        }
        const bool decodeOnly = flags & BASS_STREAM_DECODE;
        bass::Channel::Parts parts;
        parts.handle = bass::newHandle();
        parts.decodeOnly = decodeOnly;
        parts.ctype = bass::adtsFormat().ctype;
        parts.plugin = bass::Plugins::instance().loaded(bass::adtsFormat().plugin);
        parts.decoder = std::move(opened.decoder);
        parts.gate = gate;
        parts.userFile = file;
        parts.resumeMs = kUserFileResumeMs;
        if (!decodeOnly) parts.mixer = session.mixer;
        return publish(session, std::move(parts), code);
    });
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return api<BOOL>(0, [&](int& code) {
        // Returns before take(), so on this failure the channel stays registered and the handle
        // remains usable.
        if ((code = bass::Faults::instance().streamFree())) return 0;
        // Takes the channel out of the library before the shutdown, so a later call with this
        // handle fails with BASS_ERROR_HANDLE. The local pointer keeps it alive until shutdown()
        // is done.
        std::shared_ptr<bass::Channel> channel = bass::Library::instance().take(handle);
        if (!channel) {
            code = BASS_ERROR_HANDLE;
            return 0;
        }
        channel->shutdown();
        return 1;
    });
}

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    return api<QWORD>(kAllOnes, [&](int& code) {
        uint64_t value = 0;
        // When the lookup fails, the code it set is left alone and `value` is dropped in favour of
        // all bits set.
        if (auto channel = find(handle, code)) code = channel->filePosition(mode, value);
        return value;
    });
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    return api<BOOL>(0, [&](int& code) {
        if (auto channel = find(handle, code)) code = channel->play(restart != 0);
        return 1;
    });
}

BOOL BASS_ChannelPause(DWORD handle) {
    return api<BOOL>(0, [&](int& code) {
        if (auto channel = find(handle, code)) code = channel->pause();
        return 1;
    });
}

BOOL BASS_ChannelStop(DWORD handle) {
    return api<BOOL>(0, [&](int& code) {
        if (auto channel = find(handle, code)) code = channel->stop();
        return 1;
    });
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    return api<DWORD>(BASS_ACTIVE_STOPPED, [&](int& code) -> DWORD {
        auto channel = find(handle, code);
        // An unknown handle also answers BASS_ACTIVE_STOPPED; only the error code tells it from a
        // stopped channel.
        return channel ? channel->activity() : BASS_ACTIVE_STOPPED;
    });
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    return api<DWORD>(0xFFFFFFFF, [&](int& code) {
        DWORD delivered = 0;
        if (auto channel = find(handle, code)) code = channel->getData(buffer, length, delivered);
        return delivered;
    });
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    return api<BOOL>(0, [&](int& code) {
        auto channel = find(handle, code);
        // Looked at only for a live channel, so a bad handle is reported ahead of a null `info`.
        if (channel && !info) code = BASS_ERROR_ILLPARAM;
        if (code) return 0;
        *info = channel->info();
        return 1;
    });
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    return api<QWORD>(kAllOnes, [&](int& code) -> QWORD {
        auto channel = find(handle, code);
        if (channel && mode != BASS_POS_BYTE) code = BASS_ERROR_ILLPARAM;
        return code ? kAllOnes : channel->position();
    });
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    return api<QWORD>(kAllOnes, [&](int& code) {
        uint64_t bytes = 0;
        auto channel = find(handle, code);
        if (channel && mode != BASS_POS_BYTE) code = BASS_ERROR_ILLPARAM;
        // A zero code implies that the channel was found, so the pointer needs no test of its own.
        if (!code) code = channel->length(bytes);
        return bytes;
    });
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position, DWORD mode) {
    return api<BOOL>(0, [&](int& code) {
        auto channel = find(handle, code);
        if (channel && mode != BASS_POS_BYTE) code = BASS_ERROR_ILLPARAM;
        if (!code) code = channel->setPosition(position);
        return 1;
    });
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD position) {
    return api<double>(-1.0, [&](int& code) {
        auto channel = find(handle, code);
        if (channel) code = bass::Faults::instance().bytes2Seconds();
        return code ? -1.0 : channel->bytesToSeconds(position);
    });
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double seconds) {
    return api<QWORD>(kAllOnes, [&](int& code) -> QWORD {
        auto channel = find(handle, code);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. The upper bound keeps the result within 64 bits: at 192000 bytes a second (48 kHz,
        // 16-bit stereo) it comes to 1.92e17.
        if (channel && !(seconds >= 0 && seconds < 1e12)) code = BASS_ERROR_ILLPARAM;
        return code ? kAllOnes : channel->secondsToBytes(seconds);
    });
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attribute, float* value) {
    return api<BOOL>(0, [&](int& code) {
        auto channel = find(handle, code);
        if (channel && attribute != BASS_ATTRIB_VOL) code = BASS_ERROR_ILLTYPE;
        // Checks run from handle to attribute to pointer, and the first failure keeps its code.
        if (!code && !value) code = BASS_ERROR_ILLPARAM;
        if (code) return 0;
        *value = channel->volume();
        return 1;
    });
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attribute, float value) {
    return api<BOOL>(0, [&](int& code) {
        auto channel = find(handle, code);
        if (channel && attribute != BASS_ATTRIB_VOL) code = BASS_ERROR_ILLTYPE;
        // NaN has to be caught here, because std::clamp compares and would pass it through
        // unchanged. Infinities are fine: they clamp to 0 or 1.
        if (!code && std::isnan(value)) code = BASS_ERROR_ILLPARAM;
        if (code) return 0;
        channel->setVolume(std::clamp(value, 0.0f, 1.0f));
        return 1;
    });
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC* proc, void* user) {
    return api<HSYNC>(0, [&](int& code) {
        HSYNC sync = 0;
        // The handle comes back through `sync`; if addSync() fails, api() returns 0 whatever it
        // holds. The call's QWORD parameter is not used.
        if (auto channel = find(handle, code)) code = channel->addSync(type, proc, user, sync);
        return sync;
    });
}

}  // extern "C"
