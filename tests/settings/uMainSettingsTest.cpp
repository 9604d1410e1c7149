#include <gtest/gtest.h>

#include "settings/uMainSettings.h"

using namespace quarnel;

TEST(MainSettings, DesignDefaults) {
  const TMainSettings S;
  EXPECT_EQ(S.Columns.Text(), u"Column1=[0-9]{6}\r\nColumn2=[A-Z]{5,10}\r\n");
  EXPECT_EQ(S.Macros.Count(), 0);
  EXPECT_EQ(S.Rotates.Count(), 0);
  EXPECT_EQ(S.Rows, u"1000");
  EXPECT_EQ(S.QuoteChar, u"\"");
  EXPECT_EQ(S.Mode, mpResultList);
}
