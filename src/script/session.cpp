#include "script/session.h"

#include <new>

#include "base/format.h"

namespace tarvolen::script {

bool Session::OpenSessionLog(const std::string& path) {
  session_log_ = CurrentFileSystem().Open(path, OpenMode::kAppend);
  return session_log_ != nullptr;
}

void Session::CloseSessionLog(std::string_view date, bool application_closing) {
  if (!session_log_) {
    return;
  }
  std::string text = "@ Session closed " + std::string(date) + "\n";
  if (application_closing) {
    text += "@ " + std::string(53, '*') + " \n";
  }
  WriteSessionLog(text);
  if (!session_log_->Close()) {
    ++failed_log_writes_;
  }
  session_log_.reset();
}

void Session::WriteSessionLog(std::string_view text) {
  if (!session_log_) {
    return;
  }
  const std::int64_t size = session_log_->Size();
  if (size < 0) {
    ++failed_log_writes_;  // without the size, a failed write could not be cut back off
  } else if (!session_log_->Write(text)) {
    (void)session_log_->Truncate(size);
    ++failed_log_writes_;
  }
}

void Session::RecordCommand(std::string_view line) {
  if (recording_state_ == RecordingState::kRecording) {
    // The buffer grows as needed: a long session is never cut short by a fixed capacity.
    try {
      recording_ += line;
    } catch (const std::bad_alloc&) {
      ++lost_recorded_lines_;
    }
  }
  WriteSessionLog(line);
}

void Session::BeginRecording(std::string_view date) {
  recording_ = "Tarvolen log file created " + std::string(date) + "\n";
  WriteSessionLog("@ Started logging commands\n");
  recording_state_ = RecordingState::kRecording;
}

std::string Session::EndRecording() {
  std::string text = std::move(recording_);
  text += "EndLog\n";
  DiscardRecording();
  return text;
}

void Session::DiscardRecording() {
  recording_.clear();
  recording_.shrink_to_fit();
  lost_recorded_lines_ = 0;
  recording_state_ = RecordingState::kOff;
}

}  // namespace tarvolen::script
