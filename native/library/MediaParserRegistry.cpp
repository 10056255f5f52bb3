/*
 * Maps file extensions to functions that make parsers. Each lookup first normalizes the extension,
 * then searches the audio, video and document tables; the support tests use the same tables, so a
 * supported extension has a parser. The overload with a path opens the file for "aac" alone.
 */
#include "library/MediaParserRegistry.h"

#include <QFile>

#include <boost/make_shared.hpp>

#include <cwctype>
#include <map>

#include "library/FormatParsers.h"
#include "library/PDFMediaParser.h"

namespace Vorlyn {

namespace {

using Creator = boost::shared_ptr<MediaParser> (*)();
using Table = std::map<std::wstring, Creator>;

// Gives each parser class a plain function of the same type, Creator, so that the tables can hold
// its address.
template <typename Parser>
boost::shared_ptr<MediaParser> create() {
    return boost::make_shared<Parser>();
}

const Table& audioTable() {
    // A local static is built on the first call, and the language makes that safe when several
    // threads call at once.
    static const Table table = {
        {L"mp3", &create<MP3Parser>},   {L"m4a", &create<M4AParser>},   {L"m4b", &create<M4AParser>},
        {L"aac", &create<ADTSParser>}, {L"wma", &create<WMAParser>},   {L"flac", &create<FLACParser>},
        {L"ogg", &create<OGGParser>},   {L"aiff", &create<AIFFParser>}, {L"aif", &create<AIFFParser>},
        {L"wav", &create<WAVParser>},
    };
    return table;
}

const Table& videoTable() {
    static const Table table = {{L"wmv", &create<WMVParser>}, {L"mp4", &create<MP4Parser>}};
    return table;
}

const Table& documentTable() {
    static const Table table = {{L"pdf", &create<PDFMediaParser>}};
    return table;
}

bool holds(const Table& table, const std::wstring& extension) {
    return table.count(normalizeExtension(extension)) != 0;
}

// An MP4 file's first box is its "ftyp", whose type follows the box's 4-byte size.
bool beginsAsMp4(const QString& path) {
    // The bytes 00 00 00 20 66 74 79 70 leave "ftyp" after the first four are cut off. A file
    // shorter than eight bytes leaves less and does not match.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8).mid(4) == "ftyp";
}

}  // namespace

std::wstring normalizeExtension(const std::wstring& extension) {
    // The empty test must come first, since front() needs a character. ".MP3" becomes "mp3", while
    // "..mp3" becomes ".mp3", which is in no table.
    std::wstring normalized = !extension.empty() && extension.front() == L'.' ? extension.substr(1) : extension;
    for (wchar_t& c : normalized)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return normalized;
}

// The tables hold functions, not parsers, so each call makes a new object and no state passes from
// one file to the next.
boost::shared_ptr<MediaParser> createMediaParser(const std::wstring& extension) {
    const std::wstring normalized = normalizeExtension(extension);
    for (const Table* table : {&audioTable(), &videoTable(), &documentTable()}) {
        const auto found = table->find(normalized);
        if (found != table->end())
            return found->second();
    }
    return nullptr;
}

boost::shared_ptr<MediaParser> createMediaParser(const std::wstring& extension, const QString& path) {
    if (normalizeExtension(extension) == L"aac" && beginsAsMp4(path))
        return create<M4AParser>();
    return createMediaParser(extension);
}

bool isAudioExtension(const std::wstring& extension) { return holds(audioTable(), extension); }
bool isVideoExtension(const std::wstring& extension) { return holds(videoTable(), extension); }
bool isDocumentExtension(const std::wstring& extension) { return holds(documentTable(), extension); }

// Goes by the extension alone; the file is not opened.
bool isSupportedMediaExtension(const std::wstring& extension) {
    return isAudioExtension(extension) || isVideoExtension(extension) || isDocumentExtension(extension);
}

}  // namespace Vorlyn
