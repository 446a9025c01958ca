// Dressing a party member from the equipment table: the body row, the
// add-on and accessory parts, the sparkle nodes, the look-ups, and the
// after-image ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actor/player.h"
#include "actor_support.h"
#include "field/gametables.h"
#include "fixtures/gametable_writer.h"
#include "model/obj.h"

using namespace actortest;

namespace {

// Builds a small equipment table of 48-byte rows, loads it through the game's own table reader and
// checks what a party member takes from it. The fixture supplies an item source where item 9 maps
// to key 50, and a bare model with five named nodes. Dressing tests set equipItems, call a
// dressing step or look-up, then count the parts under a node or compare file names. Slot 0 feeds
// the add-on and sparkle tests, slot 1 the body and slot 2 the accessory. Row order matters: the
// body takes the first default row, the look-ups the last.
constexpr int kType = 1;

// Appends one row: the key little-endian in bytes 0 and 1, the character's type code in byte 2,
// the row type in byte 3, the node name from byte 4 and the file field from byte 24. Key 735 is
// 0x02DF and is stored as DF 02; key -1 is stored as FF FF and marks a default row.
void Row(std::vector<uint8_t>& out, int16_t key, int8_t type, int8_t rowType, const char* node, const char* file,
         int typeCode = kType) {
    uint8_t r[48] = {};
    r[0] = static_cast<uint8_t>(key & 0xFF);
    r[1] = static_cast<uint8_t>((key >> 8) & 0xFF);
    r[2] = static_cast<uint8_t>(typeCode);
    r[3] = static_cast<uint8_t>(rowType);
    (void)type;
    // The row starts zeroed and at most 19 characters go into the 20-byte field, so the node name
    // keeps its ending zero.
    std::strncpy(reinterpret_cast<char*>(r + 4), node, 19);
    // Sparkle rows pass a slot number here instead of a name: "\x07" copies 07 and a zero, while
    // "\x00" has length 0 and copies just the zero.
    std::memcpy(r + 24, file, std::min<size_t>(std::strlen(file) + 1, 24));
    out.insert(out.end(), r, r + 48);
}

// Item 9 has the table key 50; item 8 has no data.
class KeyedItems : public RecordingGameMain {
public:
    KeyedItems() { record.id = 50; }
    // Item 700 has no data either, so a look-up for it cannot get a key and falls to the defaults
    // although a row keyed 700 exists.
    const void* GetItemData(int code) override { return code == 9 ? &record : nullptr; }
    ItemData record{};
};

class EquipModelTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        // Done after the base set-up so that this object is the current game mode while the tests
        // run.
        SetCurrentGameMain(&items);
        std::vector<uint8_t> rows;
        Row(rows, 700, 0, 0, "", "body_a.it3");
        Row(rows, -1, 0, 0, "", "body_def.it3");
        Row(rows, -1, 0, 0, "", "body_def2.it3");
        Row(rows, 735, 0, 0, "", "stage.it3");
        Row(rows, 50, 0, 0, "", "body_key.it3");
        Row(rows, 50, 0, 1, "Hand_R", "sword.it3");
        Row(rows, 50, 0, 1, "Back", "sheath.it3");
        Row(rows, 50, 0, 1, "Missing", "ghost.it3");
        Row(rows, -1, 0, 1, "Hand_R", "stick.it3");
        Row(rows, -1, 0, 3, "Head", "hat.it3");
        // Sparkle rows are matched by the item code 9 itself, unlike the add-on rows above, which
        // carry key 50.
        Row(rows, 9, 0, 4, "Tip", "\x00");
        Row(rows, -1, 0, 4, "Hilt", "\x00");
        Row(rows, -1, 0, 4, "Hilt", "\x01");
        Row(rows, -1, 0, 4, "Tip", "\x07");
        Row(rows, -1, 0, 1, "Hand_R", "other.it3", 2);  // another character's
        const std::vector<uint8_t> file = fixtures::EquipTableBytes(static_cast<int32_t>(rows.size() / 48), rows);
        ASSERT_EQ(game.tables.ReadEquipTable(file.data(), file.size()), 1);
        p = new CPlayer();
        p->kind = 1;
        p->typeCode = kType;
        p->modelRoot = NewObj("chrfrm");
        // No node called Missing is made, so the third add-on row of key 50 has nowhere to attach.
        for (const char* n : {"Hand_R", "Back", "Head", "Tip", "Hilt"}) p->modelRoot->AddChild(n, -1);
    }
    void TearDown() override {
        DeleteObj(p->modelRoot);
        p->modelRoot = nullptr;
        ActorTest::TearDown();
    }
    // Counts the direct children of a node that bear the given name. An absent node also gives 0,
    // because the loop tests n before reading its child count.
    int Parts(const char* node, const char* name) {
        CObj* n = p->modelRoot->FindNode(node);
        int count = 0;
        for (int i = 0; n && i < n->m_numchild; ++i) count += std::strcmp(n->m_child[i]->m_name, name) == 0;
        return count;
    }
    KeyedItems items;
    CPlayer* p = nullptr;
};

// With item 9 the search goes through key 50 to body_key.it3. Item 700 yields no key, so of the
// two body defaults the later one, body_def2.it3, is returned. The row for type code 2 comes last
// in the table, yet stick.it3 is still the weapon default, since rows of other characters do not
// count.
TEST_F(EquipModelTest, LookupsTakeTheKeyedRowElseTheLastDefault) {
    struct Case {
        int lookup, item;
        const char* file;
    } cases[] = {
        {0, 9, "body_key.it3"}, {0, 700, "body_def2.it3"}, {1, 9, "sword.it3"},
        {1, 8, "stick.it3"},    {3, 4, "hat.it3"},         {4, 4, "hat.it3"},
    };
    for (const Case& c : cases) {
        const char* got = c.lookup == 0   ? p->FindEquipModelType0(c.item)
                          : c.lookup == 1 ? p->FindEquipModelType1(c.item)
                          : c.lookup == 3 ? p->FindEquipModelType3A(c.item)
                                          : p->FindEquipModelType3B(c.item);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.file) << c.lookup << " " << c.item;
    }
    // -2 and below: the equipped item.
    p->equipItems[0] = 9;
    EXPECT_STREQ(p->FindEquipModelType1(-2), "sword.it3");
    // The look-ups go by the item's key, the body dressing by the item itself.
    p->equipItems[1] = 700;
    EXPECT_STREQ(p->ChooseBodyModel(), "body_a.it3");
    // A character without rows finds nothing.
    p->typeCode = 5;
    EXPECT_EQ(p->FindEquipModelType0(700), nullptr);
}

// The stage row keyed 735 counts only while actionLock is set: map 735 with lock 0 still gives
// body_def.it3. With item 700 and the lock on, both rows match and body_a.it3 wins because it
// stands earlier in the table.
TEST_F(EquipModelTest, BodyRowByItemByStageElseFirstDefault) {
    struct Case {
        int item, map, lock;
        const char* file;
    } cases[] = {
        {700, 0, 0, "body_a.it3"},
        {123, 0, 0, "body_def.it3"},
        {123, 735, 1, "stage.it3"},
        {123, 735, 0, "body_def.it3"},
        {700, 735, 1, "body_a.it3"},  // the first row of the two that match wins
    };
    for (const Case& c : cases) {
        p->equipItems[1] = c.item;
        items.mapNo = static_cast<int16_t>(c.map);
        items.actionLock = c.lock;
        EXPECT_STREQ(p->ChooseBodyModel(), c.file) << c.item << " " << c.map << " " << c.lock;
    }
}

TEST_F(EquipModelTest, AddonPartsByItemKeyElseDefaultsOneChildPerNode) {
    p->equipItems[0] = 9;  // key 50: two parts on two nodes, the missing node skipped
    p->AttachAddonParts(0);
    p->AttachAddonParts(0);  // dressing again replaces, never adds
    EXPECT_EQ(Parts("Hand_R", "#ADDON"), 1);
    EXPECT_EQ(Parts("Back", "#ADDON"), 1);

    CObj* fresh = NewObj("chrfrm");
    for (const char* n : {"Hand_R", "Back", "Head"}) fresh->AddChild(n, -1);
    // After the swap fresh holds the old model, so DeleteObj frees that one and the new model is
    // left for TearDown.
    std::swap(fresh, p->modelRoot);
    DeleteObj(fresh);
    p->equipItems[0] = 8;  // no item data: the default rows
    p->AttachAddonParts(0);
    EXPECT_EQ(Parts("Hand_R", "#ADDON"), 1);
    EXPECT_EQ(Parts("Back", "#ADDON"), 0);

    p->equipItems[2] = 31;  // no rows for it: the default accessory
    p->AttachAccessoryParts(0, 0);
    EXPECT_EQ(Parts("Head", "#ADDAON"), 1);
    EXPECT_EQ(Parts("Head", "#ADDON"), 0);
}

// For item 9 its own row puts Tip in slot 0, so the default Hilt row for slot 0 is passed over
// while the one for slot 1 is used. The row asking for slot 7 leaves slots 2 and 3 null. Binding
// again for item 8 must clear the earlier result, or slot 0 would still hold Tip.
TEST_F(EquipModelTest, SparkleRowsFillOnlyEmptySlots) {
    p->equipItems[0] = 9;
    p->BindSparkleNodes(0);
    CObj* tip = p->modelRoot->FindNode("Tip");
    CObj* hilt = p->modelRoot->FindNode("Hilt");
    EXPECT_EQ(p->sparkleNodes[0], tip) << "the item's row before the defaults";
    EXPECT_EQ(p->sparkleNodes[1], hilt);
    EXPECT_EQ(p->sparkleNodes[2], nullptr);
    EXPECT_EQ(p->sparkleNodes[3], nullptr);
    p->equipItems[0] = 8;
    p->BindSparkleNodes(0);
    EXPECT_EQ(p->sparkleNodes[0], hilt);
}

TEST_F(EquipModelTest, DamagedRowNamesAreIgnored) {
    std::vector<uint8_t> rows;
    Row(rows, -1, 0, 1, "Hand_R", "stick.it3");
    std::memset(rows.data() + 4, 'x', 20);   // node name without its end
    std::memset(rows.data() + 24, 'y', 24);  // file name without its end
    const std::vector<uint8_t> file = fixtures::EquipTableBytes(1, rows);
    // This second read replaces the table of SetUp; if the old rows survived, the look-up below
    // would still find stick.it3.
    ASSERT_EQ(game.tables.ReadEquipTable(file.data(), file.size()), 1);
    p->AttachAddonParts(0);
    EXPECT_EQ(Parts("Hand_R", "#ADDON"), 0);
    EXPECT_EQ(p->FindEquipModelType1(8), nullptr);
}

// The ring has three slots: 10, 20 and 30 fill slots 0 to 2, then 40 overwrites slot 0 and the
// next index becomes 1. Each push stores its value as both the remaining life and the starting
// life.
TEST_F(EquipModelTest, AfterImageRingWraps) {
    for (uint8_t v : {10, 20, 30, 40}) p->PushAfterImage(v);
    EXPECT_EQ(p->afterNext, 1);
    EXPECT_EQ(p->afterLife[0], 40);
    EXPECT_EQ(p->afterStart[0], 40);
    EXPECT_EQ(p->afterLife[1], 20);
    EXPECT_EQ(p->afterLife[2], 30);
}

}  // namespace
