/*
 * Checks that island payloads serialize to compact JSON with every key present in a fixed order
 * and null for each absent optional, and that set_island sends them to the island window. The
 * parameterized suite names each gtest case from its name field, and SetIsland reads what was sent
 * back from the fake shell in the fakes fixture.
 */
#include "dictation/island_events.hpp"
#include "support/app_with_fakes.hpp"

#include <gtest/gtest.h>

namespace oryn {
namespace {

// The name becomes the gtest case name through the lambda that closes the instantiation, so it
// must hold only letters, digits and underscores.
struct PayloadCase {
    char const* name;
    IslandPayload payload;
    std::string json;
};

class IslandPayloadJson : public ::testing::TestWithParam<PayloadCase> { };

TEST_P(IslandPayloadJson, IsCompactWithAllKeysInOrder)
{
    EXPECT_EQ(serialize_island_payload(GetParam().payload), GetParam().json);
}

// In the escapes case the expected text is split so that the quote, backslash and newline appear
// JSON-escaped while é and the ellipsis, in an ordinary literal, go through as raw UTF-8.
INSTANTIATE_TEST_SUITE_P(Payloads, IslandPayloadJson,
    ::testing::Values(
        PayloadCase { "listening", { .state = "listening", .sound = true },
            R"({"state":"listening","label":null,"preview":null,"pasted":null,"sound":true,"placement":null})" },
        PayloadCase { "setup_idle", { .state = "idle", .sound = false, .placement = Placement {} },
            R"({"state":"idle","label":null,"preview":null,"pasted":null,"sound":false,)"
            R"("placement":{"notch":false,"notchWidth":0.0}})" },
        PayloadCase { "done_empty_label",
            { .state = "done", .label = "", .preview = "Bonjour", .pasted = false, .sound = false },
            R"({"state":"done","label":"","preview":"Bonjour","pasted":false,"sound":false,"placement":null})" },
        PayloadCase { "done_pasted", { .state = "done", .label = "Titre", .preview = "", .pasted = true },
            R"({"state":"done","label":"Titre","preview":"","pasted":true,"sound":false,"placement":null})" },
        PayloadCase { "escapes", { .state = "error", .label = "a \"b\" \\ c\nd\u00e9…", .sound = true },
            R"({"state":"error","label":"a \"b\" \\ c\nd)"
            "\u00e9…"
            R"(","preview":null,"pasted":null,)"
            R"("sound":true,"placement":null})" },
        PayloadCase { "notch_width", { .state = "idle", .placement = Placement { true, 212.5 } },
            R"({"state":"idle","label":null,"preview":null,"pasted":null,"sound":false,)"
            R"("placement":{"notch":true,"notchWidth":212.5}})" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PlacementJson, WritesTheWidthWithADecimalPoint)
{
    // A default Placement is written as notch false with width 0.0, and whole widths keep their
    // decimal point.
    EXPECT_EQ(serialize_placement(Placement {}), R"({"notch":false,"notchWidth":0.0})");
    EXPECT_EQ(serialize_placement(Placement { true, 180.0 }), R"({"notch":true,"notchWidth":180.0})");
}

class SetIsland : public ::testing::Test, protected testing::AppWithFakes<> { };

TEST_F(SetIsland, SendsToTheIslandWithTheCurrentSoundsSetting)
{
    // Sounds is read at each call: the first event carries true from the fixture's settings and
    // the second carries false.
    set_island(app, "error", "Connecte-toi d'abord");
    app.shared.settings.lock()->sounds = false;
    set_island(app, "idle", std::nullopt);

    auto events = shell.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].window, "island");
    EXPECT_EQ(events[0].name, "island");
    EXPECT_EQ(events[0].payload,
        R"({"state":"error","label":"Connecte-toi d'abord","preview":null,"pasted":null,"sound":true,"placement":null})");
    EXPECT_EQ(events[1].payload,
        R"({"state":"idle","label":null,"preview":null,"pasted":null,"sound":false,"placement":null})");
}

TEST_F(SetIsland, KeepsAnEmptyLabelAsAnEmptyText)
{
    set_island(app, "thinking", std::string());
    ASSERT_EQ(shell.payloads("island").size(), 1u);
    // An empty label stays an empty string; only a label without a value is written as null.
    EXPECT_NE(shell.payloads("island")[0].find(R"("label":"")"), std::string::npos);
}

}
}
