// The engine's CefBinaryValue, CefDictionaryValue and CefListValue: views of a value tree. A view
// made by a Create is the owner of its tree; a container getter hands out a view into its parent's
// tree (IsOwned), so changes through it change the parent. A set stores a deep copy of a
// container, unless the set holds the container's last reference (a temporary, or a moved
// CefRefPtr) and no view shows a part of it: then no one can tell its tree from a copy, and the
// parent takes it as it is. A tree received from the other process is read-only through every
// view of it.
// Thread: one thread at a time per tree.
#pragma once

#include "cef/cef_values.h"
#include "cef/engine/values/ValueTree.h"

namespace cef_engine {

class BinaryImpl : public CefBinaryValue {
public:
    BinaryImpl(std::shared_ptr<const BinaryData> data, bool owned) : data_(std::move(data)), owned_(owned) {}
    bool IsValid() override { return true; }
    bool IsOwned() override { return owned_; }
    CefRefPtr<CefBinaryValue> Copy() override;
    size_t GetSize() override { return data_->size(); }
    size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) override;

    const std::shared_ptr<const BinaryData>& data() const { return data_; }

private:
    std::shared_ptr<const BinaryData> data_;
    bool owned_;
    IMPLEMENT_REFCOUNTING(BinaryImpl);
};

class DictImpl : public CefDictionaryValue {
public:
    DictImpl(std::shared_ptr<DictData> data, bool owned, bool readOnly)
        : d_(std::move(data)), owned_(owned), readOnly_(readOnly) {}

    bool IsValid() override { return true; }
    bool IsOwned() override { return owned_; }
    bool IsReadOnly() override { return readOnly_; }
    CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override;
    size_t GetSize() override { return d_->size(); }
    bool Clear() override;
    bool HasKey(const CefString& key) override { return find(key) != nullptr; }
    bool GetKeys(KeyList& keys) override;
    bool Remove(const CefString& key) override;
    CefValueType GetType(const CefString& key) override;
    bool GetBool(const CefString& key) override;
    int GetInt(const CefString& key) override;
    double GetDouble(const CefString& key) override;
    CefString GetString(const CefString& key) override;
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override;
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override;
    CefRefPtr<CefListValue> GetList(const CefString& key) override;
    bool SetNull(const CefString& key) override { return set(key, std::monostate()); }
    bool SetBool(const CefString& key, bool value) override { return set(key, value); }
    bool SetInt(const CefString& key, int value) override { return set(key, value); }
    bool SetDouble(const CefString& key, double value) override { return set(key, value); }
    bool SetString(const CefString& key, const CefString& value) override { return set(key, value); }
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) override;
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) override;
    bool SetList(const CefString& key, CefRefPtr<CefListValue> value) override;

    const std::shared_ptr<DictData>& data() const { return d_; }
    // The tree, given up by a view about to go (see takeOrCopy).
    std::shared_ptr<DictData> takeData() { return std::move(d_); }

private:
    const Value* find(const CefString& key) const;
    bool set(const CefString& key, Value value);

    std::shared_ptr<DictData> d_;
    // Where the last key asked for was found: a reader walking the keys it was given asks for each
    // in turn, and mostly more than once, so the next one asked is there or just after it.
    mutable size_t hint_ = 0;
    bool owned_;
    bool readOnly_;
    IMPLEMENT_REFCOUNTING(DictImpl);
};

class ListImpl : public CefListValue {
public:
    ListImpl(std::shared_ptr<ListData> data, bool owned, bool readOnly)
        : d_(std::move(data)), owned_(owned), readOnly_(readOnly) {}

    bool IsValid() override { return true; }
    bool IsOwned() override { return owned_; }
    bool IsReadOnly() override { return readOnly_; }
    CefRefPtr<CefListValue> Copy() override;
    bool SetSize(size_t size) override;
    size_t GetSize() override { return d_->items.size(); }
    bool Clear() override { return SetSize(0); }
    bool Remove(int index) override;
    CefValueType GetType(int index) override;
    bool GetBool(int index) override;
    int GetInt(int index) override;
    double GetDouble(int index) override;
    CefString GetString(int index) override;
    CefRefPtr<CefBinaryValue> GetBinary(int index) override;
    CefRefPtr<CefDictionaryValue> GetDictionary(int index) override;
    CefRefPtr<CefListValue> GetList(int index) override;
    bool SetNull(int index) override { return set(index, std::monostate()); }
    bool SetBool(int index, bool value) override { return set(index, value); }
    bool SetInt(int index, int value) override { return set(index, value); }
    bool SetDouble(int index, double value) override { return set(index, value); }
    bool SetString(int index, const CefString& value) override { return set(index, value); }
    bool SetBinary(int index, CefRefPtr<CefBinaryValue> value) override;
    bool SetDictionary(int index, CefRefPtr<CefDictionaryValue> value) override;
    bool SetList(int index, CefRefPtr<CefListValue> value) override;

    const std::shared_ptr<ListData>& data() const { return d_; }
    // The tree, given up by a view about to go (see takeOrCopy).
    std::shared_ptr<ListData> takeData() { return std::move(d_); }

private:
    const Value* at(int index) const;
    bool set(int index, Value value);

    std::shared_ptr<ListData> d_;
    bool owned_;
    bool readOnly_;
    IMPLEMENT_REFCOUNTING(ListImpl);
};

// The tree behind a list made by this engine (every CefListValue is one of ours).
const std::shared_ptr<ListData>& listData(CefListValue* list);
// A read-only list over `data`, as a received tree is handed to the client.
CefRefPtr<CefListValue> receivedList(std::shared_ptr<ListData> data);

}  // namespace cef_engine
