#pragma once
// What the browser's start shows while its store is rebuilt at the open (a store whose table list
// is damaged): half a minute for one of a gigabyte, before the engine and any window of the
// program. For as long as the object lives it runs such a rebuild (ValueStorage's repair runner)
// on a thread of its own, while a sign says that Tarsek Music repairs its data before it starts
// (StartSign) and answers the window system. Later starts are told that this one is starting, leave
// their arguments in its socket and end; the socket is held unread meanwhile (nothing of the program
// could act on them yet) and read once the program runs. The person may close the sign: the
// rebuild goes on (what it has done would be lost), and the start is called off once it is done,
// unless a later start came for the program meanwhile.
// Thread: the main thread, which runs GLib's default context while the rebuild runs.

#include <functional>

#include "storage/ValueStorage.h"

namespace Vorlyn {

class App;

class StoreRepairSign {
public:
    explicit StoreRepairSign(App& app);
    // Gives the rebuild back to the runner there was before.
    ~StoreRepairSign();
    StoreRepairSign(const StoreRepairSign&) = delete;
    StoreRepairSign& operator=(const StoreRepairSign&) = delete;

    // After the store's open: false when the person closed the sign and no later start came, then
    // the program no longer takes later starts (they wait for it to end and run in its place);
    // true otherwise, and the starts held meanwhile are read once the program's loop runs.
    bool startGoesOn();

private:
    void run(const std::function<void()>& repair);

    App& m_app;
    ValueStorage::RepairRunner m_inner;
    bool m_shown = false;
    bool m_closedByPerson = false;
};

}  // namespace Vorlyn
