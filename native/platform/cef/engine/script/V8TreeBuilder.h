// The engine's CefV8ValueBuilder: builds the tree with the script engine's own value API, one
// native call per value instead of a script call per property. Each container is built without a
// prototype, so setting a member defines an own property whatever the page put on the prototypes,
// and gets its prototype (the context's plain Object or Array prototype) when it ends.
// Thread: TID_RENDERER; drop() from the context's release.
#pragma once

#include <QJSValue>
#include <QString>

#include <vector>

#include "cef/cef_v8_builder.h"
#include "cef/engine/script/ScriptContext.h"

namespace cef_engine {

class V8TreeBuilder : public CefV8ValueBuilder {
public:
    explicit V8TreeBuilder(ScriptContext* context);
    ~V8TreeBuilder() override;

    bool Null() override;
    bool Bool(bool value) override;
    bool Int(int32 value) override;
    bool UInt(uint32 value) override;
    bool Double(double value) override;
    bool String(const char* utf8, size_t length) override;
    bool String(const char16* utf16, size_t length) override;
    bool Value(CefRefPtr<CefV8Value> value) override;
    bool Hole() override;
    bool StartObject() override;
    bool Key(const char* utf8, size_t length) override;
    bool Key(const char16* utf16, size_t length) override;
    bool EndObject() override;
    bool StartArray() override;
    bool EndArray() override;
    CefRefPtr<CefV8Value> Finish() override;

    // The context is being released: every value of its engine goes now, and the builder refuses
    // whatever comes.
    void drop();

private:
    struct Open {
        QJSValue container;
        bool isArray = false;
        quint32 length = 0;  // arrays: elements so far, holes included
        bool named = false;  // objects: a member's name waits for its value
        QString name;
    };

    // False (and spent) unless the builder may take a value now.
    bool usable();
    bool expectsValue() const;
    bool add(const QJSValue& value);
    bool key(QString name);
    bool start(bool isArray);
    bool refuse();

    CefRefPtr<ScriptContext> context_;
    std::vector<Open> open_;
    QJSValue done_;
    bool complete_ = false;
    bool refused_ = false;
    const QJSValue noPrototype_{QJSValue::NullValue};
    QJSValue objectPrototype_, arrayPrototype_;
    IMPLEMENT_REFCOUNTING(V8TreeBuilder);
};

}  // namespace cef_engine
