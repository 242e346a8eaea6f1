/*
 * Checks StatusMessage: named script statuses map to their texts, negative codes with no entry
 * give "Undocumented error", and zero or positive codes give no text.
 */
#include "base/status.h"

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(StatusMessage, TableAndFallbacks) {
  EXPECT_EQ(StatusMessage(ScriptStatus::kNoActiveModel), "No active model");
  EXPECT_EQ(StatusMessage(ScriptStatus::kPathNotFound), "Path not found");
  EXPECT_EQ(StatusMessage(ScriptStatus::kNotALogFile), "File is not a log file");
  EXPECT_EQ(StatusMessage(-16), "Undocumented error");
  EXPECT_EQ(StatusMessage(-1000), "Undocumented error");
  EXPECT_EQ(StatusMessage(0), "");
  EXPECT_EQ(StatusMessage(999), "");
}

}  // namespace
}  // namespace tarvolen
