/*
 * Turns a list of paths into calls on the player's media collection and a list of outcomes. Setup
 * leaves its result in two pointers, the player and its collection; a null in either means setup
 * stopped part way, and an export reads that state instead of an error code. initialize has to run
 * before the first export, and the destructor on the same thread, because COM is joined and left
 * per thread.
 */
#include "library/WmpExporter.h"

#include <QFileInfo>
#include <QVariantMap>

#include <string>

#include "Util/src/ComRef.h"
#include "Util/src/LogStream.h"
#include "Util/src/SystemErrorText.h"
#include "platform/win32/com/Com.h"
#include "platform/win32/com/MediaPlayer.h"

namespace Vorlyn {

namespace {

// Both types hold the same fields, but the last eight bytes are an array in each, which cannot be
// assigned whole and so is copied byte by byte.
CLSID classIdOf(const QUuid& id) {
    CLSID classId{id.data1, id.data2, id.data3, {}};
    for (int i = 0; i < 8; ++i)
        classId.Data4[i] = id.data4[i];
    return classId;
}

void logComFailure(const char* event, HRESULT result) {
    VORLYN_LOG(Logging::Error, "WmpExporter")
        .setEventName(QLatin1String(event))
        .addMetadata(QStringLiteral("errorCode"), result)
        << systemErrorText(uint32_t(result));
}

// Hands `path` to the collection; the failing HRESULT is logged.
bool addToCollection(IWMPMediaCollection* collection, const QString& path) {
    const std::wstring wide = path.toStdWString();
    // The BSTR belongs to this function and is freed after the call on either outcome. Null means
    // the allocation failed; that becomes E_OUTOFMEMORY without calling the player.
    BSTR url = SysAllocString(wide.c_str());
    ComRef<IWMPMedia> media;
    const HRESULT result = url ? collection->add(url, media.out()) : E_OUTOFMEMORY;
    SysFreeString(url);
    if (SUCCEEDED(result)) {
        VORLYN_LOG(Logging::Info, "WmpExporter").setEventName(QStringLiteral("wmpExportSuccess"));
        VORLYN_LOG(Logging::Trace, "WmpExporter") << "WMP Export Succeded for file: " << path;
        return true;
    }
    VORLYN_LOG(Logging::Warning, "WmpExporter")
        .setEventName(QStringLiteral("wmpExportFailed"))
        .addMetadata(QStringLiteral("errorCode"), result)
        << systemErrorText(uint32_t(result));
    VORLYN_LOG(Logging::Trace, "WmpExporter") << "WMP Export Failed for file: " << path;
    return false;
}

}  // namespace

WmpExporter::WmpExporter(const QUuid& playerClassId) : m_playerClassId(playerClassId) {}

// Both pointers are released by hand because members are destroyed after this body, which would be
// after COM has been left.
WmpExporter::~WmpExporter() {
    m_mediaCollection.reset();
    m_player.reset();
    if (m_comInitialized)
        CoUninitialize();
}

void WmpExporter::initialize() {
    // S_FALSE (COM already joined on this thread) counts as success too and needs its own
    // CoUninitialize. After a failure the player is still tried, and the destructor skips
    // CoUninitialize.
    m_comInitialized = SUCCEEDED(CoInitialize(nullptr));
    // Without a registered player the control cannot start: the class is not registered.
    const HRESULT created = CoCreateInstance(classIdOf(m_playerClassId), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                             m_player.outVoid());
    if (FAILED(created)) {
        m_player.reset();
        logComFailure("failureSettingUpWMPCOMInterface", created);
        return;
    }
    // Only for the collection, the one object exports use; released on the way out.
    ComRef<IWMPCore> core;
    const HRESULT queried = m_player->QueryInterface(IID_IWMPCore, core.outVoid());
    // A success code with a null pointer is treated as a failure and logged as E_NOINTERFACE.
    // m_player stays set here, so later exports report the missing collection, not a missing
    // player.
    if (FAILED(queried) || !core) {
        logComFailure("failureSettingUpWMPCOMInterface", FAILED(queried) ? queried : E_NOINTERFACE);
        return;
    }
    const HRESULT collected = core->get_mediaCollection(m_mediaCollection.out());
    if (FAILED(collected) || !m_mediaCollection) {
        m_mediaCollection.reset();
        logComFailure("failureGettingWMPMediaCollection", FAILED(collected) ? collected : E_POINTER);
    }
}

void WmpExporter::addAudioFilesToLibrary(const QStringList& filePaths) {
    QVariantList results;
    // The cause is logged once per call, not per file; the loop still runs so that every path gets
    // its answer.
    const bool ready = m_player && m_mediaCollection;
    if (!m_player) {
        VORLYN_LOG(Logging::Error, "WmpExporter").setEventName(QStringLiteral("wmpComObjectNull"))
            << "WMP com object is NULL, fatal error causing exports to fail";
    } else if (!m_mediaCollection) {
        VORLYN_LOG(Logging::Error, "WmpExporter").setEventName(QStringLiteral("wmpMediaCollectionObjectNull"))
            << "WMP media collection object is NULL, fatal error causing exports to fail";
    }
    for (const QString& path : filePaths) {
        bool successful = false;
        if (ready) {
            const QFileInfo file(path);
            VORLYN_LOG(Logging::Trace, "WmpExporter") << "Exporting file to wmp: " << file.absoluteFilePath();
            if (file.exists()) {
                successful = addToCollection(m_mediaCollection.get(), file.absoluteFilePath());
            } else {
                VORLYN_LOG(Logging::Error, "WmpExporter").setEventName(QStringLiteral("wmpExportFileNotFound"));
                VORLYN_LOG(Logging::Debug, "WmpExporter")
                    << "WMP Export: Could not find file to export to wmp. File: " << file.fileName();
            }
        }
        // Holds the path as it was given, not the absolute form handed to the player, so the
        // receiver can match it to its request.
        results.append(QVariantMap{{QStringLiteral("file"), path}, {QStringLiteral("successful"), successful}});
    }
    // Emitted for an empty list or a failed setup as well, so each request gets one answer.
    emit exportResults(results);
}

}  // namespace Vorlyn
