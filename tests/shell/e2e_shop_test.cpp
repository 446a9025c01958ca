// The merchant's and the smith's shops and the item menu on the sample data
// set, played by the game program headless: the leader walks to the merchant
// and talks to him, buys a potion (money and the potion count checked in the
// save made from the camp afterwards); the Buy screen's party panels and
// their numbers; buys herbs and compounds a potion,
// then has the smith temper the worn sword; the item menu's button opens the
// tools page and a potion is used on the leader. Serial runs: each plays the
// same way every time.
#include <algorithm>
#include <string>
#include <vector>

#include "field/saveimage.h"
#include "gameshots.h"

namespace {

using namespace SaveLayout;

// The way to the camp's system menu and a save to the first slot, from a
// frame in the field.
std::string SaveFrom(int t) {
    std::string s;
    for (const auto& [dt, key] : {std::pair<int, int>{0, 6}, {10, 9}, {14, 11}, {18, 12}, {30, 12}, {55, 12}, {65, 12}})
        s += "," + std::to_string(t + dt) + ":" + std::to_string(key);
    return s;
}

class ShopRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("shop_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    // Plays and returns the log.
    std::string PlayLog(const std::string& args) {
        EXPECT_EQ(Play(args), 0) << RunLog();
        return RunLog();
    }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    void Keep(const std::string& name, const std::string& as) const { gameshots::Keep(dir + "/" + name, as); }
    // The first slot's save image (its current half).
    std::vector<uint8_t> Saved() const {
        std::ifstream f(dir + "/data/savedata/vitasave/slot0001/SAVEDATA.DAT", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.size() < kImageSize) bytes.clear();
        return bytes;
    }

    std::string dir;
};

// The new game's start (story lines), then west and south to the merchant,
// and confirm: his talk opens the shop (frame 210).
const std::string kToMerchant = "70:11,75:12,90:12,111-180:8,185-200:11,210:12";

TEST_F(ShopRun, TheMerchantSellsAPotionForItsPrice) {
    // The shop's top: decide "Buy"; the tools tab lists the potion first:
    // decide it, keep the count of one, OK and yes; back out twice to the field.
    const std::string presses = kToMerchant + ",255:12,285:12,310:12,335:12,360:13,385:13" + SaveFrom(420);
    const std::string at = "250:" + dir + "/shop.png,305:" + dir + "/count.png,355:" + dir + "/bought.png";
    const std::string log = PlayLog("--frames 540 --trace --press " + presses + " --png-at " + at);
    ASSERT_NE(log.find("event: start smp01:shop"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;

    ASSERT_TRUE(Shot("shop.png"));
    EXPECT_NE(log.find("step: open CAMPMENU"), std::string::npos) << "back in the field for the save";
    Keep("shop.png", "shop_top.png");
    // The shop's panel against the frame kept in the tree (outside it the
    // field goes on behind the menu).
    EXPECT_TRUE(gameshots::MatchesExpected(dir + "/shop.png", "shop_top.png", 24, 2000, {30, 24, 930, 450}));
    ASSERT_TRUE(Shot("count.png"));
    // The buy screen stands over the shop's top, which stays drawn under it
    // with its title in the same place: beside "Buy" no letter of "Trade and
    // Craft" shows through the belt (no texel stands out from its row).
    int showing = 0;
    const float sx = float(width) / 960.0f, sy = float(height) / 544.0f;
    for (int y = int(46 * sy); y < int(68 * sy); ++y) {
        std::vector<int> row;
        for (int x = int(700 * sx); x < int(830 * sx); ++x) {
            const uint32_t p = pixels[size_t(y) * width + size_t(x)];
            row.push_back(int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255));
        }
        std::vector<int> sorted = row;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        const int median = sorted[sorted.size() / 2];
        for (int v : row) showing += v > median + 12;
    }
    EXPECT_EQ(showing, 0) << "the top's title under the buy screen's";
    Keep("count.png", "shop_buy_count.png");
    ASSERT_TRUE(Shot("bought.png"));
    Keep("bought.png", "shop_bought.png");

    const std::vector<uint8_t> img = Saved();
    ASSERT_FALSE(img.empty()) << log;
    EXPECT_EQ(GetU32(img.data(), kOfsGold), 450u) << "500 less the potion's 50";
    EXPECT_EQ(GetI16(img.data(), ItemCountAt(0)), 4) << "three potions and the bought one";
}

// The Buy screen with the potion under the cursor: each status panel draws
// its numbers once, at the panel's colour: attack and defence ("%4d", style
// 0, at +34 and +110 across, +37 down) in the white of the number sheet, HP
// and its maximum ("%4d" and "/%4d", style 1, at +172 and +204, +32 down) in
// the full-HP yellow, times the window colour, which is half grey while the
// list takes no input (0x7f7f7f). A panel dims (times 0x3f3f3f) for a tool
// its member cannot use: the potion needs the member's actor in the field,
// which the leader and Lise have and the four reserve, only marked joined,
// do not. The panels stand 70 apart from (552, 80).
TEST_F(ShopRun, TheBuyScreensPanelsDrawEachNumberOnceAtItsColour) {
    ASSERT_EQ(Play("--frames 285 --press " + kToMerchant + ",255:12 --png-at 280:" + dir + "/buy.png"), 0) << RunLog();
    ASSERT_TRUE(Shot("buy.png"));
    auto pixelsOf = [&](float x0, float y0, float x1, float y1, uint32_t rgb) {
        return Count(x0, y0, x1, y1, [&](int r, int g, int b) {
            return std::abs(r - int(rgb >> 16 & 255)) <= 2 && std::abs(g - int(rgb >> 8 & 255)) <= 2 &&
                   std::abs(b - int(rgb & 255)) <= 2;
        });
    };
    struct Number {
        const char* what;
        float dx, dy, w;
        uint32_t lit, dimmed;
    };
    const Number numbers[] = {{"attack", 34, 37, 46, 0x7F7F7Fu, 0x1F1F1Fu},
                              {"defence", 110, 37, 46, 0x7F7F7Fu, 0x1F1F1Fu},
                              {"HP", 172, 32, 32, 0x7F7F00u, 0x1F1F00u},
                              {"maximum HP", 204, 32, 40, 0x7F7F00u, 0x1F1F00u}};
    for (int place = 0; place < 6; ++place) {
        const bool reserve = place >= 2;
        const float x = 552, y = 80 + 70.0f * float(place);
        for (const Number& n : numbers) {
            const float x0 = x + n.dx, y0 = y + n.dy, x1 = x0 + n.w, y1 = y0 + 16;
            const uint32_t want = reserve ? n.dimmed : n.lit, other = reserve ? n.lit : n.dimmed;
            EXPECT_GE(pixelsOf(x0, y0, x1, y1, want), 20) << "place " << place + 1 << " " << n.what;
            EXPECT_EQ(pixelsOf(x0, y0, x1, y1, other), 0) << "place " << place + 1 << " " << n.what << " drawn again";
        }
    }
    Keep("buy.png", "shop_buy_party.png");
}

TEST_F(ShopRun, TheItemButtonUsesAPotionOnTheLeader) {
    // Button 14 opens the item menu on its tools page: decide the potion, then the leader.
    const std::string presses = "70:11,75:12,90:12,120:14,150:12,170:12,200:13" + SaveFrom(240);
    const std::string at = "145:" + dir + "/tools.png,165:" + dir + "/members.png,190:" + dir + "/used.png";
    ASSERT_EQ(Play("--frames 350 --trace --press " + presses + " --png-at " + at), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_NE(log.find("open ITEMMENUTOP"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_TRUE(Shot("tools.png"));
    Keep("tools.png", "item_tools.png");
    ASSERT_TRUE(Shot("members.png"));
    Keep("members.png", "item_tools_members.png");
    ASSERT_TRUE(Shot("used.png"));

    const std::vector<uint8_t> img = Saved();
    ASSERT_FALSE(img.empty()) << log;
    EXPECT_EQ(GetI16(img.data(), ItemCountAt(0)), 2) << "one of the three potions used";
}

// The merchant's compound and the smith's temper, with the money and items
// they move checked in the save made afterwards. At the merchant: buy two
// herbs (the mineral tab), back to the top, down twice to "Compound" and
// make a potion of two herbs; back out. Right to the smith beside him: down
// three times to "Temper", the worn bronze sword as the piece and the steel
// sword as the material, OK and yes; back out and save.
TEST_F(ShopRun, TheMerchantCompoundsAPotionAndTheSmithTempersTheWornSword) {
    const std::string presses = kToMerchant +
                                ",255:12,285:5,300:12,315:10,330:12,345:12,370:13,385:11,395:11,405:12,430:12,450:12,"
                                "465:12,490:13,510:13,530-550:9,560:12,600:11,610:11,620:11,635:12,660:12,680:12,"
                                "700:12,715:12,740:13,760:13" +
                                SaveFrom(790);
    const std::string at = "425:" + dir + "/compound.png,695:" + dir + "/check.png,735:" + dir + "/tempered.png";
    const std::string log = PlayLog("--frames 900 --trace --press " + presses + " --png-at " + at);
    ASSERT_NE(log.find("event: start smp01:shop"), std::string::npos) << log;
    ASSERT_NE(log.find("event: start smp01:forge"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_TRUE(Shot("compound.png"));
    Keep("compound.png", "shop_compound.png");
    ASSERT_TRUE(Shot("check.png"));
    Keep("check.png", "forge_temper_check.png");
    // Piece, material and result on the check panel against the frame kept
    // in the tree.
    EXPECT_TRUE(gameshots::MatchesExpected(dir + "/check.png", "forge_temper_check.png", 24, 2000, {40, 96, 540, 444}));
    ASSERT_TRUE(Shot("tempered.png"));
    Keep("tempered.png", "forge_tempered.png");

    const std::vector<uint8_t> img = Saved();
    ASSERT_FALSE(img.empty()) << log;
    EXPECT_EQ(GetU32(img.data(), kOfsGold), 456u) << "500 less two herbs (20), the compound (10) and the temper (14)";
    EXPECT_EQ(GetI16(img.data(), ItemCountAt(0)), 4) << "three potions and the compounded one";
    EXPECT_EQ(GetI16(img.data(), ItemCountAt(26)), 0) << "the steel sword went into the temper";
    EXPECT_EQ(GetI16(img.data(), ItemCountAt(2)), 0) << "the bronze sword became the new piece";
    // Aren (character 0) wears the new piece, a generated item.
    EXPECT_GE(GetI16(img.data(), EquippedAt(0, 0)), 1000);
}

// The smith's Temper screen: its "Owned" count stands under the help belt
// ("Choose a piece to temper", down to 72) with a gap, not touching it.
TEST_F(ShopRun, TheTempersOwnedCountClearsTheHelpBelt) {
    // To the merchant, out of his shop; right to the smith, down to "Temper".
    const std::string presses = kToMerchant + ",255:13,275:13,300-320:9,330:12,370:11,380:11,390:11,405:12";
    ASSERT_EQ(Play("--frames 445 --press " + presses + " --png-at 440:" + dir + "/temper.png"), 0) << RunLog();
    ASSERT_TRUE(Shot("temper.png"));
    auto ink = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    int top = -1;
    for (int y = 56; y < 110 && top < 0; ++y)
        if (Count(604, y, 645, y + 1, ink) > 0) top = y;
    ASSERT_GT(top, 0) << "the word \"Owned\"";
    EXPECT_GE(top, 76) << "a gap under the belt";
    Keep("temper.png", "forge_temper_owned.png");
}

}  // namespace
