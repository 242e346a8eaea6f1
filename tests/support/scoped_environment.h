// An environment variable set (or removed) for the life of the object, then put back as the
// test found it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvolen::test {

class ScopedEnvironment {
 public:
  /// Sets name to value, or removes it when value is null.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      saved_ = old;
    }
    Set(value);
  }
  ~ScopedEnvironment() { Set(saved_ ? saved_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace tarvolen::test
