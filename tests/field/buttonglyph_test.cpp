// The button-glyph table follows the key configuration: each logical button
// shows the glyph whose default button it now sits on. (What the prompts draw
// with it is tested with the prompts.)
#include <gtest/gtest.h>

#include <vector>

#include "app/padstate.h"
#include "field/buttonglyph.h"

namespace {

TEST(ButtonGlyphs, FollowTheKeyConfiguration) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> assignments;  // logical -> physical
        std::vector<uint32_t> expected;
    };
    const std::vector<uint32_t> identity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Case cases[] = {
        {"defaults", {}, identity},
        // Attack on the guard button and back: codes 0 and 3 trade glyphs.
        {"attack and guard swapped",
         {{kBtnAttack, 1}, {kBtnGuard, 0}},
         {3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"menu and map swapped",
         {{kBtnMenu, 7}, {kBtnMap, 6}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15}},
        // A button that no default glyph shows keeps the default code.
        {"attack on an unshown button", {{kBtnAttack, 14}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"skill on the step button", {{kBtnSkill, 3}}, {0, 1, 2, 3, 4, 5, 6, 7, 1, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        PadState pad;
        ButtonMap map;
        map.SetDefaults(&pad);
        for (const auto& [logical, physical] : c.assignments) map.SetButton(logical, physical);
        uint32_t table[16];
        BuildButtonGlyphTable(map, table);
        EXPECT_EQ(std::vector<uint32_t>(table, table + 16), c.expected) << c.what;
    }
}

}  // namespace
