/*
 * Tests the COM and WMI path that reads the BIOS serial number, along with the BSTR and VARIANT
 * helpers it depends on. A model client initialises COM, sets up security, creates a locator,
 * connects, sets the proxy blanket, runs the query, fetches an object and reads its property, and
 * it records the step that failed. Scoped fact sources supply the serial or inject a failure at a
 * chosen step. The shared fixture resets the process-wide security state before a test and checks
 * afterwards that objects and apartments were given back. Tests that need a particular apartment
 * state run on a thread of their own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "FactSourcesAndFiles.h"
#include "win32/Windows.h"
#include "win32/system/LinuxFacts.h"

namespace Win32 {

// The names are indexed by the enumerator's value, so they have to stay in the order of ComStep.
// GoogleTest finds this overload by argument-dependent lookup, which is why it sits in the enum's
// own namespace.
void PrintTo(ComStep step, std::ostream* out) {
    static const char* const names[] = {"CoInitializeEx",    "CoInitializeSecurity", "CoCreateInstance", "ConnectServer",
                                        "CoSetProxyBlanket", "ExecQuery",            "Next",             "Get"};
    *out << names[static_cast<int>(step)];
}

}  // namespace Win32

namespace {

using Win32::ComStep;
using Win32Test::sourcesWith;

// Runs `body` on a new thread, so apartments set up by a test never outlive it.
template <class Body>
void onFreshThread(Body body) {
    std::thread thread(body);
    // Joining before the return keeps locals captured by reference alive for the whole body. A
    // failed ASSERT inside the body leaves just that body, and the calling test goes on.
    thread.join();
}

// If both optionals are empty, no step failed but there was no string to read: either the query
// gave no object or the property had another type.
struct BiosOutcome {
    std::optional<ComStep> failedAt;
    HRESULT result = S_OK;
    std::optional<std::wstring> serial;  // set when an object with a string value was read
};

// The BIOS serial read the way the client reads it, releasing everything on every path.
BiosOutcome readBiosSerial() {
    BiosOutcome outcome;
    // Records the failure and returns a copy of the outcome. It releases nothing, so callers clean
    // up before they call it.
    auto fail = [&](ComStep step, HRESULT result) {
        outcome.failedAt = step;
        outcome.result = result;
        return outcome;
    };
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A failed initialisation must not be balanced by CoUninitialize, so this is the one failure
    // path without it. S_FALSE counts as success and does need the balancing call.
    if (FAILED(result)) return fail(ComStep::CoInitializeEx, result);
    result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                  nullptr, EOAC_NONE, nullptr);
    // Security can be set once per process, so RPC_E_TOO_LATE means that an earlier call has
    // already done it and the read can go on.
    if (FAILED(result) && result != RPC_E_TOO_LATE) {
        CoUninitialize();
        return fail(ComStep::CoInitializeSecurity, result);
    }
    IWbemLocator* locator = nullptr;
    result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<LPVOID*>(&locator));
    if (FAILED(result)) {
        CoUninitialize();
        return fail(ComStep::CoCreateInstance, result);
    }
    IWbemServices* services = nullptr;
    BSTR space = SysAllocString(L"ROOT\\CIMV2");
    result = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(space);
    // services is still null when the connection failed, hence the check. Interfaces are released
    // before CoUninitialize because they must not be used once COM has been shut down on the
    // thread.
    auto releaseAll = [&] {
        if (services) services->Release();
        locator->Release();
        CoUninitialize();
    };
    if (FAILED(result)) {
        releaseAll();
        return fail(ComStep::ConnectServer, result);
    }
    result = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(result)) {
        releaseAll();
        return fail(ComStep::CoSetProxyBlanket, result);
    }
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT SerialNumber FROM Win32_BIOS");
    IEnumWbemClassObject* enumerator = nullptr;
    result = services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator);
    // Both strings are freed before the result is examined, so the failure path has nothing extra
    // to release.
    SysFreeString(query);
    SysFreeString(language);
    if (FAILED(result)) {
        releaseAll();
        return fail(ComStep::ExecQuery, result);
    }
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    result = enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
    // Reaching the end is a success code with a count of zero, so FAILED alone would let a null
    // object through. An empty enumeration returns an outcome with no failed step.
    if (FAILED(result) || returned == 0) {
        enumerator->Release();
        releaseAll();
        if (FAILED(result)) return fail(ComStep::Next, result);
        return outcome;
    }
    VARIANT value;
    VariantInit(&value);
    result = object->Get(L"SerialNumber", 0, &value, nullptr, nullptr);
    // The VARIANT owns its string, so the value can still be read after the object and the
    // connection are gone.
    object->Release();
    enumerator->Release();
    releaseAll();
    if (FAILED(result)) return fail(ComStep::Get, result);
    // Taking the length from the BSTR instead of searching for a terminator keeps any embedded
    // zeros.
    if (value.vt == VT_BSTR) outcome.serial = std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
    VariantClear(&value);
    return outcome;
}

// Gives each derived test a process whose COM security looks unset, then checks for leaks. Because
// the check runs after failing reads too, it also covers the clean-up on the early returns of
// readBiosSerial.
class Wmi : public testing::Test {
protected:
    void SetUp() override { Win32::resetComSecurity(); }
    void TearDown() override {
        EXPECT_EQ(Win32::liveComObjectCount(), 0u) << "an object was not released";
        EXPECT_EQ(Win32::comApartmentDepth(), 0) << "COM was not uninitialised";
    }
};

// An empty optional stands for a serial that can't be read. The inner lambda holds its own copy,
// so the source stays valid after this function returns.
Win32::FactSources withSerial(std::optional<std::string> serial) {
    return sourcesWith([serial](Win32::FactSources& s) { s.biosSerial = [serial] { return serial; }; });
}

TEST_F(Wmi, BiosSerialIsReadFromTheFirmwareSerial) {
    // The last two bytes are the UTF-8 form of one character, so the expected wide string ends in
    // the single code unit U+00E9.
    Win32::ScopedFactSources scope(withSerial("TS-0042-\xc3\xa9"));
    const BiosOutcome outcome = readBiosSerial();
    EXPECT_FALSE(outcome.failedAt);
    ASSERT_TRUE(outcome.serial);
    EXPECT_EQ(*outcome.serial, L"TS-0042-\u00e9");
}

// Runs against the real machine with no replaced sources. Whether a serial is readable depends on
// the host, so the test asks LinuxFacts directly and accepts the matching outcome.
TEST_F(Wmi, ThisMachinesSerialOrAFailedQuery) {
    const auto serial = Win32::LinuxFacts::biosSerial();
    const BiosOutcome outcome = readBiosSerial();
    if (!serial) {
        EXPECT_EQ(outcome.failedAt, ComStep::ExecQuery);
        EXPECT_TRUE(FAILED(outcome.result));
        return;
    }
    ASSERT_TRUE(outcome.serial);
    EXPECT_EQ(*outcome.serial, std::wstring(serial->begin(), serial->end()));
}

TEST_F(Wmi, UnreadableSerialFailsTheQuery) {
    Win32::ScopedFactSources scope(withSerial(std::nullopt));
    const BiosOutcome outcome = readBiosSerial();
    EXPECT_EQ(outcome.failedAt, ComStep::ExecQuery);
    EXPECT_EQ(outcome.result, WBEM_E_NOT_FOUND);
}

// Inherits the leak check, so a fault at a given step also tests what the client releases from
// that point.
class WmiFault : public Wmi, public testing::WithParamInterface<ComStep> {};

TEST_P(WmiFault, InjectedAtAStepFailsThatStepWithTheChosenResult) {
    const ComStep step = GetParam();
    // The top bit is set, which makes the value negative as an HRESULT and so a failure for
    // FAILED.
    const HRESULT injected = static_cast<HRESULT>(0x80041099);
    Win32::ScopedFactSources scope(sourcesWith([&](Win32::FactSources& s) {
        s.biosSerial = [] { return std::string("TS-1"); };
        // Returning nullopt lets a step run normally, so the steps before the chosen one succeed
        // and the client gets that far.
        s.comFault = [step, injected](ComStep at) -> std::optional<HRESULT> {
            if (at == step) return injected;
            return std::nullopt;
        };
    }));
    const BiosOutcome outcome = readBiosSerial();
    EXPECT_EQ(outcome.failedAt, step);
    EXPECT_EQ(outcome.result, injected);
    EXPECT_FALSE(outcome.serial);
}

INSTANTIATE_TEST_SUITE_P(Steps, WmiFault,
                         testing::Values(ComStep::CoInitializeEx, ComStep::CoInitializeSecurity, ComStep::CoCreateInstance,
                                         ComStep::ConnectServer, ComStep::CoSetProxyBlanket, ComStep::ExecQuery,
                                         ComStep::Next, ComStep::Get));

TEST_F(Wmi, EnumerationEndsAfterTheOneInstance) {
    Win32::ScopedFactSources scope(withSerial("TS-1"));
    onFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        IWbemLocator* locator = Win32::createWbemLocator();
        IWbemServices* services = nullptr;
        ASSERT_EQ(locator->ConnectServer(const_cast<BSTR>(L"root\\cimv2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         &services),
                  WBEM_S_NO_ERROR)
            << "namespaces ignore case";
        IEnumWbemClassObject* enumerator = nullptr;
        ASSERT_EQ(services->ExecQuery(const_cast<BSTR>(L"WQL"), const_cast<BSTR>(L"SELECT * FROM Win32_BIOS"), 0, nullptr,
                                      &enumerator),
                  WBEM_S_NO_ERROR);
        IWbemClassObject* objects[3] = {};
        // Starts at a value the call can't produce for three slots, so the check below proves that
        // Next wrote the count.
        ULONG returned = 9;
        // Three objects are requested and one exists, so the answer is WBEM_S_FALSE with a count
        // of 1. That is still a success code, and the count tells how many slots are filled.
        EXPECT_EQ(enumerator->Next(WBEM_INFINITE, 3, objects, &returned), WBEM_S_FALSE);
        ASSERT_EQ(returned, 1u);
        VARIANT value;
        VariantInit(&value);
        CIMTYPE type = 0;
        // Even after SELECT * a property other than the serial is not found, while the serial's
        // own name is matched without regard to case.
        EXPECT_EQ(objects[0]->Get(L"Manufacturer", 0, &value, &type, nullptr), WBEM_E_NOT_FOUND);
        EXPECT_EQ(objects[0]->Get(L"serialnumber", 0, &value, &type, nullptr), WBEM_S_NO_ERROR);
        EXPECT_EQ(type, CIM_STRING);
        VariantClear(&value);
        // The same array is passed again although its first slot still holds the object that is
        // released below; nothing may be stored there now that the enumeration has ended.
        EXPECT_EQ(enumerator->Next(0, 1, objects, &returned), WBEM_S_FALSE);
        EXPECT_EQ(returned, 0u);
        objects[0]->Release();
        enumerator->Release();
        services->Release();
        locator->Release();
        CoUninitialize();
    });
}

struct QueryCase {
    const wchar_t* language;
    const wchar_t* query;
    HRESULT result;
};

void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << std::string(c.language, c.language + std::wcslen(c.language)) << ": ";
    // A tab is written as a visible escape so that the printed case stays on one line and shows
    // where the tab was.
    for (const wchar_t* q = c.query; *q; ++q) *out << (*q == L'\t' ? "\\t" : std::string(1, char(*q)));
}

class WqlQuery : public Wmi, public testing::WithParamInterface<QueryCase> {};

// The locator comes straight from createWbemLocator and not from CoCreateInstance, so no apartment
// is set up here. An enumerator must be handed out exactly when the query succeeds.
TEST_P(WqlQuery, AnswersTheResult) {
    Win32::ScopedFactSources scope(withSerial("TS-1"));
    IWbemLocator* locator = Win32::createWbemLocator();
    IWbemServices* services = nullptr;
    ASSERT_EQ(locator->ConnectServer(const_cast<BSTR>(L"ROOT\\CIMV2"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
              WBEM_S_NO_ERROR);
    IEnumWbemClassObject* enumerator = nullptr;
    EXPECT_EQ(services->ExecQuery(const_cast<BSTR>(GetParam().language), const_cast<BSTR>(GetParam().query), 0, nullptr,
                                  &enumerator),
              GetParam().result);
    EXPECT_EQ(enumerator != nullptr, SUCCEEDED(GetParam().result));
    if (enumerator) enumerator->Release();
    services->Release();
    locator->Release();
}

// Language, keywords and names ignore case, spaces and tabs both separate words, and a column may
// be repeated. The failures are told apart: another language is a wrong query type, another class
// an invalid class, and a WHERE clause is unsupported, while an unknown column or broken syntax
// makes the query itself invalid.
INSTANTIATE_TEST_SUITE_P(
    Queries, WqlQuery,
    testing::Values(QueryCase{L"WQL", L"SELECT SerialNumber FROM Win32_BIOS", WBEM_S_NO_ERROR},
                    QueryCase{L"wql", L"  select serialnumber\tfrom win32_bios ", WBEM_S_NO_ERROR},
                    QueryCase{L"WQL", L"SELECT SerialNumber,SerialNumber FROM Win32_BIOS", WBEM_S_NO_ERROR},
                    QueryCase{L"SQL", L"SELECT SerialNumber FROM Win32_BIOS", WBEM_E_INVALID_QUERY_TYPE},
                    QueryCase{L"WQL", L"SELECT Name FROM Win32_BIOS", WBEM_E_INVALID_QUERY},
                    QueryCase{L"WQL", L"SELECT SerialNumber FROM Win32_Processor", WBEM_E_INVALID_CLASS},
                    QueryCase{L"WQL", L"SELECT SerialNumber FROM Win32_BIOS WHERE Primary = TRUE", WBEM_E_NOT_SUPPORTED},
                    QueryCase{L"WQL", L"SELECT FROM Win32_BIOS", WBEM_E_INVALID_QUERY},
                    QueryCase{L"WQL", L"SELECT SerialNumber, FROM Win32_BIOS", WBEM_E_INVALID_QUERY},
                    QueryCase{L"WQL", L"SerialNumber FROM Win32_BIOS", WBEM_E_INVALID_QUERY},
                    QueryCase{L"WQL", L"", WBEM_E_INVALID_QUERY}));

TEST_F(Wmi, LocatorRefusesOtherNamespaces) {
    IWbemLocator* locator = Win32::createWbemLocator();
    IWbemServices* services = nullptr;
    EXPECT_EQ(locator->ConnectServer(const_cast<BSTR>(L"ROOT\\DEFAULT"), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services),
              WBEM_E_INVALID_NAMESPACE);
    // A refused connection hands out no services pointer, so the locator is all there is to
    // release.
    EXPECT_EQ(services, nullptr);
    locator->Release();
}

struct ApartmentCase {
    const char* name;
    DWORD first;
    DWORD second;
    HRESULT secondResult;
};

void PrintTo(const ApartmentCase& c, std::ostream* out) { *out << c.name; }

class Apartment : public testing::TestWithParam<ApartmentCase> {};

TEST_P(Apartment, SecondInitialisationOnAThreadAnswersByMode) {
    const ApartmentCase c = GetParam();
    onFreshThread([c] {
        EXPECT_EQ(CoInitializeEx(nullptr, c.first), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, c.second), c.secondResult);
        // S_FALSE still adds a level, so two calls to CoUninitialize are needed. A refused mode
        // change adds none, and one call too many would unbalance the thread.
        const int expectedDepth = SUCCEEDED(c.secondResult) ? 2 : 1;
        EXPECT_EQ(Win32::comApartmentDepth(), expectedDepth);
        for (int i = 0; i < expectedDepth; ++i) CoUninitialize();
        EXPECT_EQ(Win32::comApartmentDepth(), 0);
        EXPECT_EQ(CoInitializeEx(nullptr, c.second), S_OK) << "a fully uninitialised thread may pick another mode";
        CoUninitialize();
    });
}

// Repeating the mode gives S_FALSE and switching it gives RPC_E_CHANGED_MODE, in either direction.
// The last case adds an unrelated flag to the second mode, which must not hide the conflict.
INSTANTIATE_TEST_SUITE_P(
    Modes, Apartment,
    testing::Values(ApartmentCase{"SameSingleThreaded", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE},
                    ApartmentCase{"SameMultiThreaded", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE},
                    ApartmentCase{"SingleThenMulti", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
                    ApartmentCase{"MultiThenSingle", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE,
                                  RPC_E_CHANGED_MODE}),
    [](const testing::TestParamInfo<ApartmentCase>& info) { return std::string(info.param.name); });

TEST(ComApartment, IsPerThread) {
    onFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // The inner thread picks the other mode while the outer one is still initialised. S_OK
        // instead of RPC_E_CHANGED_MODE shows that the mode belongs to the thread.
        onFreshThread([] {
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            CoUninitialize();
        });
        CoUninitialize();
    });
}

// The order of the threads matters. The first has no apartment, and its failed call must not use
// up the single set-up, since the second thread still gets S_OK. After that, a repeat on the same
// thread and a call from another apartment both come too late. The reset at the start removes what
// earlier tests in the process left behind.
TEST(ComSecurity, IsSetUpOncePerProcess) {
    Win32::resetComSecurity();
    auto initialiseSecurity = [] {
        return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                    nullptr, EOAC_NONE, nullptr);
    };
    onFreshThread([&] { EXPECT_EQ(initialiseSecurity(), CO_E_NOTINITIALIZED); });
    onFreshThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(initialiseSecurity(), S_OK);
        EXPECT_EQ(initialiseSecurity(), RPC_E_TOO_LATE);
        CoUninitialize();
    });
    onFreshThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(initialiseSecurity(), RPC_E_TOO_LATE) << "another thread of the same process";
        CoUninitialize();
    });
}

struct CreateCase {
    const char* name;
    const CLSID* classId;
    bool withOuter;
    DWORD context;
    const IID* iid;
    HRESULT result;
};

void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

class CreateInstance : public Wmi, public testing::WithParamInterface<CreateCase> {};

TEST_P(CreateInstance, AnswersTheResult) {
    const CreateCase c = GetParam();
    onFreshThread([c] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // Starts as a non-null dummy, so the check below shows that a failed creation overwrites
        // the pointer with null. If it were left as it is, Release would be called on the dummy.
        IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
        // Aggregation needs a real outer object; any COM object serves, and the test releases it
        // itself.
        IUnknown* outer = c.withOuter ? Win32::createWbemLocator() : nullptr;
        EXPECT_EQ(CoCreateInstance(*c.classId, outer, c.context, *c.iid, reinterpret_cast<void**>(&object)), c.result);
        EXPECT_EQ(object != nullptr, SUCCEEDED(c.result));
        if (object) object->Release();
        if (outer) outer->Release();
        CoUninitialize();
    });
}

// OtherClass passes an interface id where a class id belongs, which gives an id that is not
// registered. Asking for an out-of-process server gives the same error, because the locator is
// offered in-process.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateInstance,
    testing::Values(
        CreateCase{"Locator", &CLSID_WbemLocator, false, CLSCTX_INPROC_SERVER, &IID_IWbemLocator, S_OK},
        CreateCase{"AsUnknown", &CLSID_WbemLocator, false, CLSCTX_INPROC_SERVER, &IID_IUnknown, S_OK},
        CreateCase{"OtherClass", &IID_IWbemServices, false, CLSCTX_INPROC_SERVER, &IID_IWbemLocator, REGDB_E_CLASSNOTREG},
        CreateCase{"OutOfProcess", &CLSID_WbemLocator, false, CLSCTX_LOCAL_SERVER, &IID_IWbemLocator, REGDB_E_CLASSNOTREG},
        CreateCase{"Aggregated", &CLSID_WbemLocator, true, CLSCTX_INPROC_SERVER, &IID_IWbemLocator, CLASS_E_NOAGGREGATION},
        CreateCase{"OtherInterface", &CLSID_WbemLocator, false, CLSCTX_INPROC_SERVER, &IID_IWbemServices, E_NOINTERFACE}),
    [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST_F(Wmi, CreatingWithoutAnApartmentFails) {
    // A new thread is sure to have no apartment, whatever the test's own thread has done before.
    onFreshThread([] {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    });
}

TEST(Bstr, KeepsItsLengthIncludingEmbeddedZeros) {
    // The length has to be passed, since reading up to the first zero would stop after "ab". The
    // terminator at index 5 is extra and is not counted in the length.
    BSTR text = SysAllocStringLen(L"ab\0cd", 5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(text[5], L'\0');
    EXPECT_EQ(std::wstring(text, 5), std::wstring(L"ab\0cd", 5));
    SysFreeString(text);

    BSTR plain = SysAllocString(L"WQL");
    EXPECT_EQ(SysStringLen(plain), 3u);
    SysFreeString(plain);
    // Null is accepted throughout: it allocates nothing, has length 0 and may be freed.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Variant, ClearFreesTheStringAndEmptiesTheValue) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);
    // The tag tells VariantClear which union member is live; with VT_EMPTY left in place the
    // string would not be freed.
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(L"serial");
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
