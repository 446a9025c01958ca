// The merchant's shop and the item menu on the sample data set, played by the
// game program headless: the leader walks to the merchant and talks to him,
// buys a potion (money and the potion count checked in the save made from
// the camp afterwards); the item menu's button opens the tools page and a
// potion is used on the leader. One logic step a frame.
#include <string>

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
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--no-sound " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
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
    ASSERT_EQ(Play("--frames 540 --trace --press " + presses + " --png-at " + at), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_NE(log.find("event: start smp01:shop"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;

    ASSERT_TRUE(Shot("shop.png"));
    EXPECT_NE(log.find("step: open CAMPMENU"), std::string::npos) << "back in the field for the save";
    Keep("shop.png", "shop_top.png");
    // The shop's panel against the frame kept in the tree (outside it the
    // field goes on behind the menu).
    EXPECT_TRUE(gameshots::MatchesExpected(dir + "/shop.png", "shop_top.png", 24, 2000, {30, 24, 930, 450}));
    ASSERT_TRUE(Shot("count.png"));
    Keep("count.png", "shop_buy_count.png");
    ASSERT_TRUE(Shot("bought.png"));
    Keep("bought.png", "shop_bought.png");

    const std::vector<uint8_t> img = Saved();
    ASSERT_FALSE(img.empty()) << log;
    EXPECT_EQ(GetU32(img.data(), kOfsGold), 450u) << "500 less the potion's 50";
    EXPECT_EQ(GetI16(img.data(), ItemCountAt(0)), 4) << "three potions and the bought one";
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

}  // namespace
