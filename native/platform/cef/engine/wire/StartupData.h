// What the browser hands each web process it starts, as WebKit's extension initialization data:
// the GVariant "(stasay)" of the browser's socket path, the process's one-time token, the command
// line of the renderer role and the extra info (OnRenderProcessThreadCreated's list, in the
// ValueCodec encoding). Written by the browser, read by the extension's entry.
// Thread: any; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _GVariant GVariant;

namespace cef_engine {

struct StartupData {
    std::string socketPath;
    uint64_t token = 0;
    std::vector<std::string> argv;
    std::string extraInfo;
};

// A new floating GVariant holding `data`.
GVariant* encodeStartupData(const StartupData& data);
// False, with a reason, when `variant` is null or not of the type the browser writes.
bool decodeStartupData(GVariant* variant, StartupData& out, std::string* error);

}  // namespace cef_engine
