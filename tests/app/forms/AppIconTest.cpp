// The program's icon is compiled into the library and loads without any image plugin.
#include "app/forms/AppIcon.h"

#include <gtest/gtest.h>

TEST(AppIcon, LoadsFromTheProgramsResources) {
  const QIcon icon = AppIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(64, 64).isNull());
}
