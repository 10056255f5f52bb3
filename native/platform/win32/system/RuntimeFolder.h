#pragma once
// The folder where the processes of one user meet: the local peers' lock files and sockets, and
// the sockets that stand for the user's named pipes, live there. Another account must never be
// able to create or hold a name in it, so it is the user's own runtime folder ($XDG_RUNTIME_DIR)
// when that is a folder of this user that nobody else may write, else a folder made with mode 0700
// in the user's own cache folder ($XDG_CACHE_HOME, else ~/.cache), which must itself be a folder
// of this user that nobody else may write: "tarsek-music-runtime-<host name>" (one per machine,
// since a home folder may be shared between machines). A shared temporary folder is never used:
// another account could make every name there first.
// Thread: any.

#include <string>
#include <vector>

namespace Win32 {

// A candidate folder that could not be used, and why.
struct RuntimeFolderRefusal {
    std::string path;
    std::string reason;
};

// The absolute path of the folder, without a trailing slash; made when missing. Empty when no
// candidate could be used. Each refused candidate is added to `refusals` when given.
std::string userRuntimeFolder(std::vector<RuntimeFolderRefusal>* refusals = nullptr);

// The user's home folder ($HOME when absolute, else the account's), without a trailing slash;
// empty when neither names an absolute path.
std::string homeFolder();

// The folder used when the session has no runtime folder of its own; empty without a home folder.
std::string fallbackRuntimeFolder();

}  // namespace Win32
