/*
 * Maps each script command word to its CommandId and help text through one fixed, compile-time
 * table of 66 entries. FindCommand scans that table in order with a case-insensitive comparison
 * and returns a pointer into it. HelpText builds on FindCommand to produce either one entry's help
 * or a general list of command names. CommandTable exposes the same array read-only. The table is
 * static, so every pointer or span handed out stays valid for the life of the program.
 */
#include "script/command_table.h"

#include <array>

#include "base/text.h"

namespace tarvolen::script {
namespace {

// Help texts are kept exactly as users have always seen them, line breaks and indents
// included; adjacent literals mark the pieces that are shown one after the other. Where a
// text showed what the parser refused, the text was corrected (the view entries' two run
// words; SolveRun's skipexog, where it read norat) or the parser taught to accept it (the
// ";" after edited values, the projection's action word alone, views' settings in any
// order).
constexpr std::array<CommandInfo, 66> kCommands{{
    {"ModelOpen", CommandId::kModelOpen, "ModelOpen pathname [desc str]"},
    {"ModelSave", CommandId::kModelSave, "ModelSave pathname"},
    {"ModelClose", CommandId::kModelClose, "ModelClose"},
    {"ModelPrint", CommandId::kModelPrint, "ModelPrint"},
    {"DataNew", CommandId::kDataNew, "DataNew freq n per date1-date2 [init f]"},
    {"DataOpen", CommandId::kDataOpen, "DataOpen pathname [merge1|merge2]"},
    {"DataEdit", CommandId::kDataEdit, "DataEdit vname per date1-daten // val1..valn ;"},
    {"DataProj", CommandId::kDataProj,
     "DataProj vname per date1-date2 [cnst f] [trnd f] [ldv f]\n"
     "        [rndm f] [repl|add|mult]"},
    {"DataIAR", CommandId::kDataIar,
     "DataIAR vname est date1-date2 proj date3-date4 [order n]\n"
     "        [dif n] [levels|logs] [cnst] [trnd] [seas] [rndm]"},
    {"DataReset", CommandId::kDataReset, "DataReset vname|all rname|zero"},
    {"DataSave", CommandId::kDataSave, "DataSave pathname"},
    {"AdjOpen", CommandId::kAdjOpen, "AdjOpen pathname [merge1|merge2]"},
    {"AdjEdit", CommandId::kAdjEdit, "AdjEdit vname per date1-date2 // val1..valn ;"},
    {"AdjProj", CommandId::kAdjProj,
     "AdjProj vname per date1-date2 [cnst f] [trnd f] [ldv f]\n"
     "        [rndm f] [repl|add|mult]"},
    {"AdjIAR", CommandId::kAdjIar,
     "AdjIAR vname est date1-date2 proj date3-date4 [order n]\n"
     "       [dif n] [levels|logs] [cnst] [trnd] [seas] [rndm]"},
    {"AdjReset", CommandId::kAdjReset, "AdjReset vname|all rname|zero"},
    {"AdjDefType", CommandId::kAdjDefType, "AdjDefType int|add|mult"},
    {"AdjType", CommandId::kAdjType, "AdjType vname def|add|mult"},
    {"AdjSave", CommandId::kAdjSave, "AdjSave pathname"},
    {"Fix", CommandId::kFix, "Fix vname|all [per date1-date2] [inst iname [mult f]] [unset]"},
    {"Unfix", CommandId::kUnfix, "Unfix vname|all [per date1-date2]"},
    {"Alt", CommandId::kAlt, "Alt vname n"},
    {"Term", CommandId::kTerm, "Term vname [const|exog|grow|agrow|lgrow|adif|n]"},
    {"Ragged", CommandId::kRagged, "Ragged vname date1"},
    {"Rand", CommandId::kRand, "Rand [seed n|null] [disable|enable]"},
    {"OrderOpen", CommandId::kOrderOpen, "OrderOpen pathname"},
    {"OrderSave", CommandId::kOrderSave, "OrderSave pathname"},
    {"SolveOpt", CommandId::kSolveOpt,
     "SolveOpt [alg gausseidel|fgs|jacobi|newton|sparse] [maxerr n]\n"
     "         [errval f] [itmax n] [itp n] [abs f] [pct f] [alpha f]\n"
     "         [beta f]"},
    {"ExpOpt", CommandId::kExpOpt,
     "ExpOpt [alg fairtaylor|stacked|diy] [maxerr n] [errval f]\n"
     "       [itmax n] [itp n] [abs f] [pct f] [alpha f] [jit]"},
    {"OptVar", CommandId::kOptVar, "OptVar vname [abs f] [pct f]"},
    {"SolveRun", CommandId::kSolveRun,
     "SolveRun [rname [per date1-date2] [noragged] [skipexog] [monitor]\n"
     "         [last] [dynsys|static|dynsingle|single|steady|base]]"},
    {"Monitor", CommandId::kMonitor, "Monitor vname1 sol|dif|pct..vnamek sol|dif|pct"},
    {"MakeBase", CommandId::kMakeBase, "MakeBase"},
    {"SelectDIY", CommandId::kSelectDiy, "SelectDIY pathname"},
    {"StochRun", CommandId::kStochRun,
     "StochRun [rname [per date1-date2] [nrep n] [seed n]\n"
     "         [cholesky|mccarthy|bootstrap|user|file]\n"
     "         [gen date3-date4] [app date5-date6] [df n]\n"
     "         [anti] [quant n] [filname fn1] [savefile fn2]]"},
    {"UserVar", CommandId::kUserVar, "UserVar rname1 cname1 val1..rnamek cnamek valk ;"},
    {"ControlNew", CommandId::kControlNew,
     "ControlNew [nplay n] [maxsv n] [maxcv n] [per date1-date2] [penalty]"},
    {"ControlOpen", CommandId::kControlOpen, "ControlOpen pathname"},
    {"ControlClose", CommandId::kControlClose, ""},
    {"Targets", CommandId::kTargets, "Targets [player n] // vname1..vnamek ;"},
    {"Controls", CommandId::kControls, "Controls [player n] // vname1..vnamen ;"},
    {"LQMatrix", CommandId::kLqMatrix, "LQMatrix [Q|S|R] rname1 cname1 val1..rnamen cnamen valn ;"},
    {"TargetEdit", CommandId::kTargetEdit,
     "TargetEdit vname per date1-date2 [player n] // val1..valn ;"},
    {"TargetProj", CommandId::kTargetProj,
     "TargetProj vname per date1-date2 [player n] [cnst f] [trnd f]\n"
     "           [ldv f] [rndm f] [repl|add|mult]"},
    {"TargetIAR", CommandId::kTargetIar,
     "TargetIAR vname est date1-date2 [player n] proj date3-date4\n"
     "          [order n] [dif n] [levels|logs] [cnst] [trnd] [seas] [rndm]"},
    {"WeightEdit", CommandId::kWeightEdit,
     "WeightEdit vname per date1-date2 [player i] // val1..valn ;"},
    {"WeightProj", CommandId::kWeightProj,
     "WeightProj vname per date1-date2 [player i] [cnst f] [trnd f]\n"
     "           [ldv f] [rndm f] [repl|add|mult]"},
    {"WeightIAR", CommandId::kWeightIar,
     "WeightIAR vname est date1-date2 [player i] proj date3-date4\n"
     "          [order n] [dif n] [levels|logs] [cnst] [trnd] [seas] [rndm]"},
    {"ControlRun", CommandId::kControlRun,
     "ControlRun [rname [per date1-date2] [noragged] [norat] [monitor] [last]]"},
    {"ControlOpt", CommandId::kControlOpt,
     "ControlOpt [alg powell|newton|gaussa|gaussn] [itmaxg n]\n"
     "           [itmaxp n] [gtol f] [ptol f] [ltol f] [disc f] [ntp n]"},
    {"ControlSave", CommandId::kControlSave, "ControlSave pathname"},
    {"ViewNew", CommandId::kViewNew,
     "ViewNew // >title //\n"
     "        [per date1-date2] [graph|table|stats|spread] [file fn] [vert date] //\n"
     "        name1 typefreqtran1 rname1 bname1..namek typefreqtrank rnamek bnamek ;\n\n"
     "where typefreqtran is made from concatenating the codes:\n"
     "type   sol|bas|adj|res|dif|pct|sdv|+5%|-5%|skw|kur|mod|qua|qi\n"
     "freq   [sum|ave|end|fsum|fave|fend]\n"
     "tran   [dif|%dif|adif|%adif|hpd|hpu|hpt]"},
    {"ViewSave", CommandId::kViewSave,
     "ViewSave pathname [append] // >title //\n"
     "         [per date1-date2] [graph|table|stats|spread] [file fn] [vert date] //\n"
     "         name1 typefreqtran1 rname1 bname1..namek typefreqtrank rnamek bnamek ;\n\n"
     "where typefreqtran is made from concatenating the codes:\n"
     "type   sol|bas|adj|res|dif|pct|sdv|+5%|-5%|skw|kur|mod|qua|qi\n"
     "freq   [sum|ave|end|fsum|fave|fend]\n"
     "tran   [dif|%dif|adif|%adif|hpd|hpu|hpt]"},
    {"ViewOpen", CommandId::kViewOpen, "ViewOpen pathname"},
    {"RunLoad", CommandId::kRunLoad, "RunLoad pathname"},
    {"RunSort", CommandId::kRunSort, "RunSort [del rname] [ren rname rnamenew]"},
    {"RunSave", CommandId::kRunSave,
     "RunSave pathname per date1-date2 run rname [sol|dif|pct|sdv]"},
    {"RunComp", CommandId::kRunComp,
     "RunComp rname1 sol|adj|sdv rname2 sol|adj|sdv\n"
     "        [per date1-date2] [abs f] [pct f]"},
    {"Approx", CommandId::kApprox,
     "Approx per date [run rname] [logs] [order n] [deriv] [radii] [perturb]\n"
     "       [file fn] [tol f]"},
    {"Help", CommandId::kHelp, ""},
    {"Exit", CommandId::kExit, "Exit"},
    {"@", CommandId::kComment, ""},
    {"Message", CommandId::kMessage, "Message string"},
    {"CD", CommandId::kCd, "CD pathname"},
    {"EndLog", CommandId::kEndLog, "EndLog"},
    {"Quiet", CommandId::kQuiet, "Quiet on|off"},
}};

// The fallback returned by HelpText whenever no entry-specific help applies. It is a separate
// literal, so adding a command to kCommands does not add its name here.
constexpr std::string_view kHelpList =
    "Help is available on the following commands:\n"
    "AdjDefType AdjEdit AdjIAR AdjOpen AdjProj AdjReset AdjSave\n"
    "AdjType Alt Approx CD ControlNew ControlOpen ControlOpt ControlRun\n"
    "Controls ControlSave DataEdit DataIAR DataNew DataOpen\n"
    "DataProj DataReset DataSave EndLog Exit ExpOpt Fix Help\n"
    "LQMatrix MakeBase Message ModelClose ModelOpen ModelPrint\n"
    "ModelSave Monitor OptVar OrderOpen OrderSave Quiet Ragged\n"
    "Rand RunComp RunLoad RunSave RunSort SelectDIY SolveOpt\n"
    "SolveRun StochRun TargetEdit TargetIAR TargetProj Targets\n"
    "Term Unfix UserVar ViewNew ViewOpen ViewSave WeightEdit\n"
    "WeightIAR WeightProj";

}  // namespace

// The span covers the whole constexpr array in declaration order, which is the order FindCommand
// searches.
std::span<const CommandInfo> CommandTable() {
  return kCommands;
}

// Looks up a command word typed in a script, such as "modelopen" or "MODELOPEN", each of which
// finds the ModelOpen entry.
const CommandInfo* FindCommand(std::string_view word) {
  // A linear scan over all 66 entries. The table is small, so no index or hash is kept.
  for (const auto& entry : kCommands) {
    // EqualsNoCase ignores case only, so "Model Open" or a word with trailing characters does not
    // match.
    if (EqualsNoCase(entry.name, word)) {
      // Returns the address of the array element itself, never a copy, so callers can compare
      // pointers or keep it.
      return &entry;
    }
  }
  // No entry matched. Callers must treat null as an unknown command.
  return nullptr;
}

// Backs "Help name". It returns an owned string because callers store it, for example in the
// interpreter's message text.
std::string HelpText(std::string_view name) {
  // An empty name skips the search, so "Help" with no argument goes straight to the list.
  const CommandInfo* entry = name.empty() ? nullptr : FindCommand(name);
  // Three entries have empty help: ControlClose, Help and "@". For these, as for unknown words,
  // the list is returned; "Help controlclose" yields the list, not an empty text.
  if (entry == nullptr || entry->help.empty()) {
    return std::string(kHelpList);
  }
  // "Help dataedit" finds the DataEdit entry and returns its syntax line, with any embedded line
  // breaks and indents kept as written.
  return std::string(entry->help);
}

}  // namespace tarvolen::script
