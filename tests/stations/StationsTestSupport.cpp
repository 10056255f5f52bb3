/*
 * Replaces the clock, network client and storage around the stations objects with ones a test
 * drives by hand. Requests are recorded with an identifier and answered when the test calls the
 * kept response client; delayed tasks wait in a list until the clock is advanced past them.
 * Storage requests pass through a front that forwards them to a real store or queues them on the
 * TestStore that installed it. The remaining functions set process-wide state, which lasts beyond
 * the calling test, and build JSON answers.
 */
#include "StationsTestSupport.h"

#include <QLocale>

#include <algorithm>

#include "ipc/AppFeatures.h"
#include "storage/StorageImplHolder.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessType.h"
#include "ipc/TranslationParser.h"

// Outside any namespace, as the resource system requires.
static void registerTranslations() { Q_INIT_RESOURCE(translations); }

namespace StationsTest {

using namespace Vorlyn;

// Numbers requests from 1 within a client, and adds a remainder of the client's address to help
// tell the first requests of two clients apart. Tests should take the identifier from `requests`
// rather than predict it.
std::wstring RecordingClient::add(Request request) {
    request.requestId = L"request-" + std::to_wstring(requests.size() + 1) + L"-" +
                        std::to_wstring(reinterpret_cast<uintptr_t>(this) % 997);
    requests.push_back(request);
    return request.requestId;
}

std::wstring RecordingClient::getStationSections(const std::string& marketplaceId) {
    Request request;
    request.operation = "getStationSections";
    request.marketplaceId = marketplaceId;
    return add(request);
}

std::wstring RecordingClient::getStationRecommendations(const std::string& marketplaceId, int32_t resultsPerWidget,
                                                        const std::string& language, const std::string& widgetId,
                                                        int32_t widgetToken) {
    return add(Request{"getStationRecommendations", marketplaceId, resultsPerWidget, language, widgetId, widgetToken, {}});
}

// Stores an absolute due time, so 250 ms posted at 5000000 is due at 5000250. Even a delay of 0
// waits for the next advance(); nothing runs inside this call.
void ManualEnvironment::postDelayed(std::function<void()> task, int64_t delayMs) {
    m_tasks.push_back(Task{nowMs + delayMs, m_posted++, std::move(task)});
}

CefRefPtr<Stations::StationsClient> ManualEnvironment::makeClient(CefRefPtr<TamrelResponseClient> client) {
    clients.push_back(new RecordingClient);
    answers.push_back(client);
    return clients.back();
}

// Searches afresh after each task, because a task may post another that is due within the same
// move. With advance(1000), a task due at 300 that reposts itself for 300 more runs at 300, 600
// and 900. Equal due times run in posting order.
void ManualEnvironment::advance(int64_t ms) {
    const int64_t until = nowMs + ms;
    for (;;) {
        auto next = std::min_element(m_tasks.begin(), m_tasks.end(), [](const Task& a, const Task& b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
        });
        if (next == m_tasks.end() || next->dueMs > until)
            break;
        const int64_t elapsed = next->dueMs - nowMs;
        nowMs = next->dueMs;
        seconds += elapsed / 1000;
        // Taken out of the list before it runs: the task may call postDelayed, which can
        // reallocate m_tasks and leave `next` dangling. The clock already stands at the due time,
        // so new delays count from there.
        const std::function<void()> run = std::move(next->run);
        m_tasks.erase(next);
        run();
    }
    seconds += (until - nowMs) / 1000;
    nowMs = until;
}

std::vector<int64_t> ManualEnvironment::pendingDelays() const {
    std::vector<int64_t> delays;
    for (const Task& task : m_tasks)
        delays.push_back(task.dueMs - nowMs);
    std::sort(delays.begin(), delays.end());
    return delays;
}

// The store's front for the storage objects: requests go to the database at once, or wait while
// the store is held.
class HeldStorage : public StorageImplInterface {
public:
    // Hands the inner store to the TestStore, so that stored() and put() reach it directly, even
    // while requests are held.
    HeldStorage(TestStore& store, const std::filesystem::path& folder) : m_store(store), m_inner(folder) {
        store.m_inner = &m_inner;
    }
    ~HeldStorage() override { m_store.m_inner = nullptr; }

    void getValue(const StorageKey& key, GetCompletion completion) override {
        // Key and completion are captured by copy, since a held request runs after the caller's
        // references may be gone.
        run([this, key, completion] { m_inner.getValue(key, completion); });
    }
    void setValue(const StorageItem& item, ResultCompletion completion) override {
        run([this, item, completion] { m_inner.setValue(item, completion); });
    }
    void hasValue(const StorageKey& key, ResultCompletion completion) override {
        run([this, key, completion] { m_inner.hasValue(key, completion); });
    }
    void purgeValue(const StorageKey& key, ResultCompletion completion) override {
        run([this, key, completion] { m_inner.purgeValue(key, completion); });
    }

protected:
    void declareMessageCallbacks() override {}

private:
    void run(std::function<void()> request) {
        if (m_store.m_held)
            m_store.m_waiting.push_back(std::move(request));
        else
            request();
    }

    TestStore& m_store;
    BrowserStorageImpl m_inner;
};

TestStore::TestStore() {
    StorageImplHolder::instance().setImpl(std::make_unique<HeldStorage>(*this, m_dir.path().toStdString()));
    StorageImplHolder::instance().signalReady();
}

// Done in the destructor body, while the members still exist: the front's destructor writes to
// m_inner, and the folder is removed later.
TestStore::~TestStore() { StorageImplHolder::instance().setImpl(nullptr); }

void TestStore::release() {
    // Cleared before the queue is drained, so a request made from a completion runs at once, ahead
    // of those still waiting, instead of joining the queue.
    m_held = false;
    while (!m_waiting.empty()) {
        const std::function<void()> request = std::move(m_waiting.front());
        m_waiting.pop_front();
        request();
    }
}

std::vector<char> TestStore::stored(const std::string& key) {
    std::vector<char> bytes;
    // The completion writes to a local by reference, so it must have run by the time getValue
    // returns.
    m_inner->getValue(StorageKey::fromText(key), [&bytes](const StorageItem& item) { bytes = item.data; });
    return bytes;
}

void TestStore::put(const std::string& key, const std::vector<char>& bytes) {
    m_inner->setValue(StorageItem(StorageKey::fromText(key), bytes), [](const StorageKey&, bool) {});
}

void signIn(const std::string& customerId, const std::string& marketplaceId) {
    CustomerInfo::instance().setCustomerInfo(customerId, marketplaceId, "tsk-device-1", false, false, 0);
}

void setStationsFeatures(bool showNuvex, bool nuvexStations) {
    AppFeatures::setFeatureMap(
        {{AppFeatures::SHOW_NUVEX_UX_ID, showNuvex}, {AppFeatures::NUVEX_STATIONS_FEATURE_ID, nuvexStations}});
}

void chooseLocaleAndDomain(const wchar_t* domain) {
    // A renderer takes the domain as chosen; the browser process would first load its own.
    setProcessType(L"renderer");
    Internationalization::instance().changeDomain(domain);
    setProcessType(L"browser");
}

void loadTranslations() {
    registerTranslations();
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    TranslationParser::parseTranslations();
}

void allowRequests(const std::string& customerId) {
    chooseLocaleAndDomain();
    setStationsFeatures(true, true);
    signIn(customerId);
}

// Values go in unescaped, so they must hold no quotes. catalogueText(1, 1) lists g0 and a0 under
// allStations and a0 under artistsAZ; with both counts 0 the stations map is empty, which the
// parse refuses.
std::string catalogueText(int artists, int genres) {
    std::string stations, all, artistKeys;
    const auto add = [&](const std::string& key, const std::string& title, const char* type, const std::string& seed) {
        stations += std::string(stations.empty() ? "" : ",") + "\"" + key + "\":{\"stationTitle\":\"" + title +
                    "\",\"stationSubTitle\":\"sub " + key + "\",\"stationImageUrl\":\"https://images.tarsek.com/" +
                    key + ".jpg\",\"seed\":{\"type\":\"" + type + "\",\"seedId\":\"" + seed + "\"}}";
        all += std::string(all.empty() ? "" : ",") + "\"" + key + "\"";
    };
    for (int i = 0; i < genres; ++i)
        add("g" + std::to_string(i), "Genre " + std::to_string(i), "GENRE", "G" + std::to_string(i));
    for (int i = 0; i < artists; ++i) {
        add("a" + std::to_string(i), "Artist " + std::to_string(i), "ARTIST", "A" + std::to_string(i));
        artistKeys += std::string(artistKeys.empty() ? "" : ",") + "\"a" + std::to_string(i) + "\"";
    }
    return "{\"sections\":[{\"sectionId\":\"allStations\",\"sectionTitle\":\"Stations\","
           "\"categoryMapIds\":[\"allStations\",\"artistsAZ\"]}],"
           "\"categories\":{\"allStations\":{\"title\":\"All\",\"categoryId\":\"allStations\",\"stationMapIds\":[" +
           all +
           "]},\"artistsAZ\":{\"title\":\"Artists\",\"categoryId\":\"artistsAZ\","
           "\"foregroundImageUrl\":\"https://images.tarsek.com/artists.jpg\",\"stationMapIds\":[" +
           artistKeys + "]}},\"stations\":{" + stations + "}}";
}

// The album widget comes first, so a reader has to pass over it. Without keys the station widget
// keeps an empty list and can still be chosen.
std::string recsText(const std::vector<std::string>& stationKeys, const std::string& token,
                     const std::string& widgetId) {
    std::string entries;
    for (const std::string& key : stationKeys)
        entries += std::string(entries.empty() ? "" : ",") + "{\"stationKey\":\"" + key + "\"}";
    return "{\"recommendations\":[{\"widgetId\":\"albums\",\"recommendationType\":\"ALBUM\",\"title\":\"t\","
           "\"subTitle\":\"s\",\"stations\":[]},{\"widgetId\":\"" +
           widgetId +
           "\",\"recommendationType\":\"STATION\",\"title\":\"For you\",\"subTitle\":\"Stations\","
           "\"nextResultsToken\":\"" +
           token + "\",\"stations\":[" + entries + "]}]}";
}

}  // namespace StationsTest
