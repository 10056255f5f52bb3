#pragma once
// The process messages of one catalogue object, shared by its two halves: the model in the browser
// process and its wrapper in the renderer. Each message's name is a fixed prefix followed directly
// by the object's id, so objects of one kind live side by side; the payload is one dictionary at
// index 0 of the argument list (empty when the message carries nothing):
//
//   "BaseObjectMessage_Update_"               {"Object": the object's JSON text}    model -> wrapper
//   "BaseObjectMessage_Destroy_"              {}                                     wrapper -> model
//   "BaseObjectMessage_Refresh_"              {}                                     wrapper -> model
//   "BaseObjectMessage_AddSection_"           {"Id", "Type", "Index"}                model -> wrapper
//   "BaseObjectMessage_RemoveSection_"        {"Id", "Index"}                        model -> wrapper
//   "CategoryPageMessage_ChangePageCategory_" {"Category"}                           wrapper -> model
//   "SearchResultsMessage_ChangeKeyword_"     {"Keyword"}                            wrapper -> model
//   "BrowseDataMessage_AddResults_"           {"StartIndex", "Data": a JSON array}   model -> wrapper
//   "BrowseDataMessage_ClearResults_"         {}                                     model -> wrapper
//   "BrowseDataMessage_RequestMoreData_"      {"NumItems"}                           wrapper -> model
//
// Texts travel as the engine's UTF-16 strings and are UTF-8 on either side; numbers are 32-bit
// signed. A missing key reads as empty text or 0. A message without a dictionary at index 0 is
// answered false and reaches no receiving operation: a misbehaving peer cannot make an object act.
// An interface registers nothing itself: its owner registers it with the process's router after
// construction and takes it out before destruction. Receiving operations do nothing by default,
// so a message arriving at the side that does not handle it is accepted and ignored. Nothing here
// logs.
// Thread: the owner's, on which the router delivers its messages (the renderer thread in the
// renderer). No lock.

#include <cstdint>
#include <string>

#include "ipc/ProcessMessageHandler.h"

namespace Vorlyn {
namespace Nuvex {

class BaseObjectMessageInterface : public ProcessMessageHandler {
public:
    explicit BaseObjectMessageInterface(const std::string& objectId);

    // The names of the add and remove section messages of `objectId`, for a model that sends them
    // for another object.
    static CefString addSectionMessageName(const std::string& objectId);
    static CefString removeSectionMessageName(const std::string& objectId);

    void sendUpdate(const std::string& json);
    void sendDestroy();
    void sendRefresh();
    // {"Id", "Type", "Index"} under `messageName`.
    static void sendAddSection(const CefString& messageName, int32_t index, const std::string& sectionId,
                               const std::string& sectionType);
    // {"Id", "Index"} under `messageName`.
    static void sendRemoveSection(const CefString& messageName, int32_t index, const std::string& sectionId);

    virtual void onUpdateObject(const std::string& json);
    virtual void onDestroyObject();
    virtual void onRefreshObject();
    virtual void onAddSection(int32_t index, const std::string& sectionId, const std::string& sectionType);
    virtual void onRemoveSection(int32_t index, const std::string& sectionId);

    const CefString updateName;
    const CefString destroyName;
    const CefString refreshName;
    const CefString addSectionName;
    const CefString removeSectionName;

protected:
    void declareMessageCallbacks() override;

private:
    bool handleUpdate(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool handleDestroy(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool handleRefresh(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool handleAddSection(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool handleRemoveSection(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
};

class CategoryPageMessageInterface : public BaseObjectMessageInterface {
public:
    explicit CategoryPageMessageInterface(const std::string& objectId);

    void sendChangePageCategory(const std::string& category);
    virtual void onChangePageCategory(const std::string& category);

    const CefString changePageCategoryName;

protected:
    void declareMessageCallbacks() override;

private:
    bool handleChangePageCategory(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
};

class SearchResultsMessageInterface : public CategoryPageMessageInterface {
public:
    explicit SearchResultsMessageInterface(const std::string& objectId);

    void sendChangeKeyword(const std::string& keyword);
    virtual void onChangeKeyword(const std::string& keyword);

    const CefString changeKeywordName;

protected:
    void declareMessageCallbacks() override;

private:
    bool handleChangeKeyword(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
};

class BrowseDataMessageInterface : public CategoryPageMessageInterface {
public:
    explicit BrowseDataMessageInterface(const std::string& objectId);

    // {"StartIndex", "Data"}.
    void sendAddResults(int32_t startIndex, const std::string& data);
    void sendClearResults();
    void sendRequestMoreData(int32_t numItems);

    virtual void onAddResults(int32_t startIndex, const std::string& data);
    virtual void onClearResults();
    virtual void onRequestMoreData(int32_t numItems);

    const CefString addResultsName;
    const CefString clearResultsName;
    const CefString requestMoreDataName;

protected:
    void declareMessageCallbacks() override;

private:
    bool handleAddResults(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool handleClearResults(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
    bool handleRequestMoreData(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message);
};

}  // namespace Nuvex
}  // namespace Vorlyn
