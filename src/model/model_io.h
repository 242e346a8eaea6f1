// Bringing a model into being and keeping it: compiling its source, loading and saving its
// model file, and the analysis that follows both.
#pragma once

#include <ctime>
#include <string>

#include "base/message_sink.h"
#include "model/kmf.h"
#include "model/model.h"

namespace tarvolen::model {

/// The compilation time in the layout model files keep ("%s %s %02d %02d:%02d:%02d %4d").
[[nodiscard]] std::string CompilationTimeText(std::time_t when);

/// Compiles model.source_path into model. On a success with at least one variable the model
/// gets its compilation time, default per-variable settings, the modified mark and the
/// analysis. Returns the compiler's result (0, 1 cancelled, minus the errors), or the
/// analysis's failure (-7 out of memory, -1 otherwise); the model is usable exactly when
/// model.compiled is set.
[[nodiscard]] int CompileModel(TModel& model, MessageSink& sink, Progress* progress = nullptr);

/// Loads the model file model.file_path and analyses it. Returns the LoadModelFile results
/// (kKmfOk, kKmfOldFormat, ...), or when the analysis fails kKmfNoMemory (out of memory) or
/// kKmfBadFile.
[[nodiscard]] int LoadModel(TModel& model);

/// Saves the model under path (the description follows the path when it named the old one);
/// on success the model's file path becomes path and its modified mark is cleared. Returns the
/// SaveModelFile results.
[[nodiscard]] int SaveModel(TModel& model, const std::string& path);

/// The model's file contents, and the reverse.
[[nodiscard]] ModelFileContents ToFileContents(const TModel& model);
void FromFileContents(ModelFileContents&& contents, TModel& model);

}  // namespace tarvolen::model
