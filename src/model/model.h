// The model holder and the model. A holder (one per model document) owns at most one model;
// the model owns everything about it. Only the shell needed by the command interpreter is
// here so far: whether a model is open and loaded.
#pragma once

#include <memory>
#include <string>

namespace tarvolen::model {

class TModel {
 public:
  /// True once equation code is present (compiled or read from a model file).
  bool loaded = false;
};

class TModelObj {
 public:
  std::unique_ptr<TModel> model;
  std::string description;   ///< handed over by ModelOpen " desc "
  std::string message_text;  ///< the last load failure, for the caller to show
  std::string message_caption;
};

}  // namespace tarvolen::model
