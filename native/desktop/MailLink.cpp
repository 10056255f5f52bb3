#include "desktop/MailLink.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/Utf.h"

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

// A tab may fold a header line; every other control character, a line or paragraph separator, and
// text that is not UTF-8 could break one in a mail program's reading. A body keeps its line breaks,
// but a NUL, which cuts it short in a C program, never passes, nor does an overlong form that may
// hide one.
bool holdsOnlyFieldText(const QByteArray& decoded, bool body) {
    const std::optional<std::wstring> text =
        Text::utf8ToUtf32(std::string_view(decoded.constData(), size_t(decoded.size())), Text::IllFormed::Refuse);
    if (!text)
        return false;
    for (const wchar_t c : *text) {
        if (c == 0)
            return false;
        if (body)
            continue;
        const bool control = (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F);
        if (control || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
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
    const QByteArray addresses = QByteArray::fromPercentEncoding(question < 0 ? text : text.left(question));
    if (!holdsOnlyFieldText(addresses, false)) {
        safe.dropped.prepend(QStringLiteral("to"));
        return safe;
    }
    QByteArray built = "mailto:" + encodedAddresses(addresses);
    QList<QByteArray> kept;
    const QList<QByteArray> fields = question < 0 ? QList<QByteArray>() : text.mid(question + 1).split('&');
    for (const QByteArray& field : fields) {
        if (field.isEmpty())
            continue;
        const int equals = field.indexOf('=');
        const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? field : field.left(equals)).toLower();
        const QByteArray value = equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(field.mid(equals + 1));
        if (equals < 0 || !isMailField(name) || !holdsOnlyFieldText(value, name == "body")) {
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
