// The command interpreter: reads a command script line by line and dispatches each line
// through the command table. Everything that needs a user (messages, questions, file choices,
// the status bar) goes through virtual hooks whose base behaviour is the headless one, so a
// driver without windows runs any script from start to end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_sink.h"
#include "base/status.h"
#include "data/edit.h"
#include "data/period.h"
#include "graph/graph.h"
#include "model/model.h"
#include "numeric/random.h"
#include "results/view.h"
#include "script/command_table.h"
#include "script/line_words.h"
#include "script/script_source.h"
#include "script/session.h"
#include "solve/driver.h"
#include "stoch/stoch_spec.h"

namespace tarvolen::script {

/// Buttons of a message: 0 OK, 1 Yes/No, 2 Yes/No/Cancel, 3 an information notice.
enum class MessageKind { kOk = 0, kYesNo = 1, kYesNoCancel = 2, kInformation = 3 };
enum class MessageIcon { kWarning = 0, kQuestion = 1, kError = 2 };
/// Answers of ShowMessage.
inline constexpr int kAnswerYes = 0;  // also OK
inline constexpr int kAnswerNo = -1;
inline constexpr int kAnswerCancel = 1;

/// The status of a data read that gave result (ReadDataFile): kOk for success or a user
/// abort; no memory -7; a file that cannot be opened or read -10; a file of another frequency
/// or outside the data period -2; anything else -6.
[[nodiscard]] ScriptStatus DataReadStatus(int result);
/// A generator for the random terms of projections, seeded from the clock mixed with call,
/// a count of the generators made so far, so random projections differ from run to run and
/// from one command to the next within the same clock tick.
[[nodiscard]] numeric::ParkMiller ClockGenerator(std::uint64_t call);

/// text, then a line with the operating system's reason for a failed file operation: the
/// description of error, an errno value taken right after the operation (with errno cleared
/// before it, so that 0 means the system gave no reason and text stands alone).
[[nodiscard]] std::string WithSystemReason(std::string_view text, int error);

class CommandInterpreter {
 public:
  /// session, messages and progress (when given) must outlive the interpreter. progress is
  /// the display and abort check of long operations; without one nothing is shown and
  /// nothing aborts.
  CommandInterpreter(Session& session, MessageSink& messages, Progress* progress = nullptr);
  virtual ~CommandInterpreter();
  CommandInterpreter(const CommandInterpreter&) = delete;
  CommandInterpreter& operator=(const CommandInterpreter&) = delete;

  // ---- Hooks. The base behaviour is the headless one. ----

  /// Shows a message; returns kAnswerYes (OK), kAnswerNo or kAnswerCancel. Base: shows
  /// nothing, answers kAnswerYes.
  virtual int ShowMessage(std::string_view text,
                          std::string_view caption,
                          MessageKind kind,
                          MessageIcon icon);
  /// Asks the user to type or correct text; true when accepted. Base: keeps text, true.
  virtual bool AskForText(std::string_view prompt, std::string_view caption, std::string& text);
  /// Asks for a file name to save to; true when one was chosen. Base: none chosen.
  virtual bool ChooseSaveFile(std::string_view title, std::string_view filter, std::string& path);
  /// Makes a new model holder, discarding the previous one, and loads the model file into
  /// it; on failure shows the holder's message as an information notice and drops it.
  virtual void OpenModel(const std::string& path);
  /// Destroys the model holder.
  virtual void CloseModel();
  /// Writes the model file: 0, or negative after showing the failure.
  virtual int SaveModel(const std::string& path);
  /// Shows text in the status bar ("Exec", "Log"); empty clears it. Base: nothing.
  virtual void SetStatusBar(std::string_view /*text*/) {}
  /// Lets the user interface process pending events. Base: nothing.
  virtual void ProcessPendingEvents() {}
  /// Asks the application to close (after "Exit"). Base: remembers the request.
  virtual void RequestClose() { close_requested_ = true; }
  /// Shows a view of results. Base: writes it to its " file " and reports "File created",
  /// "Error writing file" or "Could not open file for writing" with the file name. The
  /// extension chooses: ".eps"/".ps", ".pdf" and ".svg" a graph file of the view's series
  /// (whatever its kind); ".htm", ".html", none, or no file name (a temporary ".html" name)
  /// an HTML page, showing a graph view as a picture and other views as a table; any other
  /// the text table, or the statistics of a stats view.
  virtual void ShowView(const results::ViewDefinition& view);
  /// Runs a stochastic simulation. Base: runs it on threads() threads and reports "Simulation
  /// %s successful after %i iterations and %.1lf seconds" (or "failed") with the run name as
  /// caption, and the outcome in the session log. Returns the simulation's result.
  virtual int RunStochastic(const stoch::StochSpec& spec);

  // ---- Operations. ----

  /// Replays the script at path and returns its final status (0 and 999 are success).
  std::int32_t RunScript(const std::string& path);
  /// Scripts run from within a script (the state scripts the system writes, solution scripts)
  /// may nest this deep; a deeper one, as a script that ends up running itself would make,
  /// is refused with kUnexpectedCommand and "Scripts nested too deeply".
  static constexpr int kMaxScriptNesting = 8;

  /// The reading loop: executes every line of source until the end, "EndLog", "Exit", the
  /// first failing line, or a line after which the progress display reports that the user
  /// asked to stop (status kInterrupted), without outcome messages. Used by RunScript and for
  /// the state scripts the system writes itself. The header line must already have been read.
  /// With allowed, a command it refuses ends the loop with status -8 before anything is done.
  std::int32_t RunLines(ScriptSource& source, bool (*allowed)(CommandId) = nullptr);
  /// Executes line (as read, newline included); returns nonzero when reading must stop.
  std::int32_t ExecuteLine(std::string_view line);
  /// Turns a final status into a message shown with ShowMessage (nothing for 0 and 999).
  void ReportScriptError(std::int32_t status);

  /// Compiles the open model's source again, keeping its per-variable settings (carried by a
  /// temporary settings script run after the compilation), its data (carried by a temporary
  /// native data file) and its runs. Returns 0, or a negative result (the compiler's, or -1
  /// when a temporary file fails) with the model left exactly as it was.
  int RecompileModel();

  /// Starts recording commands. False when it could not start.
  bool StartRecording();
  /// Stops recording, asking whether and where to save it. False when the user cancelled and
  /// recording goes on.
  bool StopRecording();
  /// Appends a command line to the recording and to the session log.
  void RecordCommand(std::string_view line) { session_.RecordCommand(line); }

  /// With on, a failure that a command reports without a failing status (see NoteFailure)
  /// ends the script there, with that failure's status.
  void set_stop_on_error(bool on) { stop_on_error_ = on; }
  /// The failures reported while scripts ran without a failing status: a model that does not
  /// compile or load, a data file refused, a failed solution, an order file refused, a view
  /// or temporary file that could not be written.
  [[nodiscard]] int reported_failures() const { return reported_failures_; }
  /// The status of the last of those failures (what --stop-on-error would end with).
  [[nodiscard]] ScriptStatus last_failure() const { return last_failure_; }
  /// Threads that solve stochastic replications (at least 1); every core by default.
  void set_threads(int threads) { threads_ = threads < 1 ? 1 : threads; }
  [[nodiscard]] int threads() const { return threads_; }

  [[nodiscard]] std::int32_t status() const { return status_; }
  [[nodiscard]] const std::string& message_text() const { return message_text_; }
  [[nodiscard]] const std::string& message_caption() const { return message_caption_; }
  [[nodiscard]] bool show_outcome() const { return show_outcome_; }
  [[nodiscard]] bool close_requested() const { return close_requested_; }
  [[nodiscard]] model::TModelObj* model_holder() { return model_obj_.get(); }
  [[nodiscard]] Session& session() { return session_; }
  [[nodiscard]] MessageSink& messages() { return messages_; }
  /// Whether every solution is saved to an "AutoSave_<stamp>_<run>.kdf" file when it ends
  /// (the AutoSave setting). Off unless set.
  void set_autosave(bool on) { autosave_ = on; }
  /// The colours, dash patterns, font and line thickness of graph files.
  void set_graph_style(const graph::GraphStyle& style) { graph_style_ = style; }
  [[nodiscard]] const graph::GraphStyle& graph_style() const { return graph_style_; }

 protected:
  std::unique_ptr<model::TModelObj> model_obj_;

  /// Counts a failure that the current command reports itself (in a message window or with
  /// ShowMessage) while its status stays 0, so that the script goes on as its commands
  /// define. status is the status the line ends with under set_stop_on_error.
  void NoteFailure(ScriptStatus status);

 private:
  ScriptStatus Dispatch(CommandId id);
  /// A new model with old's source, files, description, options and names, for recompiling.
  static std::unique_ptr<model::TModel> FreshModelLike(const model::TModel& old);

  /// A clock-seeded generator for a random projection or estimation, its seed apart from
  /// every other this interpreter has made.
  numeric::ParkMiller RandomGenerator() { return ClockGenerator(++random_generators_); }

  // ---- Reading the current line ----
  // A command reads its line only through these readers (a new command joins by doing the
  // same: SecondWord() rather than second_word_, the typed readers for values). Each takes
  // the words it covers (see LineWords); after a command succeeds, the words none of them
  // took matched nothing and are named in one warning. A word the command recognises without
  // acting on it (a default spelt out, such as " levels") is taken with AcceptKeyword.

  /// The second word as written (a path, a variable or a run name); empty when absent.
  [[nodiscard]] const std::string& SecondWord() const;
  /// Word n of the line as written (0 = the command word); empty when absent.
  [[nodiscard]] std::string Word(int n) const;
  /// Word n of the line as written, taken only when it is one of names (compared without
  /// regard to case); returns its index in names, or -1.
  [[nodiscard]] int WordChoice(int n, std::span<const std::string_view> names) const;
  /// Where the line is searched for a keyword: the lower-cased copy, or the line as written
  /// (for keywords that must be written in lower case and values that keep their case).
  enum class Search { kLowerCased, kAsWritten };
  /// Whether the line contains keyword (written with its leading blank).
  [[nodiscard]] bool HasKeyword(std::string_view keyword,
                                Search search = Search::kLowerCased) const;
  /// As HasKeyword, but the keyword must end where a word ends, so that " base" is not found
  /// in a run named "baseline".
  [[nodiscard]] bool HasWordKeyword(std::string_view keyword) const;
  /// The text of the lower-cased line just behind keyword; empty when absent. Takes the
  /// keyword and the word after it, whose value the caller reads; the typed readers below
  /// take a value only when it reads, and so report one that does not.
  [[nodiscard]] std::optional<std::string_view> AfterKeyword(std::string_view keyword) const;
  /// The word after keyword; empty when the keyword or the word is absent.
  [[nodiscard]] std::optional<std::string> WordAfter(std::string_view keyword,
                                                     Search search = Search::kLowerCased) const;
  /// The word after keyword (found without regard to case) as written, so that a path keeps
  /// its case; empty when the keyword or the word is absent.
  [[nodiscard]] std::optional<std::string> PathAfter(std::string_view keyword) const;
  /// The index in names of the word after keyword, compared without regard to case; -1 when
  /// absent or unknown (the word is then not taken).
  [[nodiscard]] int ChoiceAfter(std::string_view keyword,
                                std::span<const std::string_view> names) const;
  /// The number read skip characters behind keyword ("%i", "%lf"); empty when the keyword
  /// is absent or no number reads there.
  [[nodiscard]] std::optional<int> IntAfter(std::string_view keyword, std::size_t skip = 0) const;
  /// The number behind keyword read as "%li" reads it: decimal only (seeds), so that a
  /// leading 0 is not an octal prefix.
  [[nodiscard]] std::optional<int> DecimalAfter(std::string_view keyword) const;
  using IntegerScanner = std::optional<int> (*)(std::string_view, std::size_t*);
  [[nodiscard]] std::optional<int> IntegerAfter(std::string_view keyword,
                                                std::size_t skip,
                                                IntegerScanner scan) const;
  [[nodiscard]] std::optional<double> DoubleAfter(std::string_view keyword,
                                                  std::size_t skip = 0) const;
  /// A period range after keyword, read as ParseScriptRange reads it for frequency.
  struct KeywordRange {
    bool present = false;                    ///< the keyword is on the line
    std::optional<data::PeriodRange> range;  ///< empty when present but not a legal range
    /// Present but unreadable, a sub-period beyond the frequency, or reversed: -2.
    [[nodiscard]] bool illegal() const { return present && !range; }
  };
  [[nodiscard]] KeywordRange RangeAfter(std::string_view keyword, int frequency) const;
  /// Takes keyword where it stands as a whole word: a word the command recognises but has
  /// nothing to do for (a default spelt out).
  void AcceptKeyword(std::string_view keyword) const { (void)HasWordKeyword(keyword); }
  /// Takes count words behind keyword, or all of them for a negative count (a description
  /// running to the end of the line).
  void TakeWordsAfter(std::string_view keyword, int count = -1) const;
  /// After a successful command: one warning naming the words nothing took, on the line and
  /// in unrecognised_data_words_.
  void WarnUnrecognisedWords(std::string_view command);

  // The checks that commands make, in the order their rows list them.
  [[nodiscard]] ScriptStatus RequireModelOpen() const;
  [[nodiscard]] ScriptStatus RequireModelLoaded() const;
  [[nodiscard]] ScriptStatus RequireFileReadable() const;
  [[nodiscard]] ScriptStatus RequireDataPresent() const;
  /// The checks before a command that makes a run of a simulation or a game: a model open
  /// (-1), its data checked complete (-8) and room for one more run.
  [[nodiscard]] ScriptStatus RequireRoomForSimulation() const;
  /// The open model; only valid after RequireModelOpen succeeded.
  [[nodiscard]] model::TModel& model() const { return *model_obj_->model; }
  /// The variable named by the second word, or -1.
  [[nodiscard]] int SecondWordVariable() const;
  /// Runs the checks common to every command that needs an open, loaded model.
  [[nodiscard]] ScriptStatus RequireLoadedModel() const;
  /// What a command whose checks have all passed does while its subsystem is missing.
  ScriptStatus NotAvailable();

  // Built-in commands.
  ScriptStatus DoHelp();
  ScriptStatus DoMessage();
  ScriptStatus DoCd();
  ScriptStatus DoQuiet();
  // Model, data and adjustment commands.
  ScriptStatus DoModelOpen();
  ScriptStatus DoModelSave();
  ScriptStatus DoModelClose();
  ScriptStatus DoOrderOpen();
  ScriptStatus DoOrderSave();
  ScriptStatus DoAdjDefType();
  ScriptStatus DoAdjType();
  ScriptStatus DoAlt();
  ScriptStatus DoTerm();
  ScriptStatus DoDataNew();
  ScriptStatus DoDataOpen();
  ScriptStatus DoDataSave();
  /// Opens a model file, compiles a source or reads a data file into a new holder, by the
  /// name's extension; returns the holder with a model, or null after reporting the failure.
  std::unique_ptr<model::TModelObj> LoadModelByName(const std::string& path,
                                                    const std::string& description);
  /// After a model file was loaded: looks for its source, data and solution-script files,
  /// asking for a path when one is missing, and opens the data file.
  void CheckAssociatedFiles(model::TModel& m);
  /// Rebuilds the model's analysis and order after a change of alternatives or terminal
  /// conditions (reselected: the variable whose alternative changed, or -1); -1 on failure.
  ScriptStatus RebuildModel(int reselected = -1);
  // Editing, projecting, estimating and resetting rows (commands_edit.cpp).
  ScriptStatus DoDataEdit();
  ScriptStatus DoDataProj();
  ScriptStatus DoDataIar();
  ScriptStatus DoDataReset();
  /// Model open, data present, and the variable named by the second word (set in var).
  [[nodiscard]] ScriptStatus RequireEditableVariable(int& var) const;
  /// The checks of an edit or a projection in their order: a " per " range, the variable, and
  /// the range inside the allocated columns.
  [[nodiscard]] ScriptStatus RequireEditRange(int& var, data::PeriodRange& range) const;
  /// Applies a changed copy of a row (with " setragged" updating the ragged edge), runs the
  /// data check without recomputing the ragged edge and records the command: nothing of this
  /// can fail, so the caller prepares everything that can (working, record) first.
  ScriptStatus FinishRowChange(int var,
                               data::RowKind kind,
                               std::span<const double> working,
                               std::string_view record);
  [[nodiscard]] data::ProjSpec ReadProjSpec(data::PeriodRange range) const;
  /// False when the " est " or " proj " range cannot be read.
  [[nodiscard]] bool ReadIarSpec(data::IarSpec& spec) const;
  ScriptStatus DoFix();
  ScriptStatus DoRagged();
  ScriptStatus DoRand();
  ScriptStatus DoRunLoad();
  ScriptStatus DoRunSort();
  ScriptStatus DoRunSave();
  ScriptStatus DoRunComp();
  ScriptStatus DoNeedsModel();
  // View commands (commands_view.cpp).
  ScriptStatus DoViewNew();
  ScriptStatus DoViewSave();
  ScriptStatus DoViewOpen();
  /// Reads a view definition from the script; kFunctionError when variables were missing.
  ScriptStatus ReadScriptView(results::ViewDefinition& view);
  // Control-game commands (commands_control.cpp).
  /// Model open and a game held (-1 without one).
  [[nodiscard]] ScriptStatus RequireGame() const;
  /// The " player " number of the current line as an index from 0 (0 without one); -13 when
  /// it is not one of the game's players.
  [[nodiscard]] ScriptStatus ReadPlayer(int& player) const;
  /// Reads the variable names that follow in the script up to ";": -4 for an unknown name,
  /// -13 for more than bound names.
  ScriptStatus ReadNameList(std::vector<int>& vars, int bound);
  /// The checks of a target-path or weight command up to its variable, in this order: model
  /// and game (-1), regulator loss (-8), the range keywords (kMissingPeriodRange when one is
  /// missing, -2 when one lies outside the data), player (-13), and the row the variable
  /// addresses (-4 when none); first_range takes the columns of the first keyword's range.
  [[nodiscard]] ScriptStatus RequireRegulatorRow(
      std::initializer_list<std::string_view> range_keywords,
      int& var,
      int& player,
      std::vector<double>*& row,
      std::pair<int, int>& first_range) const;
  /// The inclusive columns of the range after keyword; -2 unless it lies in the data set.
  [[nodiscard]] ScriptStatus RequireGameRange(std::string_view keyword,
                                              std::pair<int, int>& columns) const;
  /// Replays a game's script twin, refusing any command that does not build a game.
  ScriptStatus OpenGameScript(std::string text);
  ScriptStatus DoControlNew();
  ScriptStatus DoControlOpen();
  ScriptStatus DoControlClose();
  ScriptStatus DoTargets();
  ScriptStatus DoLqMatrix();
  ScriptStatus DoTargetEdit();
  ScriptStatus DoTargetProj();
  ScriptStatus DoTargetIar();
  ScriptStatus DoControlOpt();
  ScriptStatus DoControlSave();
  ScriptStatus DoControlRun();
  /// Reads the name, range, type and options of a ControlRun line into the model and game.
  void ReadControlRunSettings(std::optional<data::PeriodRange> range);
  void RecordControlRun(const std::vector<int>& monitored);
  /// Plays the game over the current solution period and reports its completion.
  ScriptStatus PlayGame();
  // Solution commands.
  /// Reads the iteration options SolveOpt and ExpOpt share (itmax, itp, abs, pct, alpha into
  /// the given settings; maxerr and errval into the common ones).
  void ReadIterationOptions(int& itmax, int& itp, double& abs, double& pct, double& alpha);
  ScriptStatus DoSolveOpt();
  ScriptStatus DoExpOpt();
  ScriptStatus DoOptVar();
  ScriptStatus DoSelectDiy();
  ScriptStatus DoSolveRun();
  ScriptStatus DoMakeBase();
  // Linear analysis (commands_linear.cpp).
  ScriptStatus DoApprox();
  /// The word after keyword (found without regard to case) as written, so that a path keeps
  /// its case; empty when the keyword or the word is absent.
  [[nodiscard]] std::optional<std::string> WrittenWordAfter(std::string_view keyword) const;
  /// Reads the monitor list that follows a SolveRun line into monitor_.
  ScriptStatus ReadMonitorList();
  // Stochastic simulation (commands_stoch.cpp).
  ScriptStatus DoStochRun();
  /// Reads the settings of a StochRun line into spec; kOk or the failing check's status.
  ScriptStatus ReadStochRunSettings(stoch::StochSpec& spec);
  /// Reads the "UserVar" lines after a StochRun into matrix (variables x variables).
  ScriptStatus ReadUserMatrix(std::vector<double>& matrix);
  void RecordStochRun(const stoch::StochSpec& spec);
  /// The settings SolveRun and ControlRun share: the run name (default_prefix and the next
  /// run number when none is given), the solution range, " noragged" and " last"/" start".
  void ReadRunSettings(const char* default_prefix, std::optional<data::PeriodRange> range);
  void ReadSolveRunSettings(std::optional<data::PeriodRange> range);
  void RecordSolveRun();

  Session& session_;
  MessageSink& messages_;
  Progress default_progress_;
  Progress& progress_;
  bool autosave_ = false;
  ScriptSource* source_ = nullptr;  ///< the script being replayed, for commands reading data
  int nesting_ = 0;                 ///< RunLines calls under way
  std::vector<solve::MonitorEntry> monitor_;  ///< the monitored variables of the last SolveRun
  graph::GraphStyle graph_style_ = graph::DefaultGraphStyle();

  std::string line_;        ///< the current line as written
  std::string lower_line_;  ///< its lower-cased copy, where keywords are searched
  std::string command_word_;
  std::string second_word_;  ///< read through SecondWord(), which takes it
  mutable LineWords words_;  ///< which words of the line the command has taken
  /// Words of the data lines a command read (a view's settings line) that matched nothing.
  std::vector<std::string> unrecognised_data_words_;
  std::int32_t status_ = 0;
  bool show_outcome_ = true;
  bool owns_model_ = true;
  bool close_requested_ = false;
  bool stop_on_error_ = false;
  int reported_failures_ = 0;
  std::uint64_t random_generators_ = 0;  ///< clock-seeded generators made (RandomGenerator)
  ScriptStatus last_failure_ = ScriptStatus::kOk;  ///< the status of the last NoteFailure
  int threads_ = 1;
  std::string message_text_;
  std::string message_caption_;
};

}  // namespace tarvolen::script
