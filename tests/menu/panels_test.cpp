// The status and item panels: the HP gauge and its colours, the dimmed
// panel of an item the member cannot equip, the equipped and HP-only
// comparison rows with their colours, and the item panel's name, base
// values and material labels with the comparison marks.
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/pools.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/items.h"
#include "fixtures/menu_canvas.h"
#include "menu/statuspanels.h"
#include "menu_support.h"

namespace menutest {
namespace {

// One number print as the panel sent it; the sink drops the y position and the scale.
struct NumberCall {
    int style;
    float x;
    std::string text;
    uint32_t colour;
};
// At namespace scope because the sink lambda captures nothing. It outlives each test, so it is
// emptied in SetUp and before every draw.
std::vector<NumberCall> g_numbers;

// Draws the panels into a recording canvas and number list, with an item table and a party member
// that the tests fill by hand.
class Panels : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        SetCurrentGame(&game);
        SetCurrentGameMain(&field);
        // The table gets its full size at once, so item ids can index it directly and references
        // to rows stay valid while more items are added. Cleared rows stand for items that do not
        // exist.
        game.tables.items.resize(kItemRowCount);
        for (ItemData& r : game.tables.items) ClearItemRow(r);
        std::snprintf(game.tables.party[0].name, sizeof game.tables.party[0].name, "Tumo");
        SetPanelNumberSink([](int style, float x, float, const char* text, float, uint32_t colour) {
            g_numbers.push_back({style, x, text, colour});
        });
        g_numbers.clear();
    }
    // The sink and the global pointers are reset before the objects go: field is a member of this
    // fixture, and a pointer left set would dangle.
    void TearDown() override {
        SetPanelNumberSink(nullptr);
        game.tables.items.clear();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        MenuTest::TearDown();
    }
    // The id is also the row index and is not checked, so it must lie below kItemRowCount. The row
    // comes back by reference for the test to set what else it needs, and its materials start at 0
    // even when an id is filled again.
    ItemData& Item(int id, int kind, const char* name, int str, int def) {
        ItemData& r = game.tables.items[size_t(id)];
        r.id = id;
        r.kind = static_cast<uint8_t>(kind);
        r.name = name;
        r.strBase = static_cast<int16_t>(str);
        r.defBase = static_cast<int16_t>(def);
        for (int8_t& m : r.materials) m = 0;
        return r;
    }
    CZumoCharaStatus* Status() {
        auto* s = NewMenuWindow<CZumoCharaStatus>();
        MenuCreateInfo in;
        ResetCreateInfo(&in);
        in.width = 260, in.height = 64;
        s->Create(in);
        // Opened to the end at once, so colours are not mixed with the opening fade.
        FullyOpen(s);
        return s;
    }
    // Runs one update and one draw with only their own output recorded. The updated mark is reset
    // by hand because no global pass clears it here, and the huge clip bounds keep the panel from
    // fading at an edge.
    void Draw(CZumoWindowBase* w) {
        canvas.calls.clear();
        g_numbers.clear();
        w->updated = 0;
        w->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        w->Draw(canvas);
    }
    // Finds the first text that matches byte for byte, or null if it was not drawn. The pointer
    // leads into the canvas's list, so it must not be used after the next Draw.
    const fixtures::CanvasCall* TextOf(const std::string& s) const {
        for (const auto& c : canvas.calls)
            if (c.what == "text" && c.text == s) return &c;
        return nullptr;
    }

    GameMain field;
    fixtures::RecordingCanvas canvas;
};

TEST(StatusGauge, FullOnlyAtFullHpAndWarnsWhenLow) {
    struct Case {
        float hp, maxHp;
        int width;
        uint32_t colour;
    };
    // The full bar is 85 wide and fractions are cut: 99 of 100 gives 84.15, so 84. Any HP above 0
    // shows at least 1, as 1 of 400 would give 0.21, and 120 of 100 is held at 85. The colour is
    // yellow at full, white between, orange when low and red at 0.
    const Case cases[] = {
        {100, 100, 85, 0xFFFFFF00u}, {99, 100, 84, 0xFFFFFFFFu}, {1, 400, 1, 0xFFFF7F00u},
        {0, 400, 0, 0xFFFF0000u},    {50, 100, 42, 0xFFFFFFFFu}, {120, 100, 85, 0xFFFFFF00u},
        {0, 0, 0, 0xFFFF0000u},  // no maximum: no division
    };
    for (const Case& c : cases) {
        const HpGaugeLook look = StatusHpGauge(c.hp, c.maxHp);
        EXPECT_EQ(look.width, c.width) << c.hp << "/" << c.maxHp;
        EXPECT_EQ(look.colour, c.colour) << c.hp << "/" << c.maxHp;
    }
    // Only the sign of the change counts. For 0 the colour passed in comes back unchanged.
    EXPECT_EQ(StatChangeColour(3, 0xFFFFFFFFu), 0xFFAFFFAFu);
    EXPECT_EQ(StatChangeColour(0, 0xFF808080u), 0xFF808080u);
    EXPECT_EQ(StatChangeColour(-1, 0xFFFFFFFFu), 0xFFFF0000u);
}

TEST_F(Panels, AnItemTheMemberCannotEquipDimsThePanelAndSaysSo) {
    Item(30, 0, "Rock", 5, 0);  // kind 0 fits no slot
    CZumoCharaStatus* s = Status();
    s->SetChara(0);
    s->SetItem(30, 1, 0);
    EXPECT_EQ(s->item, 30);
    EXPECT_EQ(s->IsOk(), 0);
    Draw(s);
    const auto* cannot = TextOf("\xce\xde\xb7\xa8\xd7\xb0\xb1\xb8\xa1\xa3");
    ASSERT_NE(cannot, nullptr);
    EXPECT_EQ(cannot->colour, 0xFFFF3F3Fu) << "not dimmed itself";
    const auto* name = TextOf("Tumo");
    ASSERT_NE(name, nullptr);
    // Dimming lowers white to 3F in red, green and blue and leaves alpha at FF.
    EXPECT_EQ(name->colour, 0xFF3F3F3Fu);
    // No item: the plain view, undimmed, with the HP numbers.
    s->SetItem(-1, 0, 0);
    Draw(s);
    EXPECT_EQ(TextOf("Tumo")->colour, 0xFFFFFFFFu);
    EXPECT_EQ(TextOf("\xce\xde\xb7\xa8\xd7\xb0\xb1\xb8\xa1\xa3"), nullptr);
    bool hpDrawn = false;
    // The maximum HP is recognised by its leading slash in style 1.
    for (const auto& n : g_numbers) hpDrawn |= n.style == 1 && n.text.front() == '/';
    EXPECT_TRUE(hpDrawn);
}

TEST_F(Panels, TheUsableItemCheckFollowsTheAlwaysByte) {
    InitGamePools();
    auto* actor = new CCharMgr;
    ASSERT_NE(actor, nullptr);
    actor->kind = 1;
    actor->maxHp = 100.0f;
    game.tables.party[0].actor = actor;
    struct Case {
        int always;
        float hp;
        int blocked;
        int ok;
    };
    // One row for each way the always byte can decide. In the row with 2, HP is 0 and the flag is
    // set, so both other conditions fail and the item is still usable. The last two rows differ
    // only in the flag.
    const Case cases[] = {
        {1, 10, 0, 1}, {1, 0, 0, 0},  // HP at least 1
        {2, 0, 1, 1},                 // always
        {0, 10, 0, 1}, {0, 10, 1, 0},  // the actor's flag clear
    };
    CZumoCharaStatus* s = Status();
    s->SetChara(0);
    for (const Case& c : cases) {
        Item(50, 124, "Potion", 0, 0).always = static_cast<uint8_t>(c.always);
        actor->hp = c.hp;
        actor->attackFlag = static_cast<uint8_t>(c.blocked);
        // Called after the actor's HP and flag are set, so the result is worked out from this
        // case's values.
        s->SetItem(50, 8, 0);
        EXPECT_EQ(s->IsOk(), c.ok) << c.always << " " << c.hp << " " << c.blocked;
        EXPECT_EQ(s->kind, 8);
    }
    s->SetItem(51, 8, 0);  // no such item
    EXPECT_EQ(s->IsOk(), 0);
    // Cleared before the arranges are deleted, so the party entry is not left pointing at a
    // deleted actor.
    game.tables.party[0].actor = nullptr;
    DeleteAllArranges();
}

TEST_F(Panels, ComparisonRowsEquippedAndHpOnly) {
    Item(31, 1, "Sword", 10, 0);
    CZumoCharaStatus* s = Status();
    s->SetChara(0);
    field.GetPartyRecord(0)->equipped[0] = 31;
    // The fields are set directly, without SetItem, so the rows depend only on the values given
    // here.
    s->item = 31, s->kind = 1, s->ok = 1;
    Draw(s);
    const auto* equipped = TextOf("\xd2\xd1\xd7\xb0\xb1\xb8\xa1\xa3");
    ASSERT_NE(equipped, nullptr);
    EXPECT_EQ(equipped->colour, 0xFFFFFF7Fu);
    // An equipped item shows the message in place of all numbers, HP included.
    EXPECT_TRUE(g_numbers.empty());

    // Neither attack nor defence but more HP: only the HP row, green.
    field.GetPartyRecord(0)->equipped[0] = -1;
    s->strBase = s->defBase = s->attackChange = s->defenceChange = 0;
    s->maxHpChange = 40;
    Draw(s);
    // Each row makes two calls, the label and then the change, so odd indices hold the changes.
    ASSERT_EQ(g_numbers.size(), 2u);
    EXPECT_EQ(g_numbers[0].text.substr(0, 3), "HP ");
    EXPECT_EQ(g_numbers[1].text, "+40");
    EXPECT_EQ(g_numbers[1].colour, 0xFFAFFFAFu);

    // Attack up, defence down: two rows, 122 apart; the HP row no longer fits.
    s->strBase = 10, s->attackChange = 6, s->defenceChange = -2;
    Draw(s);
    std::vector<std::string> texts;
    for (const auto& n : g_numbers) texts.push_back(n.text);
    // Two rows of two calls, though maxHpChange is still 40. defBase is still 0 as well, so a
    // change alone is enough to bring up the defence row.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "+6");
    EXPECT_EQ(texts[3], "-2");
    EXPECT_EQ(g_numbers[3].colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(g_numbers[3].x - g_numbers[1].x, 122.0f);
}

TEST_F(Panels, ItemInfoNamesTemperedCopiesAndMarksTheBetterMaterials) {
    fixtures::MenuDef d;
    fixtures::MenuBlock b("INFO", "CItemInfo");
    std::vector<std::string> names = {"ITEMNAME", "STR", "DEF", "NSTR", "NDEF"};
    for (const char* m : {"ZOKUATK", "ZOKUFRAME", "ZOKUFREEZE", "ZOKUPARA", "ZOKUPOISON", "ZOKUABS", "ZOKUCRI", "ZOKUSP"}) {
        names.push_back(m);
        names.push_back(std::string("N") + m);
    }
    // The rows carry the names the panel's fields are found by, and all start with the same text,
    // so whatever is read later was written by Show.
    for (const auto& n : names) b.rows.push_back(fixtures::MenuText(n, "x", 0, 0, 16));
    d.blocks.push_back(b);
    Load(d);
    auto* info = dynamic_cast<CZumoItemInfo*>(CreateMenuWindow(layout, "INFO", 0, 0, nullptr, nullptr));
    ASSERT_NE(info, nullptr);
    // The last of the eight material values; if it was found, the set is wired to its end.
    ASSERT_NE(info->values[7], nullptr);
    auto text = [](const CZumoWindowBase* w) { return std::string(w->info.text); };

    ItemData& base = Item(40, 2, "Spear", 20, 0);
    base.materials[1] = 2;
    ItemData& tempered = Item(1000, 2, "Spear", 20, 0);
    // The copy has 1 in each of three materials, which is the +3 expected after its name.
    tempered.materials[0] = 1, tempered.materials[1] = 1, tempered.materials[2] = 1;
    info->Show(1000, 40);
    EXPECT_EQ(text(info->name), "Spear+3");
    // Values are padded to three characters, and a base value of 0 is shown as dashes.
    EXPECT_EQ(text(info->strValue), " 20");
    EXPECT_EQ(text(info->defValue), "---");
    EXPECT_EQ(text(info->labels[0]), "#16s\xb9\xa5\xbb\xf7");
    // Material 0 is 1 against 0, so better; material 1 is 1 against 2, so worse; material 3 is 0
    // on both sides and gets no prefix.
    EXPECT_EQ(text(info->values[0]), "#595c1") << "better than the compared item";
    EXPECT_EQ(text(info->values[1]), "#900c1") << "worse";
    EXPECT_EQ(text(info->values[3]), "0");

    Item(41, 40, "Mail", 0, 12);
    info->Show(41, -1);
    // The first label follows the item's kind: kind 40 gets another text than the spear's kind 2,
    // and kind 90 below gets none.
    EXPECT_EQ(text(info->labels[0]), "#24s\xb7\xc0\xd3\xf9");
    EXPECT_EQ(text(info->defValue), " 12");

    Item(42, 90, "Herb", 0, 0);
    info->Show(42, -1);
    EXPECT_EQ(text(info->labels[0]), "");
    EXPECT_EQ(text(info->name), "Herb");

    info->Show(7, -1);  // no row
    // The same panel is used again, so Show must also wipe what the herb left behind. Without a
    // row the material values are empty, not 0.
    EXPECT_EQ(text(info->name), "");
    EXPECT_EQ(text(info->strValue), "---");
    EXPECT_EQ(text(info->values[0]), "");
}

}  // namespace
}  // namespace menutest
