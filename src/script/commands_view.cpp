// View commands: ViewNew (a definition from the script shown through ShowView), ViewSave (a
// definition written to a file) and ViewOpen (every definition of a file shown), and the
// headless ShowView that writes a view to a file: a graph file, an HTML page or text.
#include <cerrno>

#include "base/file_io.h"
#include "base/format.h"
#include "base/text.h"
#include "graph/view_graph.h"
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

// The file of a view by the extension of its name.
std::string ViewFileText(const results::ViewDefinition& view,
                         const model::TModel& m,
                         const std::string& ext,
                         const graph::GraphStyle& style) {
  if (const auto format = graph::GraphFormatOfExtension(ext)) {
    return graph::RenderGraph(graph::ViewGraphSpec(view, m), style, *format);
  }
  if (ext == "htm" || ext == "html" || ext.empty()) {
    return view.kind == results::ViewKind::kGraph ? graph::ViewGraphHtml(view, m, style)
                                                  : results::ViewHtml(view, m);
  }
  if (view.kind == results::ViewKind::kStats) {
    return results::ViewStatsText(view, m);
  }
  return results::ViewTableText(view, m);
}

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
  const std::string text = ViewFileText(view, m, LowerExtension(path), graph_style_);
  errno = 0;
  const FileResult written = WriteWholeFile(path, text);
  const int system_error = errno;
  switch (written) {
    case FileResult::kOk:
      ShowMessage(path, "File created", MessageKind::kInformation, MessageIcon::kWarning);
      break;
    case FileResult::kCannotOpen:
      ShowMessage(WithSystemReason(path, system_error), "Could not open file for writing",
                  MessageKind::kOk, MessageIcon::kError);
      NoteFailure(ScriptStatus::kFileWriteError);
      break;
    default:
      ShowMessage(WithSystemReason(path, system_error), "Error writing file", MessageKind::kOk,
                  MessageIcon::kError);
      NoteFailure(ScriptStatus::kFileWriteError);
      break;
  }
}

ScriptStatus CommandInterpreter::ReadScriptView(results::ViewDefinition& view) {
  ScriptViewSource source(source_);
  switch (results::ReadViewDefinition(source, model(), view, &unrecognised_data_words_)) {
    case results::kViewReadOk:
      return ScriptStatus::kOk;
    case results::kViewIllegalRange:
      return ScriptStatus::kIllegalDateRange;
    default:
      return ScriptStatus::kFunctionError;
  }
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
  const std::string& path = SecondWord();
  if (path.empty()) {
    return ScriptStatus::kFileOpenError;
  }
  const std::string text = results::WriteViewDefinition(view, model());
  const bool append = HasKeyword(" append");
  errno = 0;
  const FileResult written = append ? AppendToFile(path, text) : WriteWholeFile(path, text);
  if (written != FileResult::kOk) {
    if (errno != 0) {
      ShowMessage(WithSystemReason("Error opening file", errno), path, MessageKind::kOk,
                  MessageIcon::kError);
    }
    return ScriptStatus::kFileOpenError;
  }
  // The recorded line keeps " append": replayed without it, a later definition would replace
  // the earlier ones in the file instead of following them.
  RecordCommand(Format("ViewSave %s%s\n%s", path.c_str(), append ? " append" : "", text.c_str()));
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
  const std::string& path = SecondWord();
  std::string bytes;
  if (path.empty() || ReadWholeFile(path, bytes) != FileResult::kOk) {
    return ScriptStatus::kFileOpenError;
  }
  RecordCommand(Format("ViewOpen %s\n", path.c_str()));
  results::ViewText text(std::move(bytes));
  results::ViewDefinition view;
  for (int result = results::ReadViewDefinition(text, model(), view, &unrecognised_data_words_);
       result != results::kViewEndOfFile;
       result = results::ReadViewDefinition(text, model(), view, &unrecognised_data_words_)) {
    if (result == results::kViewIllegalRange) {
      return ScriptStatus::kIllegalDateRange;
    }
    if (result == results::kViewMissingVariables) {
      ShowMessage("Missing variables ignored", view.title, MessageKind::kOk, MessageIcon::kWarning);
    }
    ShowView(view);
  }
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
