// Recompiling a model's source. Compiling anew discards the per-variable settings and the
// data set, so both are carried across in temporary files: the settings as a command script
// run after the compilation, the data as a native data file read back into the new data set.
// The new model is built beside the old one and takes its place only once it is complete.
#include <memory>

#include "base/file_io.h"
#include "base/format.h"
#include "model/kmf.h"
#include "model/model_io.h"
#include "script/command_interpreter.h"

namespace tarvolen::script {
namespace {

constexpr std::string_view kCaption = "Recompilation";

}  // namespace

// A model compiled beside old, to replace it: the same source, files, description, options
// and names (so the variables keep their numbers).
std::unique_ptr<model::TModel> CommandInterpreter::FreshModelLike(const model::TModel& old) {
  auto fresh = std::make_unique<model::TModel>();
  fresh->source_path = old.source_path;
  fresh->file_path = old.file_path;
  fresh->data_path = old.data_path;
  fresh->diy_path = old.diy_path;
  fresh->description = old.description;
  fresh->starred_lines_only = old.starred_lines_only;
  fresh->settings = old.settings;
  fresh->SetCaseSensitiveNames(old.case_sensitive_names());
  for (const std::string& name : old.var_names()) {
    (void)fresh->AddVariable(name);
  }
  return fresh;
}

int CommandInterpreter::RecompileModel() {
  if (RequireModelOpen() != ScriptStatus::kOk) {
    return -1;
  }
  // The new model is compiled beside the old one, which stays as it was until everything
  // has worked: a temporary file that cannot be written or read back, a source that no
  // longer compiles, or memory running out, leaves the model untouched.
  struct WorkFolder {
    ~WorkFolder() {
      try {
        if (!keep) {
          RemoveFolder(path);
        }
      } catch (const std::bad_alloc&) {  // a folder left in the temporary folder, no more
      }
    }
    std::string path;
    bool keep = false;  // a settings script that failed stays for the user
  } folder{MakePrivateFolder("tarvolen-recompile-")};
  const auto give_up = [this](std::string_view text, std::string_view caption) {
    ShowMessage(text, caption, MessageKind::kOk, MessageIcon::kError);
    NoteFailure(ScriptStatus::kFileWriteError);
    return -1;
  };
  if (folder.path.empty()) {
    return give_up("Error creating temporary log file", kCaption);
  }
  const model::TModel& old = model();
  // 1. The per-variable settings, as a script.
  std::string settings_script;
  if (old.compiled) {
    settings_script = folder.path + "/settings.log";
    if (WriteWholeFile(settings_script, model::WriteSettingsScript(
                                            old.var_names(), old.attributes)) != FileResult::kOk) {
      return give_up("Error creating temporary log file", settings_script);
    }
  }
  // 2. The data, as a native file (written from the rows, so the data set's own changed mark
  // stays as it is).
  std::string data_file;
  if (old.data.data_present()) {
    data_file = folder.path + "/data.kdf";
    if (model().data.WriteDataFile(data_file, "", old.data.value_rows(), false, old.data.first(),
                                   old.data.last_allocated()) != 0) {
      return give_up("Error writing to temporary file", kCaption);
    }
  }
  // 3. Compile anew, keeping the names and their numbers.
  std::unique_ptr<model::TModel> fresh = FreshModelLike(old);
  const int result = model::CompileModel(*fresh, messages_);
  if (!fresh->compiled) {
    return result < 0 ? result : -1;
  }
  // 4. The data come back from the temporary file (or, without data before, from the
  // associated data file); the data set keeps its own name.
  const std::string reopen = !data_file.empty() ? data_file : fresh->data_path;
  if (!reopen.empty()) {
    const int read = fresh->data.ReadDataFile(reopen, data::ReadRequest{}, messages_, progress_);
    if (read != data::kReadOk && !data_file.empty()) {
      return give_up("Error reading temporary file", kCaption);
    }
    if (!data_file.empty()) {
      fresh->data.set_file_name(old.data.file_name());
    }
  }
  // The new model takes the runs and the old one's place.
  fresh->runs = std::move(model().runs);
  fresh->modified = true;
  std::swap(model_obj_->model, fresh);  // fresh is now the old model
  const auto put_back = [this, &fresh] {
    fresh->runs = std::move(model().runs);
    std::swap(model_obj_->model, fresh);
  };
  // 5. and 6. The settings come back through the interpreter. A line that fails (an
  // alternative the new source no longer has) is shown and its script kept for the user, and
  // the new model stays; running out of memory, or losing the script, puts the old one back.
  if (!settings_script.empty()) {
    try {
      std::string text;
      if (ReadWholeFile(settings_script, text) != FileResult::kOk) {
        put_back();
        return give_up("Error reading temporary log file", settings_script);
      }
      ScriptSource source(std::move(text));
      std::string header;
      (void)source.ReadLine(header);
      const std::int32_t status = RunLines(source);
      if (status == static_cast<std::int32_t>(ScriptStatus::kOutOfMemory)) {
        throw std::bad_alloc();
      }
      if (status != 0) {
        folder.keep = true;
        RemoveFile(data_file);
        NoteFailure(ScriptStatus::kFunctionError);
        ShowMessage(line_ + "\nCouldn't execute this command\nSee log file", settings_script,
                    MessageKind::kOk, MessageIcon::kError);
      }
    } catch (const std::bad_alloc&) {
      put_back();
      throw;
    }
  }
  return 0;
}

}  // namespace tarvolen::script
