// The compile driver: reads items from the source reader, compiles statements, reports
// errors, fills code blocks and decides what the model keeps. Statement code is built apart
// from the blocks and copied in once complete, so a statement never straddles two blocks and
// a failing one is simply dropped.
#include "model/parse.h"

#include <new>

#include "base/file_io.h"
#include "base/format.h"

namespace tarvolen::model {
namespace {

constexpr std::string_view kSyntaxErrorTexts[] = {
    "",
    "Operator expected",
    "Operand expected",
    "Illegal left-hand side",
    "Missing equals sign",
    "Unexpected character",
    "Unmatched left bracket",
    "Unmatched right bracket",
    "Wrong number of arguments",
    "Couldn't allocate memory for model",
    "Function initialisation error",
    "Illegal parameter name",
    "Illegal working variable name",
    "Equation overflow",
    "Illegal parameter definition",
    "Function argument must be a variable name",
    "Expression nested too deeply",
    "Too many parameters",
    "Too many working variables",
    "Lag or lead out of range",
};

constexpr std::size_t kMaxBlocks = 0xFFFF;  // block numbers in links are 16 bits

}  // namespace

std::string SyntaxErrorText(int code) {
  if (code > 0 && static_cast<std::size_t>(code) < std::size(kSyntaxErrorTexts)) {
    return std::string(kSyntaxErrorTexts[static_cast<std::size_t>(code)]);
  }
  return Format("Undocumented error. Flag is %i", code);
}

TParse::TParse(TModel& model, MessageSink& sink, Progress* progress)
    : model_(model), sink_(sink), progress_(progress) {}

int TParse::Compile(SourceKind kind) {
  std::string bytes;
  if (ReadWholeFile(model_.source_path, bytes) != FileResult::kOk) {
    model_.errors = 0;
    Report("Error opening file - compilation abandoned.\n");
    CountError();
    Discard();
    return -errors_;
  }
  return CompileSource(kind, std::move(bytes));
}

int TParse::CompileSource(SourceKind kind, std::string bytes) {
  try {
    return Run(kind, std::move(bytes));
  } catch (const std::bad_alloc&) {
    out_ = {};
    Discard();
    try {
      Report("Could not allocate memory. Abandoning compilation\n");
    } catch (const std::bad_alloc&) {  // nothing more can be said
    }
    CountError();
    return -errors_;
  }
}

int TParse::Run(SourceKind kind, std::string bytes) {
  errors_ = 0;
  model_.errors = 0;
  model_.warnings = 0;
  model_.code.Clear();
  SourceReader reader(kind, std::move(bytes), model_.starred_lines_only, sink_);
  if (!reader.opened()) {
    Report("Error opening file - compilation abandoned.\n");
    CountError();
    Discard();
    return -errors_;
  }
  out_.reserve(kCodeBlockBytes);
  ops_.reserve(kOperatorStackBytes);
  NewBlock();
  AppendBlockStart(model_.code.blocks[0]);
  bool cancelled = false;
  while (!cancelled) {
    const SourceItem item = reader.Next();
    if (item.kind == ItemKind::kEnd) {
      break;
    }
    if (item.kind == ItemKind::kError) {
      Report(Location(item.line) +
             "Error reading file - compilation abandoned. Last equation read:\n" + item.text +
             "\n");
      CountError();
      break;
    }
    if (item.kind == ItemKind::kDescription) {
      AddDescription(item.text);
    } else {
      HandleStatement(item, reader.lines_read(), cancelled);
    }
  }
  return Finish(cancelled, reader.comment_depth());
}

// Compiles one statement, reports its error, moves its code into the blocks, asks the progress
// display whether to go on and keeps kBlockReserve bytes free for the next statement.
void TParse::HandleStatement(const SourceItem& item, int lines_read, bool& cancelled) {
  int code = 0;
  try {
    code = CompileStatement(item.text, item.prefix);
  } catch (const std::bad_alloc&) {
    out_.resize(stmt_start_);
    code = static_cast<int>(SyntaxError::kNoMemory);
  }
  if (code != 0) {
    ReportSyntaxError(item.text, item.line, code);
  }
  FlushPending();
  if (progress_ != nullptr) {
    const std::string state = Format("Line %d, %zu bytes, %d variables, %d errors", lines_read,
                                     model_.code.TotalLength(), model_.n_vars(), errors_);
    cancelled = progress_->Step(state);
  }
  std::vector<std::uint8_t>& block = model_.code.blocks.back();
  if (!cancelled && kCodeBlockBytes - block.size() < kBlockReserve) {
    block.push_back(kTagEndBlock);
    NewBlock();
  }
}

int TParse::Finish(bool cancelled, int comment_depth) {
  if (comment_depth > 0) {
    const std::string last = model_.n_vars() > 0 ? model_.var_name(model_.n_vars() - 1) : "none";
    Report("Unclosed comment in model code. Last defined variable: " + last + "\n");
    CountError();
  }
  if (cancelled) {
    Discard();  // partial code without its end must never be walked
    return 1;
  }
  if (errors_ == 0 && model_.n_vars() > 0) {
    FlushPending();
    model_.code.blocks.back().push_back(kTagEndCode);
    return 0;
  }
  Discard();
  return -errors_;
}

void TParse::Discard() {
  model_.code.Clear();
  model_.ClearVariables();
}

void TParse::AddDescription(const std::string& text) {
  const std::string_view kept = std::string_view(text).substr(0, kMaxDescriptionText);
  if (out_.size() + kept.size() + kDescriptionOverhead > kMaxPendingDescriptions) {
    FlushPending();
  }
  AppendDescription(out_, kept);
}

// Appends the pending code to the last block, or to a new block when it does not fit with room
// for the block's closing marker.
void TParse::FlushPending() {
  if (out_.empty()) {
    return;
  }
  if (out_.size() > kCodeBlockBytes - 1 - model_.code.blocks.back().size()) {
    model_.code.blocks.back().push_back(kTagEndBlock);
    NewBlock();
  }
  std::vector<std::uint8_t>& block = model_.code.blocks.back();
  block.insert(block.end(), out_.begin(), out_.end());
  out_.clear();
}

void TParse::NewBlock() {
  if (model_.code.blocks.size() >= kMaxBlocks) {
    throw std::bad_alloc();  // reported as the allocation failure it amounts to
  }
  std::vector<std::uint8_t> block;
  block.reserve(kCodeBlockBytes);
  model_.code.blocks.push_back(std::move(block));
}

void TParse::Report(std::string_view text) {
  sink_.Write(kCompileWindow, text);
}

void TParse::CountError() {
  ++errors_;
  ++model_.errors;
}

std::string TParse::Location(int line) const {
  if (line <= 0) {
    return {};
  }
  return model_.source_path.empty() ? Format("line %i: ", line)
                                    : Format("%s:%i: ", model_.source_path.c_str(), line);
}

// The whole statement, however long: a cut one hides where the error is.
void TParse::ReportSyntaxError(std::string_view statement, int line, int code) {
  Report(std::string(statement) + "\n" + Location(line) + "Syntax error: " + SyntaxErrorText(code) +
         "\n");
  CountError();
}

int Compile(TModel& model, SourceKind kind, MessageSink& sink, Progress* progress) {
  TParse parse(model, sink, progress);
  return parse.Compile(kind);
}

int CompileFile(TModel& model, MessageSink& sink, Progress* progress) {
  const std::optional<SourceKind> kind = SourceKindFromPath(model.source_path);
  if (!kind) {
    model.code.Clear();
    model.ClearVariables();
    model.errors = 1;
    sink.Write(kCompileWindow, "Error opening file - compilation abandoned.\n");
    return -1;
  }
  return Compile(model, *kind, sink, progress);
}

int CompileSource(
    TModel& model, SourceKind kind, std::string bytes, MessageSink& sink, Progress* progress) {
  TParse parse(model, sink, progress);
  return parse.CompileSource(kind, std::move(bytes));
}

}  // namespace tarvolen::model
