#include "CatalogueFixtures.h"

#include <QFile>

#include "ScriptedAnswers.h"

namespace Standin {

void CatalogueFixtures::install(httplib::Server&) {
    // The resources are registered by the stations' fixtures, which come first.
    for (const char* name : {"catalogue-album", "catalogue-recs", "catalogue-artist", "catalogue-search"}) {
        QFile file(QStringLiteral(":/standin/%1.json").arg(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly))
            m_scripted.addBody(name, file.readAll().toStdString(), "application/json");
    }
}

}  // namespace Standin
