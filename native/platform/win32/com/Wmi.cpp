/*
 * Answers one kind of WMI query, the BIOS serial number, through the usual chain of COM objects.
 * The locator connects to a namespace and gives a services object, which parses the query text,
 * builds the matching instances and hands them to an enumerator; that in turn wraps each one in an
 * object whose properties are read by name. The facts come from factSources(), which can also
 * supply a fault for a step. Each of these calls asks for its fault before checking its arguments,
 * so an injected result wins over an argument error.
 */
#include "win32/com/Wmi.h"

#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "win32/base/WideText.h"
#include "win32/com/ComObject.h"
#include "win32/system/FactSources.h"

const CLSID CLSID_WbemLocator = {0x7a5e0001, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IWbemLocator = {0x7a5e0002, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IWbemServices = {0x7a5e0003, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IEnumWbemClassObject = {0x7a5e0004, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};
const IID IID_IWbemClassObject = {0x7a5e0005, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};

namespace {

using Win32::ComObject;

std::optional<HRESULT> injectedFault(Win32::ComStep step) { return Win32::ask(Win32::factSources().comFault, step); }

// One instance: its string properties by folded name, each with the name as the class spells it.
using Properties = std::map<std::wstring, std::pair<std::wstring, std::wstring>>;

// Holds its own copy of the properties, so it stays valid after the enumerator is released.
class WbemObject final : public ComObject<IWbemClassObject> {
public:
    explicit WbemObject(Properties properties) : ComObject(IID_IWbemClassObject), m_properties(std::move(properties)) {}

    HRESULT Get(LPCWSTR name, int32_t /*flags*/, VARIANT* value, CIMTYPE* type, int32_t* flavor) override {
        if (const auto fault = injectedFault(Win32::ComStep::Get)) return *fault;
        if (!name) return WBEM_E_INVALID_PARAMETER;
        // The keys are folded names, so the asked name is folded too and any spelling of its case
        // matches. A property the query did not select is absent here and gives WBEM_E_NOT_FOUND.
        const auto it = m_properties.find(Win32::foldCase(name));
        if (it == m_properties.end()) return WBEM_E_NOT_FOUND;
        if (value) {
            const std::wstring& text = it->second.second;
            value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!value->bstrVal) return E_OUTOFMEMORY;
            // The type is set only once the string exists, so a failed allocation does not leave a
            // VARIANT that claims to hold a BSTR. The caller frees the string.
            value->vt = VT_BSTR;
        }
        if (type) *type = CIM_STRING;
        if (flavor) *flavor = WBEM_FLAVOR_ORIGIN_LOCAL;
        return WBEM_S_NO_ERROR;
    }

private:
    Properties m_properties;
};

// Walks a fixed list once, forward only. Everything is in memory already, so the timeout is
// checked for validity but never waited on.
class WbemEnumerator final : public ComObject<IEnumWbemClassObject> {
public:
    explicit WbemEnumerator(std::vector<Properties> objects)
        : ComObject(IID_IEnumWbemClassObject), m_objects(std::move(objects)) {}

    HRESULT Next(int32_t timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
        // Cleared before anything can fail, so a caller that looks only at the count sees 0 after
        // an error.
        if (returned) *returned = 0;
        if (const auto fault = injectedFault(Win32::ComStep::Next)) return *fault;
        if (!objects || !returned || (timeout < 0 && timeout != WBEM_INFINITE)) return WBEM_E_INVALID_PARAMETER;
        ULONG handedOut = 0;
        while (handedOut < count && m_next < m_objects.size()) {
            objects[handedOut++] = new WbemObject(m_objects[m_next++]);
        }
        *returned = handedOut;
        // WBEM_S_FALSE means fewer than asked for, not necessarily none. With one instance and a
        // count of 10, the first call returns 1 object with WBEM_S_FALSE; with a count of 1 it
        // returns WBEM_S_NO_ERROR, and the next call gives 0 objects with WBEM_S_FALSE.
        return handedOut == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

private:
    std::vector<Properties> m_objects;
    size_t m_next = 0;
};

struct Query {
    std::vector<std::wstring> properties;  // empty for "*"
    std::wstring className;
};

// Splits at white space and makes each comma a token of its own, with or without spaces around it:
// "SELECT a,b FROM C" gives SELECT, a, comma, b, FROM, C.
std::vector<std::wstring> tokens(std::wstring_view text) {
    std::vector<std::wstring> out;
    std::wstring current;
    for (wchar_t c : text) {
        if (std::iswspace(static_cast<wint_t>(c)) || c == L',') {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            current.clear();
            if (c == L',') out.emplace_back(L",");
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// "SELECT a, b FROM Class" or "SELECT * FROM Class".
HRESULT parseQuery(std::wstring_view text, Query* query) {
    const std::vector<std::wstring> words = tokens(text);
    size_t i = 0;
    // The shortest valid query, "SELECT * FROM Class", has four words; this check also makes the
    // next access to words[i] valid.
    if (words.size() < 4 || !Win32::equalsIgnoringCase(words[i++], L"SELECT")) return WBEM_E_INVALID_QUERY;
    if (words[i] == L"*") {
        ++i;
    } else {
        while (true) {
            // A name is required at the start and after each comma. For "SELECT a, FROM C" the
            // comma moves i to FROM, which is refused here instead of being taken as a property.
            if (i >= words.size() || words[i] == L"," || Win32::equalsIgnoringCase(words[i], L"FROM")) {
                return WBEM_E_INVALID_QUERY;
            }
            query->properties.push_back(words[i++]);
            if (i < words.size() && words[i] == L",") {
                ++i;
                continue;
            }
            break;
        }
    }
    // Both FROM and a class name must remain. "SELECT a b FROM C" fails here as well, because
    // without a comma the list ends after a and the next word is b.
    if (i + 2 > words.size() || !Win32::equalsIgnoringCase(words[i++], L"FROM")) return WBEM_E_INVALID_QUERY;
    query->className = words[i++];
    if (i < words.size()) {
        // A WHERE clause is reported as unsupported rather than malformed, so callers can tell the
        // two apart; its condition is not parsed.
        return Win32::equalsIgnoringCase(words[i], L"WHERE") ? WBEM_E_NOT_SUPPORTED : WBEM_E_INVALID_QUERY;
    }
    return WBEM_S_NO_ERROR;
}

// The instances of Win32_BIOS, with every property of the class.
HRESULT biosInstances(std::vector<Properties>* instances) {
    const auto serial = Win32::ask(Win32::factSources().biosSerial);
    // An absent serial fails the whole query; it does not produce an empty enumeration.
    if (!serial) return WBEM_E_NOT_FOUND;
    // The firmware's text is not always valid UTF-8; keep its bytes as Latin-1 characters then.
    std::wstring text;
    if (auto wide = Win32::fromUtf8(*serial)) {
        text = std::move(*wide);
    } else {
        // The unsigned type matters: byte 0xE9 becomes U+00E9, whereas a signed char would be
        // sign-extended to a wrong value.
        for (unsigned char c : *serial) text += static_cast<wchar_t>(c);
    }
    // The key has to be exactly what foldCase yields for the name, because lookups fold the
    // requested name before searching.
    instances->push_back(Properties{{L"serialnumber", {L"SerialNumber", std::move(text)}}});
    return WBEM_S_NO_ERROR;
}

class WbemServices final : public ComObject<IWbemServices> {
public:
    WbemServices() : ComObject(IID_IWbemServices) {}

    HRESULT ExecQuery(const BSTR language, const BSTR query, int32_t /*flags*/, IWbemContext* /*context*/,
                      IEnumWbemClassObject** enumerator) override {
        // Cleared first, so no failure below leaves the caller with a stale pointer to release.
        if (enumerator) *enumerator = nullptr;
        if (const auto fault = injectedFault(Win32::ComStep::ExecQuery)) return *fault;
        if (!language || !query || !enumerator) return WBEM_E_INVALID_PARAMETER;
        if (!Win32::equalsIgnoringCase(language, L"WQL")) return WBEM_E_INVALID_QUERY_TYPE;
        Query parsed;
        if (const HRESULT result = parseQuery(query, &parsed); FAILED(result)) return result;
        if (!Win32::equalsIgnoringCase(parsed.className, L"Win32_BIOS")) return WBEM_E_INVALID_CLASS;

        std::vector<Properties> instances;
        if (const HRESULT result = biosInstances(&instances); FAILED(result)) return result;
        // An empty list stands for "*" and leaves the instances whole. Otherwise each is cut down
        // to the named properties, and a name the class lacks fails the query.
        if (!parsed.properties.empty()) {
            for (Properties& instance : instances) {
                Properties selected;
                for (const std::wstring& name : parsed.properties) {
                    const auto it = instance.find(Win32::foldCase(name));
                    if (it == instance.end()) return WBEM_E_INVALID_QUERY;
                    // Inserting an existing key does nothing, so naming a property twice, even in
                    // different case, selects it once.
                    selected.insert(*it);
                }
                instance = std::move(selected);
            }
        }
        *enumerator = new WbemEnumerator(std::move(instances));
        return WBEM_S_NO_ERROR;
    }
};

class WbemLocator final : public ComObject<IWbemLocator> {
public:
    WbemLocator() : ComObject(IID_IWbemLocator) {}

    HRESULT ConnectServer(const BSTR networkResource, const BSTR /*user*/, const BSTR /*password*/,
                          const BSTR /*locale*/, int32_t /*securityFlags*/, const BSTR /*authority*/,
                          IWbemContext* /*context*/, IWbemServices** services) override {
        if (services) *services = nullptr;
        if (const auto fault = injectedFault(Win32::ComStep::ConnectServer)) return *fault;
        if (!networkResource || !services) return WBEM_E_INVALID_PARAMETER;
        // Only this spelling of the path is accepted, in any case: "root\cimv2" connects, while a
        // path with a server prefix does not. User, password, locale and authority are ignored.
        if (!Win32::equalsIgnoringCase(networkResource, L"ROOT\\CIMV2")) return WBEM_E_INVALID_NAMESPACE;
        *services = new WbemServices();
        return WBEM_S_NO_ERROR;
    }
};

}  // namespace

namespace Win32 {

IWbemLocator* createWbemLocator() { return new WbemLocator(); }

}  // namespace Win32
