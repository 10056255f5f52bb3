/*
 * Loads three JSON bodies from the built-in resources into the ScriptedAnswers object at install
 * and adds no route of its own.
 */
#include "StationFixtures.h"

#include <QFile>

// Outside any namespace, as the resource system requires.
static void registerStationPages() { Q_INIT_RESOURCE(pages); }

namespace Standin {

void StationFixtures::install(httplib::Server&) {
    registerStationPages();
    for (const char* name : {"stations-catalogue", "stations-recs-1", "stations-recs-2"}) {
        QFile file(QStringLiteral(":/standin/%1.json").arg(QLatin1String(name)));
        // A resource that cannot be opened adds no body.
        if (file.open(QIODevice::ReadOnly))
            m_scripted.addBody(name, file.readAll().toStdString(), "application/json");
    }
}

}  // namespace Standin
