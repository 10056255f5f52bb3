#pragma once
// The browser's network switches that the audio library follows as well: the renderer's URL
// streams fetch on their own, so a host mapped by --host-resolver-rules, and the authority of
// --extra-ca-file, must hold for them as for the browser's loads. The browser hands both switches
// to each renderer it starts; the renderer gives them to the library before any stream is made.
// Thread: forward on the browser's launching thread; apply on the renderer's thread at start-up.

#include "cef/cef_command_line.h"

namespace Vorlyn {
namespace Audio {

// Copies the two switches, where `from` has them, onto a renderer's command line `to`.
void forwardNetworkSwitches(CefRefPtr<CefCommandLine> from, CefRefPtr<CefCommandLine> to);
// Sets the library's network configuration from the switches of `commandLine`; rules that cannot
// be read are logged (WARNING "hostResolverRuleSkipped") and left out, the others still hold.
void applyNetworkSwitches(CefRefPtr<CefCommandLine> commandLine);

}  // namespace Audio
}  // namespace Vorlyn
