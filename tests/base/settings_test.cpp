/*
 * Checks that Settings parses sectioned key=value text with comment, CR-LF and stray lines,
 * matches section and key names without regard to case, marks itself changed only when a value
 * actually differs, and survives a Serialise/Parse round trip.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(Settings, ParseGetSetAndSerialise) {
  Settings s;
  s.Parse("; comment\n[Options]\nSession = 1\r\nAutoSave=0\n[KESTA]\nBoxTimer=250\nstray line\n");
  EXPECT_EQ(s.Get("options", "session"), "1");
  EXPECT_EQ(s.GetInt("Kesta", "BoxTimer", 0), 250);
  EXPECT_EQ(s.GetInt("Kesta", "Missing", 7), 7);
  EXPECT_FALSE(s.changed());
  s.Set("Options", "Session", "1");
  EXPECT_FALSE(s.changed());  // same value
  s.Set("Model", "Lastfile", "m.kmf");
  EXPECT_TRUE(s.changed());
  Settings copy;
  copy.Parse(s.Serialise());
  EXPECT_EQ(copy.Get("Model", "Lastfile"), "m.kmf");
  EXPECT_EQ(copy.Get("Options", "AutoSave"), "0");
}

}  // namespace
}  // namespace tarvolen
