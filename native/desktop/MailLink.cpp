#include "desktop/MailLink.h"

#include <QByteArray>
#include <QList>

namespace Vorlyn {

namespace {

bool isAddressField(const QByteArray& name) {
    return name == "to" || name == "cc" || name == "bcc";
}

bool isMailField(const QByteArray& name) {
    return isAddressField(name) || name == "subject" || name == "body";
}

QByteArray encodedAddresses(const QByteArray& decoded) {
    return decoded.toPercentEncoding("@,");
}

}  // namespace

MailLink safeMailLink(const QUrl& link) {
    MailLink safe;
    QByteArray text = link.toEncoded(QUrl::FullyEncoded);
    text = text.mid(text.indexOf(':') + 1);
    const int hash = text.indexOf('#');
    if (hash >= 0) {
        text.truncate(hash);
        safe.dropped << QStringLiteral("#");
    }
    // The first '?' begins the fields; a later one is part of a field's value.
    const int question = text.indexOf('?');
    const QByteArray addresses = question < 0 ? text : text.left(question);
    QByteArray built = "mailto:" + encodedAddresses(QByteArray::fromPercentEncoding(addresses));
    QList<QByteArray> kept;
    const QList<QByteArray> fields = question < 0 ? QList<QByteArray>() : text.mid(question + 1).split('&');
    for (const QByteArray& field : fields) {
        if (field.isEmpty())
            continue;
        const int equals = field.indexOf('=');
        const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? field : field.left(equals)).toLower();
        const QByteArray value = equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(field.mid(equals + 1));
        const bool lineBreakInHeader = name != "body" && (value.contains('\r') || value.contains('\n'));
        if (equals < 0 || !isMailField(name) || lineBreakInHeader) {
            safe.dropped << QString::fromUtf8(name);
            continue;
        }
        kept << name + '=' + (isAddressField(name) ? encodedAddresses(value) : value.toPercentEncoding());
    }
    if (!kept.isEmpty())
        built += '?' + kept.join('&');
    safe.url = QUrl::fromEncoded(built, QUrl::StrictMode);
    return safe;
}

}  // namespace Vorlyn
