#pragma once
// One operational log record: what a call site fills and a LogStream commits. A value type; its
// texts and map are the toolkit's implicitly shared types, so copies are cheap.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "Util/src/Logging.h"

namespace Vorlyn {

class Logging::OpEvent {
public:
    explicit OpEvent(bool force);

    OpEvent& setEventName(const QString& name);
    OpEvent& addMetadata(const QString& key, const QVariant& value);
    OpEvent& setComment(const QString& comment);
    OpEvent& setLevel(int level);
    OpEvent& setLine(int line);
    OpEvent& setComponent(const QString& component);
    // The component becomes the file's base name: after the last slash, backslash or drive colon,
    // up to the first dot.
    OpEvent& setFile(const QString& path);
    OpEvent& setTimestamp(const QDateTime& utc);

    bool force() const { return m_force; }
    const QString& eventName() const { return m_eventName; }
    const QVariantMap& metadata() const { return m_metadata; }
    const QString& comment() const { return m_comment; }
    int line() const { return m_line; }
    const QDateTime& timestamp() const { return m_timestamp; }
    int level() const { return m_level; }
    const QString& component() const { return m_component; }

    // The record as one line: structured when the level is above TRACE and both the component and
    // the event name are set, plain otherwise. The process owner's name is replaced by "<user_name>".
    QString format() const;
    QString metadataText() const;
    static QString sanitizeValue(const QString& value);

private:
    QString formatPlain() const;
    QString formatStructured() const;

    bool m_force;
    QString m_eventName;
    QVariantMap m_metadata;
    QString m_comment;
    int m_line = 0;
    QDateTime m_timestamp;
    int m_level = Logging::Info;
    QString m_component;
};

}  // namespace Vorlyn
