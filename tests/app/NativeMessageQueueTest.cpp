/*
 * Checks that texts reach the queue from a command message, a start-up value list or a direct
 * call, and come out in the order they went in. The helpers build such a command and empty a
 * queue; the tests compare the drained texts with the expected ones and count the signals and
 * logged warnings on the way.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "Util/TempHomeAndLogLines.h"
#include "app/NativeMessageQueue.h"
#include "ipc/ProcessMessageUtil.h"

using namespace Vorlyn;

namespace {

CefRefPtr<CefProcessMessage> command(const QVariantList& arguments) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Command_NativeMessageQueue");
    // GetArgumentList gives the message's own list, so filling it fills the message.
    QtVariantListToCefValueList(arguments, message->GetArgumentList());
    return message;
}

QStringList drain(NativeMessageQueue& queue) {
    QStringList texts;
    // Draining removes the texts, so a queue's content can be compared this way once.
    while (!queue.isEmpty())
        texts << queue.takeNextMessage();
    return texts;
}

TEST(NativeMessageQueue, QueuesStringArgumentsInOrderAndAnnouncesEach) {
    struct Case {
        const char* name;
        QVariantList arguments;
        QStringList queued;
        int warnings;
    };
    const Case cases[] = {
        {"two strings", {"a", "b"}, {"a", "b"}, 0},
        {"a number between strings", {"--play", 5, "MediaAction_NextTrack"}, {"--play", "MediaAction_NextTrack"}, 1},
        {"nothing", {}, {}, 0},
    };
    for (const Case& c : cases) {
        Fixture::LineCatcher log;
        NativeMessageQueue queue;
        int announced = 0;
        // Connected before the command arrives, since earlier announcements would not be counted.
        QObject::connect(&queue, &NativeMessageQueue::signalMessageAdded, [&] { ++announced; });
        EXPECT_TRUE(queue.onCommand(nullptr, PID_BROWSER, command(c.arguments))) << c.name;
        // A skipped argument is not announced: of "--play", 5 and "MediaAction_NextTrack" two are
        // queued, so two signals and one warning are expected.
        EXPECT_EQ(announced, c.queued.size()) << c.name;
        EXPECT_EQ(drain(queue), c.queued) << c.name;
        // The queue is empty by now, and taking from it yields an empty string.
        EXPECT_EQ(queue.takeNextMessage(), QString()) << c.name;
        EXPECT_EQ(log.lines.size(), c.warnings) << c.name;
        for (const QString& line : log.lines)
            EXPECT_TRUE(line.contains("unexpectedValueType")) << c.name;
    }
}

TEST(NativeMessageQueue, StartUpDataComesFirstAndLaterCommandsFollow) {
    NativeMessageQueue queue;
    CefRefPtr<CefListValue> startUp = CefListValue::Create();
    startUp->SetString(0, "--startInMiniPlayer");
    queue.addMessagesFromValueList(startUp);
    queue.onCommand(nullptr, PID_BROWSER, command({"MediaAction_PlayToggle"}));
    queue.addMessage("direct");
    EXPECT_EQ(drain(queue), (QStringList{"--startInMiniPlayer", "MediaAction_PlayToggle", "direct"}));
}

}  // namespace
