// Undo for commands that change several things: a copy of a value is kept and put back when
// the scope ends without Commit, so a command that fails or runs out of memory halfway leaves
// the model as it was. The copy is made before the change (where failing to make it is still
// harmless); putting it back only moves, which cannot fail.
#pragma once

#include <type_traits>
#include <utility>

namespace tarvolen {

template <typename T>
class Rollback {
  static_assert(std::is_nothrow_move_assignable_v<T>, "putting the copy back must not fail");

 public:
  /// Copies target (may throw std::bad_alloc, before anything changed).
  explicit Rollback(T& target) : target_(target), saved_(target) {}
  ~Rollback() {
    if (!committed_) {
      target_ = std::move(saved_);
    }
  }
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;

  /// Keeps the changes.
  void Commit() { committed_ = true; }

 private:
  T& target_;
  T saved_;
  bool committed_ = false;
};

}  // namespace tarvolen
