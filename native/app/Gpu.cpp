/*
 * Holds the GPU flag in an atomic, stores it through the storage base class and turns it into a
 * command-line switch. The static functions forward to the process's one instance. Loading ends
 * either in deserialize() or, with nothing stored, in onDataNotFound().
 */
#include "app/Gpu.h"

#include <boost/serialization/tracking.hpp>

#include "Util/src/VorlynSettings.h"

namespace Vorlyn {

// The stored datum: the flag as one byte.
struct GpuArchive {
    bool gpuEnabled = true;

    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& gpuEnabled;
    }
};

}  // namespace Vorlyn

BOOST_CLASS_TRACKING(Vorlyn::GpuArchive, boost::serialization::track_never)

namespace Vorlyn {

Gpu& Gpu::instance() {
    static Gpu gpu;
    return gpu;
}

Gpu::Gpu() : StorageObject("GpuProcess", "setting", "obj") {}

Gpu::~Gpu() = default;

bool Gpu::isEnabled() { return instance().enabled(); }

void Gpu::enable() { instance().setEnabled(true); }

void Gpu::disable() { instance().setEnabled(false); }

void Gpu::setEnabled(bool enabled) {
    // Set before saving, because serialize() writes the member's current value.
    m_gpuEnabled = enabled;
    saveData();
}

void Gpu::appendCommandLineSwitches(CefRefPtr<CefCommandLine> commandLine) {
    instance().appendCommandLineSwitchesTo(commandLine);
}

void Gpu::appendCommandLineSwitchesTo(CefRefPtr<CefCommandLine> commandLine) const {
    if (!enabled() && commandLine)
        commandLine->AppendSwitch("disable-gpu");
}

void Gpu::deserialize(const StorageItem& item) {
    // Starts from the current flag, so a read that fills nothing in changes nothing.
    GpuArchive read{m_gpuEnabled.load()};
    item.readObject(read);
    m_gpuEnabled = read.gpuEnabled;
}

void Gpu::serialize(StorageItem& item) { item.writeObject(GpuArchive{m_gpuEnabled.load()}); }

void Gpu::onDataNotFound() {
    VorlynSettings settings;
    if (settings.contains(QStringLiteral("gpuEnabled")))
        m_gpuEnabled = settings.value(QStringLiteral("gpuEnabled")).toBool();
    // Saved even when the toolkit setting is absent, so the default true is stored too.
    saveData();
}

}  // namespace Vorlyn
