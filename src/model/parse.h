// The model compiler: reads a model source through the source reader and turns each statement
// into postfix equation code with an operator-precedence pass (one operator stack, no
// recursion, so no input can exhaust the machine stack). Parameters and working variables are
// substituted where they are used and leave no code of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/message_sink.h"
#include "model/model.h"
#include "model/source_reader.h"

namespace tarvolen::model {

/// The syntax error codes of a statement; each has one report text.
enum class SyntaxError : int {
  kNone = 0,
  kOperatorExpected = 1,
  kOperandExpected = 2,
  kIllegalLeftSide = 3,
  kMissingEquals = 4,
  kUnexpectedCharacter = 5,
  kUnmatchedLeftBracket = 6,
  kUnmatchedRightBracket = 7,
  kWrongArgumentCount = 8,
  kNoMemory = 9,
  kFunctionInitialisation = 10,
  kIllegalParameterName = 11,
  kIllegalWorkingName = 12,
  kEquationOverflow = 13,  ///< the statement's code does not fit in one code block
  kIllegalParameterDefinition = 14,
  kNotAVariable = 15,
  kTooDeeplyNested = 16,  ///< the operator stack budget (kOperatorStackBytes) is exhausted
  kTooManyParameters = 17,
  kTooManyWorkingVariables = 18,
  kLagOutOfRange = 19,  ///< a lag or lead outside 16 bits, or a true lead equal to the "A" code
};

/// The report text of a syntax error code ("Operator expected", ...); for a code outside the
/// list, "Undocumented error. Flag is <code>".
[[nodiscard]] std::string SyntaxErrorText(int code);

/// Most parameters, and most working variables, one source may define.
inline constexpr std::size_t kMaxDefinitions = 2000;
/// Budget of the operator stack: a function entry takes 5 bytes, every other entry 1.
inline constexpr std::size_t kOperatorStackBytes = 4000;
/// Space a code block must still have after a statement; otherwise the block is closed.
inline constexpr std::size_t kBlockReserve = 1000;
/// Description records waiting for the next statement are written out beyond this size, so
/// that one statement always has kMaxStatementCode bytes.
inline constexpr std::size_t kMaxPendingDescriptions = 8192;
/// Most code bytes one statement may produce (it must fit in an empty block with the block
/// start, the pending descriptions and the closing marker).
inline constexpr std::size_t kMaxStatementCode =
    kCodeBlockBytes - kBlockStartBytes - 1 - kMaxPendingDescriptions;

/// One compilation: lives only during Compile. Owns the parameter and working-variable tables
/// and the operator stack; writes the model's names and code.
class TParse {
 public:
  /// model: receives variable names and code; sink: the compilation messages window;
  /// progress (may be null): asked after each statement whether to cancel.
  TParse(TModel& model, MessageSink& sink, Progress* progress = nullptr);

  /// Compiles the source file model.source_path. Returns 0 on success (the model then holds
  /// the code ending in "$" and at least one variable, or, for a source without errors and
  /// without variables, nothing), 1 when cancelled through the progress object, or minus the
  /// number of errors. On anything but a success with variables the model's code and names are
  /// freed. The model's error counter is reset and then counts the errors.
  [[nodiscard]] int Compile(SourceKind kind);
  /// The same for a source held in memory (the whole file's bytes).
  [[nodiscard]] int CompileSource(SourceKind kind, std::string bytes);

 private:
  enum class Letter { kNone, kTerminal, kParameterDefinition, kWorkingDefinition };
  struct Definition {
    std::string name;
    std::vector<std::uint8_t> code;  // records without the final ";"
    bool has_variables = false;
  };
  struct OpEntry {
    std::uint8_t op;            // '<' bottom, '(', 'f' function, ',', or an operator
    std::uint16_t word = 0;     // function entry: the slot
    std::size_t arg_start = 0;  // function entry: where its argument code begins
  };
  struct Token {
    enum class Kind {
      kVariable,
      kConstant,
      kParameterName,
      kWorkingName,
      kFunction,
      kSymbol,
      kBad
    };
    Kind kind = Kind::kVariable;
    char symbol = 0;        // kSymbol: one of + - * / ^ ( ) = , ;  ("**" reads as "^")
    std::size_t index = 0;  // variable number, definition index or function slot
    int lag = 0;            // variable or working variable: the bracketed lag
    double value = 0;       // constant
    int error = 0;          // kBad: the syntax error code
  };

  int Run(SourceKind kind, std::string bytes);
  int Finish(bool cancelled, int comment_depth);
  void Discard();
  void HandleStatement(const SourceItem& item, int lines_read, bool& cancelled);
  void AddDescription(const std::string& text);
  void FlushPending();
  void NewBlock();
  void Report(std::string_view text);
  void CountError();
  /// The statement, then "file:line: Syntax error: text" (line: where it began).
  void ReportSyntaxError(std::string_view statement, int line, int code);
  /// "file:line: " for a line of the source file, as compilers write it; empty for line 0.
  [[nodiscard]] std::string Location(int line) const;

  int CompileStatement(std::string_view text, std::string_view prefix);
  int StartDefinition();
  int StartEquation(std::string_view prefix, bool& empty);
  int ReadLeftFunction(int slot, int& var);
  int CompileExpression();
  int Step(const Token& t, bool& done);
  int Operand(const Token& t);
  int Operator(char op, bool& done);
  int Push(OpEntry entry);
  void PopEmit();
  int CloseBracket();
  int SpecialFunction(int slot, int commas, std::size_t arg_start);
  int Expand(int number, std::size_t arg_start);
  int Weighted(int number, int commas, std::size_t arg_start);
  int Storage(int number, int commas);
  int EndStatement();
  int Normalise();
  int EmitVariable(std::int32_t var, int lag, bool special_lead = false);
  int CopyShifted(const Definition& def, int shift);
  bool TrailingVariable(std::size_t arg_start, std::int32_t& var, int& lag) const;

  static bool IsNameStart(char c);
  Token NextToken();
  Token NameToken(std::string_view name);
  Token LagSuffix(Token t);
  Token NumberToken();
  std::string_view ReadName();

  TModel& model_;
  MessageSink& sink_;
  Progress* progress_;
  int errors_ = 0;

  // Code not yet in a block: description records waiting for the next statement, then the
  // statement being compiled.
  std::vector<std::uint8_t> out_;
  std::vector<Definition> params_;
  std::vector<Definition> works_;
  std::unordered_map<std::string, std::size_t> param_index_;  // upper-case name -> params_
  std::unordered_map<std::string, std::size_t> work_index_;
  std::vector<OpEntry> ops_;
  std::size_t ops_bytes_ = 0;

  // The statement being compiled.
  std::string_view text_;
  std::size_t at_ = 0;  // tokenizer position in text_
  Letter letter_ = Letter::kNone;
  std::string def_name_;
  std::size_t stmt_start_ = 0;  // in out_
  bool expect_operand_ = true;
  double last_constant_ = 0;
  std::int32_t lhs_var_ = 0;
  int lhs_number_ = -1;  // function number of the left side, -1 for a plain variable
};

/// Compiles the model's source file (see TParse::Compile).
[[nodiscard]] int Compile(TModel& model,
                          SourceKind kind,
                          MessageSink& sink,
                          Progress* progress = nullptr);
/// Compiles the model's source file, its kind taken from the extension; an extension that is
/// neither text nor document reports "Error opening file - compilation abandoned." and
/// returns -1.
[[nodiscard]] int CompileFile(TModel& model, MessageSink& sink, Progress* progress = nullptr);
/// Compiles a source held in memory (see TParse::CompileSource).
[[nodiscard]] int CompileSource(TModel& model,
                                SourceKind kind,
                                std::string bytes,
                                MessageSink& sink,
                                Progress* progress = nullptr);

}  // namespace tarvolen::model
