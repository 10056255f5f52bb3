#pragma once
// The two pages the main browser shows when the web application cannot be shown, built in the
// browser process in the current interface language: the load-error page and the renderer-crash
// page (or its variant for a page ended for the memory it held). Both are one head (styles and the
// sad-cloud picture, so they show without any network) and a body whose four markers take the
// page's translated headline, sub-text, help link and link text. The markers are filled in one
// pass, so a text holding "%" and a digit (a percent-encoded help link) is inserted exactly as
// written and no later text lands inside it. Texts are not escaped: a translation holding markup
// renders as markup.
// Thread: any (the translation table and the resources are safe to read from any thread).

#include <QString>

#include "platform/cef/cef_string.h"

namespace Vorlyn {

QString loadErrorPageHtml();
// The crash page puts a non-breaking space before its link text; the load-error page does not
// (its sub-text ends the way the link text continues it).
QString rendererCrashPageHtml();
// The crash page's, headed with what happened when the page was ended past its memory limit.
QString rendererMemoryPageHtml();

// "data:text/html;charset=<characterSet>;base64," followed by the page's UTF-16 code units,
// little-endian, without a byte-order mark, in standard Base64 with padding and no line breaks.
CefString dataUrlFromHtml(const QString& page, const QString& characterSet);

}  // namespace Vorlyn
