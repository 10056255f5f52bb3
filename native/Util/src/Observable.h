#pragma once
// A change signal that a model object exposes: observers connect to it, the object fires it.
// Thread: boost.signals2 guards its own slot list, so observers may connect from any thread;
// slots run on the thread that fires.

#include <boost/signals2/signal.hpp>

#include <utility>

template <class Signal>
class Observable {
public:
    boost::signals2::connection connect(const typename Signal::slot_type& slot) { return m_signal.connect(slot); }

protected:
    template <class... Args>
    void notifyObservers(Args&&... args) {
        m_signal(std::forward<Args>(args)...);
    }

private:
    Signal m_signal;
};
