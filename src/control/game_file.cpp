// The binary game file, little-endian:
//   header (62 bytes): nplay, maxsv, maxcv, linear-quadratic solution type, itmaxg, itmaxp,
//     data-set periods, algorithm, ntp, game type + 10 x loss type (16 bits each); the first
//     and last period of the control period (32 bits each); penalty flag (16 bits); gtol;
//     ptol and ltol (the two matrix tolerances for a linear-quadratic game); disc (doubles);
//   per player its target count, then per player its control count (16 bits each);
//   every player's target names, then every player's control names (16 bytes each);
//   linear-quadratic loss: per player the rows of Q, R and S over its targets and controls,
//     then the player weights when there are several players;
//   regulator loss: per player its desired paths, the weight rows of its targets and (with the
//     penalty) of its controls, each row one double per data-set period.
// The period fields hold the control period, so that saving and opening a game keeps it; the
// rows are aligned with the data set, whose length the reader checks.
#include <algorithm>
#include <cmath>
#include <new>

#include "base/byte_io.h"
#include "base/constants.h"
#include "control/game.h"
#include "control/limits.h"

namespace tarvolen::control {
namespace {

constexpr std::size_t kHeaderBytes = 62;
constexpr std::size_t kNameBytes = 16;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

std::int16_t Short(int v) {
  return static_cast<std::int16_t>(v);
}

void WriteMatrix(ByteWriter& w, const std::vector<double>& m, int stride, int rows, int cols) {
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      w.F64(m[At(i) * At(stride) + At(j)]);
    }
  }
}

void ReadMatrix(ByteReader& r, std::vector<double>& m, int stride, int rows, int cols) {
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      m[At(i) * At(stride) + At(j)] = r.F64();
    }
  }
}

struct Header {
  int n_players = 0;
  int maxsv = 0;
  int maxcv = 0;
  int lq_type = 0;
  int itmaxg = 0;
  int itmaxp = 0;
  int n_periods = 0;
  int algorithm = 0;
  int ntp = 0;
  int types = 0;
  data::Period first;
  data::Period last;
  bool penalty = false;
  double gtol = 0, tol1 = 0, tol2 = 0, disc = 0;
};

Header ReadHeader(ByteReader& r) {
  Header h;
  h.n_players = r.I16();
  h.maxsv = r.I16();
  h.maxcv = r.I16();
  h.lq_type = r.I16();
  h.itmaxg = r.I16();
  h.itmaxp = r.I16();
  h.n_periods = r.I16();
  h.algorithm = r.I16();
  h.ntp = r.I16();
  h.types = r.I16();
  h.first.value = r.I32();
  h.last.value = r.I32();
  h.penalty = r.I16() != 0;
  h.gtol = r.F64();
  h.tol1 = r.F64();
  h.tol2 = r.F64();
  h.disc = r.F64();
  return h;
}

// The settings a file may hold; anything else is a corrupt file, not a game. The limits are
// those the commands keep to: a quadratic loss only ever comes with the linear-quadratic game,
// which alone knows what to do with its matrices (the other routes read the loss from paths
// and weights that such a file does not hold), and the iteration limits, tolerances and
// discount factor are the ones ControlOpt accepts.
bool HeaderValid(const Header& h, const model::TModel& m) {
  const int game_type = h.types % 10;
  const int loss_type = h.types / 10;
  const int first = m.data.PeriodColumn(h.first);
  const int last = m.data.PeriodColumn(h.last);
  const bool quadratic_loss = loss_type == static_cast<int>(model::LossType::kLinearQuadratic);
  const bool lq_game = game_type == static_cast<int>(model::GameType::kLinearQuadratic);
  return h.n_players >= 1 && h.n_players <= kMaxPlayers && h.maxsv >= 1 &&
         h.maxsv <= kMaxGameBound && h.maxcv >= 1 && h.maxcv <= kMaxGameBound && h.lq_type >= 0 &&
         h.lq_type <= model::kLqNash && h.itmaxg >= 1 && h.itmaxp >= 1 && h.algorithm >= 0 &&
         h.algorithm <= model::kGameGaussNumeric && h.ntp >= 1 && h.types >= 0 && game_type <= 2 &&
         loss_type <= 2 && (!quadratic_loss || lq_game) && h.gtol >= 0 && h.tol1 >= 0 &&
         h.tol2 >= 0 && h.disc > 0 && std::isfinite(h.disc) && h.n_periods == m.data.n_periods() &&
         first >= 0 && first <= last && last < m.data.n_periods();
}

// Reads one name list of count names; false when a name is not one of the model's variables.
bool ReadNames(ByteReader& r, const model::TModel& m, int count, std::vector<int>& vars) {
  vars.clear();
  for (int i = 0; i < count; ++i) {
    const int v = m.FindVariable(r.Text(kNameBytes));
    if (r.failed() || v < 0) {
      return false;
    }
    vars.push_back(v);
  }
  return true;
}

void WriteRows(ByteWriter& w, const std::vector<std::vector<double>>& rows, int first, int count) {
  for (int k = first; k < first + count; ++k) {
    for (const double x : rows[At(k)]) {
      w.F64(x);
    }
  }
}

void ReadRows(ByteReader& r, std::vector<std::vector<double>>& rows, int first, int count) {
  for (int k = first; k < first + count; ++k) {
    for (double& x : rows[At(k)]) {
      x = r.F64();
    }
  }
}

}  // namespace

std::string WriteGameFile(const model::TModel& m, const model::ControlGame& g) {
  std::string bytes;
  ByteWriter w(bytes);
  const bool lq = g.game_type == model::GameType::kLinearQuadratic;
  for (const int v :
       {g.n_players, g.maxsv, g.maxcv, g.lq_solution_type, g.itmaxg, g.itmaxp, m.data.n_periods(),
        g.algorithm, g.ntp, static_cast<int>(g.game_type) + 10 * static_cast<int>(g.loss_type)}) {
    w.I16(Short(v));
  }
  w.I32(m.data.ColumnPeriod(g.first_column).value);
  w.I32(m.data.ColumnPeriod(g.last_column).value);
  w.I16(g.penalty ? 1 : 0);
  w.F64(g.gtol);
  w.F64(lq ? g.matrix_tol : g.ptol);
  w.F64(lq ? g.stability_tol : g.ltol);
  w.F64(g.disc);
  for (const model::GamePlayer& p : g.players) {
    w.I16(Short(static_cast<int>(p.targets.size())));
  }
  for (const model::GamePlayer& p : g.players) {
    w.I16(Short(static_cast<int>(p.controls.size())));
  }
  for (const model::GamePlayer& p : g.players) {
    for (const int v : p.targets) {
      w.Text(m.var_name(v), kNameBytes);
    }
  }
  for (const model::GamePlayer& p : g.players) {
    for (const int v : p.controls) {
      w.Text(m.var_name(v), kNameBytes);
    }
  }
  for (const model::GamePlayer& p : g.players) {
    const int t = static_cast<int>(p.targets.size());
    const int c = static_cast<int>(p.controls.size());
    if (g.loss_type == model::LossType::kLinearQuadratic) {
      WriteMatrix(w, p.q, g.maxsv, t, t);
      WriteMatrix(w, p.r, g.maxcv, c, c);
      WriteMatrix(w, p.s, g.maxcv, t, c);
    } else if (g.loss_type == model::LossType::kRegulator) {
      WriteRows(w, p.paths, 0, t);
      WriteRows(w, p.weights, 0, t);
      if (g.penalty) {
        WriteRows(w, p.weights, g.maxsv, c);
      }
    }
  }
  if (g.loss_type == model::LossType::kLinearQuadratic && g.n_players > 1) {
    for (const model::GamePlayer& p : g.players) {
      w.F64(p.weight);
    }
  }
  return bytes;
}

int ReadGameFile(std::string_view bytes,
                 const model::TModel& m,
                 std::unique_ptr<model::ControlGame>& game) {
  ByteReader r(bytes);
  const Header h = ReadHeader(r);
  if (r.failed() || !HeaderValid(h, m)) {
    return kGameFileCorrupt;
  }
  GameOptions options;
  options.n_players = h.n_players;
  options.maxsv = h.maxsv;
  options.maxcv = h.maxcv;
  options.loss_type = static_cast<model::LossType>(h.types / 10);
  options.first_column = m.data.PeriodColumn(h.first);
  options.last_column = m.data.PeriodColumn(h.last);
  options.disc = h.disc;
  options.penalty = h.penalty;
  std::vector<int> targets(At(h.n_players));
  std::vector<int> controls(At(h.n_players));
  for (int& n : targets) {
    n = r.I16();
  }
  for (int& n : controls) {
    n = r.I16();
  }
  std::size_t doubles = 0;
  std::size_t names = 0;
  for (int i = 0; i < h.n_players; ++i) {
    const int t = targets[At(i)];
    const int c = controls[At(i)];
    if (t < 0 || t > h.maxsv || c < 0 || c > h.maxcv) {
      return kGameFileCorrupt;
    }
    names += At(t + c);
    if (options.loss_type == model::LossType::kLinearQuadratic) {
      doubles += At(t * t + c * c + t * c);
    } else if (options.loss_type == model::LossType::kRegulator) {
      doubles += At(2 * t + (h.penalty ? c : 0)) * At(h.n_periods);
    }
  }
  if (options.loss_type == model::LossType::kLinearQuadratic && h.n_players > 1) {
    doubles += At(h.n_players);
  }
  // Everything the counts promise must be there before a table is made for it.
  if (r.failed() || r.remaining() < names * kNameBytes + doubles * 8) {
    return kGameFileCorrupt;
  }
  std::unique_ptr<model::ControlGame> g;
  try {
    g = MakeGame(m, options);
  } catch (const std::bad_alloc&) {
    return kGameFileUnreadable;
  }
  g->game_type = static_cast<model::GameType>(h.types % 10);
  g->lq_solution_type = h.lq_type;
  g->itmaxg = h.itmaxg;
  g->itmaxp = h.itmaxp;
  g->algorithm = h.algorithm;
  g->ntp = h.ntp;
  g->gtol = h.gtol;
  const bool lq = g->game_type == model::GameType::kLinearQuadratic;
  (lq ? g->matrix_tol : g->ptol) = h.tol1;
  (lq ? g->stability_tol : g->ltol) = h.tol2;
  for (int i = 0; i < h.n_players; ++i) {
    if (!ReadNames(r, m, targets[At(i)], g->player(i).targets)) {
      return kGameFileCorrupt;
    }
  }
  for (int i = 0; i < h.n_players; ++i) {
    if (!ReadNames(r, m, controls[At(i)], g->player(i).controls)) {
      return kGameFileCorrupt;
    }
  }
  for (model::GamePlayer& p : g->players) {
    const int t = static_cast<int>(p.targets.size());
    const int c = static_cast<int>(p.controls.size());
    if (g->loss_type == model::LossType::kLinearQuadratic) {
      ReadMatrix(r, p.q, g->maxsv, t, t);
      ReadMatrix(r, p.r, g->maxcv, c, c);
      ReadMatrix(r, p.s, g->maxcv, t, c);
    } else if (g->loss_type == model::LossType::kRegulator) {
      ReadRows(r, p.paths, 0, t);
      ReadRows(r, p.weights, 0, t);
      if (g->penalty) {
        ReadRows(r, p.weights, g->maxsv, c);
      }
    }
  }
  if (g->loss_type == model::LossType::kLinearQuadratic && g->n_players > 1) {
    for (model::GamePlayer& p : g->players) {
      p.weight = r.F64();
    }
  }
  if (r.failed()) {
    return kGameFileCorrupt;
  }
  g->modified = false;
  game = std::move(g);
  return kGameFileOk;
}

}  // namespace tarvolen::control
