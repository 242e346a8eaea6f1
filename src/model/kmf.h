// Model files (.kmf): a compiled model saved byte for byte so it can be opened without its
// source. Version "3Z" is read and written; the older "3X" layout and unknown versions are read
// only to write a command script that rebuilds the model from its source. Every count and
// length in a file is checked against the bytes that remain before anything is allocated, and
// the code is verified before anyone may trust it, so no file can crash the reader.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/code.h"
#include "model/model_settings.h"

namespace tarvolen::model {

// Results of the model file functions (0 success, negative failure, positive special).
inline constexpr int kKmfOk = 0;
/// Load: the file is in an old format; a rebuild script was written beside it.
inline constexpr int kKmfOldFormat = 1;
/// Load: cannot open, or not a model file (wrong magic). Save: cannot create the file.
inline constexpr int kKmfCannotOpen = -1;
/// Load: the file is shorter than its fields say, or its contents are unsound. Save: a write
/// error, or contents that do not fit the layout.
inline constexpr int kKmfBadFile = -2;
/// Load: an old-format file whose rebuild script could not be written.
inline constexpr int kKmfRebuildFailed = -3;
/// Memory ran out (load or save).
inline constexpr int kKmfNoMemory = -7;

/// Everything a model file carries.
struct ModelFileContents {
  std::string source_path;
  std::string data_path;           ///< empty: no associated data file
  std::string diy_path;            ///< empty: no associated solution script
  std::string description;         ///< at most 40 characters are stored
  std::string compile_time;        ///< 24 characters, e.g. "Sat Dec 12 14:25:00 2026"
  std::vector<std::string> names;  ///< variable names by number, at most 16 characters each
  EquationCode code;
  /// Model-wide settings; settings.last is read from the file but always written as 0.
  SolveSettings settings;
  bool case_sensitive_names = false;
  /// Per-variable settings. Only abs_tolerance, pct_tolerance, selected, terminal_value,
  /// adjustment and damping are stored; a reader sizes every vector to names.size() with the
  /// defaults of VariableAttributes::Reset, the rest is for the model analysis to fill. A writer
  /// takes a missing entry (vector shorter than names) as the default.
  VariableAttributes attributes;
};

/// Writes contents as a version "3Z" file into bytes (replaced). Returns kKmfOk; kKmfBadFile
/// when the contents do not fit the layout (a path longer than 65535 bytes, more than 65535
/// blocks, a block longer than kCodeBlockBytes, a non-default per-variable setting at a
/// variable number above 65535, a selected alternative, terminal value or adjustment value
/// outside 16 bits); kKmfNoMemory. Settings counts (iterations, print intervals, maxerr, the
/// lead for "A") are stored clamped to -32768..32767.
[[nodiscard]] int WriteModelFile(const ModelFileContents& contents, std::string& bytes);

/// Reads a model file from bytes into contents (replaced; left empty on failure). old_format
/// is set for any version other than "3Z", layout_3x for "3X" (no solution-script path, short
/// settings, tolerances and counts, no damping records). Returns kKmfOk (also for an old
/// format: check old_format), kKmfCannotOpen when the first two bytes are not the magic,
/// kKmfBadFile when a field runs past the end or the contents are unsound, kKmfNoMemory.
/// Unsound contents: a negative variable count, a block longer than kCodeBlockBytes, a control
/// character in a path, the description or the compilation time, a variable name the compiler
/// could not have read (or a duplicate, compared as the model compares names), code that fails
/// CheckCode or whose header links do not chain the headers in order, a record for a variable
/// number not below N, a selected alternative or terminal value the code has no equation or rule
/// for, an adjustment value other than 0-2, 10-12 or 20-22, or an algorithm, expectations
/// algorithm, solution type or default adjustment type out of range. Bytes after the last record
/// are ignored.
[[nodiscard]] int ReadModelFile(std::string_view bytes,
                                ModelFileContents& contents,
                                bool& old_format,
                                bool& layout_3x);

/// The step before a model is saved under new_path: when the description still equals the
/// model's current file path, it becomes new_path (a description naming the file follows it).
void UpdateDescriptionForSave(ModelFileContents& contents,
                              std::string_view current_path,
                              std::string_view new_path);

/// Writes contents to path as a "3Z" file (never leaving a half-written file under path).
/// The caller applies UpdateDescriptionForSave first. Returns kKmfOk, kKmfCannotOpen when the
/// file cannot be created, kKmfBadFile on a write error or unrepresentable contents,
/// kKmfNoMemory.
[[nodiscard]] int SaveModelFile(const ModelFileContents& contents, const std::string& path);

/// Reads the model file at path into contents (left empty on any failure). Returns kKmfOk;
/// kKmfOldFormat when the file is in an old format and the rebuild script was written to
/// path + ".log" (the contents hold what was read but must not be used as a model); kKmfCannotOpen
/// (cannot open, or wrong magic); kKmfBadFile (short or unsound file, or a read error);
/// kKmfRebuildFailed (old format, script not written); kKmfNoMemory. The rebuild script is dated
/// with the current local time.
[[nodiscard]] int LoadModelFile(const std::string& path, ModelFileContents& contents);

/// The command script that rebuilds the model of an old-format file from its source: header
/// naming model_path and date (24 characters), ModelOpen with the source (and " desc " with a
/// non-empty description that differs from model_path), DataOpen, SelectDIY, SolveOpt (without
/// " alg " while no algorithm is chosen), ExpOpt (when an expectations algorithm is set, named
/// by its absolute value), OptVar, AdjDefType, AdjType, Alt, Term, Rand and EndLog, each line
/// ending in a newline. Term lines are written for every variable that has a lead in one of
/// its selected equations (found by walking the code; the analysis has not run) or a non-zero
/// terminal value. contents must have passed ReadModelFile.
[[nodiscard]] std::string WriteRebuildScript(const ModelFileContents& contents,
                                             std::string_view model_path,
                                             std::string_view date);

/// The script that carries the per-variable settings across a recompilation: "Tarvolen log
/// file", OptVar lines (tolerance or damping factor not 1.0), Alt lines (selected alternative
/// not 0, numbered from 1), Term lines for every variable with a non-zero max_lead (its own
/// terminal equation numbered from 1 when terminal_value < terminal_equations, otherwise the
/// rule keyword), "EndLog". attributes must be analysed (max_lead, terminal_equations set);
/// missing entries count as defaults.
[[nodiscard]] std::string WriteSettingsScript(std::span<const std::string> names,
                                              const VariableAttributes& attributes);

/// A message to show the user for a result.
struct ModelFileMessage {
  std::string text;
  std::string caption;
};

/// The message for a LoadModelFile result (empty text for kKmfOk). model_path is the caption
/// of the old-format notice.
[[nodiscard]] ModelFileMessage LoadResultMessage(int result, std::string_view model_path);
/// The message for a SaveModelFile result (empty text for kKmfOk).
[[nodiscard]] ModelFileMessage SaveResultMessage(int result);

}  // namespace tarvolen::model
