#pragma once
// The programs the end-to-end tests start, where the build put them.

#include <QString>

namespace E2e {

inline const QString kProgram = QStringLiteral(TARSEK_MUSIC);
inline const QString kObserved = QStringLiteral(TARSEK_MUSIC_OBSERVED);
inline const QString kStandin = QStringLiteral(TARSEK_STANDIN);

}  // namespace E2e
