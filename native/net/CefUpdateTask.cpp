/*
 * Stores a bound call and, when executed, marks itself before calling.
 */
#include "net/CefUpdateTask.h"

namespace Vorlyn {

CefUpdateTask::CefUpdateTask(const boost::function<void()>& function) : m_function(function) {}

void CefUpdateTask::Execute() {
    m_ran.store(true);
    m_function();
}

}  // namespace Vorlyn
