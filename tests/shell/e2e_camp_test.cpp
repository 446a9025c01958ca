// The camp on the sample data set, played by the game program headless: the
// menu button opens it with its status windows and the portraits of the
// three who set out along the bottom; cancel closes it. One logic step a
// frame, so a loaded machine does not move the pictures' frames.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "gameshots.h"

namespace {

class CampRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("camp_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    void Keep(const std::string& name, const std::string& as) const { gameshots::Keep(dir + "/" + name, as); }

    std::string dir;
};

TEST_F(CampRun, TheMenuButtonOpensTheCampWithItsStatusWindowsAndPortraits) {
    const std::string at = "135:" + dir + "/camp.png,165:" + dir + "/closed.png";
    ASSERT_EQ(Play("--frames 170 --trace --press 70:11,75:12,90:12,120:6,150:13 --png-at " + at), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("step: open CAMPMENU"), std::string::npos) << log;
    // Each portrait is a disc of its character's colour, 64 units wide, in the
    // middle of its third of the strip from x 120: centres at 240, 480, 720.
    // The discs' rims lie far from the field's greens and browns.
    const float rimX[2] = {214, 454}, top = 490;
    const uint32_t tint[2] = {0x4878C8u, 0xC85878u};
    ASSERT_TRUE(Shot("camp.png"));
    for (int p = 0; p < 2; ++p) EXPECT_GT(Near(rimX[p], top, rimX[p] + 6, top + 8, tint[p], 24), 0.6) << "portrait " << p;
    // The third member is in reserve: its portrait is greyed to half.
    EXPECT_GT(Near(694, top, 700, top + 8, 0x2C5430u, 24), 0.6) << "the greyed portrait";
    // The status bars' rims and the close button in the right column.
    EXPECT_GT(Near(500, 40, 920, 180, 0xE0C070u, 60), 0.03) << "the status bars' gold rims";
    // The field map (item 686) is carried from the start: the map button shows
    // in the column under "System" (its plate); "Memory" below it stays hidden.
    EXPECT_GT(Near(640, 318, 820, 330, 0x3D5678u, 24), 0.6) << "the map button";
    Keep("camp.png", "green_camp_status.png");
    ASSERT_TRUE(Shot("closed.png"));
    for (int p = 0; p < 2; ++p) EXPECT_LT(Near(rimX[p], top, rimX[p] + 6, top + 8, tint[p], 24), 0.1) << "portrait " << p;
}

}  // namespace

namespace {

// From the camp, the party button opens the party menu: the six joined members'
// portraits in a row with their status windows; picking the reserve member
// and then the leader trades them, and the reserve member's portrait moves
// to the first place.
TEST_F(CampRun, ThePartyMenuTradesTheLeaderForTheReserveMember) {
    const std::string at = "160:" + dir + "/party.png,195:" + dir + "/traded.png";
    ASSERT_EQ(Play("--frames 200 --press 70:11,75:12,90:12,120:6,130:11,134:11,138:12,165:12,175:9,180:12 "
                   "--png-at " + at),
              0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    // The six joined members share the width: places of 160 units from x 0,
    // each portrait's disc centred in its place, from y 124.
    const float rim[3] = {54, 214, 374}, top = 138;
    const uint32_t blue = 0x4878C8u, reserveGreen = 0x2C5430u, green = 0x58A860u, greyBlue = 0x243C64u;
    ASSERT_TRUE(Shot("party.png"));
    EXPECT_GT(Near(rim[0], top, rim[0] + 6, top + 8, blue, 24), 0.6) << "the leader first";
    EXPECT_GT(Near(rim[2], top, rim[2] + 6, top + 8, reserveGreen, 24), 0.6) << "the reserve member, greyed";
    Keep("party.png", "green_party_menu.png");
    ASSERT_TRUE(Shot("traded.png"));
    // Each place keeps its own greying: the first place is lit, the third dim.
    EXPECT_GT(Near(rim[0], top, rim[0] + 6, top + 8, green, 24), 0.6) << "the reserve member leads";
    EXPECT_GT(Near(rim[2], top, rim[2] + 6, top + 8, greyBlue, 24), 0.6) << "the old leader waits";
    Keep("traded.png", "green_party_traded.png");
}

}  // namespace

namespace {

// From the camp, the equipment button opens the equipment menu: the first
// member's slots as item rows (the weapon's icon in its row), the caption of
// the weapon under the cursor; the map button puts on the strongest
// equipment and shows its notice over the menu.
TEST_F(CampRun, TheEquipmentMenuShowsTheSlotsAndTheStrongestEquipmentNotice) {
    const std::string at = "150:" + dir + "/equip.png,180:" + dir + "/strongest.png";
    ASSERT_EQ(Play("--frames 185 --press 70:11,75:12,90:12,120:6,130:12,170:7 --png-at " + at), 0) << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    const uint32_t rowIcon = 0x7000FFu, captionIcon = 0x7000FFu, noticeGlass = 0x101828u;
    ASSERT_TRUE(Shot("equip.png"));
    EXPECT_GT(Near(860, 178, 876, 192, rowIcon, 30), 0.6) << "the weapon's icon in the first slot row";
    EXPECT_GT(Near(70, 505, 90, 520, captionIcon, 40), 0.5) << "the weapon's icon in the caption";
    EXPECT_LT(Near(420, 280, 460, 300, noticeGlass, 12), 0.2);
    Keep("equip.png", "green_equipment.png");
    ASSERT_TRUE(Shot("strongest.png"));
    EXPECT_GT(Near(420, 280, 460, 300, noticeGlass, 12), 0.8) << "the notice over the menu";
    Keep("strongest.png", "green_equipment_strongest.png");
}

}  // namespace

namespace {

// The member's model in the equipment menu stands in the lower left, beside
// the slots on the right: turning it with the right stick changes the
// picture there and nowhere on the slot rows.
TEST_F(CampRun, TheEquipmentPreviewTurnsBesideTheSlotsWithoutCoveringThem) {
    const std::string at = "145:" + dir + "/front.png,185:" + dir + "/turned.png";
    ASSERT_EQ(Play("--frames 190 --press 70:11,75:12,90:12,120:6,130:12,150-175:20 --png-at " + at), 0) << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    Picture front;
    ASSERT_TRUE(front.Read(dir + "/front.png"));
    ASSERT_TRUE(Shot("turned.png"));
    ASSERT_EQ(front.pixels.size(), pixels.size());
    // Share of a rectangle whose pixels changed by more than 24 in a channel.
    auto changed = [&](float x0, float y0, float x1, float y1) {
        const float sx = float(width) / 960.0f, sy = float(height) / 544.0f;
        int hits = 0, count = 0;
        for (int y = int(y0 * sy); y < int(y1 * sy); ++y)
            for (int x = int(x0 * sx); x < int(x1 * sx); ++x, ++count) {
                const uint32_t a = front.pixels[size_t(y) * width + x], b = pixels[size_t(y) * width + x];
                for (int shift : {0, 8, 16})
                    if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 24) {
                        ++hits;
                        break;
                    }
            }
        return count ? double(hits) / count : 0.0;
    };
    // The slot rows from x 448 and y 132, four of 84; the left column under the buttons.
    EXPECT_EQ(changed(448, 132, 928, 468), 0.0) << "the model shows through the slot rows";
    EXPECT_GT(changed(24, 120, 440, 468), 0.003) << "the model turns in the lower left";
    Keep("turned.png", "green_equipment_preview.png");
}

// The member's model keeps its place in the menu at any window size, as
// the menu's windows do: the equipment menu played at 1280 x 720 and at
// 960 x 540 shows the face's skin over the same part of the screen (a
// share of the screen that does not follow the window's size).
TEST_F(CampRun, TheEquipmentPreviewKeepsItsPlaceInTheMenuAtAnyWindowSize) {
    // The skin's lit tones (0.95, 0.78, 0.62), which no window of the menu has.
    auto skin = [](int r, int g, int b) { return r > 200 && g > 160 && g < 225 && b > 120 && b < 190 && r - b > 45; };
    // The box of skin inside the preview's window (the left column under the
    // member's row), in logical units of 960 x 544.
    struct Box {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    };
    auto boxOf = [&](const Picture& p) {
        Box b;
        const float sx = 960.0f / float(p.width), sy = 544.0f / float(p.height);
        for (uint32_t y = uint32_t(150.0f / sy); y < uint32_t(470.0f / sy); ++y)
            for (uint32_t x = uint32_t(60.0f / sx); x < uint32_t(430.0f / sx); ++x) {
                const uint32_t c = p.pixels[size_t(y) * p.width + x];
                if (!skin(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255))) continue;
                b.x0 = std::min(b.x0, float(x) * sx), b.x1 = std::max(b.x1, float(x + 1) * sx);
                b.y0 = std::min(b.y0, float(y) * sy), b.y1 = std::max(b.y1, float(y + 1) * sy);
            }
        return b;
    };
    const std::string run = "--frames 150 --press 70:11,75:12,90:12,120:6,130:12 --png-at 145:";
    ASSERT_TRUE(sampleset::SetWindowSize(dir + "/data", 1280, 720));
    ASSERT_EQ(Play(run + dir + "/large.png"), 0) << RunLog();
    ASSERT_TRUE(sampleset::SetWindowSize(dir + "/data", 960, 540));
    ASSERT_EQ(Play(run + dir + "/small.png"), 0) << RunLog();
    Picture large;
    ASSERT_TRUE(large.Read(dir + "/large.png"));
    ASSERT_EQ(large.width, 1280u);
    ASSERT_TRUE(Shot("small.png"));
    ASSERT_EQ(width, 960u);
    const Box a = boxOf(large), b = boxOf(*this);
    std::printf("skin at 1280: %.0f..%.0f x %.0f..%.0f, at 960: %.0f..%.0f x %.0f..%.0f\n", a.x0, a.x1, a.y0, a.y1,
                b.x0, b.x1, b.y0, b.y1);
    ASSERT_LT(a.x0, a.x1) << "no skin at 1280 x 720";
    ASSERT_LT(b.x0, b.x1) << "no skin at 960 x 540";
    for (const auto& [p, q] : {std::pair{a.x0, b.x0}, {a.x1, b.x1}, {a.y0, b.y0}, {a.y1, b.y1}})
        EXPECT_NEAR(p, q, 4.0f);
    Keep("small.png", "green_equipment_preview_960.png");
}

// In the equipment menu, the weapon slot opens its list (the removal row,
// then the spare steel sword) in place of the slots, with the worn sword's
// row above it; deciding the sword goes back to the slots.
TEST_F(CampRun, TheWeaponSlotsListOffersTheSpareSwordAndDecidingItGoesBack) {
    const std::string at = "145:" + dir + "/slots.png,190:" + dir + "/list.png,225:" + dir + "/decided.png";
    ASSERT_EQ(Play("--frames 230 --press 70:11,75:12,90:12,120:6,130:12,150:12,165:11,200:12 --png-at " + at), 0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    const uint32_t icon = 0x7000FFu;
    // The list's second row (the steel sword) lies where the slots' empty armour row is.
    ASSERT_TRUE(Shot("slots.png"));
    EXPECT_LT(Near(860, 262, 876, 276, icon, 30), 0.1) << "the armour slot is empty";
    ASSERT_TRUE(Shot("list.png"));
    EXPECT_GT(Near(860, 256, 876, 270, icon, 30), 0.6) << "the steel sword's row in the list";
    EXPECT_GT(Near(860, 86, 876, 100, icon, 30), 0.6) << "the worn sword's row above the list";
    EXPECT_LT(Near(860, 170, 876, 184, icon, 30), 0.1) << "the removal row has no icon";
    Keep("list.png", "green_equipment_list.png");
    ASSERT_TRUE(Shot("decided.png"));
    EXPECT_GT(Near(860, 178, 876, 192, icon, 30), 0.6) << "back to the slots: the weapon row";
    EXPECT_LT(Near(860, 262, 876, 276, icon, 30), 0.1);
}

// The chest west of the start holds a tempered copy of the bronze
// sword (count 1003: one generated row with three material points): opened,
// its "+" name shows in the item window (kept to look at); in the weapon
// slot's list the copy
// takes the row after the removal row, named with its material total, and
// the spare steel sword moves down a row.
TEST_F(CampRun, TheChestsTemperedSwordJoinsTheWeaponList) {
    const std::string at = "255:" + dir + "/chest.png,385:" + dir + "/tempered.png";
    const uint32_t icon = 0x7000FFu;
    // A slime near the leader can keep the chest from opening: played again
    // until the list holds both rows.
    float copyRow = 0, steelRow = 0;
    for (int attempt = 0; attempt < 3 && (copyRow <= 0.6f || steelRow <= 0.6f); ++attempt) {
        ASSERT_EQ(Play("--frames 390 --press 70:11,75:12,90:12,111-185:8,186-205:10,225:12,265:12,295:6,"
                       "305:12,325:12,355:11 --png-at " + at),
                  0)
            << RunLog();
        EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
        ASSERT_TRUE(Shot("tempered.png"));
        copyRow = Near(860, 256, 876, 270, icon, 30);
        steelRow = Near(860, 330, 876, 345, icon, 30);
    }
    Keep("chest.png", "green_tempered_chest.png");
    EXPECT_GT(copyRow, 0.6) << "the tempered copy's row after the removal row";
    EXPECT_GT(steelRow, 0.6) << "the steel sword a row further down";
    EXPECT_GT(Near(70, 505, 90, 520, icon, 40), 0.5) << "the copy's icon in the caption";
    Keep("tempered.png", "green_equipment_tempered.png");
}

// The skill menu shows the four shortcuts (the second holds the party's
// skill with its red power bar); the first shortcut's list offers that
// skill with its values and bars on the right, and deciding it puts it on
// the first shortcut too.
TEST_F(CampRun, TheSkillMenuPutsTheLearnedSkillOnAShortcut) {
    const std::string at = "160:" + dir + "/skills.png,195:" + dir + "/list.png,225:" + dir + "/set.png";
    ASSERT_EQ(Play("--frames 230 --press 70:11,75:12,90:12,120:6,130:11,140:12,165:12,180:11,200:12 --png-at " + at), 0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    const uint32_t red = 0xFF0000u;
    ASSERT_TRUE(Shot("skills.png"));
    EXPECT_LT(Near(268, 166.5f, 314, 168.5f, red, 40), 0.1) << "the first shortcut is empty";
    EXPECT_GT(Near(268, 251, 314, 253, red, 40), 0.6) << "the second holds the skill";
    Keep("skills.png", "green_skill_menu.png");
    ASSERT_TRUE(Shot("list.png"));
    EXPECT_GT(Near(684, 199, 730, 202, red, 40), 0.8) << "the skill panel's power bar";
    Keep("list.png", "green_skill_list.png");
    ASSERT_TRUE(Shot("set.png"));
    EXPECT_GT(Near(268, 166.5f, 314, 168.5f, red, 40), 0.6) << "the first shortcut now holds it";
}

}  // namespace
