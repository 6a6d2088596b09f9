#include <gtest/gtest.h>
#include "API/Geometry/LogHub.h"
TEST(LogHubSmoke, SourcePath) {
    EXPECT_EQ(SourcePathForLog(AV_SOURCE_ROOT "API/Config_Stuff/LayoutParams.cpp"), "API/Config_Stuff/LayoutParams");
}
