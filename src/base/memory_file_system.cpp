// The in-memory file system: files are byte strings keyed by absolute, normalised paths, and
// folders a set of such paths. An open file holds its node, so renaming or removing a file
// that is open behaves as on disk. The bytes of every node count against one capacity.
#include <algorithm>
#include <vector>

#include "base/file_system.h"

namespace tarvolen {
namespace {

// As on disk, a path must be non-empty and hold no NUL byte (see RealFileSystem).
bool Nameable(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

struct MemoryFileSystem::Node {
  explicit Node(std::shared_ptr<std::size_t> used_bytes) : used(std::move(used_bytes)) {}
  ~Node() { *used -= bytes.size(); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string bytes;
  std::shared_ptr<std::size_t> used;
};

class MemoryFileSystem::MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<Node> node, OpenMode mode, std::size_t capacity)
      : node_(std::move(node)), mode_(mode), capacity_(capacity) {}

  std::int64_t Read(std::span<char> buffer) override {
    if (mode_ != OpenMode::kRead) {
      return -1;
    }
    const std::string& bytes = node_->bytes;
    const std::size_t n = std::min(buffer.size(), bytes.size() - std::min(pos_, bytes.size()));
    std::copy_n(bytes.data() + pos_, n, buffer.data());
    pos_ += n;
    return static_cast<std::int64_t>(n);
  }
  bool ReadAt(std::uint64_t offset, std::span<char> buffer) override {
    const std::string& bytes = node_->bytes;
    if (offset > bytes.size() || buffer.size() > bytes.size() - offset) {
      return false;
    }
    std::copy_n(bytes.data() + offset, buffer.size(), buffer.data());
    return true;
  }
  bool Write(std::string_view data) override {
    if (mode_ == OpenMode::kRead) {
      return false;
    }
    std::string& bytes = node_->bytes;
    if (mode_ == OpenMode::kAppend || mode_ == OpenMode::kScratch) {
      pos_ = bytes.size();
    }
    const std::size_t end = pos_ + data.size();
    const std::size_t growth = end > bytes.size() ? end - bytes.size() : 0;
    if (*node_->used + growth > capacity_) {
      return false;  // the disk is full
    }
    bytes.resize(std::max(end, bytes.size()));
    *node_->used += growth;
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = end;
    return true;
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(node_->bytes.size()); }
  bool Truncate(std::int64_t size) override {
    const auto n = static_cast<std::size_t>(size);
    if (size < 0 || n > node_->bytes.size()) {
      return false;
    }
    *node_->used -= node_->bytes.size() - n;
    node_->bytes.resize(n);
    return true;
  }
  bool Sync() override { return true; }
  bool Close() override { return true; }

 private:
  std::shared_ptr<Node> node_;
  OpenMode mode_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
};

MemoryFileSystem::MemoryFileSystem(std::size_t capacity)
    : capacity_(capacity),
      used_(std::make_shared<std::size_t>(0)),
      folders_{"/", "/tmp", "/data"} {}

MemoryFileSystem::~MemoryFileSystem() = default;

std::string MemoryFileSystem::Absolute(std::string_view path) const {
  std::vector<std::string_view> parts;
  const auto add = [&parts](std::string_view text) {
    while (!text.empty()) {
      const std::size_t slash = std::min(text.find('/'), text.size());
      const std::string_view part = text.substr(0, slash);
      if (part == "..") {
        if (!parts.empty()) {
          parts.pop_back();
        }
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      text.remove_prefix(std::min(slash + 1, text.size()));
    }
  };
  if (!path.starts_with('/')) {
    add(cwd_);
  }
  add(path);
  std::string out;
  for (const std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

bool MemoryFileSystem::ParentExists(const std::string& absolute) const {
  const std::size_t slash = absolute.rfind('/');
  return folders_.contains(slash == 0 ? std::string("/") : absolute.substr(0, slash));
}

std::unique_ptr<File> MemoryFileSystem::Open(const std::string& path, OpenMode mode) {
  if (!Nameable(path)) {
    return nullptr;
  }
  const std::string absolute = Absolute(path);
  auto found = files_.find(absolute);
  if (mode == OpenMode::kRead) {
    return found == files_.end() ? nullptr
                                 : std::make_unique<MemoryFile>(found->second, mode, capacity_);
  }
  if (folders_.contains(absolute) || !ParentExists(absolute)) {
    return nullptr;
  }
  if (found == files_.end()) {
    found = files_.emplace(absolute, std::make_shared<Node>(used_)).first;
  } else if (mode == OpenMode::kWrite || mode == OpenMode::kScratch) {
    *used_ -= found->second->bytes.size();
    found->second->bytes.clear();
  }
  return std::make_unique<MemoryFile>(found->second, mode, capacity_);
}

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  if (!Nameable(from) || !Nameable(to)) {
    return false;
  }
  const std::string source = Absolute(from);
  const std::string target = Absolute(to);
  const auto found = files_.find(source);
  if (found == files_.end() || folders_.contains(target) || !ParentExists(target)) {
    return false;
  }
  std::shared_ptr<Node> node = found->second;
  files_.erase(found);
  files_[target] = std::move(node);
  return true;
}

bool MemoryFileSystem::Remove(const std::string& path) {
  if (!Nameable(path)) {
    return false;
  }
  const std::string absolute = Absolute(path);
  if (files_.erase(absolute) > 0) {
    return true;
  }
  if (absolute == "/" || !folders_.contains(absolute)) {
    return false;
  }
  const std::string inside = absolute + "/";
  const auto file_inside = files_.lower_bound(inside);
  const auto folder_inside = folders_.lower_bound(inside);
  if ((file_inside != files_.end() && file_inside->first.starts_with(inside)) ||
      (folder_inside != folders_.end() && folder_inside->starts_with(inside))) {
    return false;  // not empty
  }
  folders_.erase(absolute);
  return true;
}

bool MemoryFileSystem::IsFile(const std::string& path) {
  return Nameable(path) && files_.contains(Absolute(path));
}

bool MemoryFileSystem::ChangeDirectory(const std::string& path) {
  if (!Nameable(path) || !folders_.contains(Absolute(path))) {
    return false;
  }
  cwd_ = Absolute(path);
  return true;
}

bool MemoryFileSystem::MakeFolders(const std::string& path) {
  if (!Nameable(path)) {
    return false;
  }
  const std::string absolute = Absolute(path);
  for (std::size_t slash = 1; slash != std::string::npos;) {
    slash = absolute.find('/', slash + 1);
    const std::string folder = absolute.substr(0, slash);
    if (files_.contains(folder)) {
      return false;
    }
    folders_.insert(folder);
  }
  return true;
}

bool MemoryFileSystem::RemoveTree(const std::string& path) {
  if (!Nameable(path)) {
    return false;
  }
  const std::string absolute = Absolute(path);
  const std::string inside = absolute == "/" ? absolute : absolute + "/";
  std::erase_if(files_, [&](const auto& entry) {
    return entry.first == absolute || entry.first.starts_with(inside);
  });
  std::erase_if(folders_, [&](const std::string& folder) {
    return folder != "/" && (folder == absolute || folder.starts_with(inside));
  });
  if (!folders_.contains(cwd_)) {
    cwd_ = "/";
  }
  return true;
}

std::int64_t MemoryFileSystem::FreeBytes(const std::string& /*path*/) {
  return static_cast<std::int64_t>(capacity_ - std::min(capacity_, *used_));
}

std::string MemoryFileSystem::MakePrivateFolder(std::string_view prefix) {
  const std::string path = "/tmp/" + std::string(prefix) + std::to_string(++next_unique_);
  folders_.insert(path);
  return path;
}

std::string MemoryFileSystem::MakeTemporaryFile(std::string_view prefix, std::string_view suffix) {
  const std::string path =
      "/tmp/" + std::string(prefix) + std::to_string(++next_unique_) + std::string(suffix);
  files_[path] = std::make_shared<Node>(used_);
  return path;
}

void MemoryFileSystem::AddFile(const std::string& path, std::string_view bytes) {
  const std::string absolute = Absolute(path);
  const std::size_t slash = absolute.rfind('/');
  if (slash > 0) {
    (void)MakeFolders(absolute.substr(0, slash));
  }
  auto node = std::make_shared<Node>(used_);
  node->bytes = std::string(bytes);
  *used_ += bytes.size();
  files_[absolute] = std::move(node);
}

bool MemoryFileSystem::GetFile(const std::string& path, std::string& bytes) {
  const auto found = files_.find(Absolute(path));
  if (found == files_.end()) {
    return false;
  }
  bytes = found->second->bytes;
  return true;
}

std::map<std::string, std::size_t> MemoryFileSystem::Listing() const {
  std::map<std::string, std::size_t> out;
  for (const auto& [path, node] : files_) {
    out.emplace(path, node->bytes.size());
  }
  return out;
}

}  // namespace tarvolen
