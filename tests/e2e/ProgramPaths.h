#pragma once
// The programs the end-to-end tests start, where the build put them, and the test authority.

#include <QString>

#include "support/BuildPaths.h"

namespace E2e {

inline const QString kProgram = Vorlyn::Fixture::qBuildPath(TARSEK_MUSIC_IN_BUILD);
inline const QString kObserved = Vorlyn::Fixture::qBuildPath(TARSEK_MUSIC_OBSERVED_IN_BUILD);
// The client's option that trusts the test authority, which signs the stand-in's certificate.
inline const QString kExtraCaOption =
    "--extra-ca-file=" + Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem");
// The deadline of a page's whole run, from the client's start: a demo of three steps took a
// sanitized client more than 60 s on a loaded machine. Within ctest's limit of an end-to-end test.
constexpr int kPageRunMs = 180000;

}  // namespace E2e
