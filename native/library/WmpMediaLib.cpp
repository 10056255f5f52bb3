#include "library/WmpMediaLib.h"

#include "Util/src/LogStream.h"
#include "Util/src/MachineSettings.h"
#include "library/WmpExporter.h"

namespace Vorlyn::Api {

namespace {

const char kInstalledComponentsKey[] = "Software\\Microsoft\\Active Setup\\Installed Components";
// The player of version 7 and later, then the 6.4 control: the class ids of their controls, which
// also name their Active Setup components.
const char kPlayerClassId[] = "6BF52A52-394A-11d3-B153-00C04F79FAA6";
const char kPlayer64ClassId[] = "22d6f312-b0f6-11d0-94ab-0080c74c7e95";

bool isInstalled(const QUuid& classId) {
    return MachineSettings::boolValue(QLatin1String(kInstalledComponentsKey) + QLatin1Char('\\') + classId.toString(),
                                      QStringLiteral("IsInstalled"));
}

}  // namespace

WmpMediaLib::WmpMediaLib(QObject* parent) : QObject(parent), m_exporter(new WmpExporter(findInstalledWmpClassId())) {
    setObjectName(QStringLiteral("WMP"));
    m_exporter->moveToThread(&m_exportThread);
    connect(this, &WmpMediaLib::signalExportFiles, m_exporter, &WmpExporter::addAudioFilesToLibrary);
    connect(m_exporter, &WmpExporter::exportResults, this, &WmpMediaLib::exportToWMPResults);
    connect(&m_exportThread, &QThread::started, m_exporter, &WmpExporter::initialize);
    connect(&m_exportThread, &QThread::finished, m_exporter, &QObject::deleteLater);
    m_exportThread.start(QThread::InheritPriority);
}

WmpMediaLib::~WmpMediaLib() {
    // The thread must not be destroyed while it runs: let it finish (and delete the exporter on
    // its way out) before the thread object goes.
    m_exportThread.quit();
    m_exportThread.wait();
}

bool WmpMediaLib::addAudioFilesToLibrary(const QStringList& filePaths) {
    emit signalExportFiles(filePaths);
    return true;
}

QUuid WmpMediaLib::findInstalledWmpClassId() {
    const QUuid player{QLatin1String(kPlayerClassId)};
    if (isInstalled(player))
        return player;
    const QUuid player64{QLatin1String(kPlayer64ClassId)};
    if (isInstalled(player64))
        return player64;
    return QUuid();
}

bool WmpMediaLib::isAvailable() {
    if (!findInstalledWmpClassId().isNull())
        return true;
    VORLYN_LOG(Logging::Info, "WmpMediaLib").setEventName(QStringLiteral("wmpNotInstalled"));
    VORLYN_LOG(Logging::Info, "WmpMediaLib") << "The IsInstalled registry key under HKEY_LOCAL_MACHINE\\"
                                             << kInstalledComponentsKey << " isn't set, flagging WMP as unavailable";
    return false;
}

}  // namespace Vorlyn::Api
