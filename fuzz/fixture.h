// What the fuzz targets share: a small quarterly model with its data, as files for an
// in-memory file system, and the same model opened, given its data and solved once, for the
// readers that need a model (order files, view files).
#pragma once

#include "base/file_system.h"
#include "model/model.h"

namespace tarvolen::fuzz {

/// Puts the model source "m.txt", its data "d.csv" and a folder "sub" into fs.
void AddFixtureFiles(MemoryFileSystem& fs);

/// The fixture model with its data and one solved run "first", made on first use and shared
/// by every later input (read only).
[[nodiscard]] const model::TModel& SolvedFixtureModel();

}  // namespace tarvolen::fuzz
