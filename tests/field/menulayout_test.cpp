// The menu layout table read into records: texture rows, window blocks and
// the element rows of each kind, rows that are skipped, names resolved to
// textures and sub-menu blocks, and the texture count check.
#include <cmath>
#include <cstring>

#include "menu/menulayout.h"
#include "table_support.h"

namespace tabletest {
namespace {

// Filled in call order by FakeTexture. Its size also numbers the handles, so entries left from an
// earlier test would shift the expected 101 and 102; SetUp clears it for that reason.
std::vector<std::string> g_texturePaths;
// The path is recorded before the failure check, so a failed load uses up a number too: a first
// good path gives 101, a "missing" one gives -1, and a third would give 103.
int FakeTexture(const char* path) {
    g_texturePaths.push_back(path);
    if (std::strstr(path, "missing")) return -1;
    return 100 + static_cast<int>(g_texturePaths.size());
}

// Builds a table row from (column, text) pairs, leaving the other cells empty. Columns run from 0
// to 24; a higher one would write past the vector.
std::vector<std::string> Row(std::initializer_list<std::pair<int, std::string>> cells) {
    std::vector<std::string> r(25);
    for (const auto& [c, v] : cells) r[size_t(c)] = v;
    return r;
}

class MenuLayoutTest : public TableTest {
protected:
    // The loader has to be in place before Load, which turns the TEX rows into slots through it.
    void SetUp() override {
        TableTest::SetUp();
        g_texturePaths.clear();
        layout.loadTexture = FakeTexture;
    }
    void TearDown() override {
        ReleaseMenuLayout(layout);
        TableTest::TearDown();
    }
    // Reads whatever Table() last wrote under that name. A test that skips Table() exercises the
    // missing-table case, which still returns 1.
    int Load() { return LoadMenuLayout(layout, (dir + "/text/menudef.csv").c_str(), nullptr, nullptr); }
    MenuLayout layout;
};

// One grid covers the good rows and the ignored ones. The first block yields six elements: bg,
// item, money, lost, the long-named button and the unknown SPARKLE. The comment row, the empty
// first cell and the two kinds with leading white space yield none, so adding a row here shifts
// the element indexes checked below.
fixtures::Grid LayoutGrid() {
    return {
        Row({{0, "TEX"}, {1, "never"}, {2, "row0.itp"}}),  // row 0 is never a texture row
        Row({{0, "TEX"}, {1, "menucom"}, {2, "system/menucom.itp"}}),
        Row({{0, "TEX"}, {1, "icons"}, {2, "system/icons.itp"}}),
        Row({{0, "IMAGE"}, {1, "outside a block: ignored"}}),
        Row({{0, "[MENU]"}, {1, "CAMPMENU"}, {2, "CCampMenu"}, {3, "1"}, {4, "2"}, {5, "480"}, {6, "272"},
             {7, "9"}, {8, "1"}, {9, "11"}, {13, "15"}}),
        Row({{0, "IMAGE"}, {1, "bg"}, {2, "icons"}, {3, "4"}, {4, "5"}, {5, "64"}, {6, "32"}, {7, "16"}, {8, "8"},
             {9, "32"}, {10, "16"}, {11, "3"}, {12, "7"}, {13, "FLAG_A"}, {14, "2"}, {15, "90"}, {20, "4"},
             {23, "1"}, {24, "6"}}),
        Row({{0, "// comment"}}),
        Row({{0, ""}, {1, "empty first cell"}}),
        Row({{0, " IMAGE"}, {1, "leading space"}}),
        Row({{0, "\tIMAGE"}, {1, "leading tab"}}),
        Row({{0, "SELECTBUTTON"}, {1, "item"}, {2, "menucom"}, {5, "10"}, {6, "10"}, {9, "8"}, {10, "8"},
             {11, "9"}, {12, "2"}, {15, "3"}, {16, "-1"}, {17, "-2"}, {18, "11"}, {19, "12"}, {21, "5"}, {22, "6"}}),
        Row({{0, "SUBMENU"}, {1, "money"}, {2, "MONEYWND"}, {3, "300"}, {4, "200"}, {7, "2"}, {8, "3"}, {15, "0"}}),
        Row({{0, "SUBMENU"}, {1, "lost"}, {2, "NOWHERE"}, {15, "4"}}),
        Row({{0, "BUTTON"}, {1, std::string(40, 'n')}, {2, "unknown texture"}}),
        Row({{0, "SPARKLE"}, {1, "unknown kind"}}),
        Row({{0, "[MENUEND]"}}),
        Row({{0, "[MENU]"}, {1, "MONEYWND"}, {2, "CMemoryCollectRatio"}}),
        Row({{0, "WINDOW"}, {1, "frame"}, {2, "menucom"}, {13, "FF203040"}, {14, "2"}, {15, "2"}, {16, "4"},
             {17, "60"}, {18, "5"}, {19, "28"}}),
        Row({{0, "WINDOW"}, {1, "plain"}, {15, "7"}}),
        Row({{0, "TEXT"}, {1, "gold"}, {2, std::string(120, 'g')}, {3, "8"}, {4, "9"}, {5, "100.5"}, {6, "2"},
             {7, "1"}, {15, "FFFFFF"}, {16, "14"}, {17, "0.9"}, {18, "90"}, {19, "3"}}),
        Row({{0, "BELT"}, {1, "belt"}, {2, "Camp"}, {5, "200"}, {6, "20"}, {7, "10"}, {8, "2"}, {9, "30"},
             {10, "150"}, {13, "80000000"}, {15, "FFE0E0"}, {16, "12"}, {17, "1"}, {18, "1"}, {19, "5"}}),
        Row({{0, "[MENUEND]"}}),
        // The table ends inside this block: it is closed there.
        Row({{0, "[MENU]"}, {1, "LAST"}, {2, "NoSuchClass"}}),
        Row({{0, "TEXT"}, {1, "t"}, {2, "x"}}),
    };
}

TEST_F(MenuLayoutTest, BlocksAndElementsOfEveryKind) {
    Table("text/menudef.csv", LayoutGrid());
    ASSERT_EQ(Load(), 1);
    // Textures in table order, paths under the data root.
    ASSERT_EQ(layout.textureCount, 2);
    // Two handles, not three: the TEX row at row 0 never reaches the loader, or "icons" would have
    // got 103.
    EXPECT_EQ(layout.textureSlots, (std::vector<int32_t>{101, 102}));
    EXPECT_EQ(g_texturePaths, (std::vector<std::string>{dir + "/system/menucom.itp", dir + "/system/icons.itp"}));
    EXPECT_EQ(alerts.Count(), 0u);

    ASSERT_EQ(layout.windowCount, 3);
    const MenuWindowRecord* camp = FindMenuWindowRecord(layout, "CAMPMENU");
    // Compared by address, so the lookup must return the record inside layout, and a null result
    // stops the test before camp is read.
    ASSERT_EQ(camp, &layout.windows[0]);
    EXPECT_EQ(camp->classId, 5);
    EXPECT_FLOAT_EQ(camp->clipLeft, 1);
    EXPECT_FLOAT_EQ(camp->clipBottom, 272);
    EXPECT_EQ(camp->userValue, 9);
    EXPECT_EQ(camp->hasCursor, 1);
    // Columns 9 to 13 land in values[0] to values[4].
    EXPECT_EQ(camp->values[0], 11);
    EXPECT_EQ(camp->values[4], 15);
    ASSERT_EQ(camp->elementCount, 6);

    const MenuElementRecord& bg = camp->elements[0];
    EXPECT_EQ(bg.kind, kMenuElementImage);
    EXPECT_STREQ(bg.name, "bg");
    // A position in textureSlots, not a handle: "icons" is the second accepted TEX row, so 1 leads
    // to handle 102.
    EXPECT_EQ(bg.textureIndex, 1);
    EXPECT_FLOAT_EQ(bg.x, 4);
    EXPECT_FLOAT_EQ(bg.height, 32);
    EXPECT_FLOAT_EQ(bg.srcLeft, 16);
    EXPECT_FLOAT_EQ(bg.srcTop, 8);
    // The table gives a source corner and size, while the record holds edges: 16 + 32 = 48 across
    // and 8 + 16 = 24 down.
    EXPECT_FLOAT_EQ(bg.srcRight, 48);
    EXPECT_FLOAT_EQ(bg.srcBottom, 24);
    // Degrees in the table, radians in the record: 90 becomes about 1.5708.
    EXPECT_NEAR(bg.rotation, 1.5708f, 1e-4f);
    EXPECT_EQ(bg.openEffect, 3);
    EXPECT_EQ(bg.activeEffect, 0);  // only 1 and 2 are kept
    EXPECT_EQ(bg.focusEffects, 600);
    EXPECT_EQ(bg.inputEffects, 2);
    EXPECT_EQ(bg.flags, 4);
    EXPECT_EQ(bg.screenSpace, 1);
    EXPECT_EQ(bg.fixedPitch, 6);

    const MenuElementRecord& item = camp->elements[1];
    EXPECT_EQ(item.kind, kMenuElementSelectButton);
    EXPECT_EQ(item.textureIndex, 0);
    // Column 11 holds 9 here and is stored as 0, while the 3 in the row above was kept.
    EXPECT_EQ(item.openEffect, 0);
    EXPECT_EQ(item.activeEffect, 2);
    EXPECT_EQ(item.elementId, 3);
    EXPECT_EQ(item.selectable, 1);
    EXPECT_FLOAT_EQ(item.hitTop, -2);
    EXPECT_FLOAT_EQ(item.hitBottom, 12);
    EXPECT_FLOAT_EQ(item.anchorY, 6);

    const MenuElementRecord& money = camp->elements[2];
    EXPECT_EQ(money.kind, kMenuElementSubMenu);
    // MONEYWND is named before its block has been read, so the link depends on later rows, and the
    // window records must stay at the same address once it is set.
    EXPECT_EQ(money.subMenu, FindMenuWindowRecord(layout, "MONEYWND"));  // a block further down
    EXPECT_EQ(money.selectable, 0);
    EXPECT_FLOAT_EQ(money.cursorShiftX, 2);
    EXPECT_FLOAT_EQ(money.cursorShiftY, 3);
    // An unknown block name leaves a null link but keeps the element. Its column 15 holds 4, which
    // becomes a plain 1 in selectable.
    EXPECT_EQ(camp->elements[3].subMenu, nullptr);
    EXPECT_EQ(camp->elements[3].selectable, 1);
    EXPECT_EQ(camp->elements[4].kind, kMenuElementButton);
    EXPECT_EQ(std::strlen(camp->elements[4].name), 31u);
    // A texture name that no TEX row declares gives -1 and raises no alert.
    EXPECT_EQ(camp->elements[4].textureIndex, -1);
    // An unknown kind still takes a place in the list, unlike the skipped rows.
    EXPECT_EQ(camp->elements[5].kind, kMenuElementNone);

    const MenuWindowRecord& moneyWnd = layout.windows[1];
    EXPECT_EQ(moneyWnd.classId, 85);
    ASSERT_EQ(moneyWnd.elementCount, 4);
    const MenuElementRecord& frame = moneyWnd.elements[0];
    // Eight hex digits with the top bit set, which a signed 32-bit parse could not hold.
    EXPECT_EQ(frame.fillColor, 0xFF203040u);
    EXPECT_EQ(frame.frameThickness, 2);
    // Column 15 is translated, not copied: 2 becomes 4 here, and the 7 of the "plain" row becomes
    // 0.
    EXPECT_EQ(frame.drawKind, 4);
    EXPECT_FLOAT_EQ(frame.leftCap, 4);
    EXPECT_FLOAT_EQ(frame.rightCapStart, 60);
    EXPECT_FLOAT_EQ(frame.topCap, 5);
    EXPECT_FLOAT_EQ(frame.bottomCapStart, 28);
    EXPECT_EQ(moneyWnd.elements[1].drawKind, 0);
    const MenuElementRecord& gold = moneyWnd.elements[2];
    // 120 characters are cut to 95.
    EXPECT_EQ(std::strlen(gold.text), 95u);
    EXPECT_FLOAT_EQ(gold.boxWidth, 100.5f);
    EXPECT_EQ(gold.style, 2);
    EXPECT_EQ(gold.align, 1);
    // Six digits stay as written; no alpha is filled in.
    EXPECT_EQ(gold.textColor, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(gold.fontSize, 14);
    EXPECT_FLOAT_EQ(gold.scaleX, 0.9f);
    EXPECT_FLOAT_EQ(gold.maxWidth, 90);
    EXPECT_EQ(gold.column19, 3);
    const MenuElementRecord& belt = moneyWnd.elements[3];
    EXPECT_STREQ(belt.text, "Camp");
    EXPECT_FLOAT_EQ(belt.textX, 10);
    EXPECT_FLOAT_EQ(belt.fadeInWidth, 30);
    EXPECT_FLOAT_EQ(belt.fadeOutStart, 150);
    EXPECT_EQ(belt.fillColor, 0x80000000u);
    EXPECT_EQ(belt.textColor, 0xFFE0E0u);
    EXPECT_EQ(belt.style, 1);
    EXPECT_EQ(belt.column19, 5);

    const MenuWindowRecord* last = FindMenuWindowRecord(layout, "LAST");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->classId, 0);
    EXPECT_EQ(last->elementCount, 1);
    // Block names match by exact case.
    EXPECT_EQ(FindMenuWindowRecord(layout, "camPMENU"), nullptr);

    // TearDown releases the same layout again, so a second release must be harmless. The record
    // pointers taken above are not used after this.
    ReleaseMenuLayout(layout);
    EXPECT_EQ(layout.windowCount, 0);
    EXPECT_EQ(FindMenuWindowRecord(layout, "CAMPMENU"), nullptr);
}

TEST_F(MenuLayoutTest, ClassAndKindNames) {
    // "CConfigBtnMenu" is the start of "CConfigBtnMenu2", so whole names must be compared.
    // "cCampMenu" differs from a known class only in case and gives 0.
    const std::pair<const char*, int> classes[] = {{"CPartyAbilityMenu", 2}, {"CConfigBtnMenu", 31},
                                                   {"CConfigBtnMenu2", 32},  {"CDiaryTab", 54},
                                                   {"CMemoryCollectRatio", 85}, {"cCampMenu", 0},
                                                   {"", 0}};
    for (const auto& [name, id] : classes) EXPECT_EQ(MenuClassIdFromName(name), id) << name;
    EXPECT_EQ(MenuElementKindFromName("BELT"), 7);
    EXPECT_EQ(MenuElementKindFromName("image"), 0);
}

TEST_F(MenuLayoutTest, TextureThatDoesNotLoadAndMissingTable) {
    ASSERT_EQ(Load(), 1);  // no table: an empty layout
    EXPECT_EQ(layout.windowCount, 0);
    EXPECT_EQ(layout.textureCount, 0);
    // The comment row fills row 0, which is never read as a texture; without it "a" would be lost.
    Table("text/menudef.csv", {{"// layout"},
                               {"TEX", "a", "system/a.itp"},
                               {"TEX", "b", "system/missing.itp"},
                               {"[MENU]", "W"},
                               {"IMAGE", "i", "b"},
                               {"[MENUEND]"}});
    ASSERT_EQ(Load(), 1);
    // Two TEX rows but one loaded texture: the mismatch is reported once, and Load still returns
    // 1.
    EXPECT_EQ(alerts.CountOf("tex kazu awanai."), 1u);
    // The layout is used as loaded.
    EXPECT_EQ(layout.textureSlots, (std::vector<int32_t>{101, -1}));
    // "b" keeps its index 1 although its slot holds -1, so a failed load differs from an
    // undeclared name, whose index itself is -1.
    EXPECT_EQ(layout.windows[0].elements[0].textureIndex, 1);
}

}  // namespace
}  // namespace tabletest
