#pragma once
// Whether the browser engine may use the GPU: one stored flag, shared by every customer (key
// "*.GpuProcess.setting.obj"), read by the browser process once at start-up, where it decides
// whether the engine's command line gets "--disable-gpu". A change from the page takes effect at
// the next start. Sources, by precedence: the stored value, then (first run only) the toolkit
// setting "gpuEnabled", then true.
// Thread: any for the flag; loads and saves on the process's message thread.

#include <atomic>

#include "storage/StorageObject.h"
#include "platform/cef/cef_command_line.h"

namespace Vorlyn {

class Gpu : public StorageObject {
public:
    // The process's instance, made on the first call; the process entry starts its load.
    static Gpu& instance();

    // Further objects are for tests; they share the one stored value.
    Gpu();
    ~Gpu() override;

    // The process instance's flag; true until a stored or migrated value says otherwise.
    static bool isEnabled();
    // Set the process instance's flag and store it, every call.
    static void enable();
    static void disable();
    // Appends "--disable-gpu" when the process instance's flag is off.
    static void appendCommandLineSwitches(CefRefPtr<CefCommandLine> commandLine);

    bool enabled() const { return m_gpuEnabled.load(); }
    void setEnabled(bool enabled);
    // Appends "--disable-gpu" when this object's flag is off.
    void appendCommandLineSwitchesTo(CefRefPtr<CefCommandLine> commandLine) const;

protected:
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    // First run: takes the toolkit setting "gpuEnabled" when present, then stores.
    void onDataNotFound() override;

private:
    std::atomic<bool> m_gpuEnabled{true};
};

}  // namespace Vorlyn
