// Where long operations report: named message windows ("Data messages", "Compilation
// messages", "%s messages" for a run) and a progress display that can be aborted.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolen {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  /// Appends text (one or more lines, each ending in '\n') to the window with this title.
  /// Never throws: callers report after their changes are made, when failing is too late, so a
  /// sink that cannot keep a message (for want of memory) drops it.
  virtual void Write(std::string_view window, std::string_view text) = 0;
};

/// Discards everything; for callers that have nowhere to report.
class NullMessageSink final : public MessageSink {
 public:
  void Write(std::string_view, std::string_view) override {}
};

/// Keeps every write in order; used by tests and by callers that show messages later.
class CollectingMessageSink final : public MessageSink {
 public:
  struct Entry {
    std::string window;
    std::string text;
  };
  void Write(std::string_view window, std::string_view text) override {
    try {
      entries.push_back({std::string(window), std::string(text)});
    } catch (const std::bad_alloc&) {  // dropped, as the interface allows
    }
  }
  /// All text written to one window, concatenated.
  [[nodiscard]] std::string Text(std::string_view window) const {
    std::string out;
    for (const auto& e : entries) {
      if (e.window == window) {
        out += e.text;
      }
    }
    return out;
  }
  std::vector<Entry> entries;
};

/// The progress display of a long operation. The base does nothing and never aborts.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetText(std::string_view /*text*/) {}
  /// Called once per step; true means the user asked to stop.
  virtual bool Step(std::string_view /*what*/) { return false; }
};

}  // namespace tarvolen
