#pragma once
// How a test starts the stand-in: through the test runner (TestRunner.cpp), whose server of the
// stand-in forks each one from a process that has loaded already, as it does a test program's
// tests. The stand-in sees the same arguments, folder, environment and streams; its output and exit
// status come back through the runner, and ending the runner ends it. The target defines
// TARSEK_TEST_RUNNER_IN_BUILD and TARSEK_STANDIN_IN_BUILD (tarsek_tree_paths).

#include <QStringList>

#include "support/BuildPaths.h"

namespace Vorlyn::Fixture {

// The program to start.
inline QString standinRunner() { return qBuildPath(TARSEK_TEST_RUNNER_IN_BUILD); }

// Its arguments, for a stand-in given `options`.
inline QStringList standinArguments(const QStringList& options = {}) {
    return QStringList{qBuildPath(TARSEK_STANDIN_IN_BUILD)} + options;
}

}  // namespace Vorlyn::Fixture
