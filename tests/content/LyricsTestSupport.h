#pragma once
// What the lyrics tests share: a private profile whose lyrics cache folder exists, and post data
// made of a text.

#include <gtest/gtest.h>

#include <string>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "platform/cef/cef_request.h"

namespace LyricsTest {

// A home folder of the test's own with the program's folders made in it.
class LyricsProfile {
public:
    LyricsProfile() { EXPECT_TRUE(Vorlyn::Storage::InitStorageLocations()); }

private:
    Vorlyn::Fixture::TempHome m_home;
};

// One bytes element holding `text`.
inline CefRefPtr<CefPostData> postDataOf(const std::string& text) {
    CefRefPtr<CefPostData> postData = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(text.size(), text.data());
    postData->AddElement(element);
    return postData;
}

}  // namespace LyricsTest
