#pragma once
// Carries the paths of files dragged over the main window from the browser process, which learns
// them from the engine, to the page in the renderer, which reads them and then empties the list
// in both processes.
// Thread: any. The list lives behind a lock and the getter returns a copy. Nothing is announced
// on an update: the page reads when it chooses.

#include <mutex>
#include <string>
#include <vector>

#include "ipc/CrossProcessObject.h"

namespace Vorlyn {

class DragHandler : public CrossProcessObject {
public:
    // The process's instance, made during static initialisation.
    static DragHandler& instance();

    // Further objects are for tests: the id is taken, so they receive nothing.
    DragHandler();

    // Replaces the list and publishes it; a drag without files while none are stored is only
    // logged ("dragFailed").
    void setFilesDraggedToBrowser(const std::vector<CefString>& files);
    std::vector<CefString> getFilesDraggedToBrowser() const;
    // Empties the list and publishes the empty list.
    void clearFilesDraggedToBrowser();

protected:
    void onUpdate() override;
    void deserialize(const std::wstring& text) override;
    std::wstring serialize() override;

private:
    mutable std::mutex m_mutex;
    std::vector<CefString> m_files;
};

}  // namespace Vorlyn
