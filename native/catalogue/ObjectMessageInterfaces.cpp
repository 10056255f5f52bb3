/*
 * Turns calls on one half of a catalogue object into process messages, and those back into calls
 * on the other half. A send operation packs its arguments into a dictionary and sends it under a
 * name built from the object's id; on the other side the handler bound to that name reads the same
 * keys and calls the matching virtual operation. Both halves must therefore be constructed with
 * the same id. The names are fixed at construction, and declareMessageCallbacks binds them to the
 * handlers, with each subclass adding its own to those of its base.
 */
#include "catalogue/ObjectMessageInterfaces.h"

#include "ipc/ProcessMessageUtil.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

// With the id "42" the update prefix gives "BaseObjectMessage_Update_42". The id is not checked,
// so two objects of one kind with equal ids would share all their names.
CefString messageName(const char* prefix, const std::string& objectId) { return CefString(prefix + objectId); }

// A key that is missing or holds something other than a string gives empty text, so the handlers
// don't check for single keys.
std::string text(CefRefPtr<CefDictionaryValue> payload, const char* key) { return payload->GetString(key).ToString(); }

// CefString reads the bytes as UTF-8, the reverse of text() above, so a value comes out on the
// other side as it went in.
void setText(CefRefPtr<CefDictionaryValue> payload, const char* key, const std::string& value) {
    payload->SetString(key, CefString(value));
}

}  // namespace

// The names are computed once and are const, which ties the interface to this id for life. The two
// section names come from the static functions, so a model that sends for another object gets
// exactly the name that object listens on.
BaseObjectMessageInterface::BaseObjectMessageInterface(const std::string& objectId)
    : updateName(messageName("BaseObjectMessage_Update_", objectId)),
      destroyName(messageName("BaseObjectMessage_Destroy_", objectId)),
      refreshName(messageName("BaseObjectMessage_Refresh_", objectId)),
      addSectionName(addSectionMessageName(objectId)),
      removeSectionName(removeSectionMessageName(objectId)) {}

CefString BaseObjectMessageInterface::addSectionMessageName(const std::string& objectId) {
    return messageName("BaseObjectMessage_AddSection_", objectId);
}

CefString BaseObjectMessageInterface::removeSectionMessageName(const std::string& objectId) {
    return messageName("BaseObjectMessage_RemoveSection_", objectId);
}

// Binds the messages of both directions, whichever half this is. An override in a subclass has to
// call this one too, or the object no longer hears updates, refreshes, destruction and section
// changes.
void BaseObjectMessageInterface::declareMessageCallbacks() {
    registerMessageCallback(updateName, this, &BaseObjectMessageInterface::handleUpdate);
    registerMessageCallback(destroyName, this, &BaseObjectMessageInterface::handleDestroy);
    registerMessageCallback(refreshName, this, &BaseObjectMessageInterface::handleRefresh);
    registerMessageCallback(addSectionName, this, &BaseObjectMessageInterface::handleAddSection);
    registerMessageCallback(removeSectionName, this, &BaseObjectMessageInterface::handleRemoveSection);
}

// The JSON travels as one string and is not checked here; the page wrappers parse it in
// onUpdateObject.
void BaseObjectMessageInterface::sendUpdate(const std::string& json) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    setText(payload, "Object", json);
    sendProcessMessageToOtherProcess(payload, updateName);
}

// Sends an empty dictionary rather than none, because handleDestroy refuses a message without one.
// The page wrappers call this from their destructors, after leaving the router.
void BaseObjectMessageInterface::sendDestroy() {
    sendProcessMessageToOtherProcess(CefDictionaryValue::Create(), destroyName);
}

void BaseObjectMessageInterface::sendRefresh() {
    sendProcessMessageToOtherProcess(CefDictionaryValue::Create(), refreshName);
}

// The parameter hides the helper messageName: the caller passes a finished name, either its own
// addSectionName or what addSectionMessageName gives for another object's id. Being static, it
// needs no interface of that other object.
void BaseObjectMessageInterface::sendAddSection(const CefString& messageName, int32_t index,
                                                const std::string& sectionId, const std::string& sectionType) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    setText(payload, "Id", sectionId);
    setText(payload, "Type", sectionType);
    payload->SetInt("Index", index);
    sendProcessMessageToOtherProcess(payload, messageName);
}

// The name must come from removeSectionName or removeSectionMessageName; under an add name the
// receiver would run handleAddSection with an empty type.
void BaseObjectMessageInterface::sendRemoveSection(const CefString& messageName, int32_t index,
                                                   const std::string& sectionId) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    setText(payload, "Id", sectionId);
    payload->SetInt("Index", index);
    sendProcessMessageToOtherProcess(payload, messageName);
}

// Empty rather than pure virtual, so that each half overrides just what it receives:
// JSCategoryPage, for one, overrides the update and section operations and leaves destroy and
// refresh alone.
void BaseObjectMessageInterface::onUpdateObject(const std::string&) {}
void BaseObjectMessageInterface::onDestroyObject() {}
void BaseObjectMessageInterface::onRefreshObject() {}
void BaseObjectMessageInterface::onAddSection(int32_t, const std::string&, const std::string&) {}
void BaseObjectMessageInterface::onRemoveSection(int32_t, const std::string&) {}

bool BaseObjectMessageInterface::handleUpdate(CefRefPtr<CefBrowser>, CefProcessId,
                                              CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    // A dictionary without "Object" still counts as handled and passes on empty text.
    onUpdateObject(text(payload, "Object"));
    return true;
}

bool BaseObjectMessageInterface::handleDestroy(CefRefPtr<CefBrowser>, CefProcessId,
                                               CefRefPtr<CefProcessMessage> message) {
    // The dictionary's content is not read, but it has to be there.
    if (!messagePayload(message))
        return false;
    onDestroyObject();
    return true;
}

bool BaseObjectMessageInterface::handleRefresh(CefRefPtr<CefBrowser>, CefProcessId,
                                               CefRefPtr<CefProcessMessage> message) {
    if (!messagePayload(message))
        return false;
    onRefreshObject();
    return true;
}

bool BaseObjectMessageInterface::handleAddSection(CefRefPtr<CefBrowser>, CefProcessId,
                                                  CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    // The index is passed on as sent, so negative or too large values are the receiver's to deal
    // with; the page wrappers hand it to PageSections along with NegativeIndex::Last.
    onAddSection(payload->GetInt("Index"), text(payload, "Id"), text(payload, "Type"));
    return true;
}

bool BaseObjectMessageInterface::handleRemoveSection(CefRefPtr<CefBrowser>, CefProcessId,
                                                     CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    // A message lacking both keys arrives as index 0 with an empty id, so only the id tells it
    // from a removal at the front.
    onRemoveSection(payload->GetInt("Index"), text(payload, "Id"));
    return true;
}

// The base is built first and from the same id, so one id covers the messages of both levels.
CategoryPageMessageInterface::CategoryPageMessageInterface(const std::string& objectId)
    : BaseObjectMessageInterface(objectId),
      changePageCategoryName(messageName("CategoryPageMessage_ChangePageCategory_", objectId)) {}

void CategoryPageMessageInterface::declareMessageCallbacks() {
    registerMessageCallback(changePageCategoryName, this, &CategoryPageMessageInterface::handleChangePageCategory);
    // This override replaces the base's version, so the base's five names are bound only through
    // this call: 1 + 5 = 6 for a category page.
    BaseObjectMessageInterface::declareMessageCallbacks();
}

// JSCategoryPage::changeCategory ends here. The text is sent as given, even when empty.
void CategoryPageMessageInterface::sendChangePageCategory(const std::string& category) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    setText(payload, "Category", category);
    sendProcessMessageToOtherProcess(payload, changePageCategoryName);
}

void CategoryPageMessageInterface::onChangePageCategory(const std::string&) {}

bool CategoryPageMessageInterface::handleChangePageCategory(CefRefPtr<CefBrowser>, CefProcessId,
                                                            CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    onChangePageCategory(text(payload, "Category"));
    return true;
}

SearchResultsMessageInterface::SearchResultsMessageInterface(const std::string& objectId)
    : CategoryPageMessageInterface(objectId),
      changeKeywordName(messageName("SearchResultsMessage_ChangeKeyword_", objectId)) {}

void SearchResultsMessageInterface::declareMessageCallbacks() {
    registerMessageCallback(changeKeywordName, this, &SearchResultsMessageInterface::handleChangeKeyword);
    // Calls the direct base and not the root, or the category message would be left out: 1 + 1 + 5
    // = 7 names.
    CategoryPageMessageInterface::declareMessageCallbacks();
}

// Goes out under the page's existing id, so a new keyword reaches the same object and needs no new
// one.
void SearchResultsMessageInterface::sendChangeKeyword(const std::string& keyword) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    setText(payload, "Keyword", keyword);
    sendProcessMessageToOtherProcess(payload, changeKeywordName);
}

void SearchResultsMessageInterface::onChangeKeyword(const std::string&) {}

bool SearchResultsMessageInterface::handleChangeKeyword(CefRefPtr<CefBrowser>, CefProcessId,
                                                        CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    // A missing keyword and an empty one look the same here, so an override has to cope with empty
    // text.
    onChangeKeyword(text(payload, "Keyword"));
    return true;
}

// Builds on the category page and not on the search results, so such an object has a category
// message but no keyword message.
BrowseDataMessageInterface::BrowseDataMessageInterface(const std::string& objectId)
    : CategoryPageMessageInterface(objectId),
      addResultsName(messageName("BrowseDataMessage_AddResults_", objectId)),
      clearResultsName(messageName("BrowseDataMessage_ClearResults_", objectId)),
      requestMoreDataName(messageName("BrowseDataMessage_RequestMoreData_", objectId)) {}

void BrowseDataMessageInterface::declareMessageCallbacks() {
    registerMessageCallback(addResultsName, this, &BrowseDataMessageInterface::handleAddResults);
    registerMessageCallback(clearResultsName, this, &BrowseDataMessageInterface::handleClearResults);
    registerMessageCallback(requestMoreDataName, this, &BrowseDataMessageInterface::handleRequestMoreData);
    // The three names above, one for the category and the root's five make 9.
    CategoryPageMessageInterface::declareMessageCallbacks();
}

// The start index travels beside the data, so results can be sent in several batches under one
// name.
void BrowseDataMessageInterface::sendAddResults(int32_t startIndex, const std::string& data) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetInt("StartIndex", startIndex);
    setText(payload, "Data", data);
    sendProcessMessageToOtherProcess(payload, addResultsName);
}

// Leaves the registration and the names alone, so new results can follow under the same id.
void BrowseDataMessageInterface::sendClearResults() {
    sendProcessMessageToOtherProcess(CefDictionaryValue::Create(), clearResultsName);
}

// Returns nothing to the caller: results travel the other way, as separate messages that arrive in
// onAddResults.
void BrowseDataMessageInterface::sendRequestMoreData(int32_t numItems) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetInt("NumItems", numItems);
    sendProcessMessageToOtherProcess(payload, requestMoreDataName);
}

void BrowseDataMessageInterface::onAddResults(int32_t, const std::string&) {}
void BrowseDataMessageInterface::onClearResults() {}
void BrowseDataMessageInterface::onRequestMoreData(int32_t) {}

bool BrowseDataMessageInterface::handleAddResults(CefRefPtr<CefBrowser>, CefProcessId,
                                                  CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    // A missing "StartIndex" reads as 0 and can't be told from a batch for the start of the list.
    onAddResults(payload->GetInt("StartIndex"), text(payload, "Data"));
    return true;
}

bool BrowseDataMessageInterface::handleClearResults(CefRefPtr<CefBrowser>, CefProcessId,
                                                    CefRefPtr<CefProcessMessage> message) {
    if (!messagePayload(message))
        return false;
    onClearResults();
    return true;
}

bool BrowseDataMessageInterface::handleRequestMoreData(CefRefPtr<CefBrowser>, CefProcessId,
                                                       CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefDictionaryValue> payload = messagePayload(message);
    if (!payload)
        return false;
    // The count is not limited here; zero and negative numbers reach the operation as sent.
    onRequestMoreData(payload->GetInt("NumItems"));
    return true;
}

}  // namespace Nuvex
}  // namespace Vorlyn
