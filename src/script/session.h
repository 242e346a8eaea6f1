// Session-wide state kept by the application, one per process: the recording of commands and
// the session log "session.log". Interpreters report to it; it never asks the user anything
// itself (the interpreter's hooks do).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace tarvolen::script {

enum class RecordingState { kReplaying = -1, kOff = 0, kRecording = 1 };

class Session {
 public:
  /// Opens (appending) the session log at path. False when it cannot be opened; logging then
  /// stays off.
  bool OpenSessionLog(const std::string& path);
  /// Writes the closing lines and closes the session log, when open.
  void CloseSessionLog(std::string_view date, bool application_closing);
  [[nodiscard]] bool session_log_open() const { return session_log_ != nullptr; }
  /// The writes to the session log that failed (and were left out of it).
  [[nodiscard]] int failed_log_writes() const { return failed_log_writes_; }
  /// Writes text to the session log when it is open, straight to the file so nothing waits
  /// in a buffer; a write that fails is cut back off, so the log never holds half a line.
  void WriteSessionLog(std::string_view text);

  /// Appends a command line to the recording (when recording) and to the session log (when
  /// open), whatever the recording state. Never throws, so a command can record itself after
  /// its change: a line the recording has no memory for is counted (lost_recorded_lines).
  void RecordCommand(std::string_view line);
  /// Lines of the current recording lost for want of memory.
  [[nodiscard]] int lost_recorded_lines() const { return lost_recorded_lines_; }

  [[nodiscard]] RecordingState recording_state() const { return recording_state_; }
  void set_recording_state(RecordingState s) { recording_state_ = s; }
  /// Starts a recording: the buffer begins with the header line.
  void BeginRecording(std::string_view date);
  /// Ends a recording and hands back its text with the "EndLog" line appended.
  std::string EndRecording();
  /// Drops the recording without keeping it.
  void DiscardRecording();
  [[nodiscard]] const std::string& recording() const { return recording_; }

 private:
  std::unique_ptr<File> session_log_;
  int failed_log_writes_ = 0;
  int lost_recorded_lines_ = 0;
  RecordingState recording_state_ = RecordingState::kOff;
  std::string recording_;
};

}  // namespace tarvolen::script
