/*
 * Linearises a model at one point and runs the analyses the options ask for. Approximation::Run
 * calls Linearise into lin_, then in a fixed order: derivative listing, linear-model source file,
 * spectral radii of the simultaneous block, and the perturbation solution. Perturbation builds the
 * state space, runs the generalised Schur decomposition and reports eigenvalues. When the jump
 * count matches the unstable count, Rules computes the decision rules, and ControlRules fills
 * control_k_ and control_z_, which ListRules and WelfareLoss then read. File-write failures only
 * set write_failed_, so later analyses still run. ApproximateModel turns std::bad_alloc from any
 * step into kApproxNoMemory.
 */
#include "linear/approximate.h"

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "base/file_io.h"
#include "base/format.h"
#include "linear/linear_text.h"
#include "linear/linearise.h"
#include "linear/qz.h"
#include "linear/radii.h"
#include "linear/state_space.h"

namespace tarvolen::linear {
namespace {

// Relative name, so the state-space source lands in the current folder; it is written only when
// the order is above 1.
constexpr const char* kStateSpaceFile = "bkmodel.txt";

// Converts an int index for the std::vector operator[]; callers pass only non-negative indices.
std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

class Approximation {
 public:
  Approximation(model::TModel& model, const ApproxOptions& options, MessageSink& sink)
      : model_(model), options_(options), sink_(sink) {}

  int Run();

 private:
  void Write(const std::string& text) { sink_.Write(kApproxWindow, text); }
  // Reports the failure in the window and sets write_failed_. Callers discard the return, and Run
  // turns the flag into kApproxWriteFailed at the end.
  bool WriteFile(const std::string& path, const std::string& text);
  void Radii();
  int Perturbation();
  void ListSchur(const QzForm& form);
  void Rules(const StateSpace& ss, const QzForm& form);
  void ControlRules(const StateSpace& ss,
                    const DecisionRules& rules,
                    const std::vector<bool>& persistent);
  void ListRules(const StateSpace& ss,
                 const DecisionRules& rules,
                 const std::vector<bool>& persistent);
  void WelfareLoss(const StateSpace& ss,
                   const DecisionRules& rules,
                   const std::vector<bool>& persistent);

  model::TModel& model_;
  const ApproxOptions& options_;
  MessageSink& sink_;
  Linearisation lin_;
  bool write_failed_ = false;
  Matrix control_k_;  // E_t c(t+1) on the predetermined states at t
  Matrix control_z_;  // ... and on the forcing at t
};

bool Approximation::WriteFile(const std::string& path, const std::string& text) {
  if (WriteWholeFile(path, text) != FileResult::kOk) {
    Write(Format("Couldn't write to file %s\n", path.c_str()));
    write_failed_ = true;
    return false;
  }
  return true;
}

int Approximation::Run() {
  LinearisePoint point;
  point.column = options_.column;
  point.run = options_.run;
  point.logs = options_.logs;
  point.order = options_.order;
  const int linearised = Linearise(model_, point, sink_, lin_);
  // A failed linearisation stops everything: a memory failure keeps its own code, and any other
  // result becomes kApproxFailed.
  if (linearised != kLineariseOk) {
    return linearised == kLineariseNoMemory ? kApproxNoMemory : kApproxFailed;
  }
  // A non-empty file name counts as an analysis, so writing only the source file is not "nothing
  // asked".
  const bool asked =
      options_.derivatives || options_.radii || options_.perturbation || !options_.file.empty();
  if (!asked) {
    Write(Format("Model %s at period %li: no analysis was asked for\n",
                 std::string(lin_.label()).c_str(), static_cast<long>(lin_.period.value)));
    return kApproxNothingAsked;
  }
  if (options_.derivatives) {
    Write(DerivativeListing(lin_));
  }
  if (!options_.file.empty()) {
    (void)WriteFile(options_.file, LinearModelSource(lin_));
  }
  if (options_.radii) {
    Radii();
  }
  int result = kApproxOk;
  if (options_.perturbation) {
    result = Perturbation();
  }
  // A write failure replaces only kApproxOk, so a failed perturbation still reports kApproxFailed.
  if (result == kApproxOk && write_failed_) {
    result = kApproxWriteFailed;
  }
  return result;
}

// The simultaneous block's Newton matrix I - df/dx, over the variables solved in the period.
void Approximation::Radii() {
  std::vector<int> simul;
  // position maps an equation to its row in the block, or -1 outside it. For example, simultaneous
  // equations 1 and 3 of 5 give simul {1,3} and position {-1,0,-1,1,-1}.
  std::vector<int> position(At(lin_.n()), -1);
  for (int i = 0; i < lin_.n(); ++i) {
    if (lin_.equations[At(i)].block == static_cast<int>(model::Block::kSimul)) {
      position[At(i)] = static_cast<int>(simul.size());
      simul.push_back(i);
    }
  }
  const int n = static_cast<int>(simul.size());
  Matrix m = Matrix::Identity(n);
  for (int r = 0; r < n; ++r) {
    for (const Term& t : lin_.equations[At(simul[At(r)])].terms) {
      // Only current-period columns (below n) that belong to the block enter. Repeated terms on
      // one column accumulate in the same cell.
      if (t.column < lin_.n() && position[At(t.column)] >= 0) {
        m(r, position[At(t.column)]) -= t.value;
      }
    }
  }
  Write(RadiiReport(m, model_.settings.alpha, lin_.label()));
}

int Approximation::Perturbation() {
  StateSpace ss;
  if (BuildStateSpace(lin_, ss) != kStateSpaceOk) {
    Write("Matrix singular\n");
    return kApproxFailed;
  }
  if (options_.order > 1) {
    Write(StateSpaceListing(lin_, ss));
    (void)WriteFile(kStateSpaceFile, StateSpaceSource(lin_, ss));
  }
  // With no states there is nothing to decompose. Any listing has already been written, and this
  // is still a success.
  if (ss.n() == 0) {
    Write("Model has no dynamics: there are no state variables\n");
    return kApproxOk;
  }
  Write("Using generalised real Schur decomposition\n");
  // A tolerance below kUnsortedTolerance is the signal to leave the Schur form unsorted.
  if (options_.stability_tolerance < kUnsortedTolerance) {
    Write("Decomposition will be unsorted\n");
  }
  QzForm form;
  const int info = GeneralisedSchur(ss.a, ss.b, options_.stability_tolerance, form);
  bool usable = true;
  // QzFailureText both words the INFO code and decides usable. A message with usable still true is
  // only a warning, and the analysis goes on.
  const std::string failure = QzFailureText(info, ss.n(), usable);
  if (!failure.empty()) {
    Write(failure + "\n");
  }
  if (!usable) {
    Write("Error calculating eigenvalues\n");
    return kApproxFailed;
  }
  EigenvalueCounts counts;
  Write(EigenvalueReport(Eigenvalues(form), lin_.label(), ss.n_jump, counts));
  if (options_.order > 2) {
    ListSchur(form);
  }
  // Rules are computed only when there are jump variables and their count equals the unstable
  // eigenvalue count. Otherwise the eigenvalue report is the finding, and the result stays
  // kApproxOk.
  if (ss.n_jump > 0 && ss.n_jump == counts.unstable) {
    Rules(ss, form);
  }
  return kApproxOk;
}

void Approximation::ListSchur(const QzForm& form) {
  const auto list = [&](const char* title, const Matrix& m) {
    std::string text = Format("%s\n", title);
    for (int i = 0; i < m.rows(); ++i) {
      for (int j = 0; j < m.cols(); ++j) {
        text += Format(" %lf", m(i, j));
      }
      text += "\n";
    }
    Write(text);
  };
  list("Left Schur matrix Q", form.q);
  list("Right Schur matrix Z", form.z);
  list("Schur matrix S", form.s);
  list("Schur matrix T", form.t);
}

void Approximation::Rules(const StateSpace& ss, const QzForm& form) {
  // Exogenous variables are expected to stay where they are; adjustments to return to zero.
  std::vector<bool> persistent;
  for (const Forcing& f : ss.forcing) {
    persistent.push_back(!f.adjustment);
  }
  DecisionRules rules;
  const int result = ComputeDecisionRules(form, ss.c, persistent, ss.n_predetermined(), rules);
  // A rules failure is written to the window, but the result is unchanged, since Run already
  // returns kApproxOk.
  if (result != kRulesOk) {
    Write(std::string(RulesFailureText(result)) + "\nRules could not be computed\n");
    return;
  }
  // ControlRules must run first, because ListRules and WelfareLoss read control_k_ and control_z_.
  ControlRules(ss, rules, persistent);
  ListRules(ss, rules, persistent);
  WelfareLoss(ss, rules, persistent);
}

// The controls one period ahead, c(t+1) = g_next w(t+1) + g_now w(t) + g_forcing z(t), in
// expectation at t: w(t) = (k, f k + fz z) and E_t w(t+1) = (p k + pz z, f E_t k(t+1) + fz phi z).
void Approximation::ControlRules(const StateSpace& ss,
                                 const DecisionRules& rules,
                                 const std::vector<bool>& persistent) {
  const int nk = ss.n_predetermined();
  const int nc = static_cast<int>(ss.controls.size());
  const int nu = ss.n_jump;
  const Matrix g1k = ss.g_next.Block(0, 0, nc, nk);
  const Matrix g1u = ss.g_next.Block(0, nk, nc, nu);
  const Matrix g0k = ss.g_now.Block(0, 0, nc, nk);
  const Matrix g0u = ss.g_now.Block(0, nk, nc, nu);
  // fz_next is fz phi. phi keeps a persistent forcing at its value and sends an adjustment to
  // zero, so the columns of adjustments are cleared. For example, persistent {true,false} zeroes
  // column 1 only.
  Matrix fz_next = rules.fz;
  for (int j = 0; j < fz_next.cols(); ++j) {
    // For a persistent column the condition fails at once, and that column is left whole.
    for (int i = 0; i < fz_next.rows() && !persistent[At(j)]; ++i) {
      fz_next(i, j) = 0.0;
    }
  }
  // Substitutes E_t k(t+1) = p k, E_t u(t+1) = f p k and u(t) = f k into the control equation,
  // collecting the terms on k.
  control_k_ = g1k * rules.p + g1u * rules.f * rules.p + g0k + g0u * rules.f;
  // Collects the terms on z. The forcing reaches k(t+1) through pz, reaches u(t+1) through f pz +
  // fz phi and reaches u(t) through fz, plus the direct g_forcing; k(t) itself carries no z term.
  control_z_ =
      g1k * rules.pz + g1u * (rules.f * rules.pz + fz_next) + g0u * rules.fz + ss.g_forcing;
}

// The sum of the stationary variances of the period's variables (the current-period states
// and the controls) when every adjustment receives independent shocks of unit variance.
void Approximation::WelfareLoss(const StateSpace& ss,
                                const DecisionRules& rules,
                                const std::vector<bool>& persistent) {
  // Shocks are the adjustment columns. For example, persistent {true,false,false} gives shocks
  // {1,2}.
  std::vector<int> shocks;
  for (std::size_t j = 0; j < persistent.size(); ++j) {
    if (!persistent[j]) {
      shocks.push_back(static_cast<int>(j));
    }
  }
  const int nk = ss.n_predetermined();
  const int nc = static_cast<int>(ss.controls.size());
  const int ne = static_cast<int>(shocks.size());
  // pe and ne_matrix keep only the shock columns of pz and control_z_, so that pe pe' is the
  // state-shock covariance for unit-variance independent shocks.
  Matrix pe(nk, ne);
  Matrix ne_matrix(nc, ne);
  for (int j = 0; j < ne; ++j) {
    for (int i = 0; i < nk; ++i) {
      pe(i, j) = rules.pz(i, shocks[At(j)]);
    }
    for (int i = 0; i < nc; ++i) {
      ne_matrix(i, j) = control_z_(i, shocks[At(j)]);
    }
  }
  // The loss stays infinite when StationaryVariance fails for the transition p.
  double loss = std::numeric_limits<double>::infinity();
  Matrix variance;
  if (StationaryVariance(rules.p, pe * pe.Transposed(), variance)) {
    loss = 0.0;
    for (int i = 0; i < nk; ++i) {
      // Only states with offset 0 are added, so lagged copies of a variable are not counted twice.
      loss += ss.states[At(i)].offset == 0 ? variance(i, i) : 0.0;
    }
    // k(t) depends only on earlier shocks, and it is independent of the shock at t, so the control
    // variance has no cross term.
    const Matrix controls =
        control_k_ * variance * control_k_.Transposed() + ne_matrix * ne_matrix.Transposed();
    for (int i = 0; i < nc; ++i) {
      loss += controls(i, i);
    }
  }
  Write(Format("Welfare loss: %lg\n", loss));
}

void Approximation::ListRules(const StateSpace& ss,
                              const DecisionRules& rules,
                              const std::vector<bool>& persistent) {
  const int nk = ss.n_predetermined();
  std::vector<std::string> predetermined;
  std::vector<std::string> jumps;
  std::vector<std::string> controls;
  for (int i = 0; i < ss.n(); ++i) {
    (i < nk ? predetermined : jumps).push_back(ss.StateName(lin_, i));
  }
  for (const int e : ss.controls) {
    controls.push_back(lin_.ColumnName(e));
  }
  // Forcing columns of one kind (exogenous: persistent; adjustments).
  std::vector<int> kind_columns[2];
  std::vector<std::string> kind_names[2];
  // Splits the forcing columns into persistent (kind 0) and adjustments (kind 1). kind_columns
  // maps a table column back to its forcing index: persistent {false,true,false} gives
  // kind_columns[1] = {0,2}.
  for (std::size_t j = 0; j < ss.forcing.size(); ++j) {
    const int k = persistent[j] ? 0 : 1;
    kind_columns[k].push_back(static_cast<int>(j));
    kind_names[k].push_back(ss.ForcingName(lin_, static_cast<int>(j)));
  }
  const auto table = [&](const char* title, const char* corner,
                         const std::vector<std::string>& rows, const std::vector<std::string>& cols,
                         const std::function<double(int, int)>& value) {
    // Tables with no rows or no columns are skipped entirely.
    if (rows.empty() || cols.empty()) {
      return;
    }
    Write(Format("%s\n", title) + Table(corner, cols, rows, value));
  };
  const Matrix f = WithoutNoise(rules.f, rules.f.MaxAbs());
  const Matrix fz = WithoutNoise(rules.fz, rules.fz.MaxAbs());
  const Matrix n = WithoutNoise(control_k_, control_k_.MaxAbs());
  const Matrix nz = WithoutNoise(control_z_, control_z_.MaxAbs());
  const Matrix p = WithoutNoise(rules.p, rules.p.MaxAbs());
  const Matrix pz = WithoutNoise(rules.pz, rules.pz.MaxAbs());
  // These lambdas hold m and kind_columns by reference. That is sound only because each table is
  // written at once, while those locals are alive.
  const auto forcing = [&](const Matrix& m, int kind) {
    return [&m, &kind_columns, kind](int i, int j) { return m(i, kind_columns[kind][At(j)]); };
  };
  const auto whole = [](const Matrix& m) { return [&m](int i, int j) { return m(i, j); }; };
  table("Decision matrix F", "Jump vble", jumps, predetermined, whole(f));
  table("Decision matrix Fx", "Jump vble", jumps, kind_names[0], forcing(fz, 0));
  table("Decision matrix Fe", "Jump vble", jumps, kind_names[1], forcing(fz, 1));
  table("Decision matrix N", "Control vble", controls, predetermined, whole(n));
  table("Decision matrix Nx", "Control vble", controls, kind_names[0], forcing(nz, 0));
  table("Decision matrix Ne", "Control vble", controls, kind_names[1], forcing(nz, 1));
  table("Decision matrix P", "Predet vble", predetermined, predetermined, whole(p));
  table("Decision matrix Px", "Predet vble", predetermined, kind_names[0], forcing(pz, 0));
  table("Decision matrix Pe", "Predet vble", predetermined, kind_names[1], forcing(pz, 1));
}

}  // namespace

// Any std::bad_alloc during construction or the run becomes kApproxNoMemory after a message. Other
// exceptions pass through.
int ApproximateModel(model::TModel& model, const ApproxOptions& options, MessageSink& sink) {
  try {
    Approximation approximation(model, options, sink);
    return approximation.Run();
  } catch (const std::bad_alloc&) {
    sink.Write(kApproxWindow, "Couldn't allocate memory\n");
    return kApproxNoMemory;
  }
}

}  // namespace tarvolen::linear
