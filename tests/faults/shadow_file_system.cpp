/*
 * Wraps a FileSystem so that each open, write, truncate, close, rename and removal also updates a
 * map from absolute path to ExpectedFile, recording what the program saw succeed. Entry loads a
 * path's bytes straight from the disk the first time it is touched, so the record starts from what
 * the file held before the program acted. ShadowFile forwards each call to the inner file and then
 * adjusts that shared entry through its reference to the file system, which must outlive it. The
 * map's own work runs inside AllocationFaultsSuspended scopes, while the inner calls run outside
 * them.
 */
#include "shadow_file_system.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "alloc_faults.h"

namespace tarvolen::faults {

class ShadowFileSystem::ShadowFile final : public File {
 public:
  ShadowFile(std::unique_ptr<File> inner, ShadowFileSystem& fs, std::string path, OpenMode mode)
      : inner_(std::move(inner)), fs_(fs), path_(std::move(path)), mode_(mode) {}

  std::int64_t Read(std::span<char> buffer) override { return inner_->Read(buffer); }
  bool ReadAt(std::uint64_t offset, std::span<char> buffer) override {
    return inner_->ReadAt(offset, buffer);
  }
  // The inner write runs first and only its result decides the entry; content grows only while
  // known, so after one failed write later successful writes are not appended until Truncate makes
  // it known again.
  bool Write(std::string_view bytes) override {
    const bool ok = inner_->Write(bytes);
    const AllocationFaultsSuspended bookkeeping;
    ExpectedFile& e = fs_.Entry(path_);
    if (mode_ == OpenMode::kScratch) {
      e.known = false;
    } else if (ok && e.known) {
      e.content += bytes;
    } else {
      e.known = false;  // part of bytes may be in the file
    }
    return ok;
  }
  std::int64_t Size() override { return inner_->Size(); }
  bool Truncate(std::int64_t size) override {
    const bool ok = inner_->Truncate(size);
    const AllocationFaultsSuspended bookkeeping;
    ExpectedFile& e = fs_.Entry(path_);
    // Cutting back to what was there before a failed write makes the content known again.
    if (ok && static_cast<std::size_t>(size) <= e.content.size()) {
      e.content.resize(static_cast<std::size_t>(size));
      e.known = true;
    }
    return ok;
  }
  bool Sync() override { return inner_->Sync(); }
  bool Close() override {
    const bool ok = inner_->Close();
    // Only a failed close in kWrite mode changes the entry; a scratch file is already unknown.
    if (!ok && mode_ == OpenMode::kWrite) {
      const AllocationFaultsSuspended bookkeeping;
      fs_.Entry(path_).known = false;  // a whole file whose close failed may not be trusted
    }
    return ok;
  }

 private:
  std::unique_ptr<File> inner_;
  ShadowFileSystem& fs_;
  std::string path_;
  OpenMode mode_;
};

// The entry is made once and cached: a file that cannot be opened for reading counts as absent
// with empty content, otherwise its present bytes become the known content.
ExpectedFile& ShadowFileSystem::Entry(const std::string& absolute) {
  auto found = files_.find(absolute);
  if (found == files_.end()) {
    ExpectedFile e;
    const auto content = ReadFileDirectly(absolute);
    e.exists = content.has_value();
    e.content = content.value_or("");
    found = files_.emplace(absolute, std::move(e)).first;
  }
  return found->second;
}

std::unique_ptr<File> ShadowFileSystem::Open(const std::string& path, OpenMode mode) {
  std::string absolute;
  {
    const AllocationFaultsSuspended bookkeeping;
    // The path is made absolute against the working folder at this moment, so a later
    // ChangeDirectory does not change which entry this file updates.
    absolute = AbsolutePath(path);
    if (mode != OpenMode::kRead) {
      (void)Entry(absolute);  // the content before the program's writes
    }
  }
  std::unique_ptr<File> inner;
  try {
    inner = inner_.Open(path, mode);
  } catch (...) {
    if (mode != OpenMode::kRead) {
      const AllocationFaultsSuspended bookkeeping;
      files_.erase(absolute);  // the open may have created the file: look again
      (void)Entry(absolute);
    }
    throw;
  }
  if (!inner || mode == OpenMode::kRead) {
    return inner;
  }
  {
    const AllocationFaultsSuspended bookkeeping;
    ExpectedFile& e = Entry(absolute);
    e.exists = true;
    // kWrite is taken to start the file empty and known; other writing modes keep the content
    // Entry loaded.
    if (mode == OpenMode::kWrite) {
      e.content.clear();
      e.known = true;
    }
  }
  return std::make_unique<ShadowFile>(std::move(inner), *this, absolute, mode);
}

bool ShadowFileSystem::Rename(const std::string& from, const std::string& to) {
  std::string source;
  std::string target;
  {
    const AllocationFaultsSuspended bookkeeping;
    source = AbsolutePath(from);
    target = AbsolutePath(to);
    (void)Entry(source);
    (void)Entry(target);
  }
  if (!inner_.Rename(from, to)) {
    return false;
  }
  const AllocationFaultsSuspended bookkeeping;
  // Both entries were loaded before the rename, so the source's known state moves to the target;
  // the source then becomes absent and known.
  files_[target] = files_[source];
  files_[source] = ExpectedFile{false, true, {}};
  return true;
}

bool ShadowFileSystem::RemoveTree(const std::string& path) {
  std::string absolute;
  {
    const AllocationFaultsSuspended bookkeeping;
    absolute = AbsolutePath(path);
  }
  const bool removed = inner_.RemoveTree(path);
  const AllocationFaultsSuspended bookkeeping;
  for (auto& [file, e] : files_) {
    // Adding the slash keeps "/a/bc" from counting as inside "/a/b".
    if (file == absolute || file.starts_with(absolute + "/")) {
      e = ExpectedFile{false, true, {}};
    }
  }
  return removed;
}

bool ShadowFileSystem::Remove(const std::string& path) {
  std::string absolute;
  {
    const AllocationFaultsSuspended bookkeeping;
    absolute = AbsolutePath(path);
  }
  if (!inner_.Remove(path)) {
    return false;
  }
  const AllocationFaultsSuspended bookkeeping;
  files_[absolute] = ExpectedFile{false, true, {}};
  return true;
}

std::string ShadowFileSystem::MakeTemporaryFile(std::string_view prefix, std::string_view suffix) {
  std::string path = inner_.MakeTemporaryFile(prefix, suffix);
  if (!path.empty()) {
    const AllocationFaultsSuspended bookkeeping;
    files_[AbsolutePath(path)] = ExpectedFile{};
  }
  return path;
}

// Example: working folder "/w" and path "../a/./b" join to "/w/../a/./b"; "w" is pushed, ".." pops
// it, "." and empty parts are skipped, giving "/a/b". A ".." at the root is dropped, and if getcwd
// fails the path is taken from the root.
std::string AbsolutePath(const std::string& path) {
  std::string joined = path;
  if (!path.starts_with('/')) {
    std::array<char, 4096> cwd{};
    joined =
        std::string(::getcwd(cwd.data(), cwd.size()) != nullptr ? cwd.data() : "") + "/" + path;
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    const std::size_t slash = std::min(joined.find('/', start), joined.size());
    const std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& part : parts) {
    out += "/" + part;
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> ReadFileDirectly(const std::string& path) {
  // Binary mode keeps every byte as stored; a file that cannot be opened gives nullopt, not an
  // empty string.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return bytes;
}

std::string ContentHash(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : bytes) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(h));
  return text.data();
}

}  // namespace tarvolen::faults
