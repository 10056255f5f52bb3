/*
 * Builds complete HTML error pages from compiled-in resources and translated texts, and packs a
 * page into a data URL. Each page function hands a body name and four text ids to fillPage(),
 * which puts the shared head in front of the filled body. The head is built once and kept, while
 * body and texts are looked up on every call, so a page follows the translations of the moment.
 */
#include "app/ErrorPages.h"

#include <QFile>
#include <QtEndian>

#include "ipc/TextConversion.h"
#include "ipc/TranslationParser.h"

// Outside any namespace, as the resource system requires.
static void registerPageResources() { Q_INIT_RESOURCE(pages); }

namespace Vorlyn {

namespace {

QByteArray resource(const QString& name) {
    // The static's initialiser registers the resources once, before the first file is opened, even
    // with several threads calling.
    static const bool registered = (registerPageResources(), true);
    (void)registered;
    QFile file(QStringLiteral(":/pages/") + name);
    // A resource that cannot be opened gives empty bytes, so its part of the page is simply blank.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString& pageHead() {
    // The picture is inlined as Base64 text, which is plain ASCII, so Latin-1 conversion loses
    // nothing.
    static const QString head = QString::fromUtf8(resource(QStringLiteral("error-page-head.html")))
                                    .replace(QStringLiteral("{{sadFacePng}}"),
                                             QString::fromLatin1(resource(QStringLiteral("sad-face.png")).toBase64()));
    return head;
}

// The arg() call applies to the body alone, so a percent sign in the head's styles is never taken
// for a marker.
QString fillPage(const QString& body, const char* headlineId, const char* subTextId, const char* linkId,
                 const char* linkTextId) {
    const auto text = [](const char* id) { return TranslationParser::translate(QLatin1String(id)); };
    // One pass over the markers: what a text brings in is never searched for markers again.
    return pageHead() + QString::fromUtf8(resource(body)).arg(text(headlineId), text(subTextId), text(linkId),
                                                                 text(linkTextId));
}

}  // namespace

QString loadErrorPageHtml() {
    return fillPage(QStringLiteral("load-error-body.html"), "tonvik_vorlyn_native_OnLoadError_Text",
                    "tonvik_vorlyn_native_OnLoadError_SubText", "tonvik_vorlyn_native_OnLoadError_Link",
                    "tonvik_vorlyn_native_OnLoadError_ContactUs");
}

QString rendererCrashPageHtml() {
    return fillPage(QStringLiteral("renderer-crash-body.html"), "tonvik_vorlyn_native_Renderer_Crash_Text",
                    "tonvik_vorlyn_native_Renderer_Crash_Subtext", "tonvik_vorlyn_native_Renderer_Crash_Link",
                    "tonvik_vorlyn_native_Renderer_Crash_ContactUs");
}

QString rendererMemoryPageHtml() {
    return fillPage(QStringLiteral("renderer-crash-body.html"), "tonvik_vorlyn_native_Renderer_Memory_Text",
                    "tonvik_vorlyn_native_Renderer_Crash_Subtext", "tonvik_vorlyn_native_Renderer_Crash_Link",
                    "tonvik_vorlyn_native_Renderer_Crash_ContactUs");
}

CefString dataUrlFromHtml(const QString& page, const QString& characterSet) {
    // Two bytes for each UTF-16 unit; a character outside the basic plane counts as two units. The
    // text "A" becomes the bytes 41 00 and then "QQA=". The bytes are little-endian UTF-16
    // whatever characterSet says, so the caller must pass a name that fits.
    QByteArray units(page.size() * 2, Qt::Uninitialized);
    qToLittleEndian<quint16>(page.utf16(), page.size(), units.data());
    return toCefString(QStringLiteral("data:text/html;charset=") + characterSet + QStringLiteral(";base64,") +
                       QString::fromLatin1(units.toBase64()));
}

}  // namespace Vorlyn
