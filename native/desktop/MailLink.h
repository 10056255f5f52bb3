#pragma once
// A page's "mailto:" link as the desktop's mail program may get it: the addresses, and the fields a
// mail link may carry (to, cc, bcc, subject, body), read as a mail link is read (percent-decoded,
// field names in any case, a field's value running to the next '&') and written again with every
// character but letters, digits and "-._~" percent-encoded ('@' and ',' kept in addresses). Any
// other field (an "attach" or "attachment", which mail programs take as a local file to put into
// the draft), a field without '=', a header field holding a line break, and a fragment are left
// out, and named: nothing a page hides in a link reaches the mail program as a field of its own.
// Thread: any; no state.

#include <QStringList>
#include <QUrl>

namespace Vorlyn {

struct MailLink {
    QUrl url;
    // The fields left out, by their names as decoded ("#" for a fragment).
    QStringList dropped;
};

// `link` is a URL of the "mailto" scheme, in any case.
MailLink safeMailLink(const QUrl& link);

}  // namespace Vorlyn
