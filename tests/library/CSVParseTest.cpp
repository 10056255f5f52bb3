// The CSV scanner on single blocks: the fields and records it reports for each form of field,
// quote and line end, and how a block that ends inside a record is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/CSVParse.h"

using namespace Vorlyn;

namespace {

// What the scanner reported, as text: each record as "[field|field]<status>@start+length", errors
// as "error<code>".
class Transcript : public CSVParse::Observe {
public:
    // The index is written only when it differs from the number of fields collected since the last
    // record. An expected text without "(index" therefore also proves that numbering starts at 0
    // in each record and has no gaps.
    void onField(const char* text, int length, int, int fieldIndex) override {
        if (fieldIndex != static_cast<int>(mFields.size()))
            mOut += "(index " + std::to_string(fieldIndex) + ")";
        mFields.emplace_back(text, static_cast<size_t>(length));
    }
    void onRecord(int start, int length, int fieldCount, int status) override {
        mOut += "[";
        // "[x|]" shows an empty second field, but "[]" reads the same for no field and for one
        // empty field.
        for (size_t i = 0; i < mFields.size(); ++i)
            mOut += (i ? "|" : "") + mFields[i];
        mOut += "]" + std::to_string(status) + "@" + std::to_string(start) + "+" + std::to_string(length);
        if (fieldCount != static_cast<int>(mFields.size()))
            mOut += "(count " + std::to_string(fieldCount) + ")";
        mFields.clear();
    }
    void onError(int code) override { mOut += "error" + std::to_string(code); }

    std::string text() const { return mOut; }

private:
    std::vector<std::string> mFields;
    std::string mOut;
};

// The text is taken before the parser is destroyed, so a record cut by the end of the block shows
// up only if parse() itself reports it.
std::string scan(const std::string& block) {
    Transcript transcript;
    CSVParse::Parse parser(&transcript);
    parser.parse(block.data(), static_cast<int>(block.size()));
    return transcript.text();
}

}  // namespace

// Status 1 is a record closed by its line end, 2 one cut by the block's end, and 0 one whose quote
// was still open, reported after error 1 and without that field.
TEST(CSVParse, ReportsFieldsAndRecordsOfEachForm) {
    const struct {
        const char* name;
        std::string block;
        // Lengths leave out the closing line end. In "a,b\r\nx,y\r\n" the CR at byte 3 closes the
        // first record, and the LF at byte 4 counts as the start of the second: 4+4 ends before
        // the CR at byte 8. Skipped blank lines count too, so in "\n  \n\r\nx\n" the record of x
        // is 0+7.
        std::string expected;
    } cases[] = {
        {"LF line ends", "a,b\nx,y\n", "[a|b]1@0+3[x|y]1@4+3"},
        {"CR LF line ends", "a,b\r\nx,y\r\n", "[a|b]1@0+3[x|y]1@4+4"},
        {"a lone CR is text", "a,b\rx,y\n", "[a|b\rx|y]1@0+7"},
        {"blanks around an unquoted field go", "  x  ,\ty\t\n", "[x|y]1@0+9"},
        {"a quoted field keeps its blanks", "\"  y  \",z\n", "[  y  |z]1@0+9"},
        {"a doubled quote stands for one", "\"a\"\"b\"\n", "[a\"b]1@0+6"},
        {"a quoted delimiter and line end are text", "\"a,b\",\"c\r\nd\"\n", "[a,b|c\r\nd]1@0+12"},
        {"bytes after a closing quote are ignored", "\"a\"xyz,b\n", "[a|b]1@0+8"},
        {"a quote inside an unquoted field is text", "a\"b,c\n", "[a\"b|c]1@0+5"},
        {"a trailing delimiter gives an empty last field", "x,\n", "[x|]1@0+2"},
        {"a lone delimiter gives two empty fields", ",\n", "[|]1@0+1"},
        {"empty and blank lines give no record", "\n  \n\r\nx\n", "[x]1@0+7"},
        {"a record cut by the block's end", "a,b\nx,y", "[a|b]1@0+3[x|y]2@4+3"},
        {"cut after a delimiter", "x,", "[x|]2@0+2"},
        {"cut after a closing quote", "\"x\"", "[x]2@0+3"},
        {"cut inside a quoted field", "a\n\"x,y", "[a]1@0+1error1[]0@2+4"},
        {"a CR at the block's end waits for its LF", "x\r", "[x\r]2@0+2"},
        {"an empty block", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.block), c.expected) << c.name;
}

TEST(CSVParse, FieldTextsLieInTheScratchBufferOneZeroByteApart) {
    struct Offsets : CSVParse::Observe {
        void onField(const char* text, int length, int offset, int) override {
            fields.push_back({std::string(text, static_cast<size_t>(length)), offset});
        }
        void onRecord(int, int, int, int) override {}
        void onError(int) override {}
        std::vector<std::pair<std::string, int>> fields;
    } offsets;
    CSVParse::Parse parser(&offsets);
    const std::string block = "ab , \"c\"\"d\",e\n";
    parser.parse(block.data(), static_cast<int>(block.size()));
    // "ab" takes 2 bytes and a zero byte, so the next field starts at 3; c"d takes 3 and a zero
    // byte, which puts e at 7. In the block e is at byte 12: trimmed blanks and quotes take no
    // room in the buffer.
    const std::vector<std::pair<std::string, int>> expected = {{"ab", 0}, {"c\"d", 3}, {"e", 7}};
    EXPECT_EQ(offsets.fields, expected);
}
