/*
 * Keeps thumbnail toolbars, image lists and bitmaps in memory as plain records, without drawing
 * anything. Bitmaps loaded from resources are reduced to their size, image lists check that size
 * and count what is added, and the taskbar object copies that count and the button data into a
 * table keyed by window. That table, the held image lists and the pending faults sit behind one
 * mutex, shared by all taskbar objects and the test functions. A list should be filled before it
 * is given to a toolbar, because its count is read at that moment.
 */
#include "win32/com/Taskbar.h"

#include <QFile>

#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

#include "win32/base/LastError.h"
#include "win32/com/ComObject.h"

const CLSID CLSID_TaskbarList = {0x7a5e0020, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_ITaskbarList3 = {0x7a5e0021, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};

namespace Win32 {
namespace {

constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr UINT kMaxButtons = 7;

// Only the size is kept, since adding to an image list compares nothing else; the pixels are
// dropped after loading.
struct Bitmap {
    INT width = 0;
    INT height = 0;
};

struct ImageList {
    INT width = 0;
    INT height = 0;
    INT count = 0;
};

struct Toolbars {
    std::mutex mutex;
    std::map<HWND, ThumbBar> bars;
    // The image list each toolbar holds; a toolbar that goes, or takes another list, destroys it.
    std::map<HWND, HIMAGELIST> imageLists;
    std::map<TaskbarStep, HRESULT> faults;
};

// Never destroyed: the image lists the toolbars hold stay reachable until the process ends.
Toolbars& toolbars() {
    static Toolbars* state = new Toolbars;
    return *state;
}

// Looks up and removes the step's fault, so it strikes one call and the next proceeds normally. It
// locks the mutex itself, and std::mutex is not recursive, so callers must run it before taking
// their own lock.
std::optional<HRESULT> takeFault(TaskbarStep step) {
    std::lock_guard<std::mutex> lock(toolbars().mutex);
    const auto found = toolbars().faults.find(step);
    if (found == toolbars().faults.end())
        return std::nullopt;
    const HRESULT result = found->second;
    toolbars().faults.erase(found);
    return result;
}

// The tooltip up to its terminator, never past the field.
std::wstring tooltipOf(const THUMBBUTTON& button) {
    // A field filled with 260 characters and no terminator gives a 260-character tooltip instead
    // of a read past the array.
    return std::wstring(button.szTip, wcsnlen(button.szTip, sizeof(button.szTip) / sizeof(WCHAR)));
}

// Holds no state of its own: toolbars set through one object are visible through another, and
// outlive both.
class TaskbarList : public ComObject<ITaskbarList3> {
public:
    TaskbarList() : ComObject(IID_ITaskbarList3) {}

    HRESULT HrInit() override { return S_OK; }

    HRESULT ThumbBarSetImageList(HWND window, HIMAGELIST list) override {
        if (const auto fault = takeFault(TaskbarStep::SetImageList))
            return *fault;
        if (!IsWindow(window) || !list)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(toolbars().mutex);
        // The count is a snapshot: images added to the list afterwards do not change it until the
        // list is set again. This also creates the window's entry, still without buttons.
        toolbars().bars[window].images = reinterpret_cast<ImageList*>(list)->count;
        HIMAGELIST& held = toolbars().imageLists[window];
        // Setting the same list again must not destroy it, as the toolbar goes on holding it.
        if (held && held != list)
            ImageList_Destroy(held);
        held = list;
        return S_OK;
    }

    HRESULT ThumbBarAddButtons(HWND window, UINT count, THUMBBUTTON* buttons) override {
        if (const auto fault = takeFault(TaskbarStep::AddButtons))
            return *fault;
        if (!IsWindow(window) || !buttons || count == 0 || count > kMaxButtons)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(toolbars().mutex);
        ThumbBar& bar = toolbars().bars[window];
        // Existing buttons, not an existing entry, mark the toolbar as set up, so setting the
        // image list first does not block this call.
        if (!bar.buttons.empty())
            return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) {
            ThumbButtonState state;
            state.id = buttons[i].iId;
            // Parts the mask leaves out keep their defaults, image 0 and an empty tooltip,
            // whatever the caller's fields contain.
            if (buttons[i].dwMask & THB_BITMAP)
                state.image = buttons[i].iBitmap;
            if (buttons[i].dwMask & THB_TOOLTIP)
                state.tooltip = tooltipOf(buttons[i]);
            bar.buttons.push_back(state);
        }
        return S_OK;
    }

    HRESULT ThumbBarUpdateButtons(HWND window, UINT count, THUMBBUTTON* buttons) override {
        if (const auto fault = takeFault(TaskbarStep::UpdateButtons))
            return *fault;
        if (!buttons || count == 0)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(toolbars().mutex);
        const auto found = toolbars().bars.find(window);
        if (found == toolbars().bars.end())
            return E_INVALIDARG;
        for (UINT i = 0; i < count; ++i) {
            ThumbButtonState* target = nullptr;
            // The scan runs to the end, so if several buttons share an id, the last one is
            // changed.
            for (ThumbButtonState& state : found->second.buttons)
                if (state.id == buttons[i].iId)
                    target = &state;
            if (!target)
                return E_INVALIDARG;
            if (buttons[i].dwMask & THB_BITMAP)
                target->image = buttons[i].iBitmap;
            if (buttons[i].dwMask & THB_TOOLTIP)
                target->tooltip = tooltipOf(buttons[i]);
        }
        return S_OK;
    }
};

}  // namespace

ITaskbarList3* createTaskbarList() { return new TaskbarList; }

// Returns a copy made under the lock, so the caller can read it while other threads change the
// toolbar.
std::optional<ThumbBar> thumbBarOf(HWND window) {
    std::lock_guard<std::mutex> lock(toolbars().mutex);
    const auto found = toolbars().bars.find(window);
    if (found == toolbars().bars.end())
        return std::nullopt;
    return found->second;
}

// List handles given to a toolbar are invalid after this. Faults not yet used up stay pending.
void resetThumbBars() {
    std::lock_guard<std::mutex> lock(toolbars().mutex);
    toolbars().bars.clear();
    for (const auto& [window, list] : toolbars().imageLists)
        ImageList_Destroy(list);
    toolbars().imageLists.clear();
}

void failTaskbarStep(TaskbarStep step, HRESULT result) {
    std::lock_guard<std::mutex> lock(toolbars().mutex);
    // A second fault for the same step replaces one that has not struck yet; they do not queue.
    toolbars().faults[step] = result;
}

}  // namespace Win32

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) {
    const uintptr_t id = reinterpret_cast<uintptr_t>(name);
    QFile file(QStringLiteral(":/win32/bitmap/%1.bmp").arg(quint64(id)));
    // An integer resource id fits in 16 bits; a larger value is a pointer to a name, and the file
    // is not opened for it.
    const QByteArray data = id <= 0xFFFF && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // BITMAPFILEHEADER then BITMAPINFOHEADER: width at 18, height at 22, bits per pixel at 28.
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    // The two headers take 14 + 40 = 54 bytes, so the reads below stay inside the data. On a
    // shorter file the zeros remain and the next check rejects it.
    if (data.size() >= 54 && data.startsWith("BM")) {
        std::memcpy(&width, data.constData() + 18, 4);
        std::memcpy(&height, data.constData() + 22, 4);
        std::memcpy(&bits, data.constData() + 28, 2);
    }
    if (width <= 0 || height == 0 || bits != 24) {
        SetLastError(Win32::ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A negative height marks a BMP stored top row first, so -20 is kept as 20 and compares equal
    // to an image list's positive height.
    return reinterpret_cast<HBITMAP>(new Win32::Bitmap{width, height < 0 ? -height : height});
}

BOOL DeleteObject(HBITMAP bitmap) {
    if (!bitmap)
        return FALSE;
    delete reinterpret_cast<Win32::Bitmap*>(bitmap);
    return TRUE;
}

HIMAGELIST ImageList_Create(INT cx, INT cy, UINT flags, INT, INT) {
    if (cx <= 0 || cy <= 0 || flags != ILC_COLOR24)
        return nullptr;
    return reinterpret_cast<HIMAGELIST>(new Win32::ImageList{cx, cy, 0});
}

INT ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    auto* images = reinterpret_cast<Win32::ImageList*>(list);
    const auto* bitmap = reinterpret_cast<const Win32::Bitmap*>(image);
    if (!images || !bitmap || bitmap->width != images->width || bitmap->height != images->height)
        return -1;
    // Returns the count before the increment: the first image gets index 0, the second 1.
    return images->count++;
}

INT ImageList_GetImageCount(HIMAGELIST list) {
    const auto* images = reinterpret_cast<const Win32::ImageList*>(list);
    return images ? images->count : 0;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    if (!list)
        return FALSE;
    delete reinterpret_cast<Win32::ImageList*>(list);
    return TRUE;
}
