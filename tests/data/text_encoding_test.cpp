// Code pages and UTF-16 against Python's codecs (cp437, cp1252, utf-16-le): the bytes a
// format stores for a name, and the UTF-8 the data set holds, both ways.
#include "data/formats/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "data/file_contents.h"
#include "data/read_file.h"

namespace tarvolen::data {
namespace {

TEST(TextEncoding, CodePagesBothWays) {
  struct Case {
    CodePage page;
    std::string utf8;
    std::string bytes;  // as Python encodes utf8 (unmappable characters as '?')
  };
  const Case cases[] = {
      {CodePage::kOem, "Müller Straße 5€ é",
       "M\x81ller Stra\xE1"
       "e 5? \x82"},
      {CodePage::kAnsi, "Müller Straße 5€ é",
       "M\xFCller Stra\xDF"
       "e 5\x80 \xE9"},
      {CodePage::kOem, "naïve", "na\x8Bve"},
      {CodePage::kAnsi, "naïve", "na\xEFve"},
      {CodePage::kLatin1, "café", "caf\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(EncodeText(c.utf8, c.page), c.bytes);
  }
  EXPECT_EQ(DecodeText("\x82\x9B\xE1\xB0", CodePage::kOem), "é¢ß░");
  EXPECT_EQ(DecodeText("\x80\x9F\xE9", CodePage::kAnsi), "€Ÿé");
  // Every byte has a character in every page, so decoding and encoding restore the bytes.
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
  }
  for (const CodePage page : {CodePage::kOem, CodePage::kAnsi, CodePage::kLatin1}) {
    EXPECT_EQ(EncodeText(DecodeText(all, page), page), all);
  }
}

TEST(TextEncoding, Utf16AndCuts) {
  EXPECT_EQ(EncodeUtf16("Ωmega"), std::string("\xA9\x03m\0e\0g\0a\0", 10));
  EXPECT_EQ(EncodeUtf16("𝄞"), "\x34\xD8\x1E\xDD");
  EXPECT_EQ(DecodeUtf16(std::string("\xA9\x03m\0e\0g\0a\0", 10)), "Ωmega");
  EXPECT_EQ(DecodeUtf16("\x34\xD8\x1E\xDD"), "𝄞");
  EXPECT_EQ(DecodeUtf16(std::string("\x34\xD8"
                                    "A\0",
                                    4)),
            "\xEF\xBF\xBD"
            "A");  // lone surrogate
  EXPECT_EQ(EncodeText("a\xFF"
                       "b",
                       CodePage::kAnsi),
            "a?b");  // not UTF-8
  // Cuts never split a character.
  EXPECT_EQ(CutUtf8("abcé", 4), "abc");
  EXPECT_EQ(CutUtf8("abcé", 5), "abcé");
  EXPECT_EQ(CutUtf8("€", 2), "");
}

// The bytes each format stores for a name with accents, and the UTF-8 read back from them.
TEST(TextEncoding, NamesInTheFormatsCodePages) {
  struct Case {
    const char* extension;
    std::string stored;  // the name's bytes in the file
  };
  const Case cases[] = {
      {"fit", "M\x81ller"},  // DOS code page
      {"nim", "M\x81ller"}, {"wk1", "'M\x81ller"},
      {"run", "M\x81ller"}, {"xls", "M\xFCller"},  // Windows code page
      {"rat", "M\xFCller"}, {"db", "M\xFCller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    FileContents written;
    written.header.n_series = 1;
    written.header.n_obs = 2;
    written.header.frequency = 1;
    written.header.first = Period{2000};
    written.header.names = {"Müller"};
    written.header.descriptions = {""};
    written.values = {{1.0, 2.0}};
    const int type = DataFileType(std::string("x.") + c.extension);
    const auto writer = MakeDataFile(type);
    ASSERT_EQ(WriteContents(*writer, written), 0);
    EXPECT_NE(writer->written_bytes().find(c.stored), std::string::npos);
    const auto reader = MakeDataFile(type);
    FileContents read;
    ASSERT_EQ(ReadContents(*reader, writer->written_bytes(), read), 0);
    EXPECT_EQ(read.header.names.at(0), "Müller");
  }
}

}  // namespace
}  // namespace tarvolen::data
