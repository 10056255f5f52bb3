// The page's cloud library module in a script context of this process: what it takes from the
// page, what it refuses before sending anything, and that a refusal of the service client does
// not leave a callback behind for another call.
#include <gtest/gtest.h>

#include <string>

#include "CloudTestSupport.h"
#include "ipc/CustomerInfo.h"
#include "support/PageScriptFixture.h"
#include "cloud/WendaxApiObject.h"

using namespace Vorlyn;

namespace {

class WendaxModule : public Fixture::PageScriptTest {
protected:
    void SetUp() override {
        PageScriptTest::SetUp();
        m_module = Wendax::createApiObject();
        bind("Wendax", m_module.get());
    }

    CefRefPtr<Api::NativeApiObject> m_module;
};

TEST_F(WendaxModule, ItIsNamedWendaxAndOffersGetLibraryCountsAlone) {
    EXPECT_EQ(m_module->getName().ToString(), "Wendax");
    EXPECT_EQ(run("Object.keys(Wendax).join()"), "getLibraryCounts");
}

TEST_F(WendaxModule, WrongArgumentsThrowBeforeAnythingIsSent) {
    CloudTest::Events service(QStringLiteral("WendaxService"));
    const struct {
        const char* call;
    } cases[] = {
        {"Wendax.getLibraryCounts()"},
        {"Wendax.getLibraryCounts(['TRACKS'])"},
        {"Wendax.getLibraryCounts('TRACKS', function () {})"},
        {"Wendax.getLibraryCounts(['TRACKS'], function () {}, 3)"},
        {"Wendax.getLibraryCounts(['TRACKS'], 'callback')"},
        {"Wendax.getLibraryCounts(new Array(65).fill('TRACKS'), function () {})"},
        // Four billion elements, of which none exists: refused by its length alone, at once.
        {"var a = []; a.length = 4e9; Wendax.getLibraryCounts(a, function () {})"},
        {"var b = []; b.length = 2e9; Wendax.getLibraryCounts(b, function () {})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(std::string("try { ") + c.call + "; 'no throw' } catch (e) { e.message }"), "Invalid Arguments")
            << c.call;
    }
    EXPECT_TRUE(service.names().empty()) << "nothing was sent";
}

TEST_F(WendaxModule, AValidCallIsTakenWhateverTheElementsAre) {
    CloudTest::Events service(QStringLiteral("WendaxService"));
    EXPECT_EQ(run("String(Wendax.getLibraryCounts(new Array(64).fill('TRACKS'), function () {}))"), "true");
    EXPECT_EQ(run("String(Wendax.getLibraryCounts([], function () {}))"), "true");
    EXPECT_EQ(run("String(Wendax.getLibraryCounts([1, null, {}, 'tracks', 'NUVEX_TRACKS'], function () {}))"), "true");
    // Nobody is signed in here: each call is refused by the service client, once.
    EXPECT_EQ(service.count(QStringLiteral("WendaxAPIError")), 3u);
    for (const auto& refusal : service.named(QStringLiteral("WendaxAPIError")))
        EXPECT_EQ(refusal.metadata().value("errorStr").toString(), "WendaxException_BadStandardData_getLibraryCounts");
}

}  // namespace
