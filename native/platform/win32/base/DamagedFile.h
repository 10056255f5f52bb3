#pragma once
// The layer's damaged stores (the registry file, the data-protection key): a file that cannot be
// read as what it should be is kept for inspection as "<file>.bad", in place of the copy kept
// before: one copy, the newest, as the client's key-value store keeps its damaged folder. Copies
// kept without end once took every free name, and a store damaged again could then not be set
// aside nor written. The layer's user is told, since the layer cannot log. Internal to the layer,
// apart from the reporter and setAside, with which the client's key-value store sets a damaged
// database folder aside (and logs it itself).
// Thread: any.

#include <sys/stat.h>

#include <string>

namespace Win32::DamagedFile {

// The name the damaged copy of `file` is kept under: "<file>.bad".
std::string copyName(const std::string& file);

enum class SetAside {
    Moved,     // kept as the copy, in place of the one kept before
    Replaced,  // the file is no longer the damaged one that was read: nothing was moved
    Failed,    // the file system refused
};

// REQUIRES: no writer of the store can put a good file in place between the check and the move
// (the store's writers' lock held). Moves the damaged `file` (a file or a folder), which was read
// as `damaged`, to copyName(file), removing what was kept there before and the numbered copies
// ("<file>.bad-1" to "<file>.bad-99") that earlier versions kept; `keptAs` (when given) receives
// the copy's name.
SetAside setAside(const std::string& file, const struct stat& damaged, std::string* keptAs = nullptr);

// What was set aside, and why.
struct Notice {
    std::string store;   // "registry", "protection key"
    std::string file;    // the store's own name
    std::string keptAs;  // where the damaged file lies now
    std::string reason;  // what was wrong with it
};

using Reporter = void (*)(const Notice&);

// Who is told of every file set aside from now on; null tells nobody.
void setReporter(Reporter reporter);
// Keeps a notice for the reporter. Called where the file was set aside, under the store's locks.
void note(const Notice& notice);
// Tells the reporter of every notice kept so far, in order. REQUIRES: no lock of the layer held,
// since the reporter logs and a log line can reach back into the layer (the log file's header
// reads machine facts). The registry and data-protection calls deliver on their way out.
void deliver();

}  // namespace Win32::DamagedFile
