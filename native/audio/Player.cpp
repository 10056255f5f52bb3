/*
 * Plays one stream at a time and turns what happens to it into named events with a parameter map,
 * sent through emitEvent. load() and queue() ask the stream factory for a stream, and the answer
 * arrives in streamReady() or streamRequestError(). A stream becomes current when its key is the
 * one load() last asked for; otherwise it is announced as queued. The current stream's signals
 * come back through relay(), which notes the speaker so that handlers can check it. init() has to
 * succeed before load() can work, and shutdown() has to run while the factory still exists.
 */
#include "audio/Player.h"

#include <iterator>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "audio/AudioErrors.h"
#include "audio/AudioSystem.h"
#include "audio/PlayStateReport.h"
#include "audio/PlayerConfig.h"
#include "audio/Stream.h"
#include "audio/TransferRateMonitor.h"
#include "platform/bass/bass.h"

namespace Vorlyn {
namespace Api {

namespace {

using Audio::StreamFactoryCache;

// Follows the current stream: kReady once streamReady() adopts it, kWaiting while it is stalled,
// kNoStream after clean-up. downloaded() relies on kWaiting to tell that a finished download also
// ends a stall.
enum State { kNoStream = 0, kReady = 1, kWaiting = 2 };

}  // namespace

Player* Player::create() { return new Player(Storage::GetStreamingCacheLocation()); }

// Makes the helpers only; the signal connections, network settings and audio library wait for
// init(), which can report failure.
Player::Player(const QString& cacheFolder, CefThreadId thread)
    : NativeQtApiObject(QStringLiteral("Player")),
      m_streamFactory(new Audio::StreamFactoryCache(cacheFolder, this, thread)),
      m_config(new PlayerConfig(this)),
      m_transferRateMonitor(new Audio::TransferRateMonitor(this)) {
    VORLYN_LOG(Logging::Trace, "Player");
}

// Does not shut the audio library down: shutdown() has to come first, as it still uses the factory
// deleted here.
Player::~Player() {
    VORLYN_LOG(Logging::Trace, "Player");
    // In reverse order of construction; the factory's streams go with it.
    delete m_transferRateMonitor;
    delete m_config;
    delete m_streamFactory;
}

// Connects to the factory before initialising it, so no answer goes unheard. If the audio library
// does not start, the factory is left uninitialised and false is returned; load() checks the
// library again for itself.
bool Player::init() {
    connect(m_streamFactory, &StreamFactoryCache::streamReady, this, &Player::streamReady);
    connect(m_streamFactory, &StreamFactoryCache::streamRequestError, this, &Player::streamRequestError);
    // A download that stalls longer than a minute is given up; a quarter of the buffer starts play.
    m_config->setNetReadTimeout(60000);
    m_config->setNetConnectTimeout(60000);
    m_config->setNetPreBufferPercent(25);
    if (!Audio::Init()) {
        VORLYN_LOG(Logging::Error, "Player").setEventName(QStringLiteral("audioInitFailed"));
        return false;
    }
    Audio::NetProxy("", nullptr, nullptr, nullptr);
    m_streamFactory->init();
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("audioInitSuccess"));
    return true;
}

// The closing disconnect cuts only connections in which the player is the sender. Those made in
// init(), where it is the receiver, survive, so a load() after a reset still gets its answer.
void Player::reset() {
    cleanUpCurrentStream();
    m_src.clear();
    m_pendingKey.clear();
    m_volume = 1.0;
    // Ends the page's subscriptions: the page connects again after a reset.
    disconnect(this, nullptr, nullptr, nullptr);
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("reset"));
}

// Takes things down in the reverse order of init(): reset() stops and lets go of the current
// stream, then the factory closes, and the audio library goes last because streams depend on it.
void Player::shutdown() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("audioShutdown"));
    reset();
    m_currentStream = nullptr;
    m_streamFactory->shutdown();
    Audio::Shutdown();
}

QString Player::getCurrentSrc() const { return m_currentStream ? m_currentStream->getSource() : QString(); }

QString Player::getCurrentKey() const { return m_currentStream ? m_currentStream->getKey() : QString(); }

// Compares addresses without following them, so a stream that has been replaced merely fails the
// test. Without a current stream the answer is false.
bool Player::fromCurrentStream() const {
    return m_currentStream && m_signalStream == static_cast<QObject*>(m_currentStream);
}

// Connects a stream's signal to a handler and records the stream in m_signalStream while the
// handler runs. The earlier value is put back because calls can nest: if a handler for stream A
// makes stream B signal, B's handler sees B, and A's handler sees A again afterwards.
template <class... Args>
QMetaObject::Connection Player::relay(Audio::Stream* stream, void (Audio::Stream::*signal)(Args...),
                                      void (Player::*slot)(Args...)) {
    const QObject* speaker = stream;
    // Passing `this` as the context object ends the connection together with the player, so the
    // lambda is not called on a destroyed one.
    return connect(stream, signal, this, [this, speaker, slot](Args... args) {
        const QObject* outer = m_signalStream;
        m_signalStream = speaker;
        (this->*slot)(args...);
        m_signalStream = outer;
    });
}

// Fills in the source and key of the current stream only where the caller gave none. A caller that
// reports on another stream, such as a queued or failed one, must therefore supply both.
void Player::postEvent(const QString& type, QVariantMap map) {
    map.insert(QStringLiteral("type"), type);
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("postEvent")).addMetadata(QStringLiteral("type"), type);
    if (!map.contains(QStringLiteral("source")) && m_currentStream)
        map.insert(QStringLiteral("source"), m_currentStream->getSource());
    if (!map.contains(QStringLiteral("key")) && m_currentStream)
        map.insert(QStringLiteral("key"), m_currentStream->getKey());
    // A handler may call back into the player, so callers must not assume that m_currentStream is
    // unchanged once this returns.
    emit emitEvent(type, map);
}

void Player::postLoadedData(const QString& type, const QString& source, const QString& key, int origin) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("postLoadedData"));
    QVariantMap map{{QStringLiteral("source"), source}, {QStringLiteral("key"), key}};
    addOrigin(origin, map);
    postEvent(type, map);
}

// Source and key are inserted last and so replace any entries of the same name among the error
// parameters.
void Player::postErrorEvent(int code, const QString& source, const QString& key, const QVariantMap& extra) {
    QVariantMap map = Audio::makeErrorParams(code, extra);
    map.insert(QStringLiteral("source"), source);
    map.insert(QStringLiteral("key"), key);
    postEvent(QStringLiteral("error"), map);
}

// m_src is the source last asked for, which may not have a stream yet; the key is the current
// stream's, empty when there is none.
void Player::postError(int code, const QVariantMap& extra) { postErrorEvent(code, m_src, getCurrentKey(), extra); }

// Looks the name up by the numeric value of StreamFactoryCache::Origin, so the table has to keep
// the enum's order: 2 gives "File". A value outside 0 to 5 leaves the map without an origin.
void Player::addOrigin(int origin, QVariantMap& map) {
    static const char* const names[] = {"Net", "HLS", "File", "CacheMem", "CacheFile", "Loaded"};
    if (origin >= 0 && origin < static_cast<int>(std::size(names)))
        map.insert(QStringLiteral("origin"), QString::fromLatin1(names[origin]));
}

// Only the latest load becomes current. If A is loaded and then B before A is ready, A's key no
// longer equals m_pendingKey, so A is announced as "queueddata" and B as "loadeddata".
void Player::load(const QString& source, const QString& requestedKey) {
    if (!Audio::IsInitialized()) {
        postError(BASS_ERROR_INIT);
        VORLYN_LOG(Logging::Error, "Player").setEventName(QStringLiteral("audioSystemNotInitialized"));
        return;
    }
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("load")).addMetadata(QStringLiteral("key"), hashStringFnv1(requestedKey));
    VORLYN_LOG(Logging::Debug, "Player") << "key> " << requestedKey;
    VORLYN_LOG(Logging::Debug, "Player") << "source> " << source;
    QString key = requestedKey;
    // Without a key the source serves as one, so that streamReady() can still match the answer to
    // this request.
    if (key.isEmpty()) {
        key = source;
        VORLYN_LOG(Logging::Debug, "Player") << " using: " << key << " as key";
    }
    // Both must be set before any answer is handled: streamReady() compares the key,
    // streamRequestError() the source.
    m_src = source;
    m_pendingKey = key;
    // Either match is enough: the same source under another key, or the same key with another
    // source. The event then carries the source and key asked for now, not the stream's own.
    const bool alreadyLoaded =
        m_currentStream && (source == m_currentStream->getSource() || (!key.isEmpty() && key == m_currentStream->getKey()));
    if (alreadyLoaded) {
        VORLYN_LOG(Logging::Info, "Player")
            .setEventName(QStringLiteral("loadStreamAlreadyLoaded"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            << " source > " << hashStringFnv1(source);
        // Takes the same path as a new stream. The key equals m_pendingKey, so the stream is
        // stopped, set back to 0 and announced as "loadeddata".
        streamReady(source, key, m_currentStream, StreamFactoryCache::Loaded);
        return;
    }
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("streamCreateRequest"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
        << " source > " << hashStringFnv1(source);
    m_streamFactory->requestStream(m_src, key);
}

// Leaves m_src and m_pendingKey alone, so the arriving stream does not displace the current one
// unless its key is also the one load() last asked for. A cached key is announced at once, without
// a request.
void Player::queue(const QString& source, const QString& key) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("queue")).addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (m_streamFactory->isCached(key)) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("queueCacheHit"));
        postLoadedData(QStringLiteral("queueddata"), source, key, StreamFactoryCache::Loaded);
        return;
    }
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("streamCreateRequest"));
    m_streamFactory->requestStream(source, key);
}

// Acts on the current stream alone; any other key is only logged. Without a stream the current key
// is empty, so an empty key takes the first branch, where stop() and the clean-up find nothing to
// do.
void Player::unload(const QString& key) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("unload")).addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (key == getCurrentKey()) {
        stop();
        cleanUpCurrentStream();
        m_streamFactory->lockStream(nullptr);
        return;
    }
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("keyNotLoaded"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
}

// "playing" is posted only after the stream has agreed to play. A refusal returns false with no
// event from here, while a missing stream also posts an error.
bool Player::play() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("play"));
    if (!m_currentStream) {
        Audio::describeFailure(VORLYN_LOG(Logging::Error, "Player"), Audio::kError_LogicError)
                .setEventName(QStringLiteral("stateMisMatch"))
            << "mState indicates stream ready, but stream is NULL";
        postError(Audio::kError_LogicError);
        return false;
    }
    if (!m_currentStream->play()) {
        VORLYN_LOG(Logging::Warning, "Player").setEventName(QStringLiteral("playFailed"));
        return false;
    }
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playSuccessfull")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    setPlaying(true);
    postEvent(QStringLiteral("playing"));
    return true;
}

// Plays only if the key is still the current one, so a late call for a replaced stream starts
// nothing.
bool Player::play(const QString& key) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playKeyCalled")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    return key == getCurrentKey() ? play() : false;
}

// Returns false without a stream, where stop() returns true: nothing can be paused, but a missing
// stream counts as stopped.
bool Player::pause() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("pause"));
    if (!m_currentStream) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("pauseNoStream"));
        return false;
    }
    if (!m_currentStream->pause()) return false;
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("pauseSuccess")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    setPlaying(false);
    postEvent(QStringLiteral("paused"));
    return true;
}

// Posts no event, unlike pause(), so the clean-up can call it without the page being told of a
// pause.
bool Player::stop() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("stop"));
    if (!m_currentStream) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("stopNoStream"));
        return true;
    }
    if (!m_currentStream->stop()) return false;
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("stopSuccess")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    setPlaying(false);
    return true;
}

// Receives the factory's answer and is also called by load() for a stream that is already current.
// A key other than m_pendingKey belongs to queue() or to a load that a later one overtook; it is
// announced, and the current stream plays on.
void Player::streamReady(const QString& source, const QString& key, Audio::Stream* stream,
                         StreamFactoryCache::Origin origin) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("streamReady")).addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    VORLYN_LOG(Logging::Debug, "Player") << "mPendingKey> " << m_pendingKey << "\nready key> " << key;
    if (!stream) return;
    // Done before the keys are compared, so queued streams get the monitor as well.
    stream->setTransferRateMonitor(m_transferRateMonitor);
    if (key != m_pendingKey) {
        postLoadedData(QStringLiteral("queueddata"), source, key, origin);
        return;
    }
    // The old stream has to go while m_currentStream still points to it: the clean-up stops it and
    // cuts its connections before the new stream's are added.
    cleanUpCurrentStream();
    m_currentStream = stream;
    m_streamFactory->lockStream(stream);
    m_state = kReady;
    connectStreamSignals();
    // Carries the remembered volume over: after setVolume(0.5), the next stream is set to 0.5 too.
    setVolume(m_volume);
    setCurrentTime(0.0);
    postLoadedData(QStringLiteral("loadeddata"), source, key, origin);
    // Comes after the event so that whatever it signals follows "loadeddata". The pointer is
    // tested again because a handler of that event may have unloaded the stream.
    if (m_currentStream) m_currentStream->checkBufferComplete();
}

// Failures are matched by source, while streamReady() matches by key. When the source last asked
// for fails, the current stream is kept, so m_src goes back to that stream's source, or to empty
// without one.
void Player::streamRequestError(const QString& source, const QString& key, int errorCode, uint httpCode,
                                StreamFactoryCache::Origin origin) {
    QString event = QStringLiteral("queuefailed");
    if (source == m_src) {
        event = QStringLiteral("loadfailed");
        m_src = getCurrentSrc();
    }
    QVariantMap map = Audio::makeErrorParams(errorCode);
    map.insert(QStringLiteral("source"), source);
    map.insert(QStringLiteral("key"), key);
    map.insert(QStringLiteral("httpStatus"), httpCode);
    addOrigin(origin, map);
    Audio::HandleBufferLost(map);
    VORLYN_LOG(Logging::Error, "Player")
        .setEventName(QStringLiteral("StreamRequestFailed"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
        .addMetadata(QStringLiteral("httpStatus"), httpCode)
        .addMetadata(QStringLiteral("errorName"), QString::fromLatin1(Audio::errorName(errorCode)))
        .addMetadata(QStringLiteral("code"), errorCode)
        << " - " << Audio::errorText(errorCode);
    postEvent(event, map);
}

// The order matters: stop() needs m_currentStream, and the signals are disconnected before the
// download is stopped, so nothing the stream emits from then on reaches the handlers. Calling it
// without a stream does nothing.
void Player::cleanUpCurrentStream() {
    if (!m_currentStream) return;
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("cleanUpCurrentStream"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(m_currentStream->getKey()));
    stop();
    disconnectStreamSignals();
    m_currentStream->stopDownload();
    m_currentStream = nullptr;
    m_state = kNoStream;
}

void Player::connectStreamSignals() {
    if (!m_currentStream) return;
    m_streamConnections << relay(m_currentStream, &Audio::Stream::error, &Player::error)
                       << relay(m_currentStream, &Audio::Stream::downloaded, &Player::downloaded)
                       << relay(m_currentStream, &Audio::Stream::stalled, &Player::stalled)
                       << relay(m_currentStream, &Audio::Stream::ended, &Player::ended)
                       << relay(m_currentStream, &Audio::Stream::bufferComplete, &Player::bufferComplete);
}

// Uses the stored connections because relay() connects lambdas, which Qt cannot disconnect by
// naming the slot.
void Player::disconnectStreamSignals() {
    for (const QMetaObject::Connection& connection : m_streamConnections) disconnect(connection);
    m_streamConnections.clear();
}

// Turns a signal from a stream that is not current into a logic error event; the handlers return
// after it, leaving the play state as it was.
void Player::reportMismatchedSignal() {
    VORLYN_LOG(Logging::Error, "Player")
        .setEventName(QStringLiteral("misMatchedSignalSlot"))
        .addMetadata(QStringLiteral("code"), Audio::kError_LogicError)
        << " - " << Audio::errorText(Audio::kError_LogicError);
    postError(Audio::kError_LogicError);
}

// Passes on changes only: a stream that resumes after a stall while m_playing is still true causes
// no second report.
void Player::setPlaying(bool playing) {
    if (playing == m_playing)
        return;
    m_playing = playing;
    Audio::PlayStateReport::fromPlayer(playing);
}

void Player::error(QVariantMap errorParams) {
    if (!fromCurrentStream()) {
        reportMismatchedSignal();
        return;
    }
    Audio::HandleBufferLost(errorParams);
    postEvent(QStringLiteral("error"), errorParams);
}

// An unsuccessful end is posted as "error" with kError_PlayEndedEarly instead of "ended".
void Player::ended(bool success) {
    if (!fromCurrentStream()) {
        reportMismatchedSignal();
        return;
    }
    // Cleared before the event: if a handler calls play(), its change to playing is then the last
    // one reported.
    setPlaying(false);
    if (success) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playbackEnded")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
        postEvent(QStringLiteral("ended"));
        return;
    }
    VORLYN_LOG(Logging::Warning, "Player").setEventName(QStringLiteral("playbackEndedEarly")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    postErrorEvent(Audio::kError_PlayEndedEarly, getCurrentSrc(), getCurrentKey(), QVariantMap());
}

// `playing` is true when playback resumes and false when it stalls. A stall leaves m_playing as it
// is, so the desktop's play state does not change with it.
void Player::stalled(bool playing, uint32_t transferRate) {
    if (!fromCurrentStream()) {
        reportMismatchedSignal();
        return;
    }
    const QVariantMap map{{QStringLiteral("transferSpeedBPS"), transferRate}};
    if (playing) {
        m_state = kReady;
        setPlaying(true);
        postEvent(QStringLiteral("playing"), map);
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playbackResumed")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    } else {
        m_state = kWaiting;
        postEvent(QStringLiteral("waiting"), map);
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playbackStalled")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    }
}

// A signal from a stream that is not current is merely logged here, whereas error(), ended() and
// stalled() post a logic error for it.
void Player::downloaded(bool success) {
    if (!m_signalStream) {
        VORLYN_LOG(Logging::Error, "Player")
            .setEventName(QStringLiteral("downloadedNullSender"))
            .addMetadata(QStringLiteral("code"), Audio::kError_LogicError);
        postError(Audio::kError_LogicError);
        return;
    }
    if (!fromCurrentStream()) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("otherStreamDownloaded")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
        return;
    }
    Audio::Stream* const stream = m_currentStream;
    // A finished download ends the wait for data, so resumption is reported here even if the
    // download failed. stalled() also sets kReady.
    if (m_state == kWaiting) {
        stalled(true, stream->getTransferRate());
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("assumingPlaybackResumed"));
        // The page's "playing" handler may have unloaded or replaced the stream: nothing more is
        // reported about a stream that is no longer current.
        if (m_currentStream != stream) return;
    }
    if (success) {
        postEvent(QStringLiteral("bufferComplete"));
        // The handler may have dropped the stream, so its address is compared before it is read
        // for the log.
        if (m_currentStream == stream)
            VORLYN_LOG(Logging::Info, "Player")
                .setEventName(QStringLiteral("streamDownloaded"))
                .addMetadata(QStringLiteral("expected"), static_cast<qulonglong>(stream->getFileSize()))
                .addMetadata(QStringLiteral("actual"), static_cast<qulonglong>(stream->getBytesDownloaded()))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(stream->getKey()));
        return;
    }
    // Read before postError(), whose handlers may drop the stream; the log record below uses these
    // copies.
    const qulonglong expected = stream->getFileSize();
    const qulonglong actual = stream->getBytesDownloaded();
    postError(Audio::kError_DownloadIncomplete,
              {{QStringLiteral("expected"), expected}, {QStringLiteral("actual"), actual}});
    Logging::LogStream record(VORLYN_LOG_EVENT(Logging::Error, "Player"));
    record.setEventName(QString::fromLatin1(Audio::errorName(Audio::kError_DownloadIncomplete)))
        .addMetadata(QStringLiteral("code"), Audio::kError_DownloadIncomplete)
        .addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    if (m_currentStream == stream)
        record.addMetadata(QStringLiteral("fileSize"), expected).addMetadata(QStringLiteral("buffered"), actual);
    record << " - " << Audio::errorText(Audio::kError_DownloadIncomplete);
}

void Player::bufferComplete() { postEvent(QStringLiteral("bufferComplete")); }

double Player::getVolume() { return m_currentStream ? m_currentStream->getVolume() : m_volume; }

// Works without a stream too, since streamReady() applies the remembered value later. The logged
// percentage is cut to a whole number: 0.756 is logged as 75.
void Player::setVolume(double volume) {
    if (m_currentStream) m_currentStream->setVolume(volume);
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("setVolume"))
        .addMetadata(QStringLiteral("percent"), static_cast<uint>(volume * 100));
    m_volume = volume;
}

double Player::getCurrentTime() { return m_currentStream ? m_currentStream->getCurrentTime() : 0.0; }

// Only the log is cut to whole seconds: for 12.7 it says 12, while the stream gets 12.7. Without a
// stream the position is not remembered.
void Player::setCurrentTime(double seconds) {
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("setCurrentTime"))
        .addMetadata(QStringLiteral("seconds"), static_cast<uint>(seconds));
    if (m_currentStream)
        m_currentStream->setCurrentTime(seconds);
    else
        VORLYN_LOG(Logging::Warning, "Player").setEventName(QStringLiteral("setCurrentTimeNoStream"));
}

uint Player::getTransferRate() const { return m_currentStream ? m_currentStream->getTransferRate() : 0; }

double Player::getDuration() { return m_currentStream ? m_currentStream->getDuration() : 0.0; }

// Estimates the buffered seconds from the share of bytes downloaded: 1,000,000 of 4,000,000 bytes
// of a 200-second stream give 50. The result is exact only if bytes are spread evenly over time.
double Player::getBuffered() {
    if (!m_currentStream) return 0.0;
    const uint64_t size = m_currentStream->getFileSize();
    // A size of 0 gives no share to work out, and this also avoids dividing by zero.
    if (size == 0) return 0.0;
    return m_currentStream->getDuration() * static_cast<double>(m_currentStream->getBytesDownloaded()) /
           static_cast<double>(size);
}

// The list is built on first use and then reused; while it is still empty, each call asks the
// audio library again.
QStringList Player::getSupportedExtensions() {
    if (m_supportedExtensions.isEmpty())
        for (const std::string& extension : Audio::GetSupportedExtensions())
            m_supportedExtensions << QString::fromStdString(extension);
    return m_supportedExtensions;
}

}  // namespace Api
}  // namespace Vorlyn
