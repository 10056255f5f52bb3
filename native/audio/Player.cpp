#include "audio/Player.h"

#include <iterator>

#include "Util/src/FileSystemUtility.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "audio/AudioErrors.h"
#include "audio/AudioSystem.h"
#include "audio/PlayerConfig.h"
#include "audio/Stream.h"
#include "audio/TransferRateMonitor.h"
#include "platform/bass/bass.h"

namespace Vorlyn {
namespace Api {

namespace {

using Audio::StreamFactoryCache;

enum State { kNoStream = 0, kReady = 1, kWaiting = 2 };

}  // namespace

Player* Player::create() { return new Player(Storage::GetStreamingCacheLocation()); }

Player::Player(const QString& cacheFolder)
    : NativeQtApiObject(QStringLiteral("Player")),
      mStreamFactory(new Audio::StreamFactoryCache(cacheFolder, this)),
      mConfig(new PlayerConfig(this)),
      mTransferRateMonitor(new Audio::TransferRateMonitor(this)) {
    VORLYN_LOG(Logging::Trace, "Player");
}

Player::~Player() {
    VORLYN_LOG(Logging::Trace, "Player");
    // In reverse order of construction; the factory's streams go with it.
    delete mTransferRateMonitor;
    delete mConfig;
    delete mStreamFactory;
}

bool Player::init() {
    connect(mStreamFactory, &StreamFactoryCache::streamReady, this, &Player::streamReady);
    connect(mStreamFactory, &StreamFactoryCache::streamRequestError, this, &Player::streamRequestError);
    // A download that stalls longer than a minute is given up; a quarter of the buffer starts play.
    mConfig->setNetReadTimeout(60000);
    mConfig->setNetConnectTimeout(60000);
    mConfig->setNetPreBufferPercent(25);
    if (!Audio::Init()) {
        VORLYN_LOG(Logging::Error, "Player").setEventName(QStringLiteral("audioInitFailed"));
        return false;
    }
    Audio::NetProxy("", nullptr, nullptr, nullptr);
    mStreamFactory->init();
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("audioInitSuccess"));
    return true;
}

void Player::reset() {
    cleanUpCurrentStream();
    mSrc.clear();
    mPendingKey.clear();
    mVolume = 1.0;
    // Ends the page's subscriptions: the page connects again after a reset.
    disconnect(this, nullptr, nullptr, nullptr);
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("reset"));
}

void Player::shutdown() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("audioShutdown"));
    reset();
    mCurrentStream = nullptr;
    mStreamFactory->shutdown();
    Audio::Shutdown();
}

QString Player::getCurrentSrc() const { return mCurrentStream ? mCurrentStream->getSource() : QString(); }

QString Player::getCurrentKey() const { return mCurrentStream ? mCurrentStream->getKey() : QString(); }

bool Player::fromCurrentStream() const {
    return mCurrentStream && mSignalStream == static_cast<QObject*>(mCurrentStream);
}

template <class... Args>
QMetaObject::Connection Player::relay(Audio::Stream* stream, void (Audio::Stream::*signal)(Args...),
                                      void (Player::*slot)(Args...)) {
    const QObject* speaker = stream;
    return connect(stream, signal, this, [this, speaker, slot](Args... args) {
        const QObject* outer = mSignalStream;
        mSignalStream = speaker;
        (this->*slot)(args...);
        mSignalStream = outer;
    });
}

void Player::postEvent(const QString& type, QVariantMap map) {
    map.insert(QStringLiteral("type"), type);
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("postEvent")).addMetadata(QStringLiteral("type"), type);
    if (!map.contains(QStringLiteral("source")) && mCurrentStream)
        map.insert(QStringLiteral("source"), mCurrentStream->getSource());
    if (!map.contains(QStringLiteral("key")) && mCurrentStream)
        map.insert(QStringLiteral("key"), mCurrentStream->getKey());
    emit emitEvent(type, map);
}

void Player::postLoadedData(const QString& type, const QString& source, const QString& key, int origin) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("postLoadedData"));
    QVariantMap map{{QStringLiteral("source"), source}, {QStringLiteral("key"), key}};
    addOrigin(origin, map);
    postEvent(type, map);
}

void Player::postErrorEvent(int code, const QString& source, const QString& key, const QVariantMap& extra) {
    QVariantMap map = Audio::makeErrorParams(code, extra);
    map.insert(QStringLiteral("source"), source);
    map.insert(QStringLiteral("key"), key);
    postEvent(QStringLiteral("error"), map);
}

void Player::postError(int code, const QVariantMap& extra) { postErrorEvent(code, mSrc, getCurrentKey(), extra); }

void Player::addOrigin(int origin, QVariantMap& map) {
    static const char* const names[] = {"Net", "HLS", "File", "CacheMem", "CacheFile", "Loaded"};
    if (origin >= 0 && origin < static_cast<int>(std::size(names)))
        map.insert(QStringLiteral("origin"), QString::fromLatin1(names[origin]));
}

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
    if (key.isEmpty()) {
        key = source;
        VORLYN_LOG(Logging::Debug, "Player") << " using: " << key << " as key";
    }
    mSrc = source;
    mPendingKey = key;
    const bool alreadyLoaded =
        mCurrentStream && (source == mCurrentStream->getSource() || (!key.isEmpty() && key == mCurrentStream->getKey()));
    if (alreadyLoaded) {
        VORLYN_LOG(Logging::Info, "Player")
            .setEventName(QStringLiteral("loadStreamAlreadyLoaded"))
            .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
            << " source > " << hashStringFnv1(source);
        streamReady(source, key, mCurrentStream, StreamFactoryCache::Loaded);
        return;
    }
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("streamCreateRequest"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(key))
        << " source > " << hashStringFnv1(source);
    mStreamFactory->requestStream(mSrc, key);
}

void Player::queue(const QString& source, const QString& key) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("queue")).addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (mStreamFactory->isCached(key)) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("queueCacheHit"));
        postLoadedData(QStringLiteral("queueddata"), source, key, StreamFactoryCache::Loaded);
        return;
    }
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("streamCreateRequest"));
    mStreamFactory->requestStream(source, key);
}

void Player::unload(const QString& key) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("unload")).addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    if (key == getCurrentKey()) {
        stop();
        cleanUpCurrentStream();
        mStreamFactory->lockStream(nullptr);
        return;
    }
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("keyNotLoaded"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
}

bool Player::play() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("play"));
    if (!mCurrentStream) {
        Audio::describeFailure(VORLYN_LOG(Logging::Error, "Player"), Audio::kError_LogicError)
                .setEventName(QStringLiteral("stateMisMatch"))
            << "mState indicates stream ready, but stream is NULL";
        postError(Audio::kError_LogicError);
        return false;
    }
    if (!mCurrentStream->play()) {
        VORLYN_LOG(Logging::Warning, "Player").setEventName(QStringLiteral("playFailed"));
        return false;
    }
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playSuccessfull")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    postEvent(QStringLiteral("playing"));
    return true;
}

bool Player::play(const QString& key) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playKeyCalled")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    return key == getCurrentKey() ? play() : false;
}

bool Player::pause() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("pause"));
    if (!mCurrentStream) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("pauseNoStream"));
        return false;
    }
    if (!mCurrentStream->pause()) return false;
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("pauseSuccess")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    postEvent(QStringLiteral("paused"));
    return true;
}

bool Player::stop() {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("stop"));
    if (!mCurrentStream) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("stopNoStream"));
        return true;
    }
    if (!mCurrentStream->stop()) return false;
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("stopSuccess")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    return true;
}

void Player::streamReady(const QString& source, const QString& key, Audio::Stream* stream,
                         StreamFactoryCache::Origin origin) {
    VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("streamReady")).addMetadata(QStringLiteral("key"), hashStringFnv1(key));
    VORLYN_LOG(Logging::Debug, "Player") << "mPendingKey> " << mPendingKey << "\nready key> " << key;
    if (!stream) return;
    stream->setTransferRateMonitor(mTransferRateMonitor);
    if (key != mPendingKey) {
        postLoadedData(QStringLiteral("queueddata"), source, key, origin);
        return;
    }
    cleanUpCurrentStream();
    mCurrentStream = stream;
    mStreamFactory->lockStream(stream);
    mState = kReady;
    connectStreamSignals();
    setVolume(mVolume);
    setCurrentTime(0.0);
    postLoadedData(QStringLiteral("loadeddata"), source, key, origin);
    if (mCurrentStream) mCurrentStream->checkBufferComplete();
}

void Player::streamRequestError(const QString& source, const QString& key, int errorCode, uint httpCode,
                                StreamFactoryCache::Origin origin) {
    QString event = QStringLiteral("queuefailed");
    if (source == mSrc) {
        event = QStringLiteral("loadfailed");
        mSrc = getCurrentSrc();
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

void Player::cleanUpCurrentStream() {
    if (!mCurrentStream) return;
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("cleanUpCurrentStream"))
        .addMetadata(QStringLiteral("key"), hashStringFnv1(mCurrentStream->getKey()));
    stop();
    disconnectStreamSignals();
    mCurrentStream->stopDownload();
    mCurrentStream = nullptr;
    mState = kNoStream;
}

void Player::connectStreamSignals() {
    if (!mCurrentStream) return;
    mStreamConnections << relay(mCurrentStream, &Audio::Stream::error, &Player::error)
                       << relay(mCurrentStream, &Audio::Stream::downloaded, &Player::downloaded)
                       << relay(mCurrentStream, &Audio::Stream::stalled, &Player::stalled)
                       << relay(mCurrentStream, &Audio::Stream::ended, &Player::ended)
                       << relay(mCurrentStream, &Audio::Stream::bufferComplete, &Player::bufferComplete);
}

void Player::disconnectStreamSignals() {
    for (const QMetaObject::Connection& connection : mStreamConnections) disconnect(connection);
    mStreamConnections.clear();
}

void Player::reportMismatchedSignal() {
    VORLYN_LOG(Logging::Error, "Player")
        .setEventName(QStringLiteral("misMatchedSignalSlot"))
        .addMetadata(QStringLiteral("code"), Audio::kError_LogicError)
        << " - " << Audio::errorText(Audio::kError_LogicError);
    postError(Audio::kError_LogicError);
}

void Player::error(QVariantMap errorParams) {
    if (!fromCurrentStream()) {
        reportMismatchedSignal();
        return;
    }
    Audio::HandleBufferLost(errorParams);
    postEvent(QStringLiteral("error"), errorParams);
}

void Player::ended(bool success) {
    if (!fromCurrentStream()) {
        reportMismatchedSignal();
        return;
    }
    if (success) {
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playbackEnded")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
        postEvent(QStringLiteral("ended"));
        return;
    }
    VORLYN_LOG(Logging::Warning, "Player").setEventName(QStringLiteral("playbackEndedEarly")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    postErrorEvent(Audio::kError_PlayEndedEarly, getCurrentSrc(), getCurrentKey(), QVariantMap());
}

void Player::stalled(bool playing, uint32_t transferRate) {
    if (!fromCurrentStream()) {
        reportMismatchedSignal();
        return;
    }
    const QVariantMap map{{QStringLiteral("transferSpeedBPS"), transferRate}};
    if (playing) {
        mState = kReady;
        postEvent(QStringLiteral("playing"), map);
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playbackResumed")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    } else {
        mState = kWaiting;
        postEvent(QStringLiteral("waiting"), map);
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("playbackStalled")).addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    }
}

void Player::downloaded(bool success) {
    if (!mSignalStream) {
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
    Audio::Stream* const stream = mCurrentStream;
    if (mState == kWaiting) {
        stalled(true, stream->getTransferRate());
        VORLYN_LOG(Logging::Info, "Player").setEventName(QStringLiteral("assumingPlaybackResumed"));
        // The page's "playing" handler may have unloaded or replaced the stream: nothing more is
        // reported about a stream that is no longer current.
        if (mCurrentStream != stream) return;
    }
    if (success) {
        postEvent(QStringLiteral("bufferComplete"));
        if (mCurrentStream == stream)
            VORLYN_LOG(Logging::Info, "Player")
                .setEventName(QStringLiteral("streamDownloaded"))
                .addMetadata(QStringLiteral("expected"), static_cast<qulonglong>(stream->getFileSize()))
                .addMetadata(QStringLiteral("actual"), static_cast<qulonglong>(stream->getBytesDownloaded()))
                .addMetadata(QStringLiteral("key"), hashStringFnv1(stream->getKey()));
        return;
    }
    const qulonglong expected = stream->getFileSize();
    const qulonglong actual = stream->getBytesDownloaded();
    postError(Audio::kError_DownloadIncomplete,
              {{QStringLiteral("expected"), expected}, {QStringLiteral("actual"), actual}});
    Logging::LogStream record(VORLYN_LOG_EVENT(Logging::Error, "Player"));
    record.setEventName(QString::fromLatin1(Audio::errorName(Audio::kError_DownloadIncomplete)))
        .addMetadata(QStringLiteral("code"), Audio::kError_DownloadIncomplete)
        .addMetadata(QStringLiteral("key"), hashStringFnv1(getCurrentKey()));
    if (mCurrentStream == stream)
        record.addMetadata(QStringLiteral("fileSize"), expected).addMetadata(QStringLiteral("buffered"), actual);
    record << " - " << Audio::errorText(Audio::kError_DownloadIncomplete);
}

void Player::bufferComplete() { postEvent(QStringLiteral("bufferComplete")); }

double Player::getVolume() { return mCurrentStream ? mCurrentStream->getVolume() : mVolume; }

void Player::setVolume(double volume) {
    if (mCurrentStream) mCurrentStream->setVolume(volume);
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("setVolume"))
        .addMetadata(QStringLiteral("percent"), static_cast<uint>(volume * 100));
    mVolume = volume;
}

double Player::getCurrentTime() { return mCurrentStream ? mCurrentStream->getCurrentTime() : 0.0; }

void Player::setCurrentTime(double seconds) {
    VORLYN_LOG(Logging::Info, "Player")
        .setEventName(QStringLiteral("setCurrentTime"))
        .addMetadata(QStringLiteral("seconds"), static_cast<uint>(seconds));
    if (mCurrentStream)
        mCurrentStream->setCurrentTime(seconds);
    else
        VORLYN_LOG(Logging::Warning, "Player").setEventName(QStringLiteral("setCurrentTimeNoStream"));
}

uint Player::getTransferRate() const { return mCurrentStream ? mCurrentStream->getTransferRate() : 0; }

double Player::getDuration() { return mCurrentStream ? mCurrentStream->getDuration() : 0.0; }

double Player::getBuffered() {
    if (!mCurrentStream) return 0.0;
    const uint64_t size = mCurrentStream->getFileSize();
    if (size == 0) return 0.0;
    return mCurrentStream->getDuration() * static_cast<double>(mCurrentStream->getBytesDownloaded()) /
           static_cast<double>(size);
}

QStringList Player::getSupportedExtensions() {
    if (mSupportedExtensions.isEmpty())
        for (const std::string& extension : Audio::GetSupportedExtensions())
            mSupportedExtensions << QString::fromStdString(extension);
    return mSupportedExtensions;
}

}  // namespace Api
}  // namespace Vorlyn
