// The engine-side receiver of what its own scripts report: a throw they caught for native code,
// and an exception nobody else will report.
// Thread: TID_RENDERER.
#pragma once

#include <QJSValue>
#include <QObject>

namespace cef_engine {

class ScriptContext;

class ScriptBridge : public QObject {
    Q_OBJECT
public:
    explicit ScriptBridge(ScriptContext* context) : context_(context) {}
    // A helper caught an exception.
    Q_INVOKABLE void thrown(const QJSValue& error);
    // The page environment caught an exception nobody else will: report it as uncaught.
    Q_INVOKABLE void uncaught(const QJSValue& error);

private:
    ScriptContext* context_;
};

}  // namespace cef_engine
