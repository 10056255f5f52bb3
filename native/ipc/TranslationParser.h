#pragma once
// The texts native code shows itself (the load-error and crash pages, station labels), by string
// id, from the compiled-in translation file of the current interface locale. The resource
// ":/translations/en_US.xml" carries one variant per locale, told apart by the toolkit's resource
// locale tags, so opening it after the toolkit's default locale was set picks that locale's file.
//
// File format: UTF-16 with a byte-order mark, root `translations` with `description` (ignored)
// and `strings`, one `<string id="...">text</string>` per entry; a later entry of an id replaces
// an earlier one. Look-ups put the product name in place of "{{App_Name}}".
//
// Thread: any. The table is replaced whole under a lock when a file is parsed, and look-ups copy
// the text they return, so a locale change never races a look-up on another thread.

#include <QString>

#include <cstdint>
#include <string>

namespace Vorlyn {

class TranslationParser {
public:
    // (Re)loads the table from the compiled-in file of the current default locale.
    static void parseTranslations();
    // (Re)loads the table from the file at `path`. A file that cannot be opened empties the table
    // ("cannotReadTranslationFile"); malformed XML keeps the entries read before the error
    // ("TranslationParseError" with the parser's error number).
    static void parseTranslations(const QString& path);

    // The text of `id` with every "{{App_Name}}" replaced by "Tarsek Music". A missing id gives
    // "TranslationNotFound" (logged), an empty table "TranslationFileNotParsed" (logged): callers
    // show the returned text as it is.
    static QString translate(const QString& id);
    // `id` itself for the current interface locale, else `id` + "_" + the locale's text.
    static QString localizedId(const QString& id, int32_t locale);
    // The text of `id` in the language of the marketplace's locale (en_US for an unknown one).
    static std::wstring translateToWString(const QString& id, const std::string& marketplace);
};

}  // namespace Vorlyn
