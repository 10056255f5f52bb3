#pragma once
// Where a crash server named by a Windows pipe name ("\\.\pipe\<name>") listens here: a local
// socket in the user's runtime folder (see win32/system/RuntimeFolder.h), named after the pipe. The
// client's handler and any crash server map a pipe name the same way through this one function.
// Thread: any.

#include <string>

namespace breakpad {

// The socket path of `pipe_name`, or empty when the name is empty or no runtime folder is
// available. The "\\.\pipe\" prefix is dropped and each slash or backslash of the rest becomes
// "-"; a name too long for a socket path is replaced by a hash of it.
std::string crashServerSocketPath(const std::wstring& pipe_name);

}  // namespace breakpad
