/*
 * Keeps one list of dragged file paths under a mutex and mirrors it between processes. Setting or
 * clearing changes the list first and sends afterwards; serialize() turns the list into text and
 * deserialize() replaces it with a received one. The mutex is not recursive and serialize() locks
 * it through the getter, so the send starts only after the lock is released.
 */
#include "app/DragHandler.h"

#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>

#include "Util/src/LogStream.h"
#include "ipc/CefStringSerialization.h"
#include "ipc/WideTextArchive.h"

namespace Vorlyn {

namespace {

// The archived form: the object, whose one member is the list.
struct DraggedFiles {
    std::vector<CefString> files;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        archive& files;
    }
};

// Calls instance() during static initialisation; without it the object would first exist when some
// code asked for it.
[[maybe_unused]] DragHandler& g_dragHandler = DragHandler::instance();

}  // namespace

}  // namespace Vorlyn

// Stands at global scope because the macro specialises a Boost template.
BOOST_CLASS_TRACKING(Vorlyn::DraggedFiles, boost::serialization::track_never)

namespace Vorlyn {

DragHandler& DragHandler::instance() {
    static DragHandler handler;
    return handler;
}

DragHandler::DragHandler() : CrossProcessObject(CefString("DragHandler")) {}

void DragHandler::setFilesDraggedToBrowser(const std::vector<CefString>& files) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_files.empty() && files.empty()) {
            VORLYN_LOG(Logging::Info, "DragHandler")
                .setEventName(QStringLiteral("dragFailed"))
                .addMetadata(QStringLiteral("mFilesDraggedInToBrowser"), static_cast<int>(m_files.size()))
                .addMetadata(QStringLiteral("files"), static_cast<int>(files.size()));
            return;
        }
        // An empty new list gets here while paths are stored: 2 stored and 0 new leaves 0, which
        // is then sent.
        m_files = files;
    }
    sendCrossProcessMsg();
}

std::vector<CefString> DragHandler::getFilesDraggedToBrowser() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files;
}

void DragHandler::clearFilesDraggedToBrowser() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.clear();
    }
    sendCrossProcessMsg();
}

void DragHandler::onUpdate() {}

void DragHandler::deserialize(const std::wstring& text) {
    // Parsed into a local first, so the lock covers only the swap and a parse that throws leaves
    // the stored list as it was.
    DraggedFiles received;
    fromWideText(text, received);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.swap(received.files);
}

std::wstring DragHandler::serialize() { return toWideText(DraggedFiles{getFilesDraggedToBrowser()}); }

}  // namespace Vorlyn
