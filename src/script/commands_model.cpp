// Model commands: opening (by the name's kind), saving and closing models, equation order
// files, adjustment types, alternative equations and terminal conditions.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/file_io.h"
#include "base/format.h"
#include "base/text.h"
#include "model/analysis.h"
#include "model/describe.h"
#include "model/model_io.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

constexpr std::string_view kCompilationMessages = "Compilation messages";

}  // namespace

// ---- Opening a model ----

void CommandInterpreter::OpenModel(const std::string& path) {
  const std::string description = model_obj_ ? model_obj_->description : std::string();
  model_obj_.reset();
  std::unique_ptr<model::TModelObj> holder = LoadModelByName(path, description);
  if (!holder || !holder->model) {
    return;
  }
  // Everything that can fail comes before the new model is taken on.
  const model::TModel& m = *holder->model;
  std::string line = Format("ModelOpen %s", path.c_str());
  if (!m.description.empty() && m.description != path) {
    line += Format(" desc %s", m.description.c_str());
  }
  line += "\n";
  const std::string text = model::DescribeModel(m);
  model_obj_ = std::move(holder);
  RecordCommand(line);
  messages_.Write("Model description", text);
}

std::unique_ptr<model::TModelObj> CommandInterpreter::LoadModelByName(
    const std::string& path, const std::string& description) {
  auto holder = std::make_unique<model::TModelObj>();
  holder->description = description;
  holder->model = std::make_unique<model::TModel>();
  model::TModel& m = *holder->model;
  const std::string ext = LowerExtension(path);
  const std::string kind = ext.substr(0, 3);
  if (kind == "kmf" || kind == "mod") {
    m.file_path = path;
    const int result = model::LoadModel(m);
    if (result != model::kKmfOk) {
      const auto message = model::LoadResultMessage(result, path);
      ShowMessage(message.text, message.caption, MessageKind::kInformation, MessageIcon::kError);
      NoteFailure(result == model::kKmfCannotOpen ? ScriptStatus::kFileOpenError
                  : result == model::kKmfNoMemory ? ScriptStatus::kOutOfMemory
                                                  : ScriptStatus::kFunctionError);
      return nullptr;
    }
    CheckAssociatedFiles(m);
  } else if (ext.empty() || kind == "txt" || kind == "log" || ext.starts_with("wp")) {
    m.source_path = path;
    m.file_path = ReplaceExtension(path, "kmf");
    const int result = model::CompileModel(m, messages_);
    if (!m.compiled) {
      holder->message_text =
          m.errors > 0   ? Format("%i error(s) in model source %s", m.errors, path.c_str())
          : result == 0  ? Format("No model equations in %s", path.c_str())
          : result == -7 ? std::string("Could not allocate memory. Abandoning compilation")
                         : Format("The model in %s could not be analysed", path.c_str());
      holder->message_caption = "Compilation";
      ShowMessage(holder->message_text, holder->message_caption, MessageKind::kInformation,
                  MessageIcon::kError);
      NoteFailure(result == -7 ? ScriptStatus::kOutOfMemory : ScriptStatus::kFunctionError);
      return nullptr;
    }
  } else {
    // Any other name is a data file for a model that has no equations yet.
    const int result = m.data.ReadDataFile(path, data::ReadRequest{}, messages_, progress_);
    if (result != 0 || !m.data.data_present()) {
      ShowMessage("Error opening file", path, MessageKind::kInformation, MessageIcon::kError);
      NoteFailure(result < 0 ? DataReadStatus(result) : ScriptStatus::kFileOpenError);
    }
    m.source_path.clear();
  }
  m.description = !description.empty()     ? description.substr(0, 40)
                  : !m.description.empty() ? m.description
                                           : path.substr(0, 40);
  return holder;
}

void CommandInterpreter::CheckAssociatedFiles(model::TModel& m) {
  struct Associated {
    std::string* path;
    const char* role;
  };
  for (const Associated& a : {Associated{&m.source_path, "Model source file"},
                              Associated{&m.data_path, "Associated data file"},
                              Associated{&m.diy_path, "Associated diy file"}}) {
    std::string& path = *a.path;
    if (path.empty() || CanOpenForReading(path)) {
      continue;
    }
    if (CanOpenForReading(BareName(path))) {
      path = BareName(path);
      continue;
    }
    std::string answer = path;
    while (AskForText("File not found. Enter a path to the file:", a.role, answer) &&
           !CanOpenForReading(answer) && answer != path) {
    }
    if (CanOpenForReading(answer)) {
      path = answer;
    } else {
      ShowMessage(Format("File not found: %s\nThe name is cleared.", path.c_str()), a.role,
                  MessageKind::kInformation, MessageIcon::kWarning);
      path.clear();
    }
  }
  if (!m.data_path.empty()) {
    if (const int result =
            m.data.ReadDataFile(m.data_path, data::ReadRequest{}, messages_, progress_);
        result < 0) {
      ++m.errors;
      NoteFailure(DataReadStatus(result));
    }
  }
}

// "ModelOpen pathname [desc str]".
ScriptStatus CommandInterpreter::DoModelOpen() {
  if (const ScriptStatus s = RequireFileReadable(); s != ScriptStatus::kOk) {
    return s;
  }
  std::string description;
  TakeWordsAfter(" desc ");
  if (const auto desc = AfterKeyword(" desc ")) {
    description = std::string(*desc);
    // The line's newline ends the description; the last line of a script, or a piece of a
    // line too long to be read at once, has none, and then every character is the user's.
    if (!description.empty() && description.back() == '\n') {
      description.pop_back();
    }
  }
  if (!model_obj_) {
    model_obj_ = std::make_unique<model::TModelObj>();
  }
  model_obj_->description = description;
  OpenModel(SecondWord());
  return ScriptStatus::kOk;  // a load failure is reported by the hook, not by the status
}

// ---- Saving and closing ----

int CommandInterpreter::SaveModel(const std::string& path) {
  errno = 0;
  const int result = model::SaveModel(model(), path);
  const int system_error = errno;
  if (result != model::kKmfOk) {
    const auto message = model::SaveResultMessage(result);
    ShowMessage(WithSystemReason(message.text, system_error), message.caption, MessageKind::kOk,
                MessageIcon::kError);
  }
  return result;
}

// "ModelSave pathname".
ScriptStatus CommandInterpreter::DoModelSave() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const std::string record = Format("ModelSave %s\n", SecondWord().c_str());
  if (const int result = SaveModel(SecondWord()); result != 0) {
    return result == model::kKmfNoMemory ? ScriptStatus::kOutOfMemory
                                         : ScriptStatus::kFileWriteError;
  }
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "ModelClose": no save questions, the holder goes.
ScriptStatus CommandInterpreter::DoModelClose() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model().modified = false;
  CloseModel();
  RecordCommand("ModelClose\n");
  return ScriptStatus::kOk;
}

// ---- Order files ----

// "OrderOpen pathname": a bad file is reported and changes nothing; the command succeeds and
// the failure is counted.
ScriptStatus CommandInterpreter::DoOrderOpen() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  const std::string record = Format("OrderOpen %s\n", SecondWord().c_str());
  const auto lookup = [&m](std::string_view name) { return m.FindVariable(name); };
  if (const model::OrderFileStatus result = model::ReadOrderFile(m.order, lookup, SecondWord());
      result != model::OrderFileStatus::kOk) {
    ShowMessage("Error in order file", SecondWord(), MessageKind::kOk, MessageIcon::kError);
    NoteFailure(result == model::OrderFileStatus::kOutOfMemory ? ScriptStatus::kOutOfMemory
                                                               : ScriptStatus::kFunctionError);
    return ScriptStatus::kOk;
  }
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "OrderSave pathname".
ScriptStatus CommandInterpreter::DoOrderSave() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const std::string record = Format("OrderSave %s\n", SecondWord().c_str());
  errno = 0;
  if (const model::OrderFileStatus result =
          model::SaveOrderFile(model().order, model().var_names(), SecondWord());
      result != model::OrderFileStatus::kOk) {
    if (result == model::OrderFileStatus::kOutOfMemory) {
      return ScriptStatus::kOutOfMemory;
    }
    if (errno != 0) {
      ShowMessage(WithSystemReason("Error writing file", errno), SecondWord(), MessageKind::kOk,
                  MessageIcon::kError);
    }
    return ScriptStatus::kFileWriteError;
  }
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// ---- Adjustment types, alternatives, terminal conditions ----

// "AdjDefType int|add|mult", the word compared exactly; any other word changes nothing.
ScriptStatus CommandInterpreter::DoAdjDefType() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  static constexpr std::string_view kWords[] = {"int", "add", "mult"};
  for (int i = 0; i < 3; ++i) {
    if (NthWord(line_, 1) == kWords[i]) {
      const std::string record = Format("AdjDefType %s\n", SecondWord().c_str());
      model().settings.default_adjustment = i;
      model().modified = true;
      RecordCommand(record);
    }
  }
  return ScriptStatus::kOk;
}

// "AdjType vname def|add|mult", the word in any case; an unknown word counts as "def".
ScriptStatus CommandInterpreter::DoAdjType() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const int var = SecondWordVariable();
  if (var < 0) {
    return ScriptStatus::kNoSuchVariable;
  }
  static constexpr std::string_view kWords[] = {"def", "add", "mult"};
  const int digit = std::max(WordChoice(2, kWords), 0);  // an unknown word counts as "def"
  const std::string record = Format("AdjType %s %s\n", model().var_name(var).c_str(),
                                    digit == 1   ? "add"
                                    : digit == 2 ? "mult"
                                                 : "def");
  int& value = model().attributes.adjustment[static_cast<std::size_t>(var)];
  value = value / 10 * 10 + digit;
  model().modified = true;
  RecordCommand(record);
  return ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::RebuildModel(int reselected) {
  if (const int analysed = model::ReanalyseModel(model(), reselected); analysed != 0) {
    // The analysis put the model back as it was; the caller undoes its own change.
    return analysed == -7 ? ScriptStatus::kOutOfMemory : ScriptStatus::kNoActiveModel;
  }
  model().modified = true;
  if (model().data.data_present()) {
    (void)model().data.CheckData(false, messages_);  // the lags the data must cover may differ
  }
  return ScriptStatus::kOk;
}

// "Alt vname n": selects the variable's equation n (from 1).
ScriptStatus CommandInterpreter::DoAlt() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const int var = SecondWordVariable();
  if (var < 0) {
    return ScriptStatus::kNoSuchVariable;
  }
  const auto n = ScanInt(Word(2));
  if (!n || *n < 1) {
    return ScriptStatus::kIllegalParameter;
  }
  const auto v = static_cast<std::size_t>(var);
  if (*n - 1 > model().attributes.alternatives[v]) {
    return ScriptStatus::kNoActiveModel;
  }
  const std::string record = Format("Alt %s %i\n", model().var_name(var).c_str(), *n);
  const int before = model().attributes.selected[v];
  model().attributes.selected[v] = *n - 1;
  if (const ScriptStatus s = RebuildModel(var); s != ScriptStatus::kOk) {
    model().attributes.selected[v] = before;
    return s;
  }
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "Term vname n|const|exog|grow|agrow|lgrow|adif".
ScriptStatus CommandInterpreter::DoTerm() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const int var = SecondWordVariable();
  if (var < 0) {
    return ScriptStatus::kNoSuchVariable;
  }
  const auto v = static_cast<std::size_t>(var);
  const int own = model().attributes.terminal_equations[v];
  int value = own;  // no number and no keyword: the first rule
  if (const auto n = ScanInt(NthWord(line_, 2))) {
    (void)Word(2);
    if (*n < 1) {
      return ScriptStatus::kIllegalParameter;
    }
    if (*n > own) {
      return ScriptStatus::kNoActiveModel;
    }
    value = *n - 1;
  } else {
    for (int rule = 0; rule < model::kTerminalRules; ++rule) {
      if (HasKeyword(" " + std::string(model::TerminalRuleKeyword(rule)))) {
        value = own + rule;
        break;
      }
    }
  }
  const std::string& name = model().var_name(var);
  const std::string record = value >= own ? Format("Term %s %s\n", name.c_str(),
                                                   model::TerminalRuleKeyword(value - own).data())
                                          : Format("Term %s %i\n", name.c_str(), value + 1);
  const int before = model().attributes.terminal_value[v];
  model().attributes.terminal_value[v] = value;
  if (const ScriptStatus s = RebuildModel(); s != ScriptStatus::kOk) {
    model().attributes.terminal_value[v] = before;
    return s;
  }
  RecordCommand(record);
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
