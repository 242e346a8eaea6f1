// The source reader: layout freedom, comments, asterisk lines, reading errors and the
// WordPerfect document decoder, observed through what the compiler makes of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compile_helpers.h"

namespace tarvolen::model {
namespace {

using testing::CompileText;
using testing::Listing;

struct ReaderCase {
  const char* name;
  std::string source;
  const char* listing;
};

// Each case lists one source through the helper and compares the listing, which shows one line per
// statement with its items joined by " | " and a closing ";".
TEST(SourceReader, LayoutAndComments) {
  // The first two cases share this expected listing, so spacing, tabs, CR LF pairs and blank lines
  // inside a statement must leave the result unchanged.
  const std::string one_line = "W y | X a | X x(-1) | * | X b | F LOG | + | ;\n";
  // The c_str pointers into one_line stay valid because one_line outlives the loop that reads
  // them.
  const ReaderCase cases[] = {
      {"no_blanks", "y=a*x(-1)+LOG(b);", one_line.c_str()},
      {"blanks_tabs_and_lines", "  y\t=  a *\n x ( -1 )\r\n\n+ LOG (b)\n;\n", one_line.c_str()},
      {"two_on_a_line", "y = a; z = b;", "W y | X a | ;\nW z | X b | ;\n"},
      {"line_comment_after_statement", "y = a; @ z = b;\nv = c; ' w = d;",
       "W y | X a | ;\nW v | X c | ;\n"},
      {"line_comment_ignores_braces", "y = a; @ { not a comment\nz = b;",
       "W y | X a | ;\nW z | X b | ;\n"},
      {"nested_braces", "{ one { two } still one } y = a;", "W y | X a | ;\n"},
      {"braces_span_lines_and_hide_semicolons", "y = a {; z = b;\n}+ c;",
       "W y | X a | X c | + | ;\n"},
      {"apostrophe_inside_braces", "{ it's } y = a;", "W y | X a | ;\n"},
      {"ampersands_end_the_source", "y = a;\n&& the rest\nz = b;", "W y | X a | ;\n"},
      {"remainder_is_a_new_line", "y = a;*W w = 2;\nz = w;", "W y | X a | ;\nW z | K 2 | ;\n"},
      {"unterminated_statement_dropped", "y = a;\nz = b", "W y | X a | ;\n"},
      {"continuation_asterisk_and_blank", "y = a\n*  + b;", "W y | X a | X b | + | ;\n"},
      {"continuation_asterisk_is_text", "y = a\n*b;", "W y | X a | X b | * | ;\n"},
      {"empty_prefix", "* y = a;", "W y | X a | ;\n"},
      {"control_and_high_characters_dropped", "y = a\x01\xC2\xA3 + b\x7F\xE9;",
       "W y | X a\xA3 | X b | + | ;\n"},
      // A line of 149 characters ends the physical line: what follows is a new line, so the
      // "@" comment stops there.
      {"long_lines_are_pieces", "@" + std::string(148, '-') + "y = a;\n", "W y | X a | ;\n"},
  };
  // SCOPED_TRACE adds the case name to any failure message from this iteration.
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listing(c.source), c.listing);
  }
}

TEST(SourceReader, StarredLinesOnly) {
  TModel model;
  // With this flag only lines that begin with "*" are read, and each "*" line continues the
  // pending statement. So "* y = a" and "*   + c" form one equation, while the prose lines between
  // them are skipped.
  model.starred_lines_only = true;
  const testing::Compiled c = CompileText(
      model, "Prose with = signs; and more;\n* y = a\nprose + b;\n*   + c; z = d;\n*C note\n");
  EXPECT_EQ(c.result, 0) << c.messages;
  // "*C note" becomes the "D note" entry, and a listing from CompileText ends with a "$" line.
  EXPECT_EQ(c.listing, "W y | X a | X c | + | ;\nW z | X d | ;\nD note\n$\n");
}

// Every case here gives result -1 and leaves the model with no variables and no code. This holds
// even when earlier statements such as "y = a;" were read without trouble.
TEST(SourceReader, ReadingErrorsStopTheCompilation) {
  struct ErrorCase {
    const char* name;
    std::string source;
    std::string messages;
  };
  // The 7950 "a" characters make one physical line far longer than 149, so the reader takes it in
  // pieces until the statement passes its length limit.
  const std::string runaway = "y = " + std::string(7950, 'a') + "\n+ b;\n";
  const ErrorCase cases[] = {
      {"prefix_too_long", "*ABCD y = x;\nz = 1;",
       "Error in equation code prefix: *ABCD\n"
       "line 1: Error reading file - compilation abandoned. Last equation read:\n\n"},
      {"unmatched_closing_brace", "y = a;\nz = b } ;",
       "line 2: Error reading file - compilation abandoned. Last equation read:\nz=b\n"},
      {"unclosed_comment_after_variables", "y = a;\n{ open\n",
       "Unclosed comment in model code. Last defined variable: a\n"},
      {"unclosed_comment_in_empty_model", "{ open { nested }\n",
       "Unclosed comment in model code. Last defined variable: none\n"},
      {"runaway_statement", runaway,
       // 147 characters from the first piece and 149 from each next one pass 7900 with the
       // last 57 "a" of the line; the pieces are all line 1 of the file.
       "Runaway equation. Processing aborted. Last line read:\n" + std::string(57, 'a') +
           "\nline 1: Error reading file - compilation abandoned. Last equation read:\ny=" +
           std::string(88, 'a') + " ... \n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TModel model;
    const testing::Compiled r = CompileText(model, c.source);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(model.n_vars(), 0);
    EXPECT_TRUE(model.code.empty());
  }
}

// Matching ignores case ("TXT2", "Wpd"). Only the part after the last path separator counts, so
// "dir.txt/model" has no extension.
TEST(SourceReader, KindFromExtension) {
  EXPECT_EQ(SourceKindFromPath("m/model.txt"), SourceKind::kText);
  EXPECT_EQ(SourceKindFromPath("model.TXT2"), SourceKind::kText);
  EXPECT_EQ(SourceKindFromPath("model.Wpd"), SourceKind::kDocument);
  EXPECT_EQ(SourceKindFromPath("model.tx"), std::nullopt);
  EXPECT_EQ(SourceKindFromPath("model.kmf"), std::nullopt);
  EXPECT_EQ(SourceKindFromPath("dir.txt/model"), std::nullopt);
}

// A small WordPerfect document: signature, text offset, then the text with document codes.
class Document {
 public:
  // Writes the four signature bytes, then the offset as four bytes lowest first, then zero-pads up
  // to the offset so the text begins exactly there. With the default 16, the padding is bytes 8 to
  // 15.
  explicit Document(std::uint32_t offset = 16) {
    bytes_ = "\xFFWPC";
    for (int i = 0; i < 4; ++i) {
      bytes_ += static_cast<char>((offset >> (8 * i)) & 0xFF);
    }
    bytes_.resize(offset, '\0');
  }
  // Both appenders return *this so a document can be built in one chained expression.
  Document& Text(std::string_view s) {
    bytes_ += s;
    return *this;
  }
  // Each int becomes one char, so values from 128 to 255 land as raw bytes, as document codes
  // need.
  Document& Bytes(std::initializer_list<int> codes) {
    for (const int c : codes) {
      bytes_ += static_cast<char>(c);
    }
    return *this;
  }
  [[nodiscard]] const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

TEST(DocumentReader, CompilesItsText) {
  // An offset of 40 instead of the default shows the reader starts at the offset stored in the
  // header.
  Document doc(40);
  doc.Text("y = a")
      .Bytes({0xC3, 1, 2, 0xC3})  // fixed-length code: skipped
      .Text(" + b;")
      .Bytes({0x0A})
      .Text("z = ")
      .Bytes({0xC1, 1, 2, 3, 4, 5, 6, 7, 8})  // a tab
      .Text("c")
      .Bytes({0xC0, 11, 4, 0xC0})  // the pound sign
      .Text(";")
      .Bytes({0xD4, 0, 3, 0, 0xAA, 0xBB, 0xD4})  // variable-length code: skipped
      .Bytes({0x0D})
      .Text("w = ")
      .Bytes({0xA9, 0x09})  // hyphen; a raw tab byte is dropped
      .Text("x;")
      .Bytes({0x0A})
      .Text("*C note")
      .Bytes({0xC0, 1, 2, 0xC0})  // any other extended character: "?"
      .Bytes({0xFF})
      .Text("v = ignored;");
  const testing::Compiled c = CompileText(doc.bytes(), SourceKind::kDocument);
  EXPECT_EQ(c.result, 0) << c.messages;
  // Bytes 0x0A and 0x0D both end a line. The tab code acts as a blank, and the hyphen code before
  // x is listed as "~". Nothing after the 0xFF byte reaches the listing, so "v = ignored;" is
  // never compiled.
  EXPECT_EQ(c.listing,
            "W y | X a | X b | + | ;\nW z | X c\xA3 | ;\nW w | X x | ~ | ;\nD note?\n$\n");
}

TEST(DocumentReader, Errors) {
  struct ErrorCase {
    const char* name;
    std::string bytes;
    const char* messages;
  };
  // The first case is built with an explicit length of 14 so the zero bytes inside it are kept.
  // "too_short" has the signature but no offset bytes.
  const ErrorCase cases[] = {
      {"no_signature", std::string("\xFFWPD\x08\0\0\0y = a;", 14),
       "Error opening file - compilation abandoned.\n"},
      {"too_short", "\xFFWPC", "Error opening file - compilation abandoned.\n"},
      {"runaway_fixed_code",
       Document().Text("y = a;\nz = b\n").Bytes({0xC5}).Text(std::string(30, 'x')).bytes(),
       "Runaway multi-byte WP code: 197, length 25\n"
       "line 3: Error reading file - compilation abandoned. Last equation read:\nz=b\n"},
      {"runaway_variable_code",
       Document().Text("y\n").Bytes({0xD0, 0, 5, 0, 1, 2, 3, 4, 5}).bytes(),
       "Runaway variable length WP code: 208, length: 5\n"
       "line 2: Error reading file - compilation abandoned. Last equation read:\ny\n"},
      {"code_past_the_end", Document().Text("y\n").Bytes({0xD0, 0}).bytes(),
       "Runaway variable length WP code: 208, length: 65535\n"
       "line 2: Error reading file - compilation abandoned. Last equation read:\ny\n"},
  };
  // These checks cover only the result and messages. The "line N" in each message is the document
  // line holding the bad code, and "Last equation read" shows the pending statement with its
  // blanks removed.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Compiled r = CompileText(c.bytes, SourceKind::kDocument);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.messages, c.messages);
  }
}

// Differs from the text reader's "long_lines_are_pieces" case, where the excess starts a new line.
TEST(DocumentReader, LinesKeep149Characters) {
  // The characters beyond 149 on a document line are dropped, not carried to a new line.
  Document doc;
  // "y = a; @" is 8 characters, and the 141 dashes bring the line to 149, so "z = b;" falls past
  // the limit. Had it been carried to a new line, it would appear in the listing as a statement.
  doc.Text("y = a; @" + std::string(141, '-') + "z = b;").Bytes({0x0A}).Text("v = c;");
  const testing::Compiled c = CompileText(doc.bytes(), SourceKind::kDocument);
  EXPECT_EQ(c.listing, "W y | X a | ;\nW v | X c | ;\n$\n");
}

}  // namespace
}  // namespace tarvolen::model
