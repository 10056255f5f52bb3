#pragma once
// What the media library's tests share: the fixture files the build made, the engine's threads for
// tests that post tasks, and (from the shared support) the record catcher and the file size limit.

#include <QString>

#include "support/RecordCatcher.h"

namespace LibraryTest {

// The path of a fixture made by the build (TagFixtures.cpp).
QString fixture(const QString& name);
// Copies a fixture to `folder`/`name`; the path of the copy (empty when the copy failed).
QString copyFixture(const QString& fixtureName, const QString& folder, const QString& name);

using TestSupport::FileSizeLimit;
using TestSupport::RecordCatcher;

// The engine's threads (TID_FILE, TID_IO) for the life of the object.
class EngineThreads {
public:
    EngineThreads();
    ~EngineThreads();
    EngineThreads(const EngineThreads&) = delete;
    EngineThreads& operator=(const EngineThreads&) = delete;
};

}  // namespace LibraryTest
