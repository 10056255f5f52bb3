#pragma once
// The page object "Config" of the player: four network settings of the audio library's URL
// streams as properties that read and write the library's configuration directly (nothing is kept
// here), and the endpoint of the stream-manifest service, which it hands to the browser process
// through the "fenx" scheme.
// Thread: the renderer thread. Failures are logged; the page is told nothing.

#include <QObject>
#include <QString>

namespace Vorlyn {
namespace Api {

class PlayerConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint netConnectTimeout READ getNetConnectTimeout WRITE setNetConnectTimeout)
    Q_PROPERTY(uint netReadTimeout READ getNetReadTimeout WRITE setNetReadTimeout)
    Q_PROPERTY(uint netBufferMs READ getNetBufferMs WRITE setNetBufferMs)
    Q_PROPERTY(uint netPreBufferPercent READ getNetPreBufferPercent WRITE setNetPreBufferPercent)
public:
    explicit PlayerConfig(QObject* parent);

    // Milliseconds, milliseconds, milliseconds and percent of the buffer. A failed read gives the
    // library's all-ones answer, 4294967295.
    uint getNetConnectTimeout();
    void setNetConnectTimeout(uint value);
    uint getNetReadTimeout();
    void setNetReadTimeout(uint value);
    uint getNetBufferMs();
    void setNetBufferMs(uint value);
    uint getNetPreBufferPercent();
    void setNetPreBufferPercent(uint value);

    // Sends "fenx://setEndpoint/" and the URL with its first "://" made a "/"; the browser side
    // turns that back into the URL. A URL without "://" is logged and nothing is sent.
    Q_INVOKABLE void setFENXEndpoint(const QString& url);
};

// The "fenx" address that carries `url` as the manifest endpoint; empty when `url` has no "://".
QString makeEndpointUrl(const QString& url);

}  // namespace Api
}  // namespace Vorlyn
