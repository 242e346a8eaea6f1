#include "script/command_interpreter.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/machine.h"
#include "base/text.h"
#include "data/period_text.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

constexpr std::string_view kHeaderMarker = "Tarvolen log file";
constexpr std::string_view kOutcomeCaption = "Log File Execution";

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\n") == std::string_view::npos;
}

}  // namespace

std::string WithSystemReason(std::string_view text, int error) {
  std::string out(text);
  if (error != 0) {
    out += "\n" + std::error_code(error, std::generic_category()).message();
  }
  return out;
}

CommandInterpreter::CommandInterpreter(Session& session, MessageSink& messages, Progress* progress)
    : session_(session),
      messages_(messages),
      progress_(progress != nullptr ? *progress : default_progress_),
      threads_(HardwareThreads()) {}

CommandInterpreter::~CommandInterpreter() {
  if (!owns_model_) {
    (void)model_obj_.release();  // NOLINT(bugprone-unused-return-value): owned elsewhere
  }
}

int CommandInterpreter::ShowMessage(std::string_view /*text*/,
                                    std::string_view /*caption*/,
                                    MessageKind /*kind*/,
                                    MessageIcon /*icon*/) {
  return kAnswerYes;
}

bool CommandInterpreter::AskForText(std::string_view /*prompt*/,
                                    std::string_view /*caption*/,
                                    std::string& /*text*/) {
  return true;
}

bool CommandInterpreter::ChooseSaveFile(std::string_view /*title*/,
                                        std::string_view /*filter*/,
                                        std::string& /*path*/) {
  return false;
}

void CommandInterpreter::CloseModel() {
  model_obj_.reset();
}

// ---- Script replay ----

std::int32_t CommandInterpreter::RunScript(const std::string& path) {
  SetStatusBar("Exec");
  session_.set_recording_state(RecordingState::kReplaying);
  const int failures_before = reported_failures_;
  try {
    session_.WriteSessionLog(Format("RunLogFile %s\n", path.c_str()));
    std::string text;
    if (ReadWholeFile(path, text) != FileResult::kOk) {
      status_ = 1;
    } else {
      ScriptSource source(std::move(text));
      std::string header;
      if (!source.ReadLine(header) || header.find(kHeaderMarker) == std::string::npos) {
        status_ = 2;
      } else {
        status_ = RunLines(source);
      }
    }
  } catch (const std::bad_alloc&) {
    status_ = static_cast<std::int32_t>(ScriptStatus::kOutOfMemory);
  }

  if (status_ == static_cast<std::int32_t>(ScriptStatus::kExit)) {
    RequestClose();
  } else {
    ReportScriptError(status_);
  }
  SetStatusBar("");
  const bool interrupted = status_ == static_cast<std::int32_t>(ScriptStatus::kInterrupted);
  if (interrupted) {
    session_.WriteSessionLog("@ Log file interrupted by the user\n");
    session_.set_recording_state(RecordingState::kOff);
    return status_;
  }
  const bool failed = status_ != 0 && status_ != static_cast<std::int32_t>(ScriptStatus::kExit);
  if (show_outcome_ && status_ != static_cast<std::int32_t>(ScriptStatus::kExit)) {
    if (failed) {
      ShowMessage("Error in log file. Processing abandoned", kOutcomeCaption, MessageKind::kOk,
                  MessageIcon::kError);
    } else {
      ShowMessage("Log file successfully executed", kOutcomeCaption, MessageKind::kInformation,
                  MessageIcon::kWarning);
    }
  }
  session_.WriteSessionLog(failed ? "@ Error in log file. Processing abandoned\n"
                                  : "@ Log file sucessfully executed\n");
  // The commands' own course is kept, but a script during which failures were reported must
  // not look like a clean run: the driver's exit status follows this count.
  if (const int failures = reported_failures_ - failures_before; failures > 0) {
    std::array<char, 64> text{};  // no allocation: this line must come out in any case
    std::snprintf(text.data(), text.size(), "%i command(s) reported a failure", failures);
    ShowMessage(text.data(), kOutcomeCaption, MessageKind::kOk, MessageIcon::kError);
  }
  session_.set_recording_state(RecordingState::kOff);
  return status_;
}

std::int32_t CommandInterpreter::RunLines(ScriptSource& source, bool (*allowed)(CommandId)) {
  if (nesting_ >= kMaxScriptNesting) {
    ShowMessage("Scripts nested too deeply", kOutcomeCaption, MessageKind::kOk,
                MessageIcon::kError);
    status_ = static_cast<std::int32_t>(ScriptStatus::kUnexpectedCommand);
    return status_;
  }
  ScriptSource* const outer = source_;
  source_ = &source;
  ++nesting_;
  status_ = 0;
  try {
    std::string line;
    while (source.ReadLine(line)) {
      ProcessPendingEvents();
      if (IsBlankLine(line)) {
        continue;
      }
      if (allowed != nullptr) {
        const CommandInfo* command = FindCommand(NthWord(line, 0).substr(0, 19));
        if (command == nullptr || !allowed(command->id)) {
          status_ = static_cast<std::int32_t>(ScriptStatus::kUnexpectedCommand);
          break;
        }
      }
      if (ExecuteLine(line) != 0) {
        break;
      }
      // An interrupt stops a long operation through its abort path; the script stops after
      // the line that was running.
      if (progress_.StopRequested()) {
        status_ = static_cast<std::int32_t>(ScriptStatus::kInterrupted);
        break;
      }
    }
  } catch (const std::bad_alloc&) {  // reading the next line
    status_ = static_cast<std::int32_t>(ScriptStatus::kOutOfMemory);
  }
  --nesting_;
  source_ = outer;
  return status_;
}

std::int32_t CommandInterpreter::ExecuteLine(std::string_view line) {
  message_text_.clear();
  message_caption_.clear();
  status_ = 0;
  const int failures_before = reported_failures_;
  try {
    line_ = std::string(line);
    lower_line_ = ToLower(line_);
    // The command word is read into a 20-byte buffer: at most 19 characters count.
    command_word_ = NthWord(line_, 0).substr(0, 19);
    second_word_ = NthWord(line_, 1);
    words_ = LineWords(line_);
    words_.TakeWord(0);
    unrecognised_data_words_.clear();

    const CommandInfo* command = FindCommand(command_word_);
    if (command == nullptr) {
      status_ = static_cast<std::int32_t>(ScriptStatus::kUnrecognisedCommand);
      return status_;
    }
    switch (command->id) {
      case CommandId::kComment:
        return 0;
      case CommandId::kEndLog:
        return 1;
      case CommandId::kMonitor:
      case CommandId::kUserVar:
        status_ = static_cast<std::int32_t>(ScriptStatus::kUnexpectedCommand);
        return status_;
      default:
        break;
    }
    status_ = static_cast<std::int32_t>(Dispatch(command->id));
    if (status_ == 0) {
      try {
        WarnUnrecognisedWords(command->name);
      } catch (const std::bad_alloc&) {
        // The command is done; say at least that its words could not be checked, if even
        // that short message fits.
        try {
          ShowMessage("unrecognised words could not be listed: out of memory", "Warning",
                      MessageKind::kOk, MessageIcon::kWarning);
        } catch (const std::bad_alloc&) {
        }
      }
    }
  } catch (const std::bad_alloc&) {
    status_ = static_cast<std::int32_t>(ScriptStatus::kOutOfMemory);
  } catch (const std::exception&) {
    // A fault of ours (an index out of range) must end the script, never the program.
    status_ = static_cast<std::int32_t>(ScriptStatus::kFunctionError);
  }
  if (stop_on_error_ && status_ == 0 && reported_failures_ > failures_before) {
    status_ = static_cast<std::int32_t>(last_failure_);
  }
  return status_;
}

void CommandInterpreter::ReportScriptError(std::int32_t status) {
  if (status == 0 || status == static_cast<std::int32_t>(ScriptStatus::kExit) || status > 3) {
    return;
  }
  // Built without the heap: the report of a failure must come out even when memory has run
  // out (the line holds at most ScriptSource::kLineBuffer characters).
  std::array<char, ScriptSource::kLineBuffer + 200> text{};
  const std::string_view reason = StatusMessage(status);
  const int length = static_cast<int>(reason.size());
  std::string_view caption;
  if (status > 0) {
    std::snprintf(text.data(), text.size(), "%.*s", length, reason.data());
    caption = kOutcomeCaption;
  } else {
    std::snprintf(text.data(), text.size(), "%s\n%.*s", line_.c_str(), length, reason.data());
    caption = "Error processing command";
  }
  try {
    message_text_ = text.data();
    message_caption_ = caption;
  } catch (const std::bad_alloc&) {  // kept for a user interface only; the message goes out
  }
  ShowMessage(text.data(), caption, MessageKind::kOk, MessageIcon::kError);
}

void CommandInterpreter::NoteFailure(ScriptStatus status) {
  ++reported_failures_;
  last_failure_ = status;
}

// ---- Recording ----

bool CommandInterpreter::StartRecording() {
  try {
    session_.BeginRecording(NowDateText());
  } catch (const std::bad_alloc&) {
    ShowMessage("Could not allocate memory for log file", "Log file error", MessageKind::kOk,
                MessageIcon::kError);
    return false;
  }
  SetStatusBar("Log");
  return true;
}

bool CommandInterpreter::StopRecording() {
  session_.WriteSessionLog("@ Finished logging commands\n");
  const int answer = ShowMessage("Save log file?", "Close log file", MessageKind::kYesNoCancel,
                                 MessageIcon::kQuestion);
  if (answer == kAnswerCancel) {
    return false;
  }
  if (session_.lost_recorded_lines() > 0) {
    ShowMessage("Could not allocate memory for log file\nSome commands are missing from it",
                "Log file error", MessageKind::kOk, MessageIcon::kError);
  }
  if (answer == kAnswerYes) {
    std::string path;
    for (;;) {
      if (!ChooseSaveFile("Save Log File", "Log files (*.log)|*.log|All files (*.*)|*.*|", path)) {
        break;
      }
      path = ReplaceExtension(path, "log");  // whatever extension was typed
      if (CanOpenForReading(path)) {
        const int replace = ShowMessage("Replace existing file?", path, MessageKind::kYesNoCancel,
                                        MessageIcon::kQuestion);
        if (replace == kAnswerNo) {
          continue;
        }
        if (replace == kAnswerCancel) {
          break;
        }
      }
      session_.WriteSessionLog(Format("@ Log file saved to %s\n", path.c_str()));
      if (WriteWholeFile(path, session_.EndRecording()) != FileResult::kOk) {
        ShowMessage("Could not create file", path, MessageKind::kOk, MessageIcon::kError);
      }
      break;
    }
  }
  session_.DiscardRecording();
  SetStatusBar("");
  return true;
}

// ---- Parsing helpers and checks ----

const std::string& CommandInterpreter::SecondWord() const {
  words_.TakeWord(1);
  return second_word_;
}

std::string CommandInterpreter::Word(int n) const {
  words_.TakeWord(n);
  return NthWord(line_, n);
}

int CommandInterpreter::WordChoice(int n, std::span<const std::string_view> names) const {
  const std::string word = NthWord(line_, n);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (EqualsNoCase(word, names[i])) {
      words_.TakeWord(n);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Every occurrence of a keyword is taken: a word that holds the keyword matched it, even
// where an earlier occurrence (inside a path, say) is the one that counts.
bool CommandInterpreter::HasKeyword(std::string_view keyword, Search search) const {
  const std::string& line = search == Search::kAsWritten ? line_ : lower_line_;
  bool found = false;
  for (std::size_t at = line.find(keyword); at != std::string::npos;
       at = line.find(keyword, at + 1)) {
    words_.TakeSpan(at, at + keyword.size());
    found = true;
  }
  return found;
}

bool CommandInterpreter::HasWordKeyword(std::string_view keyword) const {
  bool found = false;
  for (std::size_t at = lower_line_.find(keyword); at != std::string::npos;
       at = lower_line_.find(keyword, at + 1)) {
    const std::size_t end = at + keyword.size();
    if (end == lower_line_.size() || std::isspace(static_cast<unsigned char>(lower_line_[end]))) {
      words_.TakeSpan(at, end);
      found = true;
    }
  }
  return found;
}

std::optional<std::string_view> CommandInterpreter::AfterKeyword(std::string_view keyword) const {
  const std::size_t at = lower_line_.find(keyword);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  words_.TakeSpan(at, at + keyword.size());
  words_.TakeWordsFrom(at + keyword.size());
  return std::string_view(lower_line_).substr(at + keyword.size());
}

std::optional<std::string> CommandInterpreter::WordAfter(std::string_view keyword,
                                                         Search search) const {
  const std::string& line = search == Search::kAsWritten ? line_ : lower_line_;
  const std::size_t at = line.find(keyword);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  words_.TakeSpan(at, at + keyword.size());
  words_.TakeWordsFrom(at + keyword.size());
  std::string word = NthWord(std::string_view(line).substr(at + keyword.size()), 0);
  return word.empty() ? std::nullopt : std::optional<std::string>(std::move(word));
}

std::optional<std::string> CommandInterpreter::PathAfter(std::string_view keyword) const {
  if (!WordAfter(keyword)) {
    return std::nullopt;
  }
  // The lower-cased copy has the line's length, so the word lies at the same place.
  const std::size_t at = lower_line_.find(keyword) + keyword.size();
  return NthWord(std::string_view(line_).substr(at), 0);
}

int CommandInterpreter::ChoiceAfter(std::string_view keyword,
                                    std::span<const std::string_view> names) const {
  const std::size_t at = lower_line_.find(keyword);
  if (at == std::string::npos) {
    return -1;
  }
  words_.TakeSpan(at, at + keyword.size());
  const std::string word = NthWord(std::string_view(lower_line_).substr(at + keyword.size()), 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (EqualsNoCase(word, names[i])) {
      words_.TakeWordsFrom(at + keyword.size());
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::optional<int> CommandInterpreter::IntegerAfter(std::string_view keyword,
                                                    std::size_t skip,
                                                    IntegerScanner scan) const {
  const std::size_t at = lower_line_.find(keyword);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  words_.TakeSpan(at, at + keyword.size());
  const std::size_t from = std::min(at + keyword.size() + skip, lower_line_.size());
  std::size_t used = 0;
  const auto value = scan(std::string_view(lower_line_).substr(from), &used);
  if (value) {
    words_.TakeSpan(from, from + used);
  }
  return value;
}

std::optional<int> CommandInterpreter::IntAfter(std::string_view keyword, std::size_t skip) const {
  return IntegerAfter(keyword, skip, ScanInt);
}

std::optional<int> CommandInterpreter::DecimalAfter(std::string_view keyword) const {
  return IntegerAfter(keyword, 0, ScanDecimal);
}

std::optional<double> CommandInterpreter::DoubleAfter(std::string_view keyword,
                                                      std::size_t skip) const {
  const std::size_t at = lower_line_.find(keyword);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  words_.TakeSpan(at, at + keyword.size());
  const std::size_t from = std::min(at + keyword.size() + skip, lower_line_.size());
  std::size_t used = 0;
  const auto value = ScanDouble(std::string_view(lower_line_).substr(from), &used);
  if (value) {
    words_.TakeSpan(from, from + used);
  }
  return value;
}

CommandInterpreter::KeywordRange CommandInterpreter::RangeAfter(std::string_view keyword,
                                                                int frequency) const {
  KeywordRange result;
  const std::size_t at = lower_line_.find(keyword);
  if (at == std::string::npos) {
    return result;
  }
  result.present = true;
  words_.TakeSpan(at, at + keyword.size());
  result.range = data::ParseScriptRange(
      NthWord(std::string_view(lower_line_).substr(at + keyword.size()), 0), frequency);
  if (result.range) {
    words_.TakeWordsFrom(at + keyword.size());
  }
  return result;
}

void CommandInterpreter::TakeWordsAfter(std::string_view keyword, int count) const {
  if (const std::size_t at = lower_line_.find(keyword); at != std::string::npos) {
    words_.TakeWordsFrom(at + keyword.size(), count);
  }
}

void CommandInterpreter::WarnUnrecognisedWords(std::string_view command) {
  std::vector<std::string> left = words_.Untaken(line_);
  left.insert(left.end(), unrecognised_data_words_.begin(), unrecognised_data_words_.end());
  if (left.empty()) {
    return;
  }
  std::string text =
      Format("words not recognised by %s and ignored:", std::string(command).c_str());
  for (const std::string& word : left) {
    text += " " + word;
  }
  ShowMessage(text, "Warning", MessageKind::kOk, MessageIcon::kWarning);
}

ScriptStatus CommandInterpreter::RequireModelOpen() const {
  return model_obj_ && model_obj_->model ? ScriptStatus::kOk : ScriptStatus::kNoActiveModel;
}

ScriptStatus CommandInterpreter::RequireModelLoaded() const {
  return model_obj_->model->loaded ? ScriptStatus::kOk : ScriptStatus::kUnexpectedCommand;
}

ScriptStatus CommandInterpreter::RequireLoadedModel() const {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  return RequireModelLoaded();
}

ScriptStatus CommandInterpreter::RequireFileReadable() const {
  return CanOpenForReading(SecondWord()) ? ScriptStatus::kOk : ScriptStatus::kFileOpenError;
}

ScriptStatus CommandInterpreter::RequireDataPresent() const {
  return model().data.data_present() ? ScriptStatus::kOk : ScriptStatus::kUnexpectedCommand;
}

ScriptStatus CommandInterpreter::RequireRoomForSimulation() const {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (!model().data.checked_complete()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  return model().runs.CanCreateRun() ? ScriptStatus::kOk : ScriptStatus::kCannotCreateRun;
}

int CommandInterpreter::SecondWordVariable() const {
  return SecondWord().empty() ? -1 : model().FindVariable(SecondWord());
}

ScriptStatus CommandInterpreter::NotAvailable() {
  message_text_ = Format("%s is not available in this version", command_word_.c_str());
  return ScriptStatus::kUnexpectedCommand;
}

}  // namespace tarvolen::script
