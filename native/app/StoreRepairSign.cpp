/*
 * Moves a rebuild asked for on the GTK thread to a worker, while the calling thread keeps the
 * sign's window answering. run() still returns only when the rebuild has ended, so the store sees
 * an ordinary call. It leaves in m_shown and m_closedByPerson what startGoesOn() decides by
 * afterwards.
 */
#include "app/StoreRepairSign.h"

#include <atomic>
#include <exception>
#include <thread>

#include "Util/src/LogStream.h"
#include "app/App.h"
#include "app/StartSign.h"
#include "platform/win32/windows/GtkSession.h"

namespace Vorlyn {

namespace {

constexpr int kRepairPollMs = 1000;

}  // namespace

StoreRepairSign::StoreRepairSign(App& app) : m_app(app) {
    // The runner there was before is kept, both to do the rebuild inside run() and to be put back
    // by the destructor.
    m_inner = ValueStorage::setRepairRunner([this](const std::function<void()>& repair) { run(repair); });
}

StoreRepairSign::~StoreRepairSign() { ValueStorage::setRepairRunner(m_inner); }

void StoreRepairSign::run(const std::function<void()>& repair) {
    const auto rebuild = [&] { m_inner ? m_inner(repair) : repair(); };
    // Without a sign the rebuild runs in place and m_shown stays false, so startGoesOn() answers
    // true.
    if (!Win32::GtkSession::onGtkThread() || !Win32::GtkSession::available()) {
        rebuild();
        return;
    }
    VORLYN_LOG(Logging::Info, "StoreRepairSign").setEventName(QStringLiteral("storeRepairShown"))
        << "Repairing the local store before the start goes on";
    StartSign sign(QStringLiteral("Tarsek Music is repairing its data before it starts\u2026"));
    m_shown = true;
    m_app.holdMessages(true);
    std::atomic<bool> done{false};
    // An exception that left the worker's function would end the process, so it is carried over
    // and thrown again here after the join.
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            rebuild();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set after any failure is stored, so the waiting loop cannot end before the outcome is
        // settled.
        done = true;
        // Wakes the sign's loop.
        Win32::GtkSession::runOnGtkThread([] {});
    });
    // wait() also returns when its 1000 ms are over or the person closes the sign; neither ends
    // the rebuild, so only `done` ends the loop.
    while (!done)
        sign.wait(kRepairPollMs, [&done] { return done.load(); });
    worker.join();
    m_closedByPerson = sign.closedByPerson();
    if (failure)
        std::rethrow_exception(failure);
}

bool StoreRepairSign::startGoesOn() {
    if (!m_shown)
        return true;
    // A held message comes from a later start, which outweighs the closed sign.
    if (m_closedByPerson && !m_app.hasHeldMessages()) {
        m_app.stopTakingMessages();
        VORLYN_LOG(Logging::Info, "StoreRepairSign").setEventName(QStringLiteral("startCalledOffWhileRepairing"))
            << "The person closed the sign of the store's repair; this start ends";
        return false;
    }
    if (m_closedByPerson) {
        VORLYN_LOG(Logging::Info, "StoreRepairSign").setEventName(QStringLiteral("startedAgainWhileRepairing"))
            << "The sign of the store's repair was closed, but a later start asks for the program";
    }
    m_app.holdMessages(false);
    return true;
}

}  // namespace Vorlyn
