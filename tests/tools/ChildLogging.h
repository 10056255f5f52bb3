#pragma once
// How a test child program starts logging as the program itself does: the application name, the
// storage folders, then the role's logging (relayed when another process owns the logging name).
// Thread: the main thread, once the application object exists.

#include <QCoreApplication>

#include "CommandInput.h"
#include "Util/src/Logging.h"
#include "Util/src/Storage.h"

namespace Vorlyn::TestTools {

// False, having said "no storage", when the storage folders cannot be made.
inline bool startLogging(const QString& role) {
    QCoreApplication::setApplicationName(QStringLiteral("Tarsek Music"));
    if (!Storage::InitStorageLocations()) {
        say("no storage");
        return false;
    }
    Logging& logging = Logging::instance();
    logging.setProcessName(role);
    logging.init(true);
    return true;
}

}  // namespace Vorlyn::TestTools
