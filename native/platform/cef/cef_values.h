// Engine values: lists, dictionaries and binary blobs, the payload of process messages.
// A Set* of a container stores a deep copy (the caller's object stays independent); a Get* of a
// container returns a reference into its parent, so changes through it change the parent.
// Wrong types and missing keys or indexes read as the empty value ("", 0, false, null).
// Thread: any, one thread at a time per value tree. Values received in a process message are
// read-only: setters then return false.
#pragma once

#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"

class CefDictionaryValue;
class CefListValue;

class CefBinaryValue : public virtual CefBase {
public:
    // A copy of `size` bytes at `data`; (nullptr, 0) makes a valid empty value; data null with a
    // size gives null.
    static CefRefPtr<CefBinaryValue> Create(const void* data, size_t size);

    virtual bool IsValid() = 0;
    virtual bool IsOwned() = 0;
    virtual CefRefPtr<CefBinaryValue> Copy() = 0;
    virtual size_t GetSize() = 0;
    // Copies up to buffer_size bytes from data_offset; returns the number copied.
    virtual size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) = 0;
};

class CefDictionaryValue : public virtual CefBase {
public:
    typedef std::vector<CefString> KeyList;

    static CefRefPtr<CefDictionaryValue> Create();

    virtual bool IsValid() = 0;
    virtual bool IsOwned() = 0;
    virtual bool IsReadOnly() = 0;
    // A deep copy; with exclude_empty_children, empty child dictionaries and lists are left out,
    // at every depth (a child that only held empty children is itself left out).
    virtual CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) = 0;
    virtual size_t GetSize() = 0;
    virtual bool Clear() = 0;
    virtual bool HasKey(const CefString& key) = 0;
    // Keys in ascending order of their UTF-8 bytes.
    virtual bool GetKeys(KeyList& keys) = 0;
    virtual bool Remove(const CefString& key) = 0;
    virtual CefValueType GetType(const CefString& key) = 0;
    virtual bool GetBool(const CefString& key) = 0;
    virtual int GetInt(const CefString& key) = 0;
    virtual double GetDouble(const CefString& key) = 0;
    virtual CefString GetString(const CefString& key) = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) = 0;
    virtual CefRefPtr<CefListValue> GetList(const CefString& key) = 0;
    virtual bool SetNull(const CefString& key) = 0;
    virtual bool SetBool(const CefString& key, bool value) = 0;
    virtual bool SetInt(const CefString& key, int value) = 0;
    virtual bool SetDouble(const CefString& key, double value) = 0;
    virtual bool SetString(const CefString& key, const CefString& value) = 0;
    virtual bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) = 0;
    virtual bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(const CefString& key, CefRefPtr<CefListValue> value) = 0;
};

class CefListValue : public virtual CefBase {
public:
    static CefRefPtr<CefListValue> Create();

    virtual bool IsValid() = 0;
    virtual bool IsOwned() = 0;
    virtual bool IsReadOnly() = 0;
    virtual CefRefPtr<CefListValue> Copy() = 0;
    // Grows with null slots or shrinks from the end.
    virtual bool SetSize(size_t size) = 0;
    virtual size_t GetSize() = 0;
    virtual bool Clear() = 0;
    virtual bool Remove(int index) = 0;
    // VTYPE_INVALID for an index out of range.
    virtual CefValueType GetType(int index) = 0;
    virtual bool GetBool(int index) = 0;
    virtual int GetInt(int index) = 0;
    virtual double GetDouble(int index) = 0;
    virtual CefString GetString(int index) = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary(int index) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(int index) = 0;
    virtual CefRefPtr<CefListValue> GetList(int index) = 0;
    // A set past the end grows the list with null slots; a negative index fails.
    virtual bool SetNull(int index) = 0;
    virtual bool SetBool(int index, bool value) = 0;
    virtual bool SetInt(int index, int value) = 0;
    virtual bool SetDouble(int index, double value) = 0;
    virtual bool SetString(int index, const CefString& value) = 0;
    virtual bool SetBinary(int index, CefRefPtr<CefBinaryValue> value) = 0;
    virtual bool SetDictionary(int index, CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(int index, CefRefPtr<CefListValue> value) = 0;
};
