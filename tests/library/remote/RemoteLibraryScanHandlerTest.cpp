// The page object of the remote library scan: what the page must give to start a scan, and the
// page's conversation through it (batches relayed, acknowledgements and aborts passed on), as the
// page sees it through the object's meta-object.
#include <gtest/gtest.h>

#include <QMetaMethod>

#include "LibraryTestSupport.h"
#include "ScanPage.h"
#include "library/RemoteLibraryScanHandler.h"
#include "net/ServiceFixture.h"

using namespace Vorlyn;
using RemoteScanTest::listingUrl;
using RemoteScanTest::ScanPage;

namespace {

// The handler as the page uses it: signals connected, acknowledgements through scanBatchProcessed.
struct Handler {
    // The page calls the handler and the handler's signals call the page, so an acknowledgement
    // runs nested inside the batch's signal, before that emission has returned to the handler.
    Handler() : page([this](uint id) { handler.scanBatchProcessed(id); }) {
        // No receiver object is given, so Qt calls these lambdas directly on the emitting thread
        // instead of queueing them for the event loop.
        QObject::connect(&handler, &Api::RemoteLibraryScanHandler::signalSendScanResponse,
                         [this](const QVariantList& tracks, bool last, uint id) { page.onBatch(tracks, last, id); });
        QObject::connect(&handler, &Api::RemoteLibraryScanHandler::signalSendScanErrorResponse,
                         [this](const QString& message) { page.onFailure(message); });
        QObject::connect(&handler, &Api::RemoteLibraryScanHandler::signalCurrentScanComplete,
                         [this] { page.onComplete(); });
    }
    Api::RemoteLibraryScanHandler handler{nullptr, TID_FILE};
    ScanPage page;
};

}  // namespace

TEST(RemoteLibraryScanHandler, ShowsThePageItsSignalsSlotsAndCallsInOrder) {
    Api::RemoteLibraryScanHandler handler;
    EXPECT_EQ(handler.objectName(), "RemoteLibraryScanHandler");
    const QMetaObject* meta = handler.metaObject();
    EXPECT_STREQ(meta->className(), "Vorlyn::Api::RemoteLibraryScanHandler");
    QStringList methods;
    // Starting at methodOffset() leaves out the inherited methods, such as QObject's destroyed()
    // and deleteLater(); methodCount() does include them.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        QStringList names;
        for (const QByteArray& name : method.parameterNames())
            names << name;
        // The leading number is QMetaMethod's type: 0 for an invokable method, 1 for a signal, 2
        // for a slot. A method without parameters leaves a trailing space, as in "1
        // signalAbortScan() ".
        methods << QString::number(method.methodType()) + " " + method.methodSignature() + " " + names.join(',');
    }
    // The meta-object compiler puts signals first, then slots, then invokable methods, each group
    // in order of declaration. The whole list is compared, so a renamed parameter or an added or
    // moved method fails the test too.
    const QStringList expected = {
        "1 signalSendScanResponse(QVariantList,bool,uint) resultArray,finish,batchId",
        "1 signalSendScanErrorResponse(QString) message",
        "1 signalCurrentScanComplete() ",
        "1 signalAbortScan() ",
        "1 signalBatchProcessed(uint) batchId",
        "2 slotOnScanBatchResult(QVariantList,bool,uint) resultArray,finished,batchId",
        "2 slotOnScanFailure(QString) message",
        "2 slotOnScanComplete() ",
        "0 scanRemoteLibrary(QVariantMap) params",
        "0 scanBatchProcessed(uint) batchId",
        "0 abortCurrentScan() ",
    };
    EXPECT_EQ(methods, expected);
}

TEST(RemoteLibraryScanHandler, StartsOnlyWithAWebAddressAndTakesABadBatchSizeAsOneHundred) {
    // Starting and logging an error are separate results: the batch size "many" logs an error, yet
    // the scan starts and uses 100. A missing batch size also gives 100, but without an error, and
    // the text "30" is accepted as a number. A null url counts as not provided, while an empty one
    // counts as unsupported.
    const struct {
        const char* name;
        QVariantMap params;
        bool started;
        const char* event;  // logged at ERROR, or none
        // Compared as a whole. For 90 rows in batches of 40 the page gets 40, 40 and 10, the third
        // marked as last, and then the completion.
        QStringList events;  // what the page gets
    } cases[] = {
        {"no url", {{"batchSize", 10}}, false, "RemoteLibraryScanNoURLProvided", {}},
        {"a null url", {{"url", QVariant::fromValue(nullptr)}}, false, "RemoteLibraryScanNoURLProvided", {}},
        {"an empty url", {{"url", ""}}, false, "RemoteLibraryScanUnsupportedURL", {}},
        {"the program's own scheme", {{"url", "credentials://device/token"}}, false, "RemoteLibraryScanUnsupportedURL", {}},
        {"a file", {{"url", "file:///etc/passwd"}}, false, "RemoteLibraryScanUnsupportedURL", {}},
        {"batches of 40", {{"url", listingUrl("handler-40", {"csv:rows-90"})}, {"batchSize", 40}}, true, nullptr,
         {"batch 1 40", "batch 2 40", "batch 3 10 last", "complete"}},
        {"a batch size as text", {{"url", listingUrl("handler-text", {"csv:rows-80"})}, {"batchSize", "30"}}, true,
         nullptr, {"batch 1 30", "batch 2 30", "batch 3 20 last", "complete"}},
        {"no batch size", {{"url", listingUrl("handler-none", {"csv:rows-150"})}}, true, nullptr,
         {"batch 1 100", "batch 2 50 last", "complete"}},
        {"a batch size that is no number", {{"url", listingUrl("handler-nan", {"csv:rows-150"})}, {"batchSize", "many"}},
         true, "RemoteLibraryScanInvalidBatchSize", {"batch 1 100", "batch 2 50 last", "complete"}},
        {"http too", {{"url", "http://refused.tarsek.com/listing"}}, true, nullptr,
         {"failure ERR_CONNECTION_REFUSED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryTest::RecordCatcher log;
        Handler h;
        EXPECT_EQ(h.handler.scanRemoteLibrary(c.params), c.started);
        // A refused scan sends the page nothing, so waiting for an end would run into the
        // deadline.
        if (c.started) {
            ASSERT_TRUE(h.page.waitForEnd()) << h.page.events.join("; ").toStdString();
        }
        // Delivers what is still queued, so that an event after the end, or one from a refused
        // scan, shows in the comparison below.
        QCoreApplication::processEvents();
        EXPECT_EQ(h.page.events, c.events);
        std::vector<Logging::OpEvent> errors;
        for (const Logging::OpEvent& record : log.of("RemoteLibraryScanHandler"))
            if (record.level() == Logging::Error)
                errors.push_back(record);
        // Stops the case on a wrong count, because errors[0] is read below. A case without an
        // event must log no error at all.
        ASSERT_EQ(errors.size(), c.event ? 1u : 0u);
        if (c.event) {
            EXPECT_EQ(errors[0].eventName(), c.event);
        }
    }
}

TEST(RemoteLibraryScanHandler, ASecondScanIsRefusedAndTheRunningOneAbortedByThePage) {
    Handler h;
    // With batch 1 left unacknowledged no second batch follows, which keeps the scan running while
    // the second start and the abort are tried.
    h.page.acknowledging = false;
    ASSERT_TRUE(h.handler.scanRemoteLibrary({{"url", listingUrl("handler-slow", {"csv:rows-20000,block-2000,slow-20"})}}));
    ASSERT_TRUE(h.page.waitForBatches(1));
    // The refusal must leave the running scan alone: the page's events below hold nothing of the
    // second listing.
    EXPECT_FALSE(h.handler.scanRemoteLibrary({{"url", listingUrl("handler-other", {"csv:rows-1"})}}));
    h.handler.abortCurrentScan();
    ASSERT_TRUE(h.page.waitForEnd());
    EXPECT_EQ(h.page.events, QStringList({"batch 1 100", "failure CANCELED"}));

    h.handler.abortCurrentScan();
    // waitForEnd() would return at once here, since the last event is still the failure of the
    // first scan. The third event is therefore awaited by count.
    ASSERT_TRUE(LibraryTest::processEventsUntil([&] { return h.page.events.size() == 3; }));
    EXPECT_EQ(h.page.events.last(), "complete") << "an abort without a scan answers with the completion";
}
