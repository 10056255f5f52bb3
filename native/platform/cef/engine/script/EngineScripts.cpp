#include "cef/engine/script/EngineScripts.h"

#include <QFile>

// Resources of a static library are not registered by themselves; this must stand outside any
// namespace.
static void registerEngineScripts() { Q_INIT_RESOURCE(scripts); }

namespace cef_engine {
namespace {

const char* fileOf(EngineScript script) {
    switch (script) {
    case EngineScript::Helpers: return "ScriptHelpers.js";
    case EngineScript::PageEnvironment: return "PageEnvironment.js";
    }
    return "";
}

}  // namespace

QString engineScriptText(EngineScript script) {
    static const bool registered = (registerEngineScripts(), true);
    (void)registered;
    QFile file(QStringLiteral(":/cef/") + QLatin1String(fileOf(script)));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QString engineScriptName(EngineScript script) { return QStringLiteral("qrc:/cef/") + QLatin1String(fileOf(script)); }

bool isEngineScript(const QString& name) { return name.startsWith(QLatin1String("qrc:/cef/")); }

}  // namespace cef_engine
