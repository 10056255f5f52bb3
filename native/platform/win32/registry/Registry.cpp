/*
 * Implements the Reg* calls over two hives: MachineRegistry for machine keys and UserRegistryStore
 * for the user's. A call turns its handle into a copy of the record behind it, checks arguments
 * and rights, lets the registryFault source supply a result instead, and then goes to the hive
 * chosen by the record's machine flag. A handle holds a path and not a pointer to the key, so the
 * key is resolved afresh on each call and may have been deleted since the handle was opened.
 */
#include "win32/registry/Registry.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "win32/base/WideText.h"
#include "win32/registry/MachineRegistry.h"
#include "win32/registry/UserRegistryStore.h"
#include "win32/system/FactSources.h"

// A key handle: which hive, the key's path in it, and the access it was opened with.
struct HKEY__ {
    bool machine;
    // Counted from the hive's root; empty means the root itself.
    std::wstring path;
    // The rights asked for at opening. Later calls test these and not the rights of the handle it
    // was opened from.
    REGSAM access;
};

namespace {

// The two roots are static objects that never enter the handle table, so lookUp and RegCloseKey
// recognise them by address.
HKEY__ localMachineRoot{true, std::wstring(), KEY_READ};
HKEY__ currentUserRoot{false, std::wstring(), KEY_ALL_ACCESS};

constexpr REGSAM writeDac = 0x00040000;
constexpr REGSAM writeOwner = 0x00080000;
// Rights that would change a key; HKEY_LOCAL_MACHINE grants none of them.
constexpr REGSAM writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | KEY_DELETE | writeDac | writeOwner;

// Owns the record behind each opened handle. Membership in the set is what makes a handle valid,
// and it is tested before the pointer is followed, so a value not in the set is rejected without
// reading what it points to.
class HandleTable {
public:
    HKEY add(HKEY__ key) {
        auto* handle = new HKEY__(std::move(key));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.insert(handle);
        return handle;
    }
    // A copy of what the handle refers to; nullopt for a handle that is not open.
    std::optional<HKEY__> lookUp(HKEY key) {
        if (key == &localMachineRoot || key == &currentUserRoot) return *key;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_handles.count(key)) return std::nullopt;
        // Copied while the lock is held, so the caller can work on the record after the lock is
        // released.
        return *key;
    }
    bool remove(HKEY key) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The erase decides who deletes: if two threads close the same handle, one of them
            // finds it gone and gets false.
            if (!m_handles.erase(key)) return false;
        }
        delete key;
        return true;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handles.size();
    }

private:
    std::mutex m_mutex;
    std::unordered_set<HKEY> m_handles;
};

HandleTable& handles() {
    static HandleTable table;
    return table;
}

Win32::UserRegistryStore& userStore() { return Win32::UserRegistryStore::instance(); }

// Describes the call to the fact source, naming the hive's predefined root and the full path from
// it instead of the caller's handle. A returned status ends the call before the hive is read or
// changed; nullopt lets it go on.
std::optional<LSTATUS> injectedFault(const HKEY__& key, std::wstring_view keyPath, std::wstring_view valueName,
                                     Win32::RegistryOperation operation, REGSAM access) {
    const Win32::RegistryAccess call{key.machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, std::wstring(keyPath),
                                     std::wstring(valueName), operation, access};
    return Win32::ask(Win32::factSources().registryFault, call);
}

// A user-hive handle other than the root refers to a key that may since have been deleted.
LSTATUS checkStillExists(const HKEY__& key) {
    if (key.machine || key.path.empty()) return ERROR_SUCCESS;
    const LSTATUS status = userStore().openKey(key.path);
    // The handle's own path was there when it was opened, so a missing key means it was deleted
    // since. Other failures, such as an unreadable store, pass through unchanged.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
}

}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &localMachineRoot;
const HKEY HKEY_CURRENT_USER = &currentUserRoot;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto parent = handles().lookUp(key);
    if (!parent) return ERROR_INVALID_HANDLE;
    const auto path = Win32::joinKeyPath(parent->path, Win32::viewOf(subKey));
    if (!path) return ERROR_BAD_PATHNAME;
    if (const auto fault = injectedFault(*parent, *path, L"", Win32::RegistryOperation::OpenKey, access)) return *fault;
    if (parent->machine) {
        // Tested before existence, so asking to write to a missing machine key also gives
        // ERROR_ACCESS_DENIED. KEY_READ (0x20019) shares no bit with writeRights; KEY_WRITE
        // (0x20006) does.
        if (access & writeRights) return ERROR_ACCESS_DENIED;
        if (!Win32::MachineRegistry::keyExists(*path)) return ERROR_FILE_NOT_FOUND;
    } else {
        // The parent goes first, so that a deleted parent is reported as ERROR_KEY_DELETED and not
        // as a missing sub-key.
        if (const LSTATUS status = checkStillExists(*parent); status != ERROR_SUCCESS) return status;
        if (const LSTATUS status = userStore().openKey(*path); status != ERROR_SUCCESS) return status;
    }
    *result = handles().add(HKEY__{parent->machine, *path, access});
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*keyClass*/, DWORD /*options*/,
                        REGSAM access, void* /*security*/, PHKEY result, LPDWORD disposition) {
    // Unlike RegOpenKeyExW, a null sub-key is refused here.
    if (!result || !subKey) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const auto parent = handles().lookUp(key);
    if (!parent) return ERROR_INVALID_HANDLE;
    const auto path = Win32::joinKeyPath(parent->path, Win32::viewOf(subKey));
    if (!path) return ERROR_BAD_PATHNAME;
    if (const auto fault = injectedFault(*parent, *path, L"", Win32::RegistryOperation::CreateKey, access)) return *fault;
    bool created = false;
    if (parent->machine) {
        // Nothing can be created in this hive, so a missing key is a denied write; an existing one
        // is opened as usual.
        if ((access & writeRights) || !Win32::MachineRegistry::keyExists(*path)) return ERROR_ACCESS_DENIED;
    } else {
        if (const LSTATUS status = checkStillExists(*parent); status != ERROR_SUCCESS) return status;
        // The right to create comes from the parent handle, not from the access wanted on the new
        // one. It is handed to the store rather than tested here, because the key may already
        // exist.
        const bool mayCreate = parent->access & KEY_CREATE_SUB_KEY;
        if (const LSTATUS status = userStore().createKey(*path, mayCreate, &created); status != ERROR_SUCCESS) {
            return status;
        }
    }
    *result = handles().add(HKEY__{parent->machine, *path, access});
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD cchClass, void* /*lastWriteTime*/) {
    const auto handle = handles().lookUp(key);
    if (!handle) return ERROR_INVALID_HANDLE;
    if (reserved || !name || !cchName) return ERROR_INVALID_PARAMETER;
    if (!(handle->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (const auto fault = injectedFault(*handle, handle->path, L"", Win32::RegistryOperation::EnumKey, handle->access)) {
        return *fault;
    }
    // The list is rebuilt for every index, so changes between calls shift it: with a, b, c,
    // deleting a after index 0 makes index 1 return c.
    std::vector<std::wstring> names;
    if (handle->machine) {
        names = Win32::MachineRegistry::subKeys(handle->path);
    } else {
        if (const LSTATUS status = checkStillExists(*handle); status != ERROR_SUCCESS) return status;
        if (const LSTATUS status = userStore().subKeys(handle->path, &names); status != ERROR_SUCCESS) return status;
    }
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::wstring& found = names[index];
    // *cchName is the room including the terminator on entry and the length without it on success:
    // "Run" needs 4 and reports 3. A caller must therefore reset it before the next index.
    if (!Win32::copyTerminated(found, name, *cchName)) return ERROR_MORE_DATA;
    *cchName = static_cast<DWORD>(found.size());
    if (keyClass && cchClass && *cchClass > 0) {
        keyClass[0] = L'\0';
        *cchClass = 0;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData) {
    const auto handle = handles().lookUp(key);
    if (!handle) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
    if (!(handle->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    const std::wstring_view name = Win32::viewOf(valueName);
    if (const auto fault = injectedFault(*handle, handle->path, name, Win32::RegistryOperation::QueryValue, handle->access)) {
        return *fault;
    }
    Win32::RegistryValue value;
    const LSTATUS status = handle->machine ? Win32::MachineRegistry::queryValue(handle->path, name, &value)
                                           : userStore().queryValue(handle->path, name, &value);
    if (status != ERROR_SUCCESS) return status;

    // Set before the buffer is measured, so the type is known even when the call ends in
    // ERROR_MORE_DATA.
    if (type) *type = value.type;
    // Without cbData there is no data buffer either, as checked above; the caller only wanted the
    // type or the value's existence.
    if (!cbData) return ERROR_SUCCESS;
    const auto size = static_cast<DWORD>(value.data.size());
    // A REG_DWORD read into 2 bytes fails and reports 4. A null buffer skips this branch and gets
    // the size with ERROR_SUCCESS.
    if (data && *cbData < size) {
        *cbData = size;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (data && size) std::memcpy(data, value.data.data(), size);
    *cbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD cbData) {
    const auto handle = handles().lookUp(key);
    if (!handle) return ERROR_INVALID_HANDLE;
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    // Machine handles are refused whatever rights they carry.
    if (handle->machine || !(handle->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::wstring_view name = Win32::viewOf(valueName);
    if (const auto fault = injectedFault(*handle, handle->path, name, Win32::RegistryOperation::SetValue, handle->access)) {
        return *fault;
    }
    // Null data gets this far only with cbData 0, and is stored as an empty value.
    Win32::RegistryValue value{std::wstring(name), type, data ? std::vector<BYTE>(data, data + cbData) : std::vector<BYTE>()};
    return userStore().setValue(handle->path, std::move(value));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    const auto handle = handles().lookUp(key);
    if (!handle) return ERROR_INVALID_HANDLE;
    if (handle->machine || !(handle->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    const std::wstring_view name = Win32::viewOf(valueName);
    if (const auto fault = injectedFault(*handle, handle->path, name, Win32::RegistryOperation::DeleteValue, handle->access)) {
        return *fault;
    }
    return userStore().deleteValue(handle->path, name);
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    const auto parent = handles().lookUp(key);
    if (!parent) return ERROR_INVALID_HANDLE;
    // An empty sub-key would join to the handle's own path and so name the key itself, or the
    // hive's root.
    if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
    const auto path = Win32::joinKeyPath(parent->path, Win32::viewOf(subKey));
    if (!path) return ERROR_BAD_PATHNAME;
    if (const auto fault = injectedFault(*parent, *path, L"", Win32::RegistryOperation::DeleteKey, parent->access)) {
        return *fault;
    }
    if (parent->machine) return ERROR_ACCESS_DENIED;
    if (const LSTATUS status = checkStillExists(*parent); status != ERROR_SUCCESS) return status;
    return userStore().deleteKey(*path);
}

LSTATUS RegCloseKey(HKEY key) {
    // The roots are not in the table, so without this test closing one would give
    // ERROR_INVALID_HANDLE.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    return handles().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace Win32 {

// Handles that are open across the switch keep their paths and are resolved in the new store.
void setUserRegistryFile(const std::string& path) { userStore().setFile(path); }

std::string userRegistryFile() { return userStore().file(); }

// The predefined roots are not counted, so the result is 0 once every opened handle is closed.
size_t openRegistryHandleCount() { return handles().size(); }

}  // namespace Win32
