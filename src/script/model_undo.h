// What a command may change in a model besides its runs (per-variable attributes, settings,
// the analysis and order, the data set), kept aside so that a command that fails halfway,
// whether refused or out of memory, leaves the model as it was. Copying costs one copy of the
// data set, so only commands that change many parts at once (fixing) use it.
#pragma once

#include "base/rollback.h"
#include "model/model.h"

namespace tarvolen::script {

class ModelUndo {
 public:
  /// Copies the parts of m (may throw std::bad_alloc, before anything changed).
  explicit ModelUndo(model::TModel& m)
      : attributes_(m.attributes),
        settings_(m.settings),
        counts_(m.counts),
        order_(m.order),
        data_(m.data),
        compiled_(m.compiled),
        loaded_(m.loaded),
        modified_(m.modified) {}

  /// Keeps the changes; without it they are undone when the object goes.
  void Commit() {
    attributes_.Commit();
    settings_.Commit();
    counts_.Commit();
    order_.Commit();
    data_.Commit();
    compiled_.Commit();
    loaded_.Commit();
    modified_.Commit();
  }

 private:
  Rollback<model::VariableAttributes> attributes_;
  Rollback<model::SolveSettings> settings_;
  Rollback<model::ModelCounts> counts_;
  Rollback<model::ModelOrder> order_;
  Rollback<data::DataSet> data_;
  Rollback<bool> compiled_;
  Rollback<bool> loaded_;
  Rollback<bool> modified_;
};

}  // namespace tarvolen::script
