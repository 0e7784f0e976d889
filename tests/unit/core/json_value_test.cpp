#include "core/json_value.hpp"

#include <gtest/gtest.h>

using namespace oryn;

TEST(JsonParse, KeepsDuplicateKeysInOrder)
{
    auto value = json::parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->members.size(), 3u);
    EXPECT_EQ(value->count("a"), 2u);
    EXPECT_EQ(value->find("a")->int_value, 1);
    EXPECT_EQ(value->find_last("a")->int_value, 3);
}
