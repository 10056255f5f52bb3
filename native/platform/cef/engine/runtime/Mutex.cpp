/*
 * Forwards the annotated lock and its scope guard to a standard, non-recursive mutex.
 */
#include "cef/engine/runtime/Mutex.h"

namespace cef_engine {

void Mutex::lock() { mutex_.lock(); }

void Mutex::unlock() { mutex_.unlock(); }

MutexLock::MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }

MutexLock::~MutexLock() { mutex_.unlock(); }

}  // namespace cef_engine
