// The window factory on layouts from the menudef writer: every element kind
// filled into its creation info, a select button without an id, a sub-menu
// window named after its row, duplicate block names, sub-menus that name
// their own block or run in a cycle, and the classes the table builds.
#include <cmath>
#include <typeinfo>

#include "menu/listbtn.h"
#include "menu_support.h"
#include "support/scoped.h"

namespace menutest {
namespace {

using fixtures::MenuBlock;
using fixtures::MenuDef;

// Each test describes a layout in a MenuDef, loads it, builds a window by block name and reads
// back the creation info that the factory stored in the window and its children. Text is measured
// by a fixed rule here, so the expected sizes can be worked out by hand.
class Factory : public MenuTest {
protected:
    // The base set-up runs first, so nothing it installs can replace the measure set here.
    void SetUp() override {
        MenuTest::SetUp();
        // TEXT elements measure 10 units a byte at size 16, lines of 20.
        SetMenuTextMeasure([](const char* text, int size, float scale, int* w, int* h) {
            *w = static_cast<int>(std::strlen(text) * 10 * size / 16 * scale);
            *h = 20;
            // The product is formed before the integer division by 16: 4 bytes at size 24 give 4 *
            // 10 * 24 / 16 = 60 at scale 1. The height ignores both size and scale.
            return *w;
        });
    }
    // Returns a reference into the window itself, so it is good only while the window lives. It
    // does not check for null, so an empty child slot must not be passed in.
    static const MenuCreateInfo& Info(const CZumoWindowBase* w) { return w->info; }
};

// One block holds a row of each kind. Rows become children in the order they are pushed, so the
// indices 0 to 8 used further down depend on that order; a row inserted in the middle shifts the
// checks after it.
TEST_F(Factory, EveryElementKindFillsItsCreationInfo) {
    MenuDef d;
    d.textures = {{"sheet", "system/sheet.itp"}, {"other", "system/other.itp"}};
    MenuBlock b("ALL", "CCampMenu");
    b.clip[0] = 1, b.clip[1] = 2, b.clip[2] = 300, b.clip[3] = 400;
    b.userValue = 9;
    b.hasCursor = 1;
    fixtures::MenuRow image = fixtures::MenuImage("image", "other", 4, 5, 64, 32, 16, 8);
    // These columns are text in the row. The 90 is in degrees and arrives as 90 * pi / 180 =
    // 1.5708 radians; c13 ends up in focusEffects and c14 in inputEffects.
    image.c15 = "90";
    image.c13 = "3";
    image.c14 = "4";
    image.openEffect = 2, image.activeEffect = 1, image.flags = 4, image.screenSpace = 1, image.fixedPitch = 6;
    b.rows.push_back(image);
    fixtures::MenuRow button = fixtures::MenuButton("button", "sheet", 10, 20, 96, 24, 0, 40, 7, false);
    // The -1 in c16 moves only the left hit edge, to -1; the right edge stays at the button's
    // width, 96. The anchor's 5 becomes cursorX.
    button.c16 = -1, button.c17 = -2, button.anchorX = 5, button.anchorY = 6;
    b.rows.push_back(button);
    b.rows.push_back(fixtures::MenuButton("select", "sheet", 10, 50, 96, 24, 0, 40, 8, true));
    // The last four numbers are the slice lines in the order left, right, top, bottom, not the
    // left, top, right, bottom order of the clip array.
    b.rows.push_back(fixtures::MenuWindow("frame", "sheet", 0, 0, 200, 100, 0, 0, 128, 128, 2, 32, 96, 30, 90));
    b.rows.push_back(fixtures::MenuFrame("ring", 0, 0, 50, 50, 0xFF203040u, 3));
    b.rows.push_back(fixtures::MenuWindow("plain", "sheet", 0, 0, 50, 50, 0, 0, 8, 8, 7, 0, 0, 0, 0));
    b.rows.push_back(fixtures::MenuText("text", "Gold", 8, 9, 24, 0xFFFFE0C0u, 2, 100.5f, 90));
    b.rows.push_back(fixtures::MenuBelt("belt", "Camp", 0, 60, 200, 20, 30, 150, 0x80000000u, 12, 0xFFE0E0E0u));
    // Filled by hand because the row needs a kind that the factory does not know.
    fixtures::MenuRow unknown;
    unknown.kind = "SPARKLE";
    unknown.name = "unknown";
    b.rows.push_back(unknown);
    d.blocks.push_back(b);
    Load(d);
    CZumoWindowBase* w = CreateMenuWindow(layout, "ALL", 12, 34, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // The block's class name resolves to this id, and the same 5 must reach the image as its
    // ownerClass.
    EXPECT_EQ(w->classId, 5);
    EXPECT_EQ(w->hasCursor, 1);
    EXPECT_EQ(w->GetUserValue(), 9);
    EXPECT_STREQ(Info(w).name, "ALL");
    EXPECT_EQ(Info(w).nameHash, MenuNameHash("ALL"));
    EXPECT_EQ(Info(w).x, 12.0f);
    // The clip edge is taken from the block unchanged: 300, not 312, although the window stands at
    // x = 12.
    EXPECT_EQ(Info(w).clipRight, 300.0f);
    // The row of unknown kind still counts, so the number of children is the number of rows and
    // code walking the slots has to expect null.
    ASSERT_EQ(w->GetChildCount(), 9);
    EXPECT_EQ(w->GetChild(8), nullptr);  // unknown kind: an empty slot

    const MenuCreateInfo& im = Info(w->GetChild(0));
    EXPECT_EQ(im.drawKind, 1);
    EXPECT_EQ(w->GetChild(0)->classId, 1);
    EXPECT_EQ(w->GetChild(0)->GetTexture(), 7);
    // The source rectangle is pulled in by half a texel on each side: from 16, 8 with size 64 by
    // 32, the edges become 16.5, 8.5, 16 + 64 - 0.5 = 79.5 and 8 + 32 - 0.5 = 39.5.
    EXPECT_EQ(im.srcLeft, 16.5f);
    EXPECT_EQ(im.srcTop, 8.5f);
    EXPECT_EQ(im.srcRight, 79.5f);
    EXPECT_EQ(im.srcBottom, 39.5f);
    EXPECT_NEAR(im.rotation, 1.5708f, 1e-3);
    EXPECT_EQ(im.width0, 64.0f);
    EXPECT_EQ(im.focusEffects, 3);
    EXPECT_EQ(im.inputEffects, 4);
    EXPECT_EQ(im.openEffect, 2);
    EXPECT_EQ(im.activeEffect, 1);
    EXPECT_EQ(im.flags, 4);
    EXPECT_EQ(im.screenSpace, 1);
    EXPECT_EQ(im.fixedPitch, 6);
    EXPECT_EQ(im.ownerClass, 5);
    EXPECT_EQ(im.elementId, 0);

    const MenuCreateInfo& bt = Info(w->GetChild(1));
    EXPECT_EQ(bt.elementId, 7);
    EXPECT_EQ(bt.selectable, 0);
    EXPECT_EQ(bt.hitLeft, -1.0f);
    EXPECT_EQ(bt.hitRight, 96.0f);
    EXPECT_EQ(bt.cursorX, 5.0f);
    // A hit key depends on the id, 7 here, and not on selectable, which is 0 for this button.
    EXPECT_NE(w->GetChild(1)->HitKey(), 0);
    EXPECT_EQ(Info(w->GetChild(2)).selectable, 1);

    const MenuCreateInfo& fr = Info(w->GetChild(3));
    EXPECT_EQ(fr.drawKind, 4);
    EXPECT_EQ(fr.sliceLeft, 32.0f);
    EXPECT_EQ(fr.sliceRight, 96.0f);
    EXPECT_EQ(fr.sliceTop, 30.0f);
    EXPECT_EQ(fr.sliceBottom, 90.0f);
    const MenuCreateInfo& ring = Info(w->GetChild(4));
    EXPECT_EQ(ring.drawKind, 5);
    EXPECT_EQ(ring.fillColor, 0xFF203040u);
    EXPECT_EQ(ring.frameThickness, 3);
    EXPECT_EQ(Info(w->GetChild(5)).drawKind, 0);  // style 7 draws nothing

    const MenuCreateInfo& tx = Info(w->GetChild(6));
    EXPECT_STREQ(tx.text, "Gold");
    EXPECT_EQ(tx.drawKind, 0);
    EXPECT_EQ(tx.textAlign, 2);
    EXPECT_EQ(tx.textBoxWidth, 100.5f);
    EXPECT_EQ(tx.textColor, 0xFFFFE0C0u);
    EXPECT_EQ(tx.fontSize, 24.0f);
    EXPECT_EQ(tx.textMaxWidth, 90.0f);
    EXPECT_EQ(tx.width, 60.0f);  // measured: 4 bytes at size 24
    EXPECT_EQ(tx.height, 20.0f);
    EXPECT_EQ(w->GetChild(6)->GetTexture(), -1);

    const MenuCreateInfo& be = Info(w->GetChild(7));
    EXPECT_EQ(be.drawKind, 6);
    // A belt keeps its 30 and 150 in the slice fields, so what those fields mean depends on
    // drawKind.
    EXPECT_EQ(be.sliceLeft, 30.0f);
    EXPECT_EQ(be.sliceRight, 150.0f);
    EXPECT_EQ(be.fillColor, 0x80000000u);
    EXPECT_EQ(be.textColor, 0xFFE0E0E0u);
    EXPECT_EQ(be.textX, 24.0f);
    EXPECT_STREQ(be.text, "Camp");
}

// Selectable comes from the kind of row, while the touch region needs a non-zero id. Id 0
// therefore gives a button that can be selected but has hit key 0, the mark of having no region.
TEST_F(Factory, SelectButtonWithoutAnIdIsSelectableButHasNoRegion) {
    MenuDef d;
    MenuBlock b("M", "");
    b.rows.push_back(fixtures::MenuButton("zero", "", 0, 0, 10, 10, 0, 0, 0, true));
    d.blocks.push_back(b);
    Load(d);
    CZumoWindowBase* w = Open("M");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Info(w->GetChild(0)).selectable, 1);
    EXPECT_EQ(w->GetChild(0)->HitKey(), 0);
    EXPECT_EQ(touch.FindRegion(-1), nullptr);
    EXPECT_EQ(w->GetChild(0)->GetTexture(), -1);  // no such texture row
}

// The two sources are kept apart: the row gives the window its name, place, size, id, cursor
// offsets and opening effect, and the named block gives its class, clip and children.
TEST_F(Factory, ASubMenuWindowCarriesItsRowsNameAndTheBlocksElements) {
    MenuDef d;
    MenuBlock top("TOP", "");
    fixtures::MenuRow sub = fixtures::MenuSub("money", "MONEYWND", 300, 200, 5, 140, 40);
    sub.c7 = -4, sub.c8 = -6;
    sub.openEffect = 3;
    top.rows.push_back(sub);
    // A row that names a block missing from the layout leaves its slot null, and the rest of the
    // window is still built.
    top.rows.push_back(fixtures::MenuSub("lost", "NOWHERE", 0, 0, 4));
    MenuBlock money("MONEYWND", "CMoneyMenu");
    money.clip[2] = 100;
    money.rows.push_back(fixtures::MenuText("gold", "1200", 0, 0, 16));
    d.blocks = {top, money};
    Load(d);
    CZumoWindowBase* w = CreateMenuWindow(layout, "TOP", 0, 0, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    CZumoWindowBase* m = w->GetChild(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(w->GetChild(1), nullptr);
    // The name is the row's, not MONEYWND, so a search for the child must use the row's name.
    EXPECT_STREQ(Info(m).name, "money");
    EXPECT_EQ(m->classId, 4);
    EXPECT_EQ(Info(m).x, 300.0f);
    EXPECT_EQ(Info(m).elementId, 5);
    EXPECT_EQ(Info(m).selectable, 1);
    EXPECT_EQ(Info(m).width, 140.0f);
    // c7 is used for the left and the right offset alike, with the same sign, and c8 for the
    // bottom.
    EXPECT_EQ(Info(m).cursorLeft, -4.0f);
    EXPECT_EQ(Info(m).cursorRight, -4.0f);
    EXPECT_EQ(Info(m).cursorBottom, -6.0f);
    EXPECT_EQ(Info(m).openEffect, 3);
    // The clip is the block's 100, even though the row makes the window 140 wide.
    EXPECT_EQ(Info(m).clipRight, 100.0f);
    EXPECT_EQ(Info(m).drawKind, 0);
    EXPECT_NE(m->HitKey(), 0);
    ASSERT_EQ(m->GetChildCount(), 1);
    EXPECT_STREQ(Info(m->GetChild(0)).text, "1200");
    // Elements take the class of the block they stand in, 4, and not that of the outermost window.
    EXPECT_EQ(Info(m->GetChild(0)).ownerClass, 4);
    EXPECT_EQ(m->parent, w);
    // The search goes down into sub-menus, and a hash of 0 still finds the child by its name.
    EXPECT_EQ(w->FindChildByName("gold", 0), m->GetChild(0));
}

// The two blocks differ in class as well as in text, so a build that mixed them would show. An
// unknown name gives null, not an empty window.
TEST_F(Factory, DuplicateNamesBuildTheFirstBlock) {
    MenuDef d;
    MenuBlock first("SAME", "CMoneyMenu"), second("SAME", "CShopBuy");
    first.rows.push_back(fixtures::MenuText("a", "first", 0, 0, 16));
    second.rows.push_back(fixtures::MenuText("b", "second", 0, 0, 16));
    d.blocks = {first, second};
    Load(d);
    CZumoWindowBase* w = CreateMenuWindow(layout, "SAME", 0, 0, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->classId, 4);
    EXPECT_STREQ(Info(w->GetChild(0)).text, "first");
    EXPECT_EQ(CreateMenuWindow(layout, "NONE", 0, 0, nullptr, nullptr), nullptr);
}

// A sub-menu that names its own block, or a cycle of sub-menus, leaves that
// slot empty; the rows are valid table rows, so no alert: one line on the
// error stream a loop met.
TEST_F(Factory, SubMenuLoopsLeaveTheirSlotEmpty) {
    MenuDef d;
    MenuBlock self("SELF", ""), a("A", ""), b("B", "");
    self.rows.push_back(fixtures::MenuSub("me", "SELF", 0, 0));
    self.rows.push_back(fixtures::MenuText("t", "x", 0, 0, 16));
    // The cycle takes two steps: A holds B and B holds A, so the guard has to remember every block
    // being built and not just the direct parent.
    a.rows.push_back(fixtures::MenuSub("toB", "B", 0, 0));
    b.rows.push_back(fixtures::MenuSub("toA", "A", 0, 0));
    b.rows.push_back(fixtures::MenuText("t", "y", 0, 0, 16));
    d.blocks = {self, a, b};
    Load(d);
    // Cleared after loading, so the count at the end covers only the three builds.
    alerts.Clear();
    testsupport::Captured captured;
    CZumoWindowBase* s = CreateMenuWindow(layout, "SELF", 0, 0, nullptr, nullptr);
    EXPECT_EQ(captured.Take(), "menudef: SUBMENU loop at SELF; that sub-menu stays empty\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetChild(0), nullptr);
    // The row after the cut one is still built and keeps its index.
    EXPECT_NE(s->GetChild(1), nullptr);
    captured.Start();
    CZumoWindowBase* w = CreateMenuWindow(layout, "A", 0, 0, nullptr, nullptr);
    // The message names the block that would repeat, A, not B, whose row asked for it.
    EXPECT_EQ(captured.Take(), "menudef: SUBMENU loop at A; that sub-menu stays empty\n");
    ASSERT_NE(w, nullptr);
    CZumoWindowBase* inner = w->GetChild(0);
    ASSERT_NE(inner, nullptr);  // B inside A
    EXPECT_EQ(inner->GetChild(0), nullptr);  // A again inside B: cut
    EXPECT_NE(inner->GetChild(1), nullptr);
    // The loop's guard does not outlive the build: A opens again the same way.
    captured.Start();
    EXPECT_NE(CreateMenuWindow(layout, "A", 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(captured.Take(), "menudef: SUBMENU loop at A; that sub-menu stays empty\n");
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(Factory, PlainClassesDoNotCloseOnCancel) {
    MenuDef d;
    for (const char* cls : {"CChara2DViewWnd", "NoSuchClass", "CItemListBtnMenu"}) {
        // Block and class share one name, so opening by name also picks the class under test.
        MenuBlock b(cls, cls);
        b.rows.push_back(fixtures::MenuButton("b", "", 0, 0, 10, 10, 0, 0, 1, true));
        d.blocks.push_back(b);
    }
    Load(d);
    std::vector<int> sounds;
    game.sound.playSe = [&](int id, int) { sounds.push_back(id); };
    struct Case {
        const char* name;
        bool closes;
    };
    const Case cases[] = {{"CChara2DViewWnd", false}, {"NoSuchClass", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sounds.clear();
        CZumoWindowBase* w = Open(c.name);
        ASSERT_NE(w, nullptr);
        // The open counter rises by one a step and is full at 5. These three steps and the next
        // leave it at 4, where cancel must be ignored.
        for (int i = 0; i < 3; ++i) Step(w);
        Press(kBtnCancel);
        Step(w);  // the fourth frame of the opening: no input yet
        EXPECT_FALSE(w->IsCloseRequested());
        // Pressed again for the fifth step, when the window is fully open, so a refusal now comes
        // from the class and not from the opening.
        Press(kBtnCancel);
        Step(w);
        EXPECT_EQ(w->IsCloseRequested() != 0, c.closes);
        // With closes false the list only has to differ from a single sound 1; other sounds are
        // allowed.
        EXPECT_EQ(sounds == std::vector<int>{1}, c.closes);
        DestroyAllMenuWindows();
    }
    CZumoWindowBase* btn = CreateMenuWindow(layout, "CItemListBtnMenu", 0, 0, nullptr, nullptr);
    // This check must stay an ASSERT, because the static_cast after it relies on the type.
    ASSERT_NE(dynamic_cast<CZumoListBtn*>(btn), nullptr);
    EXPECT_EQ(static_cast<CZumoListBtn*>(btn)->GetUserInt1(), 0);
    // Every class of the table is built: only the ones that are plain
    // windows by design make a plain window.
    for (int id = 2; id <= 85; ++id) {
        const bool plain = id == 9 || id == 11 || id == 47 || id == 49 || id == 51 || id == 52 || id == 78;
        CZumoWindowBase* made = NewMenuWindowOfClass(id);
        ASSERT_NE(made, nullptr) << id;
        // typeid compares the exact dynamic type, where a dynamic_cast to the base would succeed
        // for every class. The comparison works both ways: a listed id that gains its own class
        // fails as well as an unlisted one that falls back to the base.
        EXPECT_EQ(typeid(*made) == typeid(CZumoWindowBase), plain) << id;
    }
    DestroyAllMenuWindows();
}

}  // namespace
}  // namespace menutest
