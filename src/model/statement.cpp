// Statement compilation: the left side, then the expression by operator precedence into
// postfix records. Precedence on the stack: "<" 0, "(" 1, function entry 2, "," 3, ")" 4,
// ";" 5, "+" "-" 6, "*" "/" 7, unary "&" "~" 8, "^" 9. The stack has a byte budget instead of
// the machine stack's unknown one, so any nesting ends in a syntax error rather than a crash.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/constants.h"
#include "base/text.h"
#include "model/func.h"
#include "model/parse.h"

namespace tarvolen::model {
namespace {

using enum SyntaxError;

constexpr int Err(SyntaxError e) {
  return static_cast<int>(e);
}

constexpr std::size_t kFunctionEntryBytes = 5;
constexpr int kMaxCallCommas = 255;       // the comma count must fit the word's high byte
constexpr int kMaxDistributedLags = 100;  // DISTLAG / DISTLOG lag count
constexpr double kPowerOfSqrt = 2.0;
constexpr std::size_t kParexpStorage = 800;

int Precedence(std::uint8_t op) {
  switch (op) {
    case '<':
      return 0;
    case '(':
      return 1;
    case 'f':
      return 2;
    case ',':
      return 3;
    case ')':
      return 4;
    case ';':
      return 5;
    case '+':
    case '-':
      return 6;
    case '*':
    case '/':
      return 7;
    case '&':
    case '~':
      return 8;
    default:  // '^'
      return 9;
  }
}

std::uint16_t Call(FuncNumber f) {
  return CallWord(f, 0);
}

std::string UpperKey(std::string_view name) {
  return ToUpper(name);
}

bool Invertible(int number) {
  switch (number) {
    case static_cast<int>(FuncNumber::kLog):
    case static_cast<int>(FuncNumber::kExp):
    case static_cast<int>(FuncNumber::kSqrt):
      return true;
    default:
      return number >= static_cast<int>(FuncNumber::kDiff) &&
             number <= static_cast<int>(FuncNumber::kRatio4);
  }
}

std::uint32_t ReadU32(const std::vector<std::uint8_t>& b, std::size_t pos) {
  return static_cast<std::uint32_t>(b[pos]) | (static_cast<std::uint32_t>(b[pos + 1]) << 8U) |
         (static_cast<std::uint32_t>(b[pos + 2]) << 16U) |
         (static_cast<std::uint32_t>(b[pos + 3]) << 24U);
}

bool HasVariableRecord(std::span<const std::uint8_t> code) {
  CodeRecord r;
  for (std::size_t pos = 0; pos < code.size() && ReadRecord(code, pos, r); pos += r.size) {
    if (r.tag == kTagVariable) {
      return true;
    }
  }
  return false;
}

}  // namespace

int TParse::CompileStatement(std::string_view text, std::string_view prefix) {
  text_ = text;
  at_ = 0;
  stmt_start_ = out_.size();
  lhs_number_ = -1;
  letter_ = Letter::kNone;
  if (prefix.find_first_of("Tt") != std::string_view::npos) {
    letter_ = Letter::kTerminal;
  } else if (prefix.find_first_of("Pp") != std::string_view::npos) {
    letter_ = Letter::kParameterDefinition;
  } else if (prefix.find_first_of("Ww") != std::string_view::npos) {
    letter_ = Letter::kWorkingDefinition;
  }
  ops_.clear();
  ops_.push_back({'<'});
  ops_bytes_ = 1;
  int code = 0;
  if (letter_ == Letter::kParameterDefinition || letter_ == Letter::kWorkingDefinition) {
    code = StartDefinition();
  } else {
    bool empty = false;
    code = StartEquation(prefix, empty);
    if (code == 0 && empty) {
      return 0;
    }
  }
  if (code == 0) {
    if (at_ < text_.size() && text_[at_] == '=') {
      ++at_;
      code = CompileExpression();
    } else {
      code = Err(kMissingEquals);
    }
  }
  if (code != 0) {
    out_.resize(stmt_start_);
  }
  return code;
}

// definition := name "=" expression ";"   (name: not a function, variable or other definition)
int TParse::StartDefinition() {
  const bool param = letter_ == Letter::kParameterDefinition;
  if (at_ >= text_.size() || !IsNameStart(text_[at_])) {
    return Err(kIllegalLeftSide);
  }
  const std::string_view name = ReadName();
  if ((param ? params_.size() : works_.size()) >= kMaxDefinitions) {
    return Err(param ? kTooManyParameters : kTooManyWorkingVariables);
  }
  const std::string key = UpperKey(name);
  if (TFunc::Find(name) >= 0 || model_.HasVariableIgnoringCase(name) ||
      param_index_.contains(key) || work_index_.contains(key)) {
    return Err(param ? kIllegalParameterName : kIllegalWorkingName);
  }
  def_name_ = std::string(name);
  return 0;
}

// left side := variable | invertible-function "(" variable ")"   (no lag);  or ";" alone
int TParse::StartEquation(std::string_view prefix, bool& empty) {
  if (at_ >= text_.size() || text_[at_] == ';') {
    empty = true;
    return 0;
  }
  if (!IsNameStart(text_[at_])) {
    return Err(kIllegalLeftSide);
  }
  const std::string_view name = ReadName();
  const std::string key = UpperKey(name);
  if (param_index_.contains(key)) {
    return Err(kIllegalLeftSide);
  }
  std::int32_t var = 0;
  if (const int slot = TFunc::Find(name); slot >= 0) {
    if (const int code = ReadLeftFunction(slot, var); code != 0) {
      return code;
    }
  } else if (work_index_.contains(key)) {
    return Err(kIllegalLeftSide);
  } else {
    var = model_.AddVariable(name);
    const Token t = LagSuffix(Token{});
    if (t.kind == Token::Kind::kBad || t.lag != 0) {
      return Err(kIllegalLeftSide);
    }
  }
  lhs_var_ = var;
  AppendHeader(out_, letter_ == Letter::kTerminal ? kTagTerminal : kTagEquation, var, prefix);
  return 0;
}

int TParse::ReadLeftFunction(int slot, std::int32_t& var) {
  const int number = TFunc::Slot(slot).number;
  if (!Invertible(number) || at_ >= text_.size() || text_[at_] != '(') {
    return Err(kIllegalLeftSide);
  }
  ++at_;
  if (at_ >= text_.size() || !IsNameStart(text_[at_])) {
    return Err(kIllegalLeftSide);
  }
  const std::string_view name = ReadName();
  const std::string key = UpperKey(name);
  if (param_index_.contains(key) || TFunc::Find(name) >= 0 || work_index_.contains(key)) {
    return Err(kIllegalLeftSide);
  }
  var = model_.AddVariable(name);
  const Token t = LagSuffix(Token{});
  if (t.kind == Token::Kind::kBad || t.lag != 0 || at_ >= text_.size() || text_[at_] != ')') {
    return Err(kIllegalLeftSide);
  }
  ++at_;
  lhs_number_ = number;
  return 0;
}

int TParse::CompileExpression() {
  expect_operand_ = true;
  last_constant_ = kMissingValue;
  for (;;) {
    const Token t = NextToken();
    bool done = false;
    if (const int code = Step(t, done); code != 0) {
      return code;
    }
    if (out_.size() - stmt_start_ > kMaxStatementCode) {
      return Err(kEquationOverflow);
    }
    if (done) {
      return 0;
    }
  }
}

int TParse::Step(const Token& t, bool& done) {
  switch (t.kind) {
    case Token::Kind::kBad:
      return t.error;
    case Token::Kind::kFunction:
      if (!expect_operand_) {
        return Err(kOperatorExpected);
      }
      if (const int code = Push({'('}); code != 0) {
        return code;
      }
      return Push({'f', static_cast<std::uint16_t>(t.index), out_.size()});
    case Token::Kind::kSymbol:
      break;
    default:
      return Operand(t);
  }
  switch (t.symbol) {
    case '(':
      return expect_operand_ ? Push({'('}) : Err(kOperatorExpected);
    case ',':
      if (expect_operand_) {
        return Err(kOperandExpected);
      }
      while (Precedence(ops_.back().op) > Precedence(',')) {
        PopEmit();
      }
      expect_operand_ = true;
      return Push({','});
    case '=':
      return Err(kUnexpectedCharacter);
    default:
      return Operator(t.symbol, done);
  }
}

int TParse::Operand(const Token& t) {
  if (t.kind == Token::Kind::kVariable && letter_ == Letter::kParameterDefinition) {
    return Err(kIllegalParameterDefinition);
  }
  if (!expect_operand_) {
    return Err(kOperatorExpected);
  }
  int code = 0;
  last_constant_ = kMissingValue;
  switch (t.kind) {
    case Token::Kind::kVariable:
      code = EmitVariable(static_cast<std::int32_t>(t.index), t.lag, t.lag == kLeadA);
      break;
    case Token::Kind::kConstant:
      AppendConstant(out_, t.value);
      last_constant_ = t.value;
      break;
    case Token::Kind::kParameterName: {
      const std::vector<std::uint8_t>& c = params_[t.index].code;
      out_.insert(out_.end(), c.begin(), c.end());
      break;
    }
    default: {  // working variable
      const Definition& def = works_[t.index];
      if (letter_ == Letter::kParameterDefinition && def.has_variables) {
        return Err(kIllegalParameterDefinition);
      }
      code = CopyShifted(def, t.lag);
      break;
    }
  }
  expect_operand_ = false;
  return code;
}

// "+" "-" "*" "/" "^" ")" ";": a sign where an operand is expected is unary and pops nothing;
// otherwise operators of at least the same precedence are emitted first.
int TParse::Operator(char op, bool& done) {
  if (expect_operand_) {
    if (op == '+' || op == '-') {
      return Push({static_cast<std::uint8_t>(op == '+' ? kTagUnaryPlus : kTagNegate)});
    }
    return Err(kOperandExpected);
  }
  if (op != ')') {
    expect_operand_ = true;
  }
  const int p = Precedence(static_cast<std::uint8_t>(op));
  while (Precedence(ops_.back().op) >= p) {
    PopEmit();
  }
  switch (op) {
    case '^':
      AppendCall(out_, Call(FuncNumber::kPlog));  // of the base, already in the output
      return Push({'^'});
    case ')':
      return CloseBracket();
    case ';':
      done = true;
      return EndStatement();
    default:
      return Push({static_cast<std::uint8_t>(op)});
  }
}

int TParse::Push(OpEntry entry) {
  const std::size_t bytes = entry.op == 'f' ? kFunctionEntryBytes : 1;
  if (ops_bytes_ + bytes > kOperatorStackBytes) {
    return Err(kTooDeeplyNested);
  }
  ops_bytes_ += bytes;
  ops_.push_back(entry);
  return 0;
}

// Emits the top operator: "/" as a reciprocal and a product, "^" as the checked exponential of
// the product of the exponent and the base's logarithm, the rest as themselves.
void TParse::PopEmit() {
  const std::uint8_t op = ops_.back().op;
  ops_.pop_back();
  ops_bytes_ -= op == 'f' ? kFunctionEntryBytes : 1;
  if (op == '/') {
    AppendCall(out_, Call(FuncNumber::kInv));
    AppendTag(out_, kTagMultiply);
  } else if (op == '^') {
    AppendCall(out_, Call(FuncNumber::kPchk));
    AppendTag(out_, kTagMultiply);
    AppendCall(out_, Call(FuncNumber::kPexp));
  } else {
    AppendTag(out_, op);
  }
}

int TParse::CloseBracket() {
  int commas = 0;
  while (ops_.back().op == ',') {
    ops_.pop_back();
    ops_bytes_ -= 1;
    ++commas;
  }
  if (ops_.back().op == 'f') {
    const OpEntry f = ops_.back();
    ops_.pop_back();
    ops_bytes_ -= kFunctionEntryBytes;
    const FuncEntry& e = TFunc::Slot(f.word);
    if (e.commas != kAnyCommas && e.commas != commas) {
      return Err(kWrongArgumentCount);
    }
    if (const int code = SpecialFunction(f.word, commas, f.arg_start); code != 0) {
      return code;
    }
  } else if (commas > 0) {
    return Err(kUnexpectedCharacter);
  }
  if (ops_.back().op != '(') {
    return Err(kUnmatchedRightBracket);
  }
  ops_.pop_back();
  ops_bytes_ -= 1;
  return 0;
}

int TParse::SpecialFunction(int slot, int commas, std::size_t arg_start) {
  const FuncEntry& e = TFunc::Slot(slot);
  switch (e.compile) {
    case FuncCompile::kExpanded:
      return Expand(e.number, arg_start);
    case FuncCompile::kWeighted:
      return Weighted(e.number, commas, arg_start);
    case FuncCompile::kStorage:
      return Storage(e.number, commas);
    case FuncCompile::kCall:
      break;
  }
  if (commas > kMaxCallCommas) {
    return Err(kWrongArgumentCount);
  }
  AppendCall(out_, CallWord(static_cast<FuncNumber>(e.number), commas));
  return 0;
}

// The DIFF family: the argument must be one variable record, x(k); the expansion follows it.
int TParse::Expand(int number, std::size_t arg_start) {
  std::int32_t v = 0;
  int k = 0;
  if (!TrailingVariable(arg_start, v, k)) {
    return Err(kNotAVariable);
  }
  const auto f = static_cast<FuncNumber>(number);
  const int back =
      (f == FuncNumber::kDiff4 || f == FuncNumber::kD4log || f == FuncNumber::kRatio4) ? 4 : 1;
  const bool logs = f == FuncNumber::kDlog || f == FuncNumber::kD4log;
  const bool ratio = f == FuncNumber::kRatio || f == FuncNumber::kRatio4;
  if (logs) {
    AppendCall(out_, Call(FuncNumber::kLog));
  }
  if (const int code = EmitVariable(v, k - back); code != 0) {
    return code;
  }
  if (logs) {
    AppendCall(out_, Call(FuncNumber::kLog));
  }
  if (ratio) {
    AppendCall(out_, Call(FuncNumber::kInv));
    AppendTag(out_, kTagMultiply);
  } else {
    AppendTag(out_, kTagSubtract);
  }
  return 0;
}

// LEARN and PAREXP: the call, then the workspace the evaluator keeps between periods. LEARN's
// size depends on its last constant argument n (n(n+1)/2 doubles), else on its argument count.
int TParse::Storage(int number, int commas) {
  if (commas > kMaxCallCommas) {
    return Err(kWrongArgumentCount);
  }
  const auto f = static_cast<FuncNumber>(number);
  // The last argument when it is a single constant (a literal or a parameter's value).
  std::optional<double> last_argument;
  if (const std::size_t size = out_.size(); size >= kConstantBytes &&
                                            out_[size - 1] == kTagConstant &&
                                            out_[size - kConstantBytes] == kTagConstant) {
    CodeRecord r;
    (void)ReadRecord(out_, size - kConstantBytes, r);
    last_argument = r.value;
  }
  AppendCall(out_, CallWord(f, commas));
  std::size_t bytes = kParexpStorage;
  if (f == FuncNumber::kLearn) {
    double m = commas;
    if (!IsMissing(last_constant_)) {
      const double n = std::trunc(last_constant_);
      if (!(std::fabs(n) < 1e4)) {
        return Err(kFunctionInitialisation);
      }
      m = n * (n + 1) / 2;
    }
    // The size above trusts n to be the literal last argument. When n is anything else (a
    // variable, a parameter, an expression such as 5+1) it would be too small for the n that
    // arrives at run time, and the learner could not run: reserve instead for the largest n
    // the argument count allows (3n+2 arguments at the least), or for a parameter's value.
    double needed = 0;
    if (last_argument.has_value()) {
      const double n = std::trunc(*last_argument);
      needed = std::fabs(n) < 1e4 ? n * (n + 1) / 2 : 0;
    } else {
      const double n = std::min(std::floor((commas - 1) / 3.0), 20.0);  // n is below 21
      needed = n * (n + 1) / 2;
    }
    m = std::max(m, needed);
    if (8 * m > static_cast<double>(kMaxStorageBytes)) {
      return Err(kFunctionInitialisation);
    }
    bytes = static_cast<std::size_t>(8 * m);
  }
  AppendStorage(out_, bytes);
  return 0;
}

// DISTLAG(x, n, w) and DISTLAG(x, n, w0, ..., w(n-1)): the constants are taken back off the
// output and the weighted sum of x(k), ..., x(k-n+1) (of their logarithms for DISTLOG) emitted.
int TParse::Weighted(int number, int commas, std::size_t arg_start) {
  if (commas < 2 || commas > kMaxDistributedLags + 1) {
    return Err(kWrongArgumentCount);
  }
  double w[kMaxDistributedLags + 1] = {};
  const int n_weights = commas == 2 ? 1 : commas - 1;
  double count = 0;
  for (int i = n_weights; i >= 0; --i) {
    double& target = i == 0 ? count : w[i - 1];
    const std::size_t size = out_.size();
    if (size - arg_start < kConstantBytes || out_[size - 1] != kTagConstant ||
        out_[size - kConstantBytes] != kTagConstant) {
      return Err(kNotAVariable);
    }
    CodeRecord r;
    (void)ReadRecord(out_, size - kConstantBytes, r);
    target = r.value;
    out_.resize(size - kConstantBytes);
  }
  if (!(count >= 1 && count < kMaxDistributedLags + 1)) {
    return Err(kWrongArgumentCount);
  }
  const int n = static_cast<int>(count);
  if (commas == 2) {
    std::fill(w + 1, w + n, w[0]);
  } else if (n != commas - 1) {
    return Err(kWrongArgumentCount);
  }
  std::int32_t v = 0;
  int k = 0;
  if (!TrailingVariable(arg_start, v, k)) {
    return Err(kNotAVariable);
  }
  const bool logs = static_cast<FuncNumber>(number) == FuncNumber::kDistlog;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      if (const int code = EmitVariable(v, k - i); code != 0) {
        return code;
      }
    }
    if (logs) {
      AppendCall(out_, Call(FuncNumber::kLog));
    }
    AppendConstant(out_, w[i]);
    AppendTag(out_, kTagMultiply);
    if (i > 0) {
      AppendTag(out_, kTagAdd);
    }
  }
  return 0;
}

// ";": every bracket must be closed. A definition keeps its code and leaves none in the model;
// an equation gets its left side's normalisation and its end.
int TParse::EndStatement() {
  if (ops_.back().op != '<') {
    return Err(kUnmatchedLeftBracket);
  }
  if (letter_ == Letter::kParameterDefinition || letter_ == Letter::kWorkingDefinition) {
    const bool param = letter_ == Letter::kParameterDefinition;
    if (model_.HasVariableIgnoringCase(def_name_)) {  // its own name was used in it
      return Err(param ? kIllegalParameterName : kIllegalWorkingName);
    }
    Definition def;
    def.name = def_name_;
    def.code.assign(out_.begin() + static_cast<std::ptrdiff_t>(stmt_start_), out_.end());
    def.has_variables = HasVariableRecord(def.code);
    std::vector<Definition>& table = param ? params_ : works_;
    (param ? param_index_ : work_index_).emplace(UpperKey(def_name_), table.size());
    table.push_back(std::move(def));
    out_.resize(stmt_start_);
    return 0;
  }
  if (lhs_number_ >= 0) {
    if (const int code = Normalise(); code != 0) {
      return code;
    }
  }
  AppendTag(out_, kTagEndEquation);
  return 0;
}

// F(y) = e  becomes  y = inverse of F applied to e.
int TParse::Normalise() {
  const auto f = static_cast<FuncNumber>(lhs_number_);
  switch (f) {
    case FuncNumber::kLog:
      AppendCall(out_, Call(FuncNumber::kExp));
      return 0;
    case FuncNumber::kExp:
      AppendCall(out_, Call(FuncNumber::kLog));
      return 0;
    case FuncNumber::kSqrt:
      AppendConstant(out_, kPowerOfSqrt);
      AppendTag(out_, kTagPower);
      return 0;
    case FuncNumber::kDlog:
    case FuncNumber::kD4log:
      AppendCall(out_, Call(FuncNumber::kExp));
      break;
    case FuncNumber::kDiff:
    case FuncNumber::kDiff4:
    case FuncNumber::kRatio:
    case FuncNumber::kRatio4:
      break;
    default:
      return Err(kIllegalLeftSide);
  }
  const bool four = f == FuncNumber::kDiff4 || f == FuncNumber::kD4log || f == FuncNumber::kRatio4;
  AppendVariable(out_, lhs_var_, static_cast<std::int16_t>(four ? -4 : -1));
  const bool sum = f == FuncNumber::kDiff || f == FuncNumber::kDiff4;
  AppendTag(out_, sum ? kTagAdd : kTagMultiply);
  return 0;
}

// The code has no room for a true lead of kLeadA: that value is the special lead "A". Only
// a reference written as name(A) (special_lead) may carry it; a lead that comes to equal it
// through DIFF, DISTLAG or a shifted working variable would silently read the lead set for
// "A" instead, so it is refused.
int TParse::EmitVariable(std::int32_t var, int lag, bool special_lead) {
  if (lag < std::numeric_limits<std::int16_t>::min() ||
      lag > std::numeric_limits<std::int16_t>::max() || (lag == kLeadA && !special_lead)) {
    return Err(kLagOutOfRange);
  }
  AppendVariable(out_, var, static_cast<std::int16_t>(lag));
  return 0;
}

// A working variable used as name(k): its code with every variable's lag moved by k.
int TParse::CopyShifted(const Definition& def, int shift) {
  if (shift == 0) {
    out_.insert(out_.end(), def.code.begin(), def.code.end());
    return 0;
  }
  CodeRecord r;
  for (std::size_t pos = 0; pos < def.code.size(); pos += r.size) {
    if (!ReadRecord(def.code, pos, r)) {
      return Err(kEquationOverflow);  // cannot happen: the code is our own
    }
    if (r.tag == kTagVariable) {
      // name(A) moves a current-period reference to the special lead itself.
      if (const int code = EmitVariable(r.var, r.lag + shift, shift == kLeadA && r.lag == 0);
          code != 0) {
        return code;
      }
    } else {
      const auto first = def.code.begin() + static_cast<std::ptrdiff_t>(pos);
      out_.insert(out_.end(), first, first + static_cast<std::ptrdiff_t>(r.size));
    }
  }
  return 0;
}

// True when the function's argument code is exactly one variable record.
bool TParse::TrailingVariable(std::size_t arg_start, std::int32_t& var, int& lag) const {
  if (out_.size() - arg_start != kVariableBytes || out_[arg_start] != kTagVariable) {
    return false;
  }
  var = static_cast<std::int32_t>(ReadU32(out_, arg_start + 1));
  lag = static_cast<std::int16_t>(out_[arg_start + 5] | (out_[arg_start + 6] << 8U));
  return true;
}

}  // namespace tarvolen::model
