/*
 * Serves made-up album art over HTTP and counts the requests for each path, so a test can ask
 * afterwards which art was fetched. The ending of the path chooses the answer: a sound picture, a
 * cut or huge one, a page of HTML or a 404. A path can also name a cue, and its answer then waits
 * for that cue. The pictures are drawn once and shared by the requests, while the counts are kept
 * under a mutex.
 */
#include "ArtImages.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>

#include <algorithm>

#include "ScriptedAnswers.h"

namespace Standin {

namespace {

// Four quadrants in the colours of `quadrants`, so that a picture of a page shows where the art
// went, each with faint diagonal stripes, so that its encodings differ by size.
std::string picture(int side, const char* format, const QRgb (&quadrants)[4]) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The row adds 0 or 2 and the column 0 or 1. With side 600, x = 450 and y = 100 give 0
            // + 1, the top right colour.
            const QRgb base = quadrants[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)];
            // Stripes are three pixels wide: x + y = 8 leaves 2 and brightens by 3, while 10
            // leaves 4 and darkens by 3. The clamp keeps a channel of 255 from overflowing.
            const int stripe = (x + y) % 6 < 3 ? 3 : -3;
            image.setPixel(x, y, qRgb(std::clamp(qRed(base) + stripe, 0, 255), std::clamp(qGreen(base) + stripe, 0, 255),
                                      std::clamp(qBlue(base) + stripe, 0, 255)));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes.toStdString();
}

// The smallest GIF: one transparent pixel.
const char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";

// The size test comes first, since the subtraction would wrap around for a text shorter than
// `end`.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// The handlers capture `this`, so this object must outlive the server's use of them.
void ArtImages::install(httplib::Server& server) {
    server.Get(R"(/standin/art/.+)", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    });
    server.Get("/standin/received/art", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        response.set_content(QJsonDocument(m_hits).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
}

void ArtImages::answer(const httplib::Request& request, httplib::Response& response) {
    // Drawn at the first request: at every start of the stand-in they cost most tests, which
    // never ask for art.
    std::call_once(m_drawn, [this] {
        m_jpeg = picture(600, "JPEG", kArtQuadrants);
        m_png = picture(600, "PNG", kArtQuadrants);
        // The placeholder is grey: a page that shows it shows no album's art.
        static const QRgb grey[4] = {0xff8d99ae, 0xff8d99ae, 0xff8d99ae, 0xff8d99ae};
        m_placeholder = picture(64, "PNG", grey);
    });
    const std::string& path = request.path;
    {
        // Counted before any wait and before the answer is chosen, so held requests and 404s count
        // as well. The lock ends with this block: kept during the wait, it would block other art
        // requests and the report of the counts.
        std::lock_guard<std::mutex> lock(m_mutex);
        const QString key = QString::fromStdString(path);
        m_hits.insert(key, m_hits.value(key).toInt() + 1);
    }
    // For "/standin/art/cue-go/x.jpg" the prefix is 17 long and the next slash is at 19, so the
    // cue is "go". Without a further slash the rest of the path is the cue.
    static const std::string held = "/standin/art/cue-";
    if (path.rfind(held, 0) == 0)
        ScriptedAnswers::awaitCue(path.substr(held.size(), path.find('/', held.size()) - held.size()));
    if (path.find("no-image.png") != std::string::npos)
        response.set_content(m_placeholder, "image/png");
    else if (endsWith(path, "-truncated.jpg"))
        response.set_content(m_jpeg.substr(0, m_jpeg.size() - 100), "image/jpeg");
    else if (endsWith(path, "-oversized.jpg"))
        answerOversized(response);
    else if (endsWith(path, ".jpg"))
        response.set_content(m_jpeg, "image/jpeg");
    else if (endsWith(path, ".png"))
        response.set_content(m_png, "image/png");
    else if (endsWith(path, ".gif"))
        response.set_content(std::string(kGif, sizeof kGif - 1), "image/gif");
    else if (endsWith(path, ".html"))
        response.set_content("<html><body>no picture here</body></html>", "text/html");
    else
        response.status = 404;
}

void ArtImages::answerOversized(httplib::Response& response) {
    constexpr size_t kSize = 64 * 1024 * 1024;
    // Copied into the provider, which the server calls after this function has returned.
    const std::string head = m_jpeg;
    response.set_content_provider(kSize, "image/jpeg", [head](size_t offset, size_t length, httplib::DataSink& sink) {
        const size_t piece = std::min<size_t>(length, 64 * 1024);
        // A head of 100000 bytes goes out as 65536 and then 34464, and zeros follow up to kSize.
        if (offset >= head.size())
            return sink.write(std::string(piece, '\0').data(), piece);
        return sink.write(head.data() + offset, std::min(piece, head.size() - offset));
    });
}

}  // namespace Standin
