#include "Util/src/OpEvent.h"

#include <QStringMatcher>

#include <memory>
#include <mutex>

#include "Util/src/SystemInfo.h"

namespace Vorlyn {

namespace {

const QString kContinuationIndent = QStringLiteral("\n     ");
// Room for the fixed parts of a line, so one allocation holds it as it is put together.
constexpr int kLineRoom = 160;

// "yyMMdd:hhmmss", written digit by digit: every line carries it, and the toolkit's formatter
// parses its pattern anew on each call.
QString timestampText(const QDateTime& utc) {
    const QDate date = utc.date();
    const QTime time = utc.time();
    if (!date.isValid() || !time.isValid())
        return QString();
    const int fields[] = {date.year() % 100, date.month(), date.day(), time.hour(), time.minute(), time.second()};
    QChar text[13];
    int at = 0;
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            text[at++] = QLatin1Char(':');
        const int value = fields[i] < 0 ? -fields[i] : fields[i];
        text[at++] = QLatin1Char(char('0' + value / 10));
        text[at++] = QLatin1Char(char('0' + value % 10));
    }
    return QString(text, at);
}

QString levelTag(int level, const QString& processTag) {
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR"};
    const char* name = (level >= 0 && level <= 4) ? names[level] : "INFO";
    return (processTag + QLatin1Char(' ') + QLatin1String(name)).rightJustified(17, QLatin1Char(' '));
}

QChar levelLetter(int level) {
    switch (level) {
    case 0:
    case 1: return QLatin1Char('D');
    case 3: return QLatin1Char('W');
    case 4: return QLatin1Char('E');
    default: return QLatin1Char('I');
    }
}

QString indentContinuationLines(QString text) {
    // Most lines are one line; finding that out is cheaper than a replace that finds nothing.
    if (text.contains(QLatin1Char('\n')))
        text.replace(QLatin1Char('\n'), kContinuationIndent);
    return text;
}

// One account name and its search table.
struct UserNameSearch {
    explicit UserNameSearch(const QString& userName) : name(userName), matcher(userName) {}
    const QString name;
    const QStringMatcher matcher;
};

// The search of `userName`, built once while the name stays the same: every line is searched.
// Kept for the whole process and never destroyed, neither per thread nor as a static: lines are
// still formatted at exit (a relaying process writes the lines its owner did not take), after the
// exiting thread's own objects and the later statics have gone.
std::shared_ptr<const UserNameSearch> searchFor(const QString& userName) {
    static std::mutex* const mutex = new std::mutex;
    static std::shared_ptr<const UserNameSearch>* const kept = new std::shared_ptr<const UserNameSearch>;
    std::lock_guard<std::mutex> lock(*mutex);
    if (!*kept || (*kept)->name != userName)
        *kept = std::make_shared<const UserNameSearch>(userName);
    return *kept;
}

// The account name is read for every line so a line never carries it, whatever happened since.
QString scrubUserName(QString line) {
    const QString userName = Tarsek::SystemInfo::getUserName();
    if (userName.isEmpty())
        return line;
    if (searchFor(userName)->matcher.indexIn(line) >= 0)
        line.replace(userName, QStringLiteral("<user_name>"), Qt::CaseSensitive);
    return line;
}

}  // namespace

Logging::OpEvent::OpEvent(bool force) : m_force(force), m_timestamp(QDateTime::currentDateTimeUtc()) {}

Logging::OpEvent& Logging::OpEvent::setEventName(const QString& name) { m_eventName = name; return *this; }
Logging::OpEvent& Logging::OpEvent::addMetadata(const QString& key, const QVariant& value) { m_metadata.insert(key, value); return *this; }
Logging::OpEvent& Logging::OpEvent::setComment(const QString& comment) { m_comment = comment; return *this; }
Logging::OpEvent& Logging::OpEvent::setLevel(int level) { m_level = level; return *this; }
Logging::OpEvent& Logging::OpEvent::setLine(int line) { m_line = line; return *this; }
Logging::OpEvent& Logging::OpEvent::setComponent(const QString& component) { m_component = component; return *this; }
Logging::OpEvent& Logging::OpEvent::setTimestamp(const QDateTime& utc) { m_timestamp = utc; return *this; }

Logging::OpEvent& Logging::OpEvent::setFile(const QString& path) {
    QString name = path;
    const int separator = std::max({name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')),
                                    name.lastIndexOf(QLatin1Char(':'))});
    if (separator >= 0)
        name = name.mid(separator + 1);
    const int dot = name.indexOf(QLatin1Char('.'));
    m_component = dot >= 0 ? name.left(dot) : name;
    return *this;
}

QString Logging::OpEvent::format() const {
    const bool structured = m_level > 0 && !m_component.isEmpty() && !m_eventName.isEmpty();
    return scrubUserName(structured ? formatStructured() : formatPlain());
}

QString Logging::OpEvent::formatPlain() const {
    QString line;
    line.reserve(kLineRoom + m_component.size() + m_comment.size());
    line += timestampText(m_timestamp);
    line += QLatin1Char(' ');
    line += levelTag(m_level, Logging::processTag());
    line += QLatin1String(" in ");
    line += m_component;
    if (m_line > 0)
        line += QLatin1String(" line ") + QString::number(m_line);
    const auto function = m_metadata.constFind(QStringLiteral("function"));
    if (function != m_metadata.constEnd())
        line += QLatin1String(", function ") + function->toString();
    line += QLatin1String(" : ");
    line += m_comment;
    return indentContinuationLines(line.trimmed());
}

QString Logging::OpEvent::formatStructured() const {
    QString line;
    line.reserve(kLineRoom + m_component.size() + m_comment.size());
    line += timestampText(m_timestamp);
    line += QLatin1String(" Vorlyn");
    line += Logging::processTag();
    line += QLatin1String(" : ");
    line += levelLetter(m_level);
    line += QLatin1Char(' ');
    line += m_component;
    line += QLatin1String(" : ");
    line += sanitizeValue(m_eventName);
    line += QLatin1String(" : ");
    if (!m_metadata.isEmpty())
        line += metadataText() + QLatin1String(" : ");
    if (m_line > 0)
        line += QLatin1String("line ") + QString::number(m_line) + QLatin1String(", ");
    if (!m_comment.isEmpty())
        line += QLatin1String("Comment In Log:     ") + indentContinuationLines(m_comment.trimmed());
    return line;
}

QString Logging::OpEvent::metadataText() const {
    QString text;
    for (auto it = m_metadata.constBegin(); it != m_metadata.constEnd(); ++it)
        text += it.key() + QLatin1String(" = ") + sanitizeValue(it.value().toString()) + QLatin1String(" , ");
    text.chop(3);
    return text;
}

QString Logging::OpEvent::sanitizeValue(const QString& value) {
    QString text = value.simplified();
    text.replace(QLatin1String("::"), QLatin1String(">"));
    text.replace(QLatin1Char(':'), QLatin1Char('-'));
    return text;
}

}  // namespace Vorlyn
