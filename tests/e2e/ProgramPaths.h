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

}  // namespace E2e
