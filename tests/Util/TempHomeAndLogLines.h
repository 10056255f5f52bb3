#pragma once
// Shared fixtures of the core-service tests: a private home folder for the per-user paths, a
// catcher of the lines the process logger emits, and the bytes of a file the test reads back.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

#include "Util/src/Logging.h"

namespace Vorlyn::Fixture {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object.
class TempHome {
public:
    TempHome() {
        setenv("HOME", path().toUtf8().constData(), 1);
        setenv("XDG_DATA_HOME", (path() + "/.local/share").toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", (path() + "/.config").toUtf8().constData(), 1);
        QCoreApplication::setApplicationName(QStringLiteral("Tarsek Music"));
    }
    QString path() const { return m_dir.path(); }
    QString dataBase() const { return path() + "/.local/share"; }
    QString appFolder() const { return dataBase() + "/Tarsek Music"; }

private:
    QTemporaryDir m_dir;
};

// Records every line the process logger emits while it lives.
class LineCatcher {
public:
    LineCatcher() {
        m_connection = QObject::connect(&Logging::instance(), &Logging::log,
                                        [this](const QString& line) { lines << line; });
    }
    ~LineCatcher() { QObject::disconnect(m_connection); }
    bool any(const QString& part) const {
        for (const QString& line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
    QStringList lines;

private:
    QMetaObject::Connection m_connection;
};

// The whole of the file at `path`; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace Vorlyn::Fixture
