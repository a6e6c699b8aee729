// The sky icon table: the weather application's sky numbers as the lock
// screen's icon codes.
#include <gtest/gtest.h>

#include "lockscreen/weather_line.h"

namespace {

TEST(SkyIconTableTest, MapsEveryNumberAndNothingOutside)
{
    const int32_t expected[31] = {0,  36, 32, 30, 28, 26, 34, 11, 12, 5,  6,  16, 18, 38, 39, 37,
                                  44, 31, 33, 29, 26, 9,  12, 5,  6,  16, 18, 38, 45, 47, 46};
    for (int32_t icon = 0; icon <= 30; ++icon)
        EXPECT_EQ(IconCodeFor(icon), expected[icon]) << icon;
    for (int32_t icon : {31, 32, -1, -2147483647 - 1, 2147483647, kAbsent})
        EXPECT_EQ(IconCodeFor(icon), 0) << icon;
}

}  // namespace
