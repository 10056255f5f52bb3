#pragma once
// A page's "mailto:" link as the desktop's mail program may get it: the addresses, and the fields a
// mail link may carry (to, cc, bcc, subject, body), read as a mail link is read (percent-decoded,
// field names in any case, a field's value running to the next '&') and written again with every
// character but letters, digits and "-._~" percent-encoded ('@' and ',' kept in addresses). Any
// other field (an "attach" or "attachment", which mail programs take as a local file to put into
// the draft), a field without '=', a header field (to, cc, bcc, subject) holding a character no
// header holds, a body holding a NUL, and a fragment are left out, and named: nothing a page hides
// in a link reaches the mail program as a field of its own. The addresses before '?' are the link's
// own "to": when they hold such a character the whole link is refused (`url` empty, "to" named),
// since a mail program given what is left could read a header of the page's making.
// A header may hold a list, display names, quotes, comments and any printable text in UTF-8; it
// holds no control character but a tab (no line break, no NUL, no VT, FF or C1 control such as NEL),
// no line or paragraph separator, and no byte that is not UTF-8 (an overlong form may hide a line
// break). A body keeps its line breaks; it holds no NUL (a C program ends the text there) and no
// byte that is not UTF-8 (an overlong form may hide a NUL).
// Thread: any; no state.

#include <QStringList>
#include <QUrl>

namespace Vorlyn {

struct MailLink {
    // Empty when the link is refused as a whole.
    QUrl url;
    // The fields left out, by their names as decoded ("#" for a fragment).
    QStringList dropped;
};

// `link` is a URL of the "mailto" scheme, in any case.
MailLink safeMailLink(const QUrl& link);

}  // namespace Vorlyn
