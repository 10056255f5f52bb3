/*
 * Chooses the storage implementation for the process type, forwards requests to it and manages the
 * moment storage becomes usable. In the browser process, initialize and shutdown switch between
 * the database and a responder that answers renderers with failures, taking one away before the
 * other is made. Readiness needs both the signal and an installed implementation, so the signalled
 * flag can stay set after shutdown while isReady turns false.
 */
#include "storage/StorageImplHolder.h"

#include "storage/BrowserStorageImpl.h"
#include "Util/src/LogStream.h"
#include "storage/RendererStorageImpl.h"
#include "storage/ValueStorage.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessType.h"

namespace Vorlyn {

namespace {

// The reason is filled only for ValueStorage::OpenError; other exceptions log it empty.
void logUnavailable(const std::filesystem::path& folder, const char* what, const std::string& reason) {
    VORLYN_LOG(Logging::Error, "StorageImplHolder")
        .setEventName(QStringLiteral("localStorageUnavailable"))
        .addMetadata(QStringLiteral("path"), QString::fromStdString(folder.string()))
        .addMetadata(QStringLiteral("exception"), QString::fromUtf8(what))
        .addMetadata(QStringLiteral("reason"), QString::fromStdString(reason));
}

}  // namespace

StorageImplHolder& StorageImplHolder::instance() {
    static StorageImplHolder holder;
    return holder;
}

StorageImplHolder::StorageImplHolder() {
    // The implementations leave the router when they are destroyed, at the latest in this
    // holder's destructor: the router must be made first so that it is destroyed last.
    ProcessMessageRouter::instance();
}

// Defined here because the header only declares UnavailableStorageResponder, and unique_ptr needs
// the complete type to delete it.
StorageImplHolder::~StorageImplHolder() = default;

bool StorageImplHolder::initialize(const std::filesystem::path& folder) {
    if (!isBrowserProcess()) {
        setImpl(std::make_unique<RendererStorageImpl>());
        return true;
    }
    // The names must be free for the database's own handler.
    m_unavailable.reset();
    try {
        // The implementation is built before setImpl is entered, so a constructor that throws
        // leaves m_impl as it was: null on the first call.
        setImpl(std::make_unique<BrowserStorageImpl>(folder));
    } catch (const ValueStorage::OpenError& e) {
        logUnavailable(folder, e.what(), e.reason());
        answerWithoutStorage();
        return false;
    } catch (const std::exception& e) {
        logUnavailable(folder, e.what(), std::string());
        answerWithoutStorage();
        return false;
    }
    // Fired only after the database is installed, so a slot can issue its requests at once.
    signalReady();
    return true;
}

void StorageImplHolder::setImpl(std::unique_ptr<StorageImplInterface> impl) {
    // The old implementation is held aside until the new one is in place, so any call into the
    // holder during its destruction meets the new one, or null at shutdown, and not a
    // half-destroyed object.
    std::unique_ptr<StorageImplInterface> previous = std::move(m_impl);
    m_impl = std::move(impl);
    previous.reset();
}

void StorageImplHolder::signalReady() {
    // Set before the slots run, so isReady already answers true inside them.
    m_signalled = true;
    m_ready();
}

void StorageImplHolder::connectReady(const boost::function<void()>& slot, boost::signals2::connection& into) {
    boost::signals2::connection connection = m_ready.connect(slot);
    // Overwriting a signals2 connection does not disconnect it, so the old slot would keep firing.
    // A slot connected after ready has fired is not called for that firing; late callers must
    // check isReady themselves.
    into.disconnect();
    into = connection;
}

void StorageImplHolder::getValue(const StorageKey& key, StorageImplInterface::GetCompletion completion) {
    if (m_impl)
        m_impl->getValue(key, std::move(completion));
}

void StorageImplHolder::setValue(const StorageItem& item, StorageImplInterface::ResultCompletion completion) {
    if (m_impl)
        m_impl->setValue(item, std::move(completion));
}

void StorageImplHolder::hasValue(const StorageKey& key, StorageImplInterface::ResultCompletion completion) {
    if (m_impl)
        m_impl->hasValue(key, std::move(completion));
}

void StorageImplHolder::purgeValue(const StorageKey& key, StorageImplInterface::ResultCompletion completion) {
    if (m_impl)
        m_impl->purgeValue(key, std::move(completion));
}

void StorageImplHolder::getValuesWithPrefix(const std::string& prefix,
                                            StorageImplInterface::ItemsCompletion completion) {
    if (m_impl)
        m_impl->getValuesWithPrefix(prefix, std::move(completion));
}

void StorageImplHolder::purgeValuesUnsynced(const std::vector<StorageKey>& keys) {
    if (m_impl)
        m_impl->purgeValuesUnsynced(keys);
}

void StorageImplHolder::shutdown() {
    // The database goes first, so that its handler and the responder do not both stand for the
    // same messages.
    setImpl(nullptr);
    if (isBrowserProcess())
        answerWithoutStorage();
}

void StorageImplHolder::answerWithoutStorage() {
    // A second call keeps the responder already in place.
    if (!m_unavailable)
        m_unavailable = std::make_unique<UnavailableStorageResponder>();
}

}  // namespace Vorlyn
