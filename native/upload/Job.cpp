/*
 * Turns what happens to a job into calls on the current coordinator: its states, the report of its
 * end and the tasks it posts. Cancel and pause meet in one stop, whose order decides which state
 * is the last to get out. The remaining helpers pick apart service answers for the subclasses,
 * checking the JSON type at each level before reading on.
 */
#include "upload/Job.h"

#include "cloud/WendaxService.h"
#include "upload/Coordinator.h"

namespace Vorlyn {
namespace Upload {

const rapidjson::Value* Job::findResultMetadata(const rapidjson::Value& document,
                                                const std::function<bool(const rapidjson::Value&)>& matches) {
    if (!document.IsObject())
        return nullptr;
    const auto list = document.FindMember("resultList");
    if (list == document.MemberEnd() || !list->value.IsArray())
        return nullptr;
    // The first match in list order wins, so the sort order of the request decides between
    // several. The pointer returned leads into `document` and is good only as long as that lives.
    for (const rapidjson::Value& entry : list->value.GetArray()) {
        if (!entry.IsObject())
            continue;
        const auto metadata = entry.FindMember("metadata");
        if (metadata != entry.MemberEnd() && metadata->value.IsObject() && matches(metadata->value))
            return &metadata->value;
    }
    return nullptr;
}

std::string Job::stringText(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

void Job::cancel() {
    m_canceled = true;
    stop(boost::make_shared<Canceled>(m_path));
}

void Job::pause() {
    m_paused = true;
    stop(boost::make_shared<Paused>(m_path));
}

void Job::stop(const boost::shared_ptr<TrackState>& state) {
    // The state goes out before m_stopped is set, because sendState drops whatever comes after;
    // killJob runs last, so nothing it sets off can send a state.
    sendState(state);
    m_stopped = true;
    killJob();
}

void Job::sendState(const boost::shared_ptr<TrackState>& state) {
    if (m_stopped)
        return;
    if (CefRefPtr<Coordinator> coordinator = Coordinator::current())
        coordinator->sendState(state);
}

void Job::complete() {
    // The exchange reads and sets the flag in one step, so of two threads ending the job at once
    // only one gets through. A stopped job still reports its end here.
    if (m_completed.exchange(true))
        return;
    if (CefRefPtr<Coordinator> coordinator = Coordinator::current())
        coordinator->jobComplete(this);
}

bool Job::post(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs) {
    return Coordinator::postToCurrent(thread, task, delayMs);
}

bool Job::endOnRefusal(const Foundation::WString& requestId, const rapidjson::Value& document) {
    if (requestId != Wendax::Service::kErrorRequestId || !document.IsString())
        return false;
    const std::string text(document.GetString(), document.GetStringLength());
    sendState(boost::make_shared<UploadErrorState>(m_path, Foundation::WString(text), 0, Foundation::WString()));
    complete();
    return true;
}

}  // namespace Upload
}  // namespace Vorlyn
