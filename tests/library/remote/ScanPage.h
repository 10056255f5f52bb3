#pragma once
// What the remote library scan's tests watch a scan with: a page that records every batch, failure
// and completion in order, and acknowledges each batch at once while it is told to (as the web
// application does), from inside the batch's signal.
// Thread: the test's main thread, where the scan lives and its signals arrive.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include "app/ProgramFixture.h"

namespace RemoteScanTest {

struct Batch {
    QVariantList tracks;
    bool last = false;
    uint id = 0;
};

class ScanPage {
public:
    // `acknowledge` is how the page tells that it processed a batch.
    explicit ScanPage(std::function<void(uint)> acknowledge) : mAcknowledge(std::move(acknowledge)) {}

    void onBatch(const QVariantList& tracks, bool last, uint id) {
        batches.push_back({tracks, last, id});
        events << QStringLiteral("batch %1 %2%3").arg(id).arg(tracks.size()).arg(last ? " last" : "");
        if (acknowledging)
            mAcknowledge(id);
    }
    void onFailure(const QString& message) { events << "failure " + message; }
    void onComplete() { events << QStringLiteral("complete"); }

    // Runs the event loop until the scan ended (a failure or a completion arrived).
    bool waitForEnd() {
        return Vorlyn::Fixture::waitUntil([this] { return ended(); });
    }
    bool waitForBatches(size_t count) {
        return Vorlyn::Fixture::waitUntil([this, count] { return batches.size() >= count; });
    }
    bool ended() const {
        return !events.isEmpty() && (events.last() == "complete" || events.last().startsWith("failure "));
    }
    int trackCount() const {
        int count = 0;
        for (const Batch& batch : batches)
            count += batch.tracks.size();
        return count;
    }

    bool acknowledging = true;
    std::vector<Batch> batches;
    QStringList events;

private:
    std::function<void(uint)> mAcknowledge;
};

// A listing of the stand-in: the n-th request to `name` gets the n-th answer.
inline QString listingUrl(const QString& name, const QStringList& answers) {
    QString url = "https://www.tarsek.com/standin/scripted/" + name;
    for (int i = 0; i < answers.size(); ++i)
        url += (i == 0 ? "?answer=" : "&answer=") + answers[i];
    return url;
}

}  // namespace RemoteScanTest
