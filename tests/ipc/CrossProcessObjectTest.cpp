/*
 * Checks how an object mirrored between processes treats messages it cannot read, with the
 * customer record and the dragged files as examples. A sender publishes a valid state, the
 * receiver takes it, and the header of that real archive is reused to build forged ones, so that a
 * refusal comes from the forged body and not from the header. After each refusal the receiver must
 * still hold the earlier state. The remaining tests cover which object gets a message when several
 * share a name, and how processes are named.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/MirrorFixture.h"
#include "ipc/CustomerInfo.h"
#include "app/DragHandler.h"

using namespace Vorlyn;

namespace {

class CrossProcessObjectTest : public Fixture::MirrorTest {
protected:
    // The first three words of an archive: its length-prefixed signature and library version.
    static std::wstring headerOf(const std::wstring& archive) {
        // In "22 serialization::archive 18 0 0 ..." the inner search finds the word, the outer one
        // the space after it, and the added 1 steps onto the version; the cut is then made at the
        // space that follows "18".
        const size_t version = archive.find(L' ', archive.find(L"archive")) + 1;
        return archive.substr(0, archive.find(L' ', version));
    }
    // The message bears the receiver's own name but its arguments are left to the caller, so their
    // number and type can be wrong while the name is right.
    static CefRefPtr<CefProcessMessage> withArguments(const CrossProcessObject& to,
                                                      std::function<void(CefRefPtr<CefListValue>)> fill) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(to.messageName());
        fill(message->GetArgumentList());
        return message;
    }
};

struct MalformedCase {
    const char* name;
    CefRefPtr<CefProcessMessage> message;
    const char* event;
};

TEST_F(CrossProcessObjectTest, MalformedCustomerInfoIsLoggedRefusedAndKeepsThePreviousState) {
    CustomerInfo sender;
    CustomerInfo receiver;
    int updates = 0;
    boost::signals2::scoped_connection c = receiver.connect([&] { ++updates; });
    // This delivered state is the baseline that each malformed message below must leave untouched.
    sender.setCustomerInfo("C1", "M1", "D1", true, false, 100);
    ASSERT_TRUE(deliverLastTo(receiver));
    const std::wstring valid = lastPublished()->GetArgumentList()->GetString(0).ToWString();
    const std::wstring header = headerOf(valid);
    const std::wstring twoStrings = valid;

    // The first three cases have the wrong number or type of arguments and are refused before any
    // decoding. The others hold one text that fails to decode. After the header, a body such as "0
    // 0 2 C2 2 M2 2 D2 7 0 5" is tracking, version, three strings with their lengths, two flags
    // and the track count; here the first flag is 7. The length 18446744073709551615 is the
    // largest 64-bit value, to which nothing can be added without wrapping round.
    const MalformedCase cases[] = {
        {"no argument", withArguments(receiver, [](auto) {}), "invalidCrossProcessMessage"},
        {"two arguments", withArguments(receiver, [&](auto a) { a->SetString(0, valid), a->SetString(1, valid); }),
         "invalidCrossProcessMessage"},
        {"a number instead of text", withArguments(receiver, [](auto a) { a->SetInt(0, 5); }),
         "invalidCrossProcessMessage"},
        {"not an archive", stateMessage(receiver, L"hello"), "deserializeFailed"},
        {"empty text", stateMessage(receiver, L""), "deserializeFailed"},
        {"cut in half", stateMessage(receiver, valid.substr(0, valid.size() / 2)), "deserializeFailed"},
        {"forged signature length", stateMessage(receiver, L"99999999999999 serialization::archive 18"),
         "deserializeFailed"},
        {"forged string length", stateMessage(receiver, header + L" 0 0 99999999999 C1"), "deserializeFailed"},
        {"string length near the largest number", stateMessage(receiver, header + L" 0 0 18446744073709551615 C1"),
         "deserializeFailed"},
        {"newer archive library", stateMessage(receiver, L"22 serialization::archive 999 0 0 2 C2"),
         "deserializeFailed"},
        {"character beyond a byte in a narrow string",
         stateMessage(receiver, header + L" 0 0 2 \u4E00x 2 M2 2 D2 1 0 5"), "deserializeFailed"},
        {"flag that is not 0 or 1", stateMessage(receiver, header + L" 0 0 2 C2 2 M2 2 D2 7 0 5"),
         "deserializeFailed"},
    };
    // The receiver is called directly, not through the router, so the result and the single log
    // line are its own. The whole state is compared as well as the id, which would reveal a record
    // that was only partly overwritten.
    for (const MalformedCase& c : cases) {
        log.lines.clear();
        EXPECT_FALSE(receiver.handleCrossProcessMsg(browser, PID_BROWSER, c.message)) << c.name;
        EXPECT_EQ(receiver.getCustomerId(), "C1") << c.name;
        EXPECT_EQ(receiver.state(), sender.state()) << c.name;
        ASSERT_EQ(log.lines.size(), 1) << c.name;
        EXPECT_TRUE(log.lines[0].contains(c.event)) << c.name << ": " << log.lines[0].toStdString();
    }
    EXPECT_EQ(updates, 1);  // only the valid state

    // A good state after all that is still taken.
    sender.setCustomerInfo("C3", "M3", "D3", false, true, 3);
    EXPECT_TRUE(deliverLastTo(receiver));
    EXPECT_EQ(receiver.state(), sender.state());
}

TEST_F(CrossProcessObjectTest, ForgedCountsInTheDraggedFilesAreRefused) {
    DragHandler sender;
    DragHandler receiver;
    sender.setFilesDraggedToBrowser({"/music/a.mp3"});
    ASSERT_TRUE(deliverLastTo(receiver));
    const std::wstring valid = lastPublished()->GetArgumentList()->GetString(0).ToWString();
    const std::wstring header = headerOf(valid);

    // The object's and the list's tracking and version, the file count, the item version, the
    // path's tracking and version, then the path's length and characters.
    ASSERT_EQ(valid, header + L" 0 0 0 0 1 0 0 0 12 /music/a.mp3\n");
    // Each case alters one number: a huge file count, a count of 3 with a single path present, and
    // a path length far beyond the two characters of "/a".
    const MalformedCase cases[] = {
        {"forged file count", stateMessage(receiver, header + L" 0 0 0 0 999999999999 0 0 0 2 /a"), "deserializeFailed"},
        {"count beyond the files present", stateMessage(receiver, header + L" 0 0 0 0 3 0 0 0 2 /a"), "deserializeFailed"},
        {"forged path length", stateMessage(receiver, header + L" 0 0 0 0 1 0 0 0 99999999999 /a"), "deserializeFailed"},
    };
    for (const MalformedCase& c : cases) {
        log.lines.clear();
        EXPECT_FALSE(receiver.handleCrossProcessMsg(browser, PID_BROWSER, c.message)) << c.name;
        EXPECT_EQ(receiver.getFilesDraggedToBrowser(), std::vector<CefString>{"/music/a.mp3"}) << c.name;
        ASSERT_EQ(log.lines.size(), 1) << c.name;
        EXPECT_TRUE(log.lines[0].contains(c.event)) << c.name << ": " << log.lines[0].toStdString();
    }
}

TEST_F(CrossProcessObjectTest, ASecondObjectWithATakenIdIsNotRegistered) {
    CustomerInfo second;  // the process's own instance holds "CrossProcessObject_CustomerInfo"
    second.setCustomerInfo("C5", "M5", "D5", true, true, 5);
    const std::string before = CustomerInfo::instance().getCustomerId();
    // The message published by this third object carries the shared name, and the router must hand
    // it to the object that registered first, the process's own instance. The second object keeps
    // C5, and the check on the earlier id shows that C6 really came from this message.
    CustomerInfo third;
    third.setCustomerInfo("C6", "M6", "D6", true, true, 6);
    EXPECT_TRUE(ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, lastPublished()));
    EXPECT_EQ(CustomerInfo::instance().getCustomerId(), "C6");  // the first object got it
    EXPECT_EQ(second.getCustomerId(), "C5");
    EXPECT_NE(before, "C6");
}

TEST_F(CrossProcessObjectTest, ProcessIdsAndTheirNames) {
    // The tests run as the browser process, so the other process is the renderer.
    EXPECT_EQ(CrossProcessObject::otherProcessId(), PID_RENDERER);
    EXPECT_EQ(CrossProcessObject::processIdName(PID_BROWSER), "PID_BROWSER");
    EXPECT_EQ(CrossProcessObject::processIdName(PID_RENDERER), "PID_RENDERER");
}

}  // namespace
