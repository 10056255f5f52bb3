// Feeds arbitrary bytes to the reading of the per-user registry store file, as a process reads it
// before its first registry or settings call, and reads every value as the toolkit's settings see
// it. The same bytes also go to the settings' reading as one binary value, so the toolkit's own
// variant streams ("@Variant(...)") are reached without the detour through the file's hex digits.
// A file that was read, written again, reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/ToolkitAllocations.h"
#include "win32/registry/Registry.h"
#include "win32/registry/RegistryFile.h"
#include "win32/registry/RegistryVariant.h"

using namespace Win32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<RegistryTree> tree = RegistryFile::parse(text)) {
        const std::optional<std::string> written = RegistryFile::serialise(*tree);
        if (!written) abort();
        const std::optional<RegistryTree> again = RegistryFile::parse(*written);
        if (!again || !(*again == *tree)) abort();
        for (const auto& [folded, key] : tree->keys())
            for (const auto& [foldedName, value] : key.values) settingsValueOf(value);
    }
    settingsValueOf(RegistryValue{L"value", REG_BINARY, std::vector<BYTE>(data, data + size)});
    return 0;
}
