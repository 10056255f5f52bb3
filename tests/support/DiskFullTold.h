#pragma once
// Records what the program tells of a full disk while it lives: it installs a teller that keeps
// each path reported to it, and forgets the run's one telling when made and when gone, so that each
// test meets a run of its own.

#include <QString>
#include <QStringList>

#include <mutex>

#include "Util/src/DiskFull.h"

namespace Vorlyn::Fixture {

class DiskFullTold {
public:
    DiskFullTold() {
        DiskFull::forgetTelling();
        DiskFull::setTeller([this](const QString& path) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_paths << path;
        });
    }
    ~DiskFullTold() {
        DiskFull::setTeller(nullptr);
        DiskFull::forgetTelling();
    }
    DiskFullTold(const DiskFullTold&) = delete;
    DiskFullTold& operator=(const DiskFullTold&) = delete;

    // The paths told, in order: one at most in a run.
    QStringList paths() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_paths;
};

}  // namespace Vorlyn::Fixture
