// Recompiling a model's source. Compiling anew discards the per-variable settings and the
// data set, so both are carried across in temporary files: the settings as a command script
// run after the compilation, the data as a native data file read back into the new data set.
#include <filesystem>

#include "base/file_io.h"
#include "base/format.h"
#include "model/kmf.h"
#include "model/model_io.h"
#include "script/command_interpreter.h"

namespace tarvolen::script {
namespace {

constexpr std::string_view kCaption = "Recompilation";

}  // namespace

int CommandInterpreter::RecompileModel() {
  if (RequireModelOpen() != ScriptStatus::kOk) {
    return -1;
  }
  model::TModel& m = model();
  const std::string folder = MakePrivateFolder("tarvolen-recompile-");
  if (folder.empty()) {
    ShowMessage("Error creating temporary log file", kCaption, MessageKind::kOk,
                MessageIcon::kError);
  }

  // 1. The per-variable settings, as a script.
  std::string settings_script;
  if (m.compiled && !folder.empty()) {
    settings_script = folder + "/settings.log";
    if (WriteWholeFile(settings_script, model::WriteSettingsScript(m.var_names(), m.attributes)) !=
        FileResult::kOk) {
      ShowMessage("Error creating temporary log file", settings_script, MessageKind::kOk,
                  MessageIcon::kError);
      settings_script.clear();
    }
  }
  // 2. The data, as a native file.
  std::string data_file;
  const std::string data_name = m.data.file_name();
  if (m.data.data_present() && !folder.empty()) {
    data_file = folder + "/data.kdf";
    if (m.data.WriteDataFile(data_file, "", data::WriteRows::kValues, false, m.data.first(),
                             m.data.last_allocated()) != 0) {
      ShowMessage("Error writing to temporary file", kCaption, MessageKind::kOk,
                  MessageIcon::kError);
      data_file.clear();
    }
  }
  // 3. Compile anew, keeping the names and their numbers.
  m.code.Clear();
  m.attributes = model::VariableAttributes{};
  m.order = model::ModelOrder{};
  m.data = data::DataSet{};
  const int result = model::CompileModel(m, messages_);
  const std::string reopen = !data_file.empty() ? data_file : m.data_path;
  if (m.compiled && !reopen.empty()) {
    (void)m.data.ReadDataFile(reopen, data::ReadRequest{}, messages_, progress_);
  }
  // 4. The temporary data file goes; the data set keeps its own name.
  if (!data_file.empty()) {
    std::remove(data_file.c_str());
    m.data.set_file_name(data_name);
  }
  // 5. and 6. The settings come back through the interpreter.
  m.modified = true;
  if (m.compiled && !settings_script.empty()) {
    std::string text;
    if (ReadWholeFile(settings_script, text) == FileResult::kOk) {
      ScriptSource source(std::move(text));
      std::string header;
      (void)source.ReadLine(header);
      if (RunLines(source) == 0) {
        std::remove(settings_script.c_str());
      } else {
        ShowMessage(line_ + "\nCouldn't execute this command\nSee log file", settings_script,
                    MessageKind::kOk, MessageIcon::kError);
      }
    }
  } else if (!settings_script.empty()) {
    std::remove(settings_script.c_str());
  }
  std::error_code ignored;
  if (!folder.empty()) {
    std::filesystem::remove(folder, ignored);
  }  // only when empty: a failed script stays for the user
  return m.compiled ? 0 : (result < 0 ? result : -1);
}

}  // namespace tarvolen::script
