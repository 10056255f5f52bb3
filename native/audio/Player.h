#pragma once
// The page module "Player": loads, queues, plays, pauses, seeks and stops tracks and reports every
// playback event through `emitEvent(eventName, eventObject)`. It makes no stream itself: its
// stream factory (the child "Cache") answers each request, and the stream for the last `load`'s key
// becomes current; streams made ready for other keys stay in the caches and are reported as
// queued. Its other children are "Config" and "TransferRateMonitor".
//
// Events reach the page synchronously, inside `emitEvent`, and a page handler may call back into
// the player there; every step after a posted event therefore reads the current stream again.
// Signals of streams arrive queued from the audio library's threads, so a signal may come from a
// stream that is no longer current: those count only when their sender is the current stream.
//
// Whether it plays goes to the desktop (PlayStateReport.h): from a successful play or a stalled
// stream's resumption until a pause, a stop or the end of the track.
//
// The page gets it, with its children, by its meta-object: its properties, invokable methods and
// signal, and "Cache", "Config" and "TransferRateMonitor" by their object names.
//
// Thread: the renderer thread, for every call, property and slot; no locks. A module is deleted
// with its last reference, its toolkit children with it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

#include "audio/StreamFactoryCache.h"
#include "binding/NativeQtApiObject.h"

namespace Vorlyn {
namespace Audio {
class Stream;
class TransferRateMonitor;
}  // namespace Audio

namespace Api {

class PlayerConfig;

class Player : public NativeQtApiObject {
    Q_OBJECT
    Q_PROPERTY(QString src READ getSrc)
    Q_PROPERTY(QString currentSrc READ getCurrentSrc)
    Q_PROPERTY(QString currentKey READ getCurrentKey)
    Q_PROPERTY(double volume READ getVolume WRITE setVolume)
    Q_PROPERTY(double currentTime READ getCurrentTime WRITE setCurrentTime)
    Q_PROPERTY(uint transferRate READ getTransferRate)
    Q_PROPERTY(double duration READ getDuration)
    Q_PROPERTY(double buffered READ getBuffered)
    Q_PROPERTY(QStringList supportedExtensions READ getSupportedExtensions)
public:
    // A new player without parent, not yet referenced, for the module registration, which then
    // calls init once. Its tracks are cached in the data folder's "Streaming Cache".
    static Player* create();
    // The downloaded tracks live in `cacheFolder`; `thread` is the engine thread the player lives on.
    explicit Player(const QString& cacheFolder, CefThreadId thread = TID_RENDERER);
    ~Player() override;

    // Connects the factory, sets the network options and starts the audio library; false when the
    // library cannot be started (every later load then reports error 8).
    bool init() override;
    // Drops the current stream, forgets the last load and the volume, and ends every page
    // subscription to `emitEvent`.
    void reset() override;
    // Resets, shuts the factory down and releases the audio library.
    void shutdown() override;

    // Makes the stream of `source` current once it is ready ("loadeddata"); the key defaults to
    // the source. Never starts playback.
    Q_INVOKABLE void load(const QString& source, const QString& key);
    Q_INVOKABLE void unload(const QString& key);
    // Makes a stream ready without making it current ("queueddata").
    Q_INVOKABLE void queue(const QString& source, const QString& key);
    Q_INVOKABLE bool play();
    // Plays only when `key` is the current key; never switches streams.
    Q_INVOKABLE bool play(const QString& key);
    Q_INVOKABLE bool pause();
    // Posts no event; the stream stays current.
    Q_INVOKABLE bool stop();

    QString getSrc() const { return m_src; }
    QString getCurrentSrc() const;
    QString getCurrentKey() const;
    double getVolume();
    // Applied to the current stream and to every stream that becomes current later; not clamped.
    void setVolume(double volume);
    double getCurrentTime();
    void setCurrentTime(double seconds);
    uint getTransferRate() const;
    double getDuration();
    double getBuffered();
    QStringList getSupportedExtensions();

    Audio::StreamFactoryCache* cache() const { return m_streamFactory; }
    PlayerConfig* config() const { return m_config; }
    Audio::TransferRateMonitor* transferRateMonitor() const { return m_transferRateMonitor; }

signals:
    void emitEvent(const QString& eventName, const QVariantMap& eventObject);

private slots:
    void streamReady(const QString& source, const QString& key, Vorlyn::Audio::Stream* newStream,
                     Vorlyn::Audio::StreamFactoryCache::Origin origin);
    void connectStreamSignals();
    void cleanUpCurrentStream();
    void disconnectStreamSignals();
    void streamRequestError(const QString& source, const QString& key, int errorCode, uint httpCode,
                            Vorlyn::Audio::StreamFactoryCache::Origin origin);
    void error(QVariantMap errorParams);
    void downloaded(bool success);
    void stalled(bool playing, uint32_t transferRate);
    void ended(bool success);
    void bufferComplete();

private:
    void postEvent(const QString& type, QVariantMap map = QVariantMap());
    void postLoadedData(const QString& type, const QString& source, const QString& key, int origin);
    void postError(int code, const QVariantMap& extra = QVariantMap());
    void postErrorEvent(int code, const QString& source, const QString& key, const QVariantMap& extra);
    static void addOrigin(int origin, QVariantMap& map);
    // Whether the slot's signal came from the current stream. Compared by address only: the sender
    // of a queued signal may have been destroyed since.
    bool fromCurrentStream() const;
    // A connection of one stream signal to one slot that tells the slot which stream spoke: the
    // toolkit forgets the sender of a queued signal once its stream has been disconnected.
    template <class... Args>
    QMetaObject::Connection relay(Audio::Stream* stream, void (Audio::Stream::*signal)(Args...),
                                  void (Player::*slot)(Args...));
    // The 102 error of a signal that came from a stream that is no longer current.
    void reportMismatchedSignal();
    // Tells the desktop when it changes.
    void setPlaying(bool playing);

    QString m_src;
    QString m_pendingKey;
    double m_volume = 1.0;
    QStringList m_supportedExtensions;
    Audio::Stream* m_currentStream = nullptr;
    // The stream whose signal a slot is handling (null when a slot is called otherwise), and the
    // current stream's connections.
    const QObject* m_signalStream = nullptr;
    QList<QMetaObject::Connection> m_streamConnections;
    // 0 no current stream, 1 current and not waiting, 2 current and waiting for data.
    int32_t m_state = 0;
    bool m_playing = false;
    Audio::StreamFactoryCache* m_streamFactory;
    PlayerConfig* m_config;
    Audio::TransferRateMonitor* m_transferRateMonitor;
};

}  // namespace Api
}  // namespace Vorlyn
