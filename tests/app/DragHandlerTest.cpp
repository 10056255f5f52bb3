/*
 * Checks how a list of dragged file paths travels between the browser's and the renderer's copy of
 * one shared object. Two DragHandler objects in one process stand for the two sides: a change on
 * one publishes a message, and the test carries the last of these to the other by hand. A side
 * sees nothing of the other's change until deliverLastTo has run, and the count of published
 * messages runs on through a whole test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/MirrorFixture.h"
#include "app/DragHandler.h"

using namespace Vorlyn;

namespace {

class DragHandlerTest : public Fixture::MirrorTest {
protected:
    DragHandler browserSide;  // fresh objects; the process's own instance holds the name
    DragHandler rendererSide;
};

TEST_F(DragHandlerTest, DraggedPathsReachTheOtherSideInOrderAndReadingEmptiesBoth) {
    // Characters outside Latin-1 and outside the BMP arrive unchanged.
    const std::vector<CefString> files{CefString(u"/music/\u6771\u4EAC.mp3"), CefString(u"/music/\U0001F3B5 b.flac")};
    browserSide.setFilesDraggedToBrowser(files);
    ASSERT_EQ(published(), 1u);
    EXPECT_EQ(lastPublished()->GetName().ToString(), "CrossProcessObject_DragHandler");
    ASSERT_TRUE(deliverLastTo(rendererSide));
    EXPECT_EQ(rendererSide.getFilesDraggedToBrowser(), files);

    // The page reads, then clears: the empty list goes back.
    rendererSide.clearFilesDraggedToBrowser();
    ASSERT_EQ(published(), 2u);
    ASSERT_TRUE(deliverLastTo(browserSide));
    EXPECT_TRUE(browserSide.getFilesDraggedToBrowser().empty());
    EXPECT_TRUE(rendererSide.getFilesDraggedToBrowser().empty());
}

TEST_F(DragHandlerTest, ADragWithoutFilesIsLoggedWhenNothingIsStoredAndDropsStoredPathsOtherwise) {
    browserSide.setFilesDraggedToBrowser({});
    // An empty list over an empty store changes nothing for the other side, so no message goes
    // out.
    EXPECT_EQ(published(), 0u);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains("dragFailed"));
    EXPECT_TRUE(log.lines[0].contains("files = 0"));
    EXPECT_TRUE(log.lines[0].contains("mFilesDraggedInToBrowser = 0"));

    browserSide.setFilesDraggedToBrowser({"/music/a.mp3"});
    browserSide.setFilesDraggedToBrowser({});
    // One message for the stored path and one for the empty list that dropped it.
    EXPECT_EQ(published(), 2u);
    ASSERT_TRUE(deliverLastTo(rendererSide));
    EXPECT_TRUE(rendererSide.getFilesDraggedToBrowser().empty());
}

TEST_F(DragHandlerTest, ANewDragReplacesUnreadPaths) {
    browserSide.setFilesDraggedToBrowser({"/a.mp3", "/b.mp3"});
    browserSide.setFilesDraggedToBrowser({"/c.mp3"});
    // The first message is not delivered, so the last one has to hold the complete new list.
    ASSERT_TRUE(deliverLastTo(rendererSide));
    EXPECT_EQ(rendererSide.getFilesDraggedToBrowser(), std::vector<CefString>{"/c.mp3"});
}

}  // namespace
