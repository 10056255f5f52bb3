#pragma once
// The folder where the processes of one user meet: the local peers' lock files and sockets, and
// the sockets that stand for the user's named pipes, live there. Another account must never be
// able to create or hold a name in it, so it is the user's own runtime folder ($XDG_RUNTIME_DIR)
// when that is a folder of this user that nobody else may write, else a folder of this user's own
// under the temporary folder ($TMPDIR, else /tmp), made with mode 0700: "tarsek-music-<uid in
// hex>", or when another account holds that name, the same with "-1" to "-7".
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

// The temporary folder the fallback lives under, without a trailing slash.
std::string temporaryFolder();

}  // namespace Win32
