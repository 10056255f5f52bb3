#pragma once
// What the media library's tests share: the fixture files the build made, and a catcher of the
// log records (with their typed fields) written while it lives.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>
#include <vector>

#include "Util/src/OpEvent.h"

namespace LibraryTest {

// The path of a fixture made by the build (TagFixtures.cpp).
QString fixture(const QString& name);
// Copies a fixture to `folder`/`name`; the path of the copy (empty when the copy failed).
QString copyFixture(const QString& fixtureName, const QString& folder, const QString& name);

// Every record logged while it lives, TRACE included; the minimum level is restored afterwards.
class RecordCatcher {
public:
    RecordCatcher();
    ~RecordCatcher();
    RecordCatcher(const RecordCatcher&) = delete;
    RecordCatcher& operator=(const RecordCatcher&) = delete;

    std::vector<Vorlyn::Logging::OpEvent> records() const;
    // The records of the component, in logging order.
    std::vector<Vorlyn::Logging::OpEvent> of(const QString& component) const;
    // The records carrying the event name.
    std::vector<Vorlyn::Logging::OpEvent> events(const QString& name) const;
    // The texts (messages) of the component's records, in order.
    QStringList texts(const QString& component) const;

private:
    mutable std::mutex mMutex;
    std::vector<Vorlyn::Logging::OpEvent> mRecords;
    QMetaObject::Connection mConnection;
    int mLevelBefore;
};

}  // namespace LibraryTest
