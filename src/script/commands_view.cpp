// View commands: ViewNew (a definition from the script shown through ShowView), ViewSave (a
// definition written to a file) and ViewOpen (every definition of a file shown), and the
// headless ShowView that writes a view to a file.
#include "base/file_io.h"
#include "base/format.h"
#include "base/text.h"
#include "results/view.h"
#include "results/view_output.h"
#include "script/command_interpreter.h"

namespace tarvolen::script {
namespace {

// The script being replayed as the source of a view definition.
class ScriptViewSource final : public results::ViewTextSource {
 public:
  explicit ScriptViewSource(ScriptSource* source) : source_(source) {}
  bool ReadLine(std::string& line) override {
    return source_ != nullptr && source_->ReadLine(line);
  }
  bool ReadWord(std::string& word) override {
    return source_ != nullptr && source_->ReadWord(word);
  }

 private:
  ScriptSource* source_;
};

}  // namespace

void CommandInterpreter::ShowView(const results::ViewDefinition& view) {
  if (model_obj_ == nullptr || model_obj_->model == nullptr) {
    return;
  }
  const model::TModel& m = model();
  std::string path = view.file;
  if (path.empty()) {
    path = MakeTemporaryFile("tarvolen_view", ".html");
    if (path.empty()) {
      ShowMessage("Could not open file for writing", "", MessageKind::kOk, MessageIcon::kError);
      NoteFailure(ScriptStatus::kFileWriteError);
      return;
    }
  }
  const std::string ext = LowerExtension(path);
  std::string text;
  if (ext == "htm" || ext == "html" || ext.empty()) {
    text = results::ViewHtml(view, m);
  } else if (view.kind == results::ViewKind::kStats) {
    text = results::ViewStatsText(view, m);
  } else {
    text = results::ViewTableText(view, m);
  }
  switch (WriteWholeFile(path, text)) {
    case FileResult::kOk:
      ShowMessage(path, "File created", MessageKind::kInformation, MessageIcon::kWarning);
      break;
    case FileResult::kCannotOpen:
      ShowMessage(path, "Could not open file for writing", MessageKind::kOk, MessageIcon::kError);
      NoteFailure(ScriptStatus::kFileWriteError);
      break;
    default:
      ShowMessage(path, "Error writing file", MessageKind::kOk, MessageIcon::kError);
      NoteFailure(ScriptStatus::kFileWriteError);
      break;
  }
}

ScriptStatus CommandInterpreter::ReadScriptView(results::ViewDefinition& view) {
  ScriptViewSource source(source_);
  const int result = results::ReadViewDefinition(source, model(), view);
  if (result != results::kViewReadOk) {
    return ScriptStatus::kFunctionError;
  }
  return results::ViewRangeAllowed(view, model()) ? ScriptStatus::kOk
                                                  : ScriptStatus::kIllegalDateRange;
}

// "ViewNew", then the definition.
ScriptStatus CommandInterpreter::DoViewNew() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireDataPresent(); s != ScriptStatus::kOk) {
    return s;
  }
  results::ViewDefinition view;
  if (const ScriptStatus s = ReadScriptView(view); s != ScriptStatus::kOk) {
    return s;
  }
  RecordCommand("ViewNew\n" + results::WriteViewDefinition(view, model()));
  ShowView(view);
  return ScriptStatus::kOk;
}

// "ViewSave path [append]", then the definition.
ScriptStatus CommandInterpreter::DoViewSave() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireDataPresent(); s != ScriptStatus::kOk) {
    return s;
  }
  results::ViewDefinition view;
  if (const ScriptStatus s = ReadScriptView(view); s != ScriptStatus::kOk) {
    return s;
  }
  if (second_word_.empty()) {
    return ScriptStatus::kFileOpenError;
  }
  const std::string text = results::WriteViewDefinition(view, model());
  const FileResult written =
      HasKeyword(" append") ? AppendToFile(second_word_, text) : WriteWholeFile(second_word_, text);
  if (written != FileResult::kOk) {
    return ScriptStatus::kFileOpenError;
  }
  RecordCommand(Format("ViewSave %s\n%s", second_word_.c_str(), text.c_str()));
  return ScriptStatus::kOk;
}

// "ViewOpen path": every definition of the file, one after another.
ScriptStatus CommandInterpreter::DoViewOpen() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireDataPresent(); s != ScriptStatus::kOk) {
    return s;
  }
  std::string bytes;
  if (second_word_.empty() || ReadWholeFile(second_word_, bytes) != FileResult::kOk) {
    return ScriptStatus::kFileOpenError;
  }
  RecordCommand(Format("ViewOpen %s\n", second_word_.c_str()));
  results::ViewText text(std::move(bytes));
  results::ViewDefinition view;
  for (int result = results::ReadViewDefinition(text, model(), view);
       result != results::kViewEndOfFile;
       result = results::ReadViewDefinition(text, model(), view)) {
    if (result == results::kViewMissingVariables) {
      ShowMessage("Missing variables ignored", view.title, MessageKind::kOk, MessageIcon::kWarning);
    }
    if (!results::ViewRangeAllowed(view, model())) {
      ShowMessage("Illegal date range", view.title, MessageKind::kOk, MessageIcon::kError);
      NoteFailure(ScriptStatus::kIllegalDateRange);
      continue;
    }
    ShowView(view);
  }
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
