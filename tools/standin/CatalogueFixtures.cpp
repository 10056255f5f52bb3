#include "CatalogueFixtures.h"

#include <QFile>

#include "ScriptedAnswers.h"

namespace Standin {

void CatalogueFixtures::install(httplib::Server&) {
    for (const char* name : {"catalogue-album", "catalogue-recs", "catalogue-artist", "catalogue-search"})
        addBody(name);
    addLandingPageBodies();
}

void CatalogueFixtures::addLandingPageBodies() {
    for (const char* name : {"catalogue-browse-recs", "catalogue-top-playlists", "catalogue-playlist-genres"})
        addBody(name);
}

void CatalogueFixtures::addBody(const char* name) {
    // The resources are registered by the stations' fixtures, which come first.
    QFile file(QStringLiteral(":/standin/%1.json").arg(QLatin1String(name)));
    if (file.open(QIODevice::ReadOnly))
        m_scripted.addBody(name, file.readAll().toStdString(), "application/json");
}

}  // namespace Standin
