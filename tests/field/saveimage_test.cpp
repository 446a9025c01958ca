// The save-data image: every field at its layout offset, the guest place,
// the volumes, the three destinations and the carry-over of a cleared game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "field/gameservices.h"
#include "field/items.h"
#include "field/saveimage.h"
#include "fixtures/save_writer.h"

using namespace actortest;
using namespace SaveLayout;

namespace {

// Fixture that links gm, game, the field state and the image buffers by hand, so that
// BuildSaveData and ApplyCarryOver can run with no real field. The tests fill some state, run one
// of the two, then look at the raw bytes or at the state it left.
class SaveImageTest : public ActorTest {
protected:
    // The zeroed image block, the cleared flags and the fresh item table give every test the same
    // start. Tests that expect 0 in a flag they did not write, such as the refused images, rely on
    // this.
    void SetUp() override {
        ActorTest::SetUp();
        gm.owner = &game;
        game.gameMain = &gm;
        game.field = &shell;
        images = std::make_unique<FieldImages>();
        std::memset(images.get(), 0, sizeof(FieldImages));
        gm.images = images.get();
        gm.markerLock.Init("rwlockMapMarker");
        game.tables.items.assign(kItemRowCount, ItemData{});
        for (int id = 0; id < kItemRowCount; ++id) {
            // Clearing comes first because it leaves the id at -1, the mark of a free row. Rows
            // below kGeneratedItemFirst then get their own index as id, while the generated rows
            // stay free until a test fills one.
            ClearItemRow(game.tables.items[id]);
            if (id < kGeneratedItemFirst) game.tables.items[id].id = id;
        }
        GameFlagsClear();
    }
    // A slot build leaves a CoreMalloc block in game.saveImage, so it goes back through CoreFree
    // and before the base class tears down. The pointers to images and shell are cleared because
    // both belong to this fixture and end with it.
    void TearDown() override {
        if (game.saveImage) CoreFree(game.saveImage);
        game.saveImage = nullptr;
        gm.markerLock.Release();
        gm.images = nullptr;
        game.field = nullptr;
        game.gameMain = nullptr;
        game.tables.items.clear();
        GameFlagsClear();
        ActorTest::TearDown();
    }

    // Puts a new recording actor at the given place into the party table entry of that character.
    // It takes no active slot: a test that needs one sets gm.activeSlots itself.
    RecordingChar* Actor(int character, float x, float y, float z) {
        auto* c = new RecordingChar(&log, 1);
        c->SetPos(x, y, z);
        game.tables.party[character].actor = c;
        return c;
    }

    // Copies the whole half, not just the kImageSize bytes of the image, so a comparison also sees
    // bytes left behind after the image's end.
    std::vector<uint8_t> Checkpoint() const {
        return std::vector<uint8_t>(images->checkpoint, images->checkpoint + kHalfSize);
    }

    // Collects the calls made on the actors; the carry-over tests count entries in it by text.
    CallLog log;
    FieldState shell;
    // Owned here; gm.images is a plain pointer to it, set in SetUp and dropped in TearDown.
    std::unique_ptr<FieldImages> images;
};

// A distinct value in every row the build writes, checked at the offset the
// layout gives it.
TEST_F(SaveImageTest, EveryFieldAtItsOffset) {
    // The coordinates differ in value and sign, so swapped axes would show. Level and HP are set
    // on the actor and not in storedStatus[0], which proves that the image takes them from the
    // actor when there is one.
    RecordingChar* leader = Actor(0, 1.5f, -2.5f, 3.5f);
    leader->level = 12;
    leader->maxHp = 480.0f;
    leader->hp = 321.0f;
    leader->levelBonus = 3;
    game.leader = leader;
    gm.activeSlots[0] = 0;
    gm.activeSlots[1] = 4;  // joined but without an actor: no position
    // The fourth entry is no member: it lands in the spare word after the three saved members, at
    // kOfsSlots + 28.
    gm.savedMembers[0] = 2, gm.savedMembers[1] = 5, gm.savedMembers[2] = 7, gm.savedMembers[3] = 123;
    // The expected rows below pin the stored numbers: kPartyLeader must be written as 2 and
    // kPartyOut as 5. Renumbering these constants would change the meaning of existing images.
    gm.partyState[0] = kPartyLeader;
    gm.partyState[9] = kPartyOut;
    gm.storedStatus[3].level = 7;
    gm.storedStatus[3].exp = 99.5f;
    gm.storedBonus[2].defBonus = 4.25f;
    PartyRecord& r = gm.charData[4].Record();
    r.skillSlots[2].points = 777;
    r.shortcuts[5] = 31;
    r.attackAttr = 26;
    // Parameters are single bytes. -9 is read back unsigned as 256 - 9 = 247, which is the 0xF7 in
    // the table.
    r.params.v[67] = -9;
    r.equipped[3] = 1500;
    r.conditionTimers[14] = 60.0f;
    r.counters[1] = -3;
    r.hideGauges = 1;
    gm.fieldState.gold = 9876543;
    gm.spPool.store(4321);
    shell.playTime = 1234567;
    gm.fieldState.transformCode = 736;
    // First and last index of the flags, and below of the item counts: a wrong stride or a block
    // that is one entry short moves or loses the last one.
    GameFlagWrite(0, 11);
    GameFlagWrite(4999, -22);
    gm.inventory.counts[0] = 5;
    gm.inventory.counts[2015] = -1;
    std::strcpy(gm.fieldState.pendingMapFile, "map/m07/m07.arg");
    gm.interfaceBlocks.monsterRecords1[383] = 0xA1;
    gm.interfaceBlocks.monsterRecords2[0] = 0xA2;
    gm.itemSeen[250] = 0xA3;
    game.option[0] = 0xA4;
    game.option[29] = 0xA5;
    game.partyTactics = 1;
    gm.interfaceBlocks.markers[kSizeMarkers - 1] = 0xA6;
    gm.interfaceBlocks.exploredHeader[0] = 0xA7;
    images->explored[kSizeExplored / 4 - 1] = 0xA8000000u;  // the last byte once little-endian
    gm.interfaceBlocks.exploreTrail[255] = 0xA9;
    gm.interfaceBlocks.mapScreenWords[67] = 0xAA;
    gm.interfaceBlocks.portal[31] = 0xAB;
    gm.interfaceBlocks.mapScreenFloats[15] = 0xAC;
    gm.partyAbility = 2;
    gm.inventory.transformSource = 1;
    game.tables.items[1999].id = 42;
    game.tables.items[1999].cost = 5000;
    gm.inventory.foundPlaces[99][2] = 0xAD;
    gm.inventory.killTask.weapon = 17;
    std::strcpy(gm.inventory.killTask.label, "ev:kill");

    // Type 1 writes to images->checkpoint and leaves game.saveImage alone.
    gm.BuildSaveData(1);
    const uint8_t* img = images->checkpoint;

    // One expected integer. The width picks the reader: one byte is read unsigned, two and four
    // bytes signed, so negative values can be listed as they are except in single bytes.
    struct Int {
        const char* what;
        uint32_t at;
        int bytes;  // 1, 2 or 4
        int64_t want;
    };
    // Offsets are spelled out as base plus index times size, apart from the code that writes them.
    // Skill slot 2 starts at 2 x 12 and its points lie 8 further, so at 32 in the record; shortcut
    // 5 is at 156 + 5 x 2 = 166; party state 9 is at 9 x 4 = 36.
    const Int ints[] = {
        {"version", kOfsVersion, 4, 2304},
        {"leader level from its actor", StatusAt(0), 2, 12},
        {"stored level", StatusAt(3), 2, 7},
        {"leader level bonus", BonusAt(0), 2, 3},
        {"skill slot points", RecordAt(4) + 12 * 2 + 8, 4, 777},
        {"shortcut 5", RecordAt(4) + 156 + 10, 2, 31},
        {"attack attribute", RecordAt(4) + 176, 4, 26},
        {"parameter 67", RecordAt(4) + 180 + 67, 1, 0xF7},
        {"equipped slot 3", EquippedAt(4, 3), 2, 1500},
        {"counter 1", RecordAt(4) + 318, 2, -3},
        {"hide gauges", RecordAt(4) + 320, 4, 1},
        {"party state 0", kOfsPartyState, 4, 2},
        {"party state 9", kOfsPartyState + 36, 4, 5},
        {"active slot 1", kOfsSlots + 4, 4, 4},
        {"active slot 3", kOfsSlots + 12, 4, -1},
        {"saved member 2", kOfsSlots + 24, 4, 7},
        {"spare word", kOfsSlots + 28, 4, 123},
        {"gold", kOfsGold, 4, 9876543},
        {"sp gauge", kOfsSpGauge, 4, 4321},
        {"play time", kOfsPlayTime, 4, 1234567},
        {"transformation code", kOfsTransformCode, 4, 736},
        {"flag 0", FlagAt(0), 4, 11},
        {"flag 4999", FlagAt(4999), 4, -22},
        {"item count 0", ItemCountAt(0), 2, 5},
        {"item count 2015", ItemCountAt(2015), 2, -1},
        {"monster records 1 last", kOfsMonsterRec1 + 383, 1, 0xA1},
        {"monster records 2 first", kOfsMonsterRec2, 1, 0xA2},
        {"obtained spare byte", kOfsObtained + 250, 1, 0xA3},
        {"settings first", kOfsSettings, 1, 0xA4},
        {"settings last", kOfsSettings + 29, 1, 0xA5},
        {"party tactics", kOfsTactics, 1, 1},
        {"marker last", kOfsMarkers + kSizeMarkers - 1, 1, 0xA6},
        {"explored header", kOfsExploredHeader, 1, 0xA7},
        {"explored last", kOfsExplored + kSizeExplored - 1, 1, 0xA8},
        {"trail last", kOfsTrail + 255, 1, 0xA9},
        {"map screen words last", kOfsMapScreenWords + 67, 1, 0xAA},
        {"portal last", kOfsPortal + 31, 1, 0xAB},
        {"map screen floats last", kOfsMapScreenFloats + 15, 1, 0xAC},
        {"party ability", kOfsAbility, 2, 2},
        {"transformation flag", kOfsTransformFlag, 2, 1},
        {"generated row 1999 id", GeneratedRowAt(1999), 4, 42},
        {"generated row 1000 free", GeneratedRowAt(1000), 4, -1},
        {"found places last", kOfsFoundPlaces + 299, 1, 0xAD},
        {"kill task weapon", kOfsKillTask, 4, 17},
    };
    for (const Int& f : ints) {
        const int64_t got = f.bytes == 1 ? GetU8(img, f.at) : f.bytes == 2 ? GetI16(img, f.at) : GetI32(img, f.at);
        EXPECT_EQ(got, f.want) << f.what;
    }
    struct Real {
        const char* what;
        uint32_t at;
        float want;
    };
    // Slot positions are 16 bytes apart, so slot 1 starts at 16 and slot 3 at 48. An x of -200000
    // stands for no position, both for a slot whose character has no actor and for an empty slot.
    // Exact comparison is right here, since each value is copied and not calculated.
    const Real reals[] = {
        {"leader max HP", StatusAt(0) + 4, 480.0f},
        {"leader HP", StatusAt(0) + 8, 321.0f},
        {"stored experience", StatusAt(3) + 20, 99.5f},
        {"defence bonus", BonusAt(2) + 16, 4.25f},
        {"condition timer 14", RecordAt(4) + 256 + 56, 60.0f},
        {"slot 0 x", kOfsSlotPos, 1.5f},
        {"slot 0 y", kOfsSlotPos + 4, -2.5f},
        {"slot 0 z", kOfsSlotPos + 8, 3.5f},
        {"slot 1 without actor", kOfsSlotPos + 16, -200000.0f},
        {"slot 3 empty", kOfsSlotPos + 48, -200000.0f},
    };
    for (const Real& f : reals) EXPECT_EQ(GetF32(img, f.at), f.want) << f.what;
    EXPECT_STREQ(reinterpret_cast<const char*>(img + kOfsMapFile), "map/m07/m07.arg");
    EXPECT_STREQ(reinterpret_cast<const char*>(img + kOfsKillTask + 12), "ev:kill");
    // The two filler blocks must stay zero. ASSERT stops at the first wrong byte, so one misplaced
    // write does not print a failure for every byte of the block.
    for (const Row& z : {Row{"", kOfsZero1, kSizeZero1}, Row{"", kOfsZero2, kSizeZero2}})
        for (uint32_t i = 0; i < z.size; ++i) ASSERT_EQ(img[z.offset + i], 0) << z.offset + i;
}

// The guest place: cleared without a guest, following the guest on the map
// it was placed on, kept as it was on another map.
// The save description lists the party table's entries that hold an active
// slot and have an actor, with the actor's level.
TEST_F(SaveImageTest, DescriptionPartyLinesFromTheField) {
    const char* names[] = {"Aren", "Lise", "Doran", "Mira"};
    for (int i = 0; i < 4; ++i) std::snprintf(game.tables.party[i].name, sizeof game.tables.party[i].name, "%s", names[i]);
    Actor(0, 0, 0, 0)->level = 6;
    Actor(1, 0, 0, 0)->level = 4;  // a reserve member: no slot
    Actor(3, 0, 0, 0)->level = 9;  // the guest slot
    // Only Aren and Mira meet both conditions: Lise has an actor but no slot, Doran has a slot but
    // no actor. The empty slot in between must not end the list early.
    const int32_t slots[4] = {0, 2, -1, 3};  // Doran's slot without an actor
    std::copy(std::begin(slots), std::end(slots), gm.activeSlots);
    // An entry left from an earlier fill. FillSaveParty has to clear what it does not set, or this
    // name would show up as a further line.
    shell.party[5] = {"Stale", 1, true, true};
    gm.FillSaveParty(shell);
    const std::string text = game.SaveDescriptionText();
    // Skips to the line after the one with the play time and compares all the rest, so an extra
    // party line fails too. The two-byte prefix is a literal of its own because a hex escape
    // swallows the hex digits that follow it, and the A of Aren is one.
    EXPECT_EQ(text.substr(text.find('\n', text.find("Play Time")) + 1),
              "\xA1\xA1"
              "Aren          LV 6\n"
              "\xA1\xA1"
              "Mira          LV 9\n");
}

TEST_F(SaveImageTest, GuestPlace) {
    MapScene scene;
    scene.sceneName = "m03";
    gm.mapScene = &scene;
    // Each possible source has its own x: 9 for the leader, 4 for the guest's actor, -7 for the
    // place already stored. The x in the image therefore tells which one the build used.
    game.leader = Actor(0, 9, 9, 9);
    gm.activeSlots[0] = 0;
    struct Case {
        const char* what;
        int guest;  // -1 none
        const char* placedOn;
        bool guestActor;
        float wantX;
        const char* wantMap;
    };
    const Case cases[] = {
        {"no guest", -1, "m03", true, 0.0f, ""},
        {"guest on its map", 6, "m03", true, 4.0f, "m03"},
        {"guest without actor: the leader stands for it", 6, "m03", false, 9.0f, "m03"},
        {"guest placed on another map", 6, "m01", true, -7.0f, "m01"},
    };
    for (const Case& c : cases) {
        // The actor of the case before would otherwise still be in the table, and the case without
        // a guest actor would find it.
        game.tables.party[6].actor = nullptr;
        if (c.guestActor) Actor(6, 4, 5, 6);
        gm.activeSlots[3] = c.guest;
        // Map name and position are set again for every case, so that none depends on what an
        // earlier build left there.
        std::strcpy(gm.mapChange.guest.mapName, c.placedOn);
        gm.mapChange.guest.position = Vector4{-7, -7, -7, 1};
        gm.BuildSaveData(1);
        const uint8_t* img = images->checkpoint;
        EXPECT_EQ(GetF32(img, kOfsGuestPos), c.wantX) << c.what;
        EXPECT_STREQ(reinterpret_cast<const char*>(img + kOfsGuestMap), c.wantMap) << c.what;
        // An empty string and an x of 0 would also pass with old bytes behind them, so both fields
        // are checked to their full size.
        if (c.guest < 0) {
            for (uint32_t i = 0; i < kSizeGuestMap; ++i) EXPECT_EQ(img[kOfsGuestMap + i], 0) << c.what;
            for (uint32_t i = 0; i < kSizeGuestPos; ++i) EXPECT_EQ(img[kOfsGuestPos + i], 0) << c.what;
        }
    }
    // The scene is a local variable; the pointer must not outlive it.
    gm.mapScene = nullptr;
}

// The settings block carries the volumes in force, not the stored bytes.
TEST_F(SaveImageTest, VolumeBytesAreTheCurrentVolumes) {
    // A fill value that none of the volumes or the tactics byte has, so each byte the build
    // replaces can be told from one it copied.
    for (uint8_t& b : game.option) b = 0x55;
    game.sound.bgmVolume = [] { return 3; };
    game.sound.seVolume = [] { return 8; };
    game.sound.voiceVolume = [] { return 10; };
    gm.BuildSaveData(1);
    const uint8_t* img = images->checkpoint;
    EXPECT_EQ(img[kOfsBgmVolume], 3);
    EXPECT_EQ(img[kOfsSeVolume], 8);
    EXPECT_EQ(img[kOfsVoiceVolume], 10);
    // Not the 0x55 of the option block: this byte comes from game.partyTactics, which is still 0
    // here.
    EXPECT_EQ(img[kOfsTactics], 0) << "the companions' tactics byte of the game";
    for (uint32_t at = kOfsSettings; at < kOfsSettings + kSizeSettings; ++at)
        if (at != kOfsBgmVolume && at != kOfsSeVolume && at != kOfsVoiceVolume && at != kOfsTactics) {
            EXPECT_EQ(img[at], 0x55) << at;
        }
    EXPECT_EQ(game.option[kOfsBgmVolume - kOfsSettings], 0x55) << "the game's own block is not changed";
}

// A checkpoint is the second build alone: nothing of the first survives in
// the rows the second leaves empty or shorter.
TEST_F(SaveImageTest, SecondCheckpointReplacesTheFirst) {
    // The first name is longer than the second. Without clearing, its tail would stay behind the
    // terminator of the shorter one, where a string comparison does not look but the byte
    // comparison does.
    std::strcpy(gm.fieldState.pendingMapFile, "map/long_map_name/long_map_name.arg");
    images->checkpoint[kHalfSize - 1] = 0xEE;  // past the image
    gm.BuildSaveData(1);
    std::strcpy(gm.fieldState.pendingMapFile, "map/m1/m1.arg");
    gm.BuildSaveData(1);
    // The expected half is zero except for what WriteImage puts there, so the 0xEE in the last
    // byte has to be gone as well.
    std::vector<uint8_t> expect(kHalfSize, 0);
    WriteImage(gm, expect.data());
    EXPECT_TRUE(Checkpoint() == expect);
    EXPECT_STREQ(reinterpret_cast<const char*>(images->checkpoint + kOfsMapFile), "map/m1/m1.arg");
}

// Type 0 frees the save image the game still holds before it takes a new
// block; types 0 and 2 carry the checkpoint in their second half.
TEST_F(SaveImageTest, SlotAndMemoryBuilds) {
    GameFlagWrite(541, 1);
    gm.fieldState.gold = 100;
    gm.BuildSaveData(1);  // the checkpoint
    // Changed after the checkpoint, so the halves differ: 200 in the fresh first half, 100 in the
    // checkpoint copied to the second.
    gm.fieldState.gold = 200;

    const int32_t freeBefore = CoreHeap().FreeTotal();
    game.saveImage = static_cast<uint8_t*>(CoreMalloc(kBufferSize, "old"));
    ASSERT_NE(game.saveImage, nullptr);
    // Free memory with one block of kBufferSize taken. A build that frees the old block and takes
    // one of the same size ends at this value again; one that loses the old block ends lower.
    const int32_t freeWithOld = CoreHeap().FreeTotal();
    gm.BuildSaveData(0);
    ASSERT_NE(game.saveImage, nullptr);
    EXPECT_EQ(CoreHeap().FreeTotal(), freeWithOld) << "the older block was freed before the new one was taken";
    EXPECT_EQ(GetU32(game.saveImage, kOfsGold), 200u);
    EXPECT_EQ(GetU32(game.saveImage, kHalfSize + kOfsGold), 100u);
    EXPECT_EQ(std::memcmp(game.saveImage + kHalfSize, images->checkpoint, kImageSize), 0);
    // A slot build resets flag 541. It is set again below to show that a memory build leaves it
    // alone.
    EXPECT_EQ(GameFlagRead(541), 0);
    CoreFree(game.saveImage);
    game.saveImage = nullptr;
    EXPECT_EQ(CoreHeap().FreeTotal(), freeBefore);

    GameFlagWrite(541, 1);
    // Dirties the last byte of the memory buffer, beyond the checkpoint's image, to show that the
    // build clears the whole buffer and not just the parts it writes.
    images->memory[kBufferSize - 1] = 0xEE;
    gm.BuildSaveData(2);
    EXPECT_EQ(game.saveImage, nullptr);
    EXPECT_EQ(GetU32(images->memory, kOfsGold), 200u);
    EXPECT_EQ(std::memcmp(images->memory + kHalfSize, images->checkpoint, kImageSize), 0);
    EXPECT_EQ(images->memory[kBufferSize - 1], 0) << "zeroed first";
    EXPECT_EQ(GameFlagRead(541), 1) << "only a slot save clears it";
}

// == Carry-over of a cleared game ==

class CarryOverTest : public SaveImageTest {
protected:
    // An image whose every flag, count and marker kind is set.
    std::vector<uint8_t> Carried() {
        fixtures::SaveImagePlan plan;
        plan.gold = 5555;
        plan.spGauge = 700;
        plan.playTime = 86400;
        plan.patternSeed = 7;
        std::vector<uint8_t> img = fixtures::WriteFieldSaveImage(plan);
        // Flag f holds 1000 + f, so a value copied from the wrong index is seen as well as one not
        // copied.
        for (uint32_t f = 0; f < kGameFlags; ++f) PutI32(img.data(), FlagAt(f), 1000 + static_cast<int32_t>(f));
        for (uint32_t id = 0; id < kItemIds; ++id) PutI16(img.data(), ItemCountAt(id), 9);
        // Record m has kind m and no sub key (-1), as field objects add them.
        for (uint32_t m = 0; m < kMarkers; ++m) {
            // The kind is the first 16-bit value of a record and the sub key the second, at byte
            // 2.
            PutI16(img.data(), kOfsMarkers + m * kMarkerSize, static_cast<int16_t>(m));
            PutI16(img.data(), kOfsMarkers + m * kMarkerSize + 2, -1);
        }
        return img;
    }
};

TEST_F(CarryOverTest, FlagsTakenOnlyFromTheCarriedRanges) {
    const std::vector<uint8_t> img = Carried();
    // Marks every flag of the running game with -1, which no carried flag has: after the call 456
    // must read 1456 and 455 must still read -1.
    for (int f = 0; f < kGameFlagCount; ++f) GameFlagWrite(f, -1);
    ASSERT_EQ(ApplyCarryOver(gm, img.data(), img.size()), 1);
    struct Case {
        int flag;
        bool carried;
    };
    // Both sides of each range edge. Carried are 456 to 513, 528 alone, 1300 to 1337, 1850 to 1875
    // and 4950 to 4988.
    const Case cases[] = {{455, false}, {456, true},  {513, true},  {514, false}, {527, false}, {528, true},
                          {529, false}, {1299, false}, {1300, true}, {1337, true}, {1338, false}, {1849, false},
                          {1850, true}, {1875, true},  {1876, false}, {4949, false}, {4950, true}, {4988, true},
                          {4989, false}, {0, false},   {405, false}};
    for (const Case& c : cases) EXPECT_EQ(GameFlagRead(c.flag), c.carried ? 1000 + c.flag : -1) << c.flag;
    // The carry-over sets these two itself. A copy from the image would give 1548 and 1553.
    EXPECT_EQ(GameFlagRead(548), 1);
    EXPECT_EQ(GameFlagRead(553), 1);
    EXPECT_EQ(gm.fieldState.gold, 5555u);
    EXPECT_EQ(gm.spPool.load(), 700);
    EXPECT_EQ(shell.playTime, 86400u);
}

TEST_F(CarryOverTest, MarkersAndItemCountsByKind) {
    const std::vector<uint8_t> img = Carried();
    struct Item {
        int kind;
        bool carried;
    };
    // Edges of the kinds whose counts come over, one item per kind on ids 10 to 26. Items on
    // either side of an edge, such as kinds 85 and 86, must end with different counts.
    const Item items[] = {{0, false},   {1, true},    {85, true},   {86, false}, {123, false}, {124, true},
                          {125, false}, {126, true},  {127, false}, {128, false}, {129, true},  {132, true},
                          {133, false}, {134, false}, {135, true},  {140, true},  {141, false}};
    int id = 10;
    for (const Item& i : items) game.tables.items[id++].kind = static_cast<uint8_t>(i.kind);
    // Kind 1 is carried, so only the id of -1 can keep this count at 2.
    game.tables.items[40].id = -1;  // a free row keeps its count
    game.tables.items[40].kind = 1;
    // The image has 9 for every item, so 2 afterwards means that the count was not taken.
    for (int16_t& c : gm.inventory.counts) c = 2;
    ASSERT_EQ(ApplyCarryOver(gm, img.data(), img.size()), 1);
    id = 10;
    for (const Item& i : items) EXPECT_EQ(gm.inventory.counts[id++], i.carried ? 9 : 2) << "kind " << i.kind;
    EXPECT_EQ(gm.inventory.counts[40], 2);

    struct Marker {
        int kind;
        bool kept;
    };
    const Marker markers[] = {{0, true},   {1, false},  {2, true},   {3, true},   {4, false},  {5, true},
                              {7, true},   {8, false},  {11, false}, {12, true},  {13, false}, {42, false},
                              {43, true},  {599, true}};
    for (const Marker& m : markers) {
        // Record m has kind m, so the kind is also the record's index. Kept records must stay at
        // their index: closing the gaps left by dropped ones would fail here.
        const uint8_t* got = gm.interfaceBlocks.markers + m.kind * kMarkerSize;
        const uint8_t* src = img.data() + kOfsMarkers + m.kind * kMarkerSize;
        if (m.kept) {
            EXPECT_EQ(std::memcmp(got, src, kMarkerSize), 0) << "kind " << m.kind;
        } else {
            // A dropped record is zeroed in full, its kind and sub key included.
            for (uint32_t b = 0; b < kMarkerSize; ++b) EXPECT_EQ(got[b], 0) << "kind " << m.kind;
        }
    }
}

// Only the explored value of the header comes over (with the bitmap); the
// other opaque blocks of the carried image, its places and slots do not.
TEST_F(CarryOverTest, OpaqueBlocksAndRows) {
    std::vector<uint8_t> img = Carried();
    // A free generated row, to be filled from the record written into the image below.
    game.tables.items[1500].id = -1;
    ItemData copy{};
    ClearItemRow(copy);
    copy.id = 7;
    copy.cost = 321;
    WriteItemRecord(copy, img.data() + GeneratedRowAt(1500));
    // A work row in use before the call; it must be free afterwards whatever the image holds.
    game.tables.items[2005].id = 5;
    // The two fill values mark the running game's own bytes. The first 12 bytes of the header and
    // the portal must keep them, while the four header bytes from 12 on are replaced by the
    // explored value.
    std::memset(gm.interfaceBlocks.exploredHeader, 0x11, kSizeExploredHeader);
    std::memset(gm.interfaceBlocks.portal, 0x22, kSizePortal);
    gm.activeSlots[0] = 0;
    ASSERT_EQ(ApplyCarryOver(gm, img.data(), img.size()), 1);
    const InterfaceBlocks& b = gm.interfaceBlocks;
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(b.exploredHeader[i], 0x11) << i;
    EXPECT_EQ(std::memcmp(b.exploredHeader + 12, img.data() + kOfsExploredValue, 4), 0);
    EXPECT_EQ(std::memcmp(images->explored, img.data() + kOfsExplored, kSizeExplored), 0);
    EXPECT_EQ(b.portal[0], 0x22);
    EXPECT_EQ(std::memcmp(b.monsterRecords1, img.data() + kOfsMonsterRec1, kSizeMonsterRec1), 0);
    EXPECT_EQ(std::memcmp(b.monsterRecords2, img.data() + kOfsMonsterRec2, kSizeMonsterRec2), 0);
    EXPECT_EQ(std::memcmp(gm.itemSeen, img.data() + kOfsObtained, kSizeObtained), 0);
    EXPECT_EQ(std::memcmp(gm.inventory.foundPlaces, img.data() + kOfsFoundPlaces, kSizeFoundPlaces), 0);
    EXPECT_EQ(std::memcmp(game.option, img.data() + kOfsSettings, kSizeSettings), 0);
    EXPECT_EQ(game.tables.items[1500].id, 7);
    EXPECT_EQ(game.tables.items[1500].cost, 321);
    EXPECT_EQ(game.tables.items[2005].id, -1) << "work rows freed";
    EXPECT_EQ(gm.activeSlots[0], 0);
}

// The stored blocks go into the actors that exist; one without HP lies down.
TEST_F(CarryOverTest, StoredStatusIntoActors) {
    fixtures::SaveImagePlan plan;
    plan.levels[0] = 30, plan.hp[0] = 250.0f;
    // No HP but a level, to show that the level is still applied to an actor that is put into the
    // lying pose.
    plan.levels[1] = 20, plan.hp[1] = 0.0f;
    const std::vector<uint8_t> img = fixtures::WriteFieldSaveImage(plan);
    RecordingChar* a = Actor(0, 0, 0, 0);
    RecordingChar* b = Actor(1, 0, 0, 0);
    // The names appear in the log lines, so the calls on the two actors can be counted apart.
    Named(a, "a");
    Named(b, "b");
    // All four start at values other than their reset ones, so the checks below prove that the
    // carry-over resets them: the blink to -1, the others to 0.
    gm.markerBlink = 30, gm.markerFade = 5, gm.markerTouched = 1, gm.markerRequest = 1;
    ASSERT_EQ(ApplyCarryOver(gm, img.data(), img.size()), 1);
    EXPECT_EQ(a->level, 30);
    EXPECT_EQ(a->hp, 250.0f);
    EXPECT_EQ(b->level, 20);
    // The stored block is filled as well as the actor, so the two agree after the call.
    EXPECT_EQ(gm.storedStatus[0].level, 30);
    EXPECT_EQ(log.Count("SetAnimeByName b ANI_DEAD2 -1 1"), 1u);
    EXPECT_EQ(log.Count("SetAnimeByName a"), 0u);
    EXPECT_EQ(gm.markerFade, 0);
    EXPECT_EQ(gm.markerBlink, -1);
    EXPECT_EQ(gm.markerTouched, 0);
    EXPECT_EQ(gm.markerRequest, 0);
}

// Another version or a short buffer takes nothing over.
TEST_F(CarryOverTest, RefusedImagesChangeNothing) {
    std::vector<uint8_t> img = Carried();
    gm.fieldState.gold = 1;
    // Damages a copy, so that the short-buffer call below gets an image with nothing else wrong
    // and is refused for its size alone.
    std::vector<uint8_t> wrong = img;
    fixtures::DamageFieldSaveImage(wrong, fixtures::ImageDamage::Version);
    EXPECT_EQ(ApplyCarryOver(gm, wrong.data(), wrong.size()), 0);
    EXPECT_EQ(ApplyCarryOver(gm, img.data(), kImageSize - 1), 0);
    // The size is valid here, so the null pointer itself has to be refused before anything is
    // read.
    EXPECT_EQ(ApplyCarryOver(gm, nullptr, kImageSize), 0);
    EXPECT_EQ(gm.fieldState.gold, 1u);
    // An applied image would give 1456 here and 1 in flag 548; both still have the 0 from SetUp,
    // so the refusal comes before the first write to the flags.
    EXPECT_EQ(GameFlagRead(456), 0);
    EXPECT_EQ(GameFlagRead(548), 0);
}

}  // namespace
