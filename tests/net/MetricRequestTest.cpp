// The two metric requests of the cloud library service, byte for byte: paths, the header table
// and both bodies for a table of inputs.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "Util/src/Logging.h"
#include "Util/src/OpEvent.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "net/ReportClientActionWendaxMetric.h"
#include "net/ReportEventWendaxMetric.h"

using namespace Vorlyn;

namespace {

// The domain and the customer are shared by the whole process. SetUp picks a domain other than the
// usual one, so a hard-coded domain would show up in the headers, and TearDown restores both even
// when a test has failed.
class MetricRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        Internationalization::instance().changeDomain(L"www.tarsek.co.uk");
        CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", true, true, 10);
    }
    void TearDown() override {
        Internationalization::instance().changeDomain(L"www.tarsek.com");
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    }
};

// A multimap keeps repeated names, so a header set twice makes the comparison fail instead of
// being merged away.
std::multimap<std::string, std::string> utf8(const CefRequest::HeaderMap& headers) {
    std::multimap<std::string, std::string> result;
    for (const auto& header : headers)
        result.emplace(header.first.ToString(), header.second.ToString());
    return result;
}

std::multimap<std::string, std::string> headerTable(const std::string& domain, const std::string& operation) {
    return {
        {"Accept", "application/json, text/javascript, */*; q=0.01"},
        {"Content-Encoding", "qel-1.0"},
        {"Content-Type", "application/json; charset=UTF-8"},
        {"Origin", domain},
        {"Referer", domain + "/gp/tonvik/cloud/mp3/webapp"},
        {"X-Qel-Target", "com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3." + operation},
        {"X-Requested-With", "XMLHttpRequest"},
    };
}

// The details of one client action, as the dictionary gives its keys (in byte order).
CefRefPtr<CefDictionaryValue> details(std::function<void(CefRefPtr<CefDictionaryValue>)> fill) {
    CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
    fill(d);
    return d;
}

TEST_F(MetricRequestTest, ClientActionBodiesFollowTheTemplateAndSkipOtherValueTypes) {
    // The head stops inside the opened quotes of the action name and the tail starts with the
    // braces that close the details and the action. Each row's middle therefore starts with the
    // name itself and leaves the details open.
    const std::string head =
        R"({"Operation":"reportClientActions","customerInfo":{"customerId":"C1","deviceId":"D1","deviceType":"TARSEKDESKTOP1"},"clientActionList":[{"actionName":")";
    const std::string tail = R"(}}],"customerId":"C1","deviceType":"TARSEKDESKTOP1","deviceId":"D1","marketplaceId":"M1"})";
    // A null dictionary gives the same empty details as an empty one. Integers are written as
    // quoted text, 3 as "3". In the mixed row the flag, the double, the list and the nested
    // dictionary are skipped, which makes 4, and the comma stands only between the two entries
    // written. Control characters and quotes are escaped, while other UTF-8 text stays as it is.
    const struct {
        const char* what;
        std::string action;
        int32_t timestamp;
        CefRefPtr<CefDictionaryValue> details;
        std::string middle;  // from the action name to the end of the details
        int skipped;
    } cases[] = {
        {"empty details", "pageLoaded", 1700000000, CefDictionaryValue::Create(),
         R"(pageLoaded","timestamp":1700000000,"additionalDetails":{)", 0},
        {"no dictionary", "x", -5, nullptr, R"(x","timestamp":-5,"additionalDetails":{)", 0},
        {"a text and an integer, quoted", "scan",
         7,
         details([](auto d) {
             d->SetString("pageType", "home");
             d->SetInt("tracks", 3);
         }),
         R"(scan","timestamp":7,"additionalDetails":{"pageType":"home","tracks":"3")", 0},
        {"other types skipped, the first one too, without a leading comma", "a", 1,
         details([](auto d) {
             d->SetBool("a-flag", true);
             d->SetString("b", "1");
             d->SetDouble("c", 0.5);
             d->SetList("d", CefListValue::Create());
             d->SetInt("e", -2);
             d->SetDictionary("f", CefDictionaryValue::Create());
         }),
         R"(a","timestamp":1,"additionalDetails":{"b":"1","e":"-2")", 4},
        {"texts escaped", "say \"hi\"\\now",
         2,
         details([](auto d) { d->SetString("k\"ey", "line\nbreak \xC3\xA9"); }),
         "say \\\"hi\\\"\\\\now\",\"timestamp\":2,\"additionalDetails\":{\"k\\\"ey\":\"line\\nbreak \xC3\xA9\"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int skipped = 0;
        // Connected before the metric is constructed, because the details are gone through in its
        // constructor. The connection has to be cut in each round: the lambda refers to this
        // round's counter and would otherwise be called after the counter is gone.
        auto connection = QObject::connect(&Logging::instance(), &Logging::eventLogged, [&](const Logging::OpEvent& e) {
            if (e.eventName() == "skippingNonStringOrIntClientInfoAdditionalInfo") {
                ++skipped;
                EXPECT_EQ(e.component(), "ReportClientActionWendaxMetric");
                EXPECT_EQ(e.level(), Logging::Error);
                EXPECT_TRUE(e.metadata().contains("type"));
                // The "info" entry is the skipped key: "a-flag", or one of the single letters "c",
                // "d" and "f".
                EXPECT_TRUE(e.metadata().value("info").toString().size() == 1 ||
                            e.metadata().value("info").toString() == "a-flag");
            }
        });
        ReportClientActionInfo info;
        info.actionName = c.action;
        info.timestamp = c.timestamp;
        info.additionalInfo = c.details;
        CefRefPtr<WendaxMetric> metric = new ReportClientActionWendaxMetric(info);
        QObject::disconnect(connection);
        const std::string body = metric->getBody().ToString();
        EXPECT_EQ(body, head + c.middle + tail);
        // Guards the table as well: an expected text that is itself broken JSON would pass the
        // comparison above but not this.
        EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(body)).isObject()) << body;
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(metric->getOperation(), L"/wendax/v3/reportClientActions");
        EXPECT_EQ(utf8(metric->getHeaders()), headerTable("www.tarsek.co.uk", "reportClientActions"));
    }
}

TEST_F(MetricRequestTest, EventBodiesCountOneAndRepeatTheCustomersIds) {
    ReportEventInfo info;
    info.eventName = "uploadStalled";
    info.eventDescription = "no progress for \"60\" s";
    info.eventSeverity = "WARN";
    CefRefPtr<WendaxMetric> metric = new ReportEventWendaxMetric(info);
    // Compared as text, so the order of the members counts too. The ids stand both inside
    // "customerInfo" and at the top level, and the quotes in the description come out escaped.
    EXPECT_EQ(metric->getBody().ToString(),
              R"({"Operation":"reportEvent","eventName":"uploadStalled","eventDescription":"no progress for \"60\" s",)"
              R"("eventSeverity":"WARN","eventCount":1,"clientVersion":"4.0.0.1205","marketplaceId":"M1",)"
              R"("customerInfo":{"customerId":"C1","deviceId":"D1","deviceType":"TARSEKDESKTOP1"},)"
              R"("customerId":"C1","deviceId":"D1","deviceType":"TARSEKDESKTOP1"})");
    EXPECT_EQ(metric->getOperation(), L"/wendax/v3/reportEvent");
    EXPECT_EQ(utf8(metric->getHeaders()), headerTable("www.tarsek.co.uk", "reportEvent"));
}

TEST_F(MetricRequestTest, TheUrlTakesTheDomainOfNowAndTheHeadersThatOfConstruction) {
    // The info keeps its default values, since only the URL and the headers are looked at.
    ReportEventInfo info;
    CefRefPtr<WendaxMetric> metric = new ReportEventWendaxMetric(info);
    EXPECT_EQ(metric->getUrl().ToString(), "https://www.tarsek.co.uk/wendax/v3/reportEvent");
    // The URL is put together on each call and follows the change to the new domain. The headers
    // were fixed in the constructor and keep the old one, so a metric built before a domain change
    // is sent with the two differing.
    Internationalization::instance().changeDomain(L"www.tarsek.de");
    EXPECT_EQ(metric->getUrl().ToString(), "https://www.tarsek.de/wendax/v3/reportEvent");
    EXPECT_EQ(utf8(metric->getHeaders()), headerTable("www.tarsek.co.uk", "reportEvent"));
}

}  // namespace
