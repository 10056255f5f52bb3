/*
 * Keeps one question at a time in flight to the page's web process and reports a hang when its
 * answer is overdue. ask() starts a round and queues a check for its deadline; answered()
 * withdraws that check and posts the next ask, while check() either waits longer or calls hung.
 * Tasks posted to TID_UI hold only a weak pointer to self_, so one that runs after the destructor
 * does nothing.
 */
#include "cef/engine/browser/HangWatch.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/Tasks.h"
#include "cef/engine/runtime/ThreadRegistry.h"

namespace cef_engine {
namespace {

void onResponsiveSignal(WebKitWebView* view, GParamSpec*, gpointer watch) {
    static_cast<HangWatch*>(watch)->onResponsiveChanged(webkit_web_view_get_is_web_process_responsive(view));
}

EngineClock::TimePoint now() { return engineClock()->now(); }

int64 msSince(EngineClock::TimePoint then) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - then).count();
}

}  // namespace

HangWatch::HangWatch(WebKitWebView* view, Hooks hooks)
    : view_(view), hooks_(std::move(hooks)), self_(std::make_shared<HangWatch*>(this)) {
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(onResponsiveSignal), this);
    askLater(kHangCheckMs);
}

HangWatch::~HangWatch() {
    g_signal_handlers_disconnect_by_data(view_, this);
    withdrawCheck();
    self_.reset();
}

// Each call outdates the posts before it: with askPosts_ at 3, a task carrying 2 does nothing, so
// repeated calls never add up to several loops of questions.
void HangWatch::askLater(int64 ms) {
    const int post = ++askPosts_;
    std::weak_ptr<HangWatch*> self = self_;
    postFunction(TID_UI, [self, post] {
        if (std::shared_ptr<HangWatch*> watch = self.lock())
            if ((*watch)->askPosts_ == post) (*watch)->ask();
    }, ms);
}

void HangWatch::ask() {
    // A question is already out: asking again would restart its deadline.
    if (asked_) return;
    const int round = ++rounds_;
    if (!hooks_.ask(round)) {
        askLater(kHangCheckMs);
        return;
    }
    asked_ = round;
    since_ = now();
    checkLater(round, kHangMs);
}

void HangWatch::answered(int round) {
    // An answer to an earlier round, or one that comes after the hang was reported, changes
    // nothing.
    if (!asked_ || round != asked_) return;
    asked_ = 0;
    withdrawCheck();
    askLater(kHangCheckMs);
}

void HangWatch::processEnded() {
    asked_ = 0;
    withdrawCheck();
    askLater(kHangCheckMs);
}

void HangWatch::onResponsiveChanged(bool responsive) {
    // The question's time counts from now, not from WebKit's own, which it does not tell.
    if (!responsive) ask();
}

void HangWatch::checkLater(int round, int64 ms) {
    // One check is queued at a time, since check_ can withdraw only the latest.
    withdrawCheck();
    std::shared_ptr<TaskQueue> ui = findQueue(TID_UI);
    if (!ui) return;
    std::weak_ptr<HangWatch*> self = self_;
    checkQueued_ = ui->post(functionTask([self, round] {
        if (std::shared_ptr<HangWatch*> watch = self.lock()) (*watch)->check(round);
    }), ms, &check_);
}

void HangWatch::withdrawCheck() {
    if (!checkQueued_) return;
    checkQueued_ = false;
    if (std::shared_ptr<TaskQueue> ui = findQueue(TID_UI)) ui->withdraw(check_);
}

void HangWatch::check(int round) {
    // The round guards a check that was already on its way when it was withdrawn.
    if (round != asked_) return;
    checkQueued_ = false;
    if (hooks_.holding()) {
        // The person holds the page: its time counts again once they let go.
        since_ = now();
        checkLater(round, kHangCheckMs);
        return;
    }
    const int64 waited = msSince(since_);
    // After a hold, 5000 ms may have counted by this check, so the next comes 15000 ms later.
    if (waited < kHangMs) {
        checkLater(round, kHangMs - waited);
        return;
    }
    asked_ = 0;
    log(LOGSEVERITY_ERROR, "the page's web process has not answered for " + std::to_string(waited) +
                               " ms: it is ended as a hang");
    hooks_.hung();
}

}  // namespace cef_engine
