// Where a test program finds the files of the tree it was built from: the programs and fixtures of
// the build folder, and the fixtures of the source folder. The compile definitions carry these paths
// relative to the two folders, so that the tests of every clone of the repository compile alike and
// share their cached objects; a program finds the folders from where it runs.
#pragma once

#ifdef QT_CORE_LIB
#include <QString>
#endif

#include <string>
#include <string_view>

namespace Vorlyn::Fixture {

// The path of `relative` in the build folder: the nearest folder above the running program that
// holds the build's CMakeCache.txt. A program outside any build folder ends with a message, as no
// test could find what it needs.
std::string buildPath(std::string_view relative);

// The path of `relative` in the source folder the build was configured from.
std::string sourcePath(std::string_view relative);

#ifdef QT_CORE_LIB
// The same in Qt's strings, for the tests that start programs and read files through Qt.
inline QString qBuildPath(std::string_view relative) { return QString::fromStdString(buildPath(relative)); }
inline QString qSourcePath(std::string_view relative) { return QString::fromStdString(sourcePath(relative)); }
#endif

}  // namespace Vorlyn::Fixture
