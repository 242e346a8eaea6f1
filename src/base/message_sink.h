// Where long operations report: named message windows ("Data messages", "Compilation
// messages", "%s messages" for a run) and a progress display that can be aborted.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolen {

struct SolutionStatus;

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

/// The progress display of a long operation, and its abort check. The base shows nothing and
/// never aborts. Its functions are called from the thread that runs the operation.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetText(std::string_view /*text*/) {}
  /// Called once per step; true means the user asked to stop.
  virtual bool Step(std::string_view /*what*/) { return false; }
  /// Shows the status of a running solution; called once per iteration (and per period in the
  /// stacked method and in solution scripts). A display renews the record's time per iteration
  /// (SolutionStatus::UpdateTiming) when it draws. True means the user asked to stop: the
  /// solution then ends as aborted.
  virtual bool ShowProgress(SolutionStatus& /*status*/) { return false; }
  /// The operation whose status was shown has ended with result (0 success, negative failure,
  /// positive user abort); the display is taken down.
  virtual void EndStatus(int /*result*/) {}
  /// True once the user asked the program to stop what it is doing: a script stops after
  /// the current line.
  [[nodiscard]] virtual bool StopRequested() const { return false; }
};

/// The stop checks of another display without its status: for the solutions inside a longer
/// operation (a control game) whose own status that display shows. inner may be null.
class StopChecksOnly final : public Progress {
 public:
  explicit StopChecksOnly(Progress* inner) : inner_(inner) {}
  bool Step(std::string_view what) override { return inner_ != nullptr && inner_->Step(what); }
  bool ShowProgress(SolutionStatus& /*status*/) override { return Step("Solution"); }
  [[nodiscard]] bool StopRequested() const override {
    return inner_ != nullptr && inner_->StopRequested();
  }

 private:
  Progress* inner_;
};

}  // namespace tarvolen
