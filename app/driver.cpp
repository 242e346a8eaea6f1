// The command-line driver. Opens one file by its extension (a ".log" command script is
// replayed) and turns the outcome into the exit status: 0 success (or "Exit"), 1 failure
// (including failures that a script reports without stopping), 2 usage error, 130 interrupted
// by Ctrl-C.
#include "driver.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "adf_command.h"
#include "base/clock.h"
#include "console.h"
#include "diy_command.h"
#include "interrupt.h"
#include "script/file_kind.h"
#include "settings.h"

namespace {

// The subcommands, "tarvolen NAME ARGUMENTS...": each is listed in the usage lines and
// explained in --help. A new subcommand joins by adding its row.
struct Subcommand {
  // The name matched against the first argument after the driver's options.
  const char* name;
  const char* synopsis;  ///< the name and its arguments
  const char* help;      ///< its paragraph of --help
  // Receives only the arguments after the subcommand's name, and returns the exit code.
  int (*run)(int n_args, const char* const* args);
};
// The row order sets the order of the usage lines and the help paragraphs; Run also tries the
// names in this order.
constexpr Subcommand kSubcommands[] = {
    {"adf", tarvolen::app::kAdfSynopsis, tarvolen::app::kAdfHelp, tarvolen::app::RunAdfCommand},
    {"diy", tarvolen::app::kDiySynopsis, tarvolen::app::kDiyHelp, tarvolen::app::RunDiyCommand},
};

// The usage lines: the driver's own forms and every subcommand's.
std::string UsageLines() {
  std::string text =
      "Usage: tarvolen [--settings FILE] [--session] [--details] [--threads N] [--progress]\n"
      "                [--stop-on-error] FILE\n"
      "       tarvolen help [COMMAND]\n";
  for (const Subcommand& sub : kSubcommands) {
    text += std::string("       tarvolen ") + sub.synopsis + "\n";
  }
  // The --help and --version line always closes the list.
  return text + "       tarvolen --help | --version\n";
}

constexpr const char* kOptions =
    "\n"
    "Opens FILE by its extension: a command script (.log) is replayed; a model file (.kmf,\n"
    ".mod) is loaded and a model source (.txt, .wp*) compiled, and the model is described.\n"
    "  --settings FILE  settings file to use (default: $TARVOLEN_SETTINGS, else\n"
    "                   $XDG_CONFIG_HOME/tarvolen/tarvolen.ini or "
    "~/.config/tarvolen/tarvolen.ini)\n"
    "  --session        append this run to session.log in the current folder\n"
    "  --details        with a model: also each variable's information and the equation order\n"
    "  --threads N      threads for stochastic replications (default: $TARVOLEN_THREADS, else\n"
    "                   every core); the results are the same for any number\n"
    "  --progress       show the status of running solutions on standard error even when it\n"
    "                   is not a terminal (on a terminal it is always shown)\n"
    "  --stop-on-error  end a script at the first failure it reports without stopping (a model\n"
    "                   that does not compile or load, a data file refused, a failed solution)\n"
    "  help [COMMAND]   list the script commands, or show one command's syntax\n";

// Prints the problem, the usage lines and the options on standard error; returning 2 lets callers
// write "return Usage(...)".
int Usage(const char* problem) {
  std::fprintf(stderr, "tarvolen: %s\n%s%s", problem, UsageLines().c_str(), kOptions);
  return 2;
}

void PrintHelp() {
  std::fputs(UsageLines().c_str(), stdout);
  std::fputs(kOptions, stdout);
  for (const Subcommand& sub : kSubcommands) {
    std::printf("\ntarvolen %s\n%s", sub.synopsis, sub.help);
  }
}

struct Options {
  std::string settings;
  bool session = false;
  bool details = false;
  // Stays 0 when --threads is absent; RunFile then uses DefaultThreadCount.
  int threads = 0;  // 0: DefaultThreadCount()
  bool progress = false;
  bool stop_on_error = false;
};

// Refuses to run on unreadable settings before anything else is set up. Then it opens the session
// log if asked, builds the console progress, sink and interpreter, installs the Ctrl-C handler,
// and runs the file by its kind. Whatever the outcome, it closes the log and saves the settings
// afterwards.
int RunFile(const std::string& file, const std::string& settings_path, const Options& options) {
  using namespace tarvolen;
  Settings settings;
  if (!app::LoadSettings(settings_path, settings)) {
    std::fprintf(stderr, "tarvolen: %s: the settings file cannot be read\n", settings_path.c_str());
    return 1;
  }
  script::Session session;
  // Either --session or a nonzero Options/Session setting turns on logging; a log that cannot be
  // opened only warns.
  if (options.session || settings.GetInt("Options", "Session", 0) != 0) {
    if (session.OpenSessionLog("session.log")) {
      session.WriteSessionLog("@ Session opened " + NowDateText() + ". Tarvolen 4.0 beta \n");
    } else {
      std::fputs("tarvolen: session.log cannot be opened; this session is not logged\n", stderr);
    }
  }
  const bool terminal = isatty(fileno(stderr)) != 0;
  // The status is drawn when standard error is a terminal or --progress was given, but it is
  // redrawn in place only on a terminal.
  app::ConsoleProgress progress(stderr, terminal || options.progress, terminal);
  app::ConsoleMessages messages(&progress);
  app::ConsoleInterpreter interpreter(session, messages, progress);
  interpreter.set_threads(options.threads > 0 ? options.threads : app::DefaultThreadCount());
  interpreter.set_autosave(settings.GetInt("Options", "AutoSave", 0) != 0);
  app::InstallInterruptHandler();
  std::vector<std::string> problems;
  // Problems in the graph settings are reported one per line, and the run goes on.
  interpreter.set_graph_style(graph::GraphStyleFromSettings(settings, &problems));
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "tarvolen: %s: %s\n", settings_path.c_str(), problem.c_str());
  }
  int exit_code = 0;
  switch (script::ClassifyFile(file)) {
    case script::FileKind::kScript: {
      interpreter.set_stop_on_error(options.stop_on_error);
      const std::int32_t status = interpreter.RunScript(file);
      // Either of these two statuses counts as a finished script; even then, any failure reported
      // without stopping turns the exit code into 1.
      const bool succeeded = status == 0 || status == 999;
      exit_code = succeeded && interpreter.reported_failures() == 0 ? 0 : 1;
      break;
    }
    case script::FileKind::kModelFile:
    case script::FileKind::kModelSource:
      exit_code = app::DescribeModelFile(interpreter, messages, file, options.details);
      break;
    case script::FileKind::kUnrecognised:
      // The file name is the caption, so standard error shows "FILE: Unrecognised file extension".
      interpreter.ShowMessage("Unrecognised file extension", file, script::MessageKind::kOk,
                              script::MessageIcon::kError);
      exit_code = 1;
      break;
  }
  session.CloseSessionLog(NowDateText(), true);
  if (session.failed_log_writes() > 0) {
    std::fprintf(stderr, "tarvolen: %d write(s) to session.log failed and are missing from it\n",
                 session.failed_log_writes());
  }
  // A failed save only warns and leaves the exit code unchanged.
  if (!app::SaveSettings(settings_path, settings)) {
    std::fprintf(stderr, "tarvolen: could not save settings to %s\n", settings_path.c_str());
  }
  // An interrupt overrides every other outcome with 130.
  return app::InterruptRequested() ? 130 : exit_code;
}

int Run(int argc, char** argv) {
  Options options;
  int i = 1;
  // Options are read only while arguments start with "--", strictly in order: "--help --bogus"
  // prints the help, while "--bogus --help" is a usage error.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      PrintHelp();
      return 0;
    }
    if (option == "--version") {
      std::puts("tarvolen 0.1.0");
      return 0;
    }
    if (option == "--session") {
      options.session = true;
    } else if (option == "--details") {
      options.details = true;
    } else if (option == "--progress") {
      options.progress = true;
    } else if (option == "--stop-on-error") {
      options.stop_on_error = true;
    } else if (option == "--settings" && i + 1 < argc) {
      options.settings = argv[++i];
    } else if (option == "--threads" && i + 1 < argc) {
      options.threads = tarvolen::app::ParseThreadCount(argv[++i]);
      // ParseThreadCount gives 0 for anything outside 1 to 4096, which is why 0 means a usage
      // error here.
      if (options.threads == 0) {
        return Usage("--threads needs a number from 1 to 4096");
      }
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }
  // "help" with more than one further argument falls through and ends in "expected one file to
  // open".
  if (i < argc && std::strcmp(argv[i], "help") == 0 && argc - i <= 2) {
    const std::string text = tarvolen::script::HelpText(i + 1 < argc ? argv[i + 1] : "");
    std::printf("%s\n", text.c_str());
    return 0;
  }
  for (const Subcommand& sub : kSubcommands) {
    if (i < argc && std::strcmp(argv[i], sub.name) == 0) {
      // Driver options given before a subcommand are parsed but not passed on to it.
      return sub.run(argc - i - 1, argv + i + 1);
    }
  }
  if (argc - i != 1) {
    return Usage("expected one file to open");
  }
  // The settings path is resolved only when a file is actually run.
  return RunFile(argv[i], tarvolen::app::SettingsPath(options.settings), options);
}

}  // namespace

namespace tarvolen::app {

int RunTarvolen(int argc, char** argv) {
  // Only std::bad_alloc is caught here, and it becomes exit code 1; other exceptions pass through.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Every command catches its own; this is the driver's own start and end (settings,
    // arguments, messages). Nothing here may allocate.
    std::fputs("tarvolen: Couldn't allocate memory\n", stderr);
    return 1;
  }
}

}  // namespace tarvolen::app
