#pragma once
// The folder where the processes of one user meet: the local peers' lock files and sockets live
// there. Another account must never be able to create or hold a name in it, so it is the user's
// own runtime folder ($XDG_RUNTIME_DIR) when that is a folder of this user that nobody else may
// write, else a folder of this user's own, made with mode 0700, in the user's cache folder (never
// a shared temporary folder, where another account could take every name first).
// Thread: any. Failure: an empty text, with a logged error (every peer name is then unavailable).

#include <QString>

namespace Vorlyn {

// The absolute path of the folder, without a trailing slash; made when missing.
QString userRuntimeFolder();

}  // namespace Vorlyn
