#pragma once
// What the stations tests share: an environment whose clocks a test moves and whose delayed
// tasks run when their time comes, a client that records the requests it is asked for, a local
// store in a temporary folder (whose answers a test may hold back), the process state the
// stations objects read (customer, feature flags, locale and domain), and small catalogue and
// recommendation answers.

#include <rapidjson/document.h>

#include <QTemporaryDir>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Json/ParsedJson.h"
#include "storage/BrowserStorageImpl.h"
#include "stations/StationsEnvironment.h"

namespace StationsTest {

using Vorlyn::StorageItem;
using Vorlyn::StorageKey;

struct Request {
    std::string operation;  // "getStationSections" or "getStationRecommendations"
    std::string marketplaceId;
    int32_t resultsPerWidget = 0;
    std::string language;
    std::string widgetId;
    int32_t widgetToken = 0;
    std::wstring requestId;
};

class RecordingClient : public Vorlyn::Stations::StationsClient {
public:
    std::wstring getStationSections(const std::string& marketplaceId) override;
    std::wstring getStationRecommendations(const std::string& marketplaceId, int32_t resultsPerWidget,
                                           const std::string& language, const std::string& widgetId,
                                           int32_t widgetToken) override;
    void cancelRequests() override { ++cancels; }

    std::vector<Request> requests;
    int cancels = 0;

private:
    std::wstring add(Request request);
    IMPLEMENT_REFCOUNTING(RecordingClient);
};

class ManualEnvironment : public Vorlyn::Stations::StationsEnvironment {
public:
    int64_t now() override { return nowMs * 1000000; }
    int64_t secondsSinceEpoch() override { return seconds; }
    void postDelayed(std::function<void()> task, int64_t delayMs) override;
    CefRefPtr<Vorlyn::Stations::StationsClient> makeClient(CefRefPtr<Vorlyn::TamrelResponseClient> answers) override;

    // Moves both clocks by `ms` and runs, in time order, every task that came due.
    void advance(int64_t ms);
    // The delays, from now, of the tasks still pending.
    std::vector<int64_t> pendingDelays() const;

    int64_t nowMs = 5000000;
    int64_t seconds = 1700000000;
    // The clients made, in order, and the response client each answers to.
    std::vector<CefRefPtr<RecordingClient>> clients;
    std::vector<CefRefPtr<Vorlyn::TamrelResponseClient>> answers;

private:
    struct Task {
        int64_t dueMs;
        uint64_t order;
        std::function<void()> run;
    };
    std::vector<Task> m_tasks;
    uint64_t m_posted = 0;
};

// A local store in a temporary folder, installed in the process's storage front while it lives.
// A held store keeps every request until release() runs them, in order.
class TestStore {
public:
    TestStore();
    ~TestStore();

    void hold() { m_held = true; }
    void release();
    // The bytes stored under `key` ("<customer>.stations...."); empty when none.
    std::vector<char> stored(const std::string& key);
    void put(const std::string& key, const std::vector<char>& bytes);

private:
    friend class HeldStorage;
    QTemporaryDir m_dir;
    bool m_held = false;
    std::deque<std::function<void()>> m_waiting;
    Vorlyn::BrowserStorageImpl* m_inner = nullptr;
};

// The process state: a signed-in customer (empty signs out), both stations features, and a chosen
// locale and service domain (www.tarsek.com).
void signIn(const std::string& customerId, const std::string& marketplaceId = "TSKMARKET00001");
void setStationsFeatures(bool showNuvex, bool nuvexStations);
void chooseLocaleAndDomain(const wchar_t* domain = L"www.tarsek.com");
// The compiled-in translations of en_US, as the locale's choice reads them.
void loadTranslations();
// All three at once, for tests of what happens once requests are allowed.
void allowRequests(const std::string& customerId = "TSKCUSTOMER1");

// A catalogue answer: `artists` artist stations "a0".."aN" (titles "Artist N") and `genres`
// genre stations "g0".."gN", all listed in "allStations" (genres first), the artists also in
// "artistsAZ"; one section "allStations" listing both categories.
std::string catalogueText(int artists, int genres);
// A recommendation answer with a station widget of the given keys, its token, and an album widget.
std::string recsText(const std::vector<std::string>& stationKeys, const std::string& token,
                     const std::string& widgetId = "tsk-widget");
}  // namespace StationsTest
