/*
 * Keeps one process-wide table of waits as an immutable snapshot behind a shared pointer: readers
 * copy the current snapshot, and a setter swaps in a new one. Switch text is parsed into a fresh
 * table, which replaces the current one only if the whole text is valid. The switch can also be
 * copied, unparsed, onto another command line.
 */
#include "upload/UploadDelays.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

#include "Util/src/LogStream.h"

namespace Vorlyn {
namespace Upload {

namespace {

const char kSwitch[] = "upload-delays";
const int64_t kLongestMs = 600000;
const int kMostPolls = 20;

// The static starts with the built-in table, so the pointer is never null. Reach it only through
// the atomic functions below.
std::shared_ptr<const UploadDelays>& slot() {
    static std::shared_ptr<const UploadDelays> delays = std::make_shared<const UploadDelays>();
    return delays;
}

// Whole milliseconds within the bound; false otherwise.
bool readMs(const QString& text, int64_t& ms) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < 0 || value > kLongestMs || text.startsWith('+'))
        return false;
    ms = value;
    return true;
}

}  // namespace

// The loaded pointer keeps its snapshot alive until the copy is made, even if a setter swaps the
// table meanwhile.
UploadDelays uploadDelays() { return *std::atomic_load(&slot()); }

void setUploadDelays(const UploadDelays& delays) {
    std::atomic_store(&slot(), std::make_shared<const UploadDelays>(delays));
}

bool parseUploadDelays(const std::string& text, UploadDelays& delays) {
    UploadDelays read;
    // An empty text splits into one empty item and is refused; of a repeated key the last value
    // wins.
    for (const QString& item : QString::fromStdString(text).split(',')) {
        const QString key = item.section('=', 0, 0);
        const QString value = item.section('=', 1);
        if (!item.contains('='))
            return false;
        if (key == QLatin1String("polls")) {
            const QStringList polls = value.split('/');
            if (polls.size() > kMostPolls)
                return false;
            // The list replaces the built-in polls: "polls=5/20" leaves two waits. "polls=" yields
            // one empty text, which readMs refuses, so the list is never empty.
            read.objectIdPollsMs.assign(polls.size(), 0);
            for (int i = 0; i < polls.size(); ++i) {
                if (!readMs(polls[i], read.objectIdPollsMs[i]))
                    return false;
            }
        } else if (key == QLatin1String("intake")) {
            if (!readMs(value, read.intakeChunkMs))
                return false;
        } else if (key == QLatin1String("step")) {
            if (!readMs(value, read.coordinatorStepMs))
                return false;
        } else {
            return false;
        }
    }
    delays = read;
    return true;
}

void applyUploadDelaysSwitch(CefRefPtr<CefCommandLine> commandLine) {
    if (!commandLine || !commandLine->HasSwitch(kSwitch))
        return;
    const std::string text = commandLine->GetSwitchValue(kSwitch).ToString();
    UploadDelays delays;
    if (!parseUploadDelays(text, delays)) {
        VORLYN_LOG(Logging::Warning, "UploadDelays")
            .setEventName(QStringLiteral("uploadDelaysSwitchIgnored"))
            .addMetadata(QStringLiteral("value"), QString::fromStdString(text));
        return;
    }
    setUploadDelays(delays);
}

void forwardUploadDelaysSwitch(CefRefPtr<CefCommandLine> from, CefRefPtr<CefCommandLine> to) {
    if (from && to && from->HasSwitch(kSwitch))
        to->AppendSwitchWithValue(kSwitch, from->GetSwitchValue(kSwitch));
}

}  // namespace Upload
}  // namespace Vorlyn
