#include "data/read_file.h"

#include <array>
#include <cctype>

#include "base/file_io.h"
#include "base/text.h"
#include "data/csv.h"
#include "data/formats/bn7.h"
#include "data/formats/bnk.h"
#include "data/formats/dab.h"
#include "data/formats/dat.h"
#include "data/formats/dba.h"
#include "data/formats/dem.h"
#include "data/formats/fame.h"
#include "data/formats/fit.h"
#include "data/formats/frm.h"
#include "data/formats/nim.h"
#include "data/formats/rat.h"
#include "data/formats/run.h"
#include "data/formats/wf1.h"
#include "data/formats/wk1.h"
#include "data/formats/xls.h"
#include "data/htm.h"
#include "data/kdf.h"

namespace tarvolen::data {
namespace {

struct ExtensionRule {
  std::string_view text;
  bool prefix;  // true: the extension only has to begin with text
  int type;
};

constexpr std::array<ExtensionRule, 19> kExtensionRules{{
    {"kdf", false, 2},  {"xl", true, 3},    {"wk", true, 4},    {"csv", false, 5},
    {"fit", false, 6},  {"bn7", false, 7},  {"wf1", false, 8},  {"rat", false, 9},
    {"dem", false, 10}, {"gem", false, 10}, {"dba", false, 11}, {"nim", false, 12},
    {"run", false, 13}, {"bnk", false, 14}, {"dab", false, 15}, {"frm", false, 16},
    {"dat", true, 17},  {"db", false, 18},  {"htm", true, 19},
}};

constexpr std::array<std::string_view, 20> kDefaultExtensions{
    "nul", "kdf", "kdf", "xls", "wk1", "csv", "fit", "bn7", "wf1", "rat",
    "dem", "dba", "nim", "run", "bnk", "dab", "frm", "dat", "db",  "htm"};

}  // namespace

int TReadFile::OpenRead(const std::string& path) {
  std::string bytes;
  switch (ReadWholeFile(path, bytes)) {
    case FileResult::kOk:
      break;
    case FileResult::kCannotOpen:
      return kFileCannotOpen;
    default:
      return kFileReadError;
  }
  return OpenReadBytes(std::move(bytes));
}

int TReadFile::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  return kFileOk;
}

int TReadFile::ListParts(const std::string& /*path*/, std::vector<std::string>& /*names*/) {
  return 0;
}
int TReadFile::ReadNames() {
  return 0;
}
int TReadFile::ReadSeries(int /*index*/) {
  return 0;
}

int TReadFile::CloseRead() {
  in_.clear();
  in_.shrink_to_fit();
  return 0;
}

int TReadFile::OpenWrite(const std::string& path) {
  write_path_ = path;
  out_.clear();
  return 0;
}
int TReadFile::WriteNames() {
  return 0;
}
int TReadFile::WriteSeries(int /*index*/) {
  return 0;
}

int TReadFile::CloseWrite() {
  if (write_path_.empty()) {
    return 0;
  }
  const FileResult result = WriteWholeFile(write_path_, out_);
  if (result == FileResult::kCannotOpen) {
    return -2;
  }
  return result == FileResult::kOk ? 0 : -4;
}

int DataFileType(std::string_view path) {
  const std::string ext = LowerExtension(path);
  for (const auto& rule : kExtensionRules) {
    const bool match = rule.prefix ? ext.starts_with(rule.text) : ext == rule.text;
    if (match) {
      return rule.type;
    }
  }
  return 1;
}

std::string_view DefaultExtension(int type) {
  if (type < 0 || type >= static_cast<int>(kDefaultExtensions.size())) {
    return kDefaultExtensions[1];
  }
  return kDefaultExtensions[static_cast<std::size_t>(type)];
}

std::unique_ptr<TReadFile> MakeDataFile(int type) {
  switch (type) {
    case 3:
      return std::make_unique<Txls>();
    case 4:
      return std::make_unique<Twk1>();
    case 5:
      return std::make_unique<Tcsv>();
    case 6:
      return std::make_unique<Tfit>();
    case 7:
      return std::make_unique<Tbn7>();
    case 8:
      return std::make_unique<Twf1>();
    case 9:
      return std::make_unique<Trat>();
    case 10:
      return std::make_unique<Tdem>();
    case 11:
      return std::make_unique<Tdba>();
    case 12:
      return std::make_unique<Tnim>();
    case 13:
      return std::make_unique<Trun>();
    case 14:
      return std::make_unique<Tbnk>();
    case 15:
      return std::make_unique<Tdab>();
    case 16:
      return std::make_unique<Tfrm>();
    case 17:
      return std::make_unique<Tdat>();
    case 18:
      return std::make_unique<Tfame>();
    case 19:
      return std::make_unique<Thtm>();
    case 1:
    case 2:
      return std::make_unique<Tkdf>();
    default:
      break;
  }
  // Type 0 ("nul") reads as an empty file and writes nothing.
  auto file = std::make_unique<TReadFile>();
  file->has_reader = false;
  file->has_writer = false;
  return file;
}

}  // namespace tarvolen::data
