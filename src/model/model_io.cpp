/*
 * Compiles a model's source or loads its model file into a TModel, and runs the analysis after
 * either, or saves a model to a file. Saving and loading go through ModelFileContents:
 * ToFileContents copies the model's fields out and FromFileContents moves them back in, rebuilding
 * the name index along the way. CompileModel and LoadModel both need the file or source path set
 * on the model before they are called.
 */
#include "model/model_io.h"

#include <array>
#include <ctime>

#include "base/format.h"
#include "model/analysis.h"
#include "model/parse.h"

namespace tarvolen::model {

std::string CompilationTimeText(std::time_t when) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // The weekday and month numbers from the local time pick the abbreviations; for example, tm_year
  // 126 prints as 2026.
  localtime_r(&when, &t);
  return Format("%s %s %02d %02d:%02d:%02d %4d", kDays[static_cast<std::size_t>(t.tm_wday % 7)],
                kMonths[static_cast<std::size_t>(t.tm_mon % 12)], t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec, t.tm_year + 1900);
}

int CompileModel(TModel& model, MessageSink& sink, Progress* progress) {
  model.compiled = false;
  model.loaded = false;
  const int result = CompileFile(model, sink, progress);
  // With no variables the analysis is skipped, so the compilation time and attributes stay as they
  // were.
  if (result != 0 || model.n_vars() == 0) {
    return result;
  }
  model.compile_time = CompilationTimeText(std::time(nullptr));
  model.attributes.Reset(model.n_vars());
  model.modified = true;
  const int analysed = AnalyseModel(model);
  // Any analysis failure other than out of memory (-7) is returned as -1.
  return analysed == 0 || analysed == -7 ? analysed : -1;
}

int LoadModel(TModel& model) {
  ModelFileContents contents;
  const int result = LoadModelFile(model.file_path, contents);
  if (result != kKmfOk) {
    return result;
  }
  FromFileContents(std::move(contents), model);
  // The adjustment values read are the ones the model was saved with, a type set back to the
  // default included.
  const int analysed = ReanalyseModel(model);
  // Analysis failures are turned into model-file results: -7 becomes kKmfNoMemory and anything
  // else becomes kKmfBadFile.
  return analysed == 0 ? kKmfOk : analysed == -7 ? kKmfNoMemory : kKmfBadFile;
}

int SaveModel(TModel& model, const std::string& path) {
  ModelFileContents contents = ToFileContents(model);
  // The description is adjusted on the copy, and the model takes it only when the save succeeds.
  UpdateDescriptionForSave(contents, model.file_path, path);
  const int result = SaveModelFile(contents, path);
  if (result == kKmfOk) {
    model.file_path = path;
    model.description = contents.description;
    model.modified = false;
  }
  return result;
}

ModelFileContents ToFileContents(const TModel& model) {
  ModelFileContents c;
  c.source_path = model.source_path;
  c.data_path = model.data_path;
  c.diy_path = model.diy_path;
  c.description = model.description;
  c.compile_time = model.compile_time;
  c.names.assign(model.var_names().begin(), model.var_names().end());
  c.code = model.code;
  c.settings = model.settings;
  c.case_sensitive_names = model.case_sensitive_names();
  c.attributes = model.attributes;
  return c;
}

void FromFileContents(ModelFileContents&& c, TModel& model) {
  model.source_path = std::move(c.source_path);
  model.data_path = std::move(c.data_path);
  model.diy_path = std::move(c.diy_path);
  model.description = std::move(c.description);
  model.compile_time = std::move(c.compile_time);
  model.ClearVariables();
  // Case sensitivity is set before any name is added, so each lookup key is built with the file's
  // setting.
  model.SetCaseSensitiveNames(c.case_sensitive_names);
  // Names are added in file order, so with distinct keys each name's number is its position in the
  // file.
  for (const auto& name : c.names) {
    (void)model.AddVariable(name);
  }
  model.code = std::move(c.code);
  model.settings = c.settings;
  model.attributes = std::move(c.attributes);
  model.modified = false;
}

}  // namespace tarvolen::model
