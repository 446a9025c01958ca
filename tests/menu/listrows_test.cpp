// The list rows and the caption through a recording canvas: greyed rows
// without room, prices red above the gold, names squeezed to their width,
// the removal row, hidden rows, the material comparison colours and the
// skill row's rating bars.
#include <memory>
#include <string>
#include <vector>

#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/items.h"
#include "fixtures/menu_canvas.h"
#include "menu/listrows.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Takes the place of the field's game main so that icon calls land in a list instead of on a
// device. Only DrawIcon is recorded; large icons and tiles are swallowed, so a check on icons says
// nothing about those two.
class RowField : public GameMain {
public:
    void DrawIcon(int icon, float x, float y, float, float scale, uint32_t colour, int) override {
        icons.push_back({icon, x, y, scale, colour});
    }
    void DrawLargeIcon(int, float, float, float, float, uint32_t, int) override {}
    void DrawIconTile(int, float, float, float, float, uint32_t, int) override {}
    struct Icon {
        int icon;
        float x, y, scale;
        uint32_t colour;
    };
    std::vector<Icon> icons;
};

class Rows : public MenuTest {
protected:
    // The base goes first because it sets up the script engine and the window store. Every item
    // row is then cleared, so a test finds content only in the rows it fills through Item.
    void SetUp() override {
        MenuTest::SetUp();
        SetCurrentGame(&game);
        SetCurrentGameMain(&field);
        game.tables.items.resize(kItemRowCount);
        for (ItemData& r : game.tables.items) ClearItemRow(r);
        canvas.textureSizes[canvas.menuCom] = {1024, 1024};
    }
    // The global pointers lead to members of this fixture and are taken back before it goes.
    // Windows a test leaves behind are destroyed after that, in the base TearDown.
    void TearDown() override {
        game.tables.items.clear();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        MenuTest::TearDown();
    }
    // The id indexes the table unchecked, so it must lie from 0 to kItemRowCount - 1. The icon is
    // the id modulo 100: item 10 gets icon 10.
    ItemData& Item(int id, int kind, const char* name, int cost) {
        ItemData& r = game.tables.items[size_t(id)];
        r.id = id;
        r.kind = static_cast<uint8_t>(kind);
        r.name = name;
        r.effectComment = "";
        r.cost = cost;
        r.icon = static_cast<int16_t>(id % 100);
        return r;
    }
    template <class T>
    T* Row() {
        T* row = NewMenuWindow<T>();
        MenuCreateInfo in;
        ResetCreateInfo(&in);
        in.width = 480, in.height = 96;
        row->Create(in);
        FullyOpen(row);
        return row;
    }
    // Both recordings are emptied first, so counts and lookups cover this one draw. The updated
    // flag is reset by hand before Update, for this window alone, where Step resets it through
    // ClearMenuUpdatedFlags.
    void Draw(CZumoWindowBase* row) {
        canvas.calls.clear();
        field.icons.clear();
        row->updated = 0;
        row->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        row->Draw(canvas);
    }
    std::vector<fixtures::CanvasCall> Texts() const { return canvas.Of("text"); }
    // Finds the first text equal to s byte for byte, or null. The pointer leads into canvas.calls,
    // so it holds only until the next Draw empties that list.
    const fixtures::CanvasCall* TextOf(const std::string& s) const {
        for (const auto& c : canvas.calls)
            if (c.what == "text" && c.text == s) return &c;
        return nullptr;
    }

    RowField field;
    fixtures::RecordingCanvas canvas;
};

TEST_F(Rows, EntryModesGreyRowsWithoutRoomAndRedPricesAboveTheGold) {
    Item(10, 1, "Sword", 500);
    field.fieldState.gold = 300;
    struct Case {
        int kind, owned;
        uint32_t nameColour;
        const char* price;  // null: none drawn
        uint32_t priceColour;
    };
    // Kind 1 is the kind the sword is given above, so owning this many leaves no room for another.
    const int full = ItemKindCarryLimit(1);
    const Case cases[] = {
        {0, 0, 0xFFFFFFFFu, "500G", 0xFFFF0000u},     // buy: room left, too dear
        {0, full, 0xFF7F7F7Fu, "500G", 0xFFFF0000u},  // buy: carry limit reached, greyed
        {1, full, 0xFFFFFFFFu, "125G", 0xFFFFFFFFu},  // sell a quarter: never red, never greyed
        {-1, full, 0xFFFFFFFFu, nullptr, 0},          // plain list: no price
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.owned);
        field.inventory.counts[10] = static_cast<int16_t>(c.owned);
        auto* row = Row<CZumoItemListBtn>();
        const int item = 10;
        ItemSubEntry sub{c.kind, -1, -1};
        // A kind of -1 stands for the plain list: the row gets null and size 0 instead of a sub
        // entry holding -1.
        row->SetEntry(&item, 0, c.kind >= 0 ? &sub : nullptr, c.kind >= 0 ? int(sizeof sub) : 0);
        Draw(row);
        const auto* name = TextOf("Sword");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->colour, c.nameColour);
        ASSERT_EQ(field.icons.size(), 1u);
        EXPECT_EQ(field.icons[0].colour, c.nameColour);
        EXPECT_FLOAT_EQ(field.icons[0].scale, 4.0f);
        bool anyPrice = false;
        // A price is known by its closing G, which the sword's name lacks. The empty check comes
        // first because back() on an empty string is undefined.
        for (const auto& t : Texts()) anyPrice |= !t.text.empty() && t.text.back() == 'G';
        EXPECT_EQ(anyPrice, c.price != nullptr);
        if (c.price) {
            const auto* price = TextOf(c.price);
            ASSERT_NE(price, nullptr);
            EXPECT_EQ(price->colour, c.priceColour);
        }
        DestroyAllMenuWindows();
    }
}

TEST_F(Rows, NamesAreSqueezedTo368AndTheRemovalRowDrawsOnlyItsText) {
    const std::string longName(60, 'W');  // 480 wide at scale 1
    Item(11, 1, longName.c_str(), 10);
    Item(12, 1, "Dagger", 10);
    auto* row = Row<CZumoItemListBtn>();
    // One row takes both items in turn, so the squeeze of the long name must not stick: Dagger is
    // 6 letters of 8 units, 48 in all, well under 368, and is back at factor 1.
    for (int item : {11, 12}) {
        row->SetEntry(&item, 0, nullptr, 0);
        Draw(row);
        const auto* name = TextOf(item == 11 ? longName : "Dagger");
        ASSERT_NE(name, nullptr);
        EXPECT_FLOAT_EQ(name->v[3], item == 11 ? 368.0f / 480.0f : 1.0f);
        EXPECT_FLOAT_EQ(name->v[2], 28.0f) << "scale 1.75";
    }
    const int removal = -2;
    row->SetEntry(&removal, 1, nullptr, 0);
    Draw(row);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].text, "\xd0\xb6\xcf\xc2\xd7\xb0\xb1\xb8");
    EXPECT_TRUE(field.icons.empty());
    // Hidden: nothing at all.
    const int dagger = 12;
    // The row gets an item that drew normally above, so the empty recording can only come from the
    // user value set next.
    row->SetEntry(&dagger, 0, nullptr, 0);
    row->SetUserInt2(1);
    Draw(row);
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(MaterialValues, ComparisonColours) {
    struct Case {
        int value, compared;
        bool has;
        int style;
        uint32_t colour;
    };
    // The first three rows compare: higher is green, lower is red, equal keeps the base colour.
    // The last two do not, and there the sign decides: -2 takes style 2 and red, while 2 stays
    // white although it is above the 0 passed as compared.
    const Case cases[] = {
        {5, 3, true, 1, 0xFF7FFF7Fu}, {3, 5, true, 1, 0xFFFF0000u}, {4, 4, true, 1, 0xFFFFFFFFu},
        {-2, 0, false, 2, 0xFFFF0000u}, {2, 0, false, 1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const MaterialValueLook look = MaterialValueStyle(c.value, c.compared, c.has, 0xFFFFFFFFu);
        EXPECT_EQ(look.style, c.style) << c.value;
        EXPECT_EQ(look.colour, c.colour) << c.value;
    }
    EXPECT_EQ(MaterialValueStyle(1, 0, true, 0x80FFFFFFu).colour, 0x807FFF7Fu) << "times the window colour";
}

TEST(EntryModes, KindsPickTheirModes) {
    // Indexed by kind: 3 to 7 share mode 5, while 10, 11 and the negative kind below fall back to
    // 0.
    const int want[12] = {2, 3, 4, 5, 5, 5, 5, 5, 6, 1, 0, 0};
    for (int kind = 0; kind < 12; ++kind) EXPECT_EQ(ItemEntryMode(kind), want[kind]) << kind;
    EXPECT_EQ(ItemEntryMode(-1), 0);
}

TEST_F(Rows, RatingBarsAreTheRatingsShareOf108) {
    const int ratings[4] = {10, 5, 0, 1};
    DrawSkillRatingBars(canvas, 224, 42, ratings, 1.0f, 0xFFFFFFFFu);
    const auto fills = canvas.Of("fill");
    ASSERT_EQ(fills.size(), 7u);  // four black tracks, three coloured bars (a rating of 0 draws none)
    // Tracks and bars alternate, 8 units apart and 4 high. A rating of 10 fills all 108 units, 224
    // to 332; 5 fills 54, ending at 278; 1 gives 10.8, expected as 11 and ending at 235. The
    // missing bar of the third rating puts the last one at index 6.
    EXPECT_EQ(fills[1].v, (std::vector<float>{224, 42, 332, 46}));
    EXPECT_EQ(fills[1].colour, 0xFFFF0000u);
    EXPECT_EQ(fills[3].v, (std::vector<float>{224, 50, 278, 54}));
    EXPECT_EQ(fills[6].v, (std::vector<float>{224, 66, 235, 70}));
    EXPECT_EQ(fills[6].colour, 0xFF00FF00u);
}

TEST_F(Rows, CaptionShowsTheRemovalTextAndTwoLinesOfText) {
    auto* caption = Row<CZumoItemCaption>();
    caption->SetItem(-2);
    Draw(caption);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].v[2], 32.0f);
    caption->SetTexts("first", nullptr);
    Draw(caption);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].text, "first");
    EXPECT_EQ(caption->mode, 3);
    // The caption still holds "first" here, so this also checks that setting an item replaces the
    // texts given before.
    caption->SetItem(500);  // no row: nothing
    Draw(caption);
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
}  // namespace menutest
