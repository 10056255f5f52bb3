#include "library/iTunesExportRelay.h"

#include "library/iTunesMediaLib.h"

namespace Vorlyn {

void iTunesExportRelay::deliver(const QVariantList& results) {
    MutexLock lock(m_mutex);
    if (!m_target)
        return;
    // The call is an event posted to the object: destroying the object removes it unrun.
    Api::iTunesMediaLib* target = m_target;
    QMetaObject::invokeMethod(
        target, [target, results] { emit target->exportToiTunesResults(results); }, Qt::QueuedConnection);
}

void iTunesExportRelay::detach() {
    MutexLock lock(m_mutex);
    m_target = nullptr;
}

}  // namespace Vorlyn
