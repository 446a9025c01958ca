#pragma once
// Shared set-up of the menu window tests: the core heap, the file layer and
// the text service (symbolic cells), the window store, a game object whose
// button map reads a pad record the test presses, a touch input that keeps
// the regions, and layouts from the menudef writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "fixtures/file_layer.h"
#include "fixtures/menudef_writer.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"

namespace menutest {

class MenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        filetest::StartFileLayer();
    }
    void SetUp() override {
        fixtures::SetUpScriptEngine();
        if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
        game.buttonMap.SetDefaults(&pad);
        SetMenuGame(&game);
        SetMenuTouch(&touch);
        layout.loadTexture = [](const char*) { return 7; };
    }
    void TearDown() override {
        DestroyAllMenuWindows();
        ReleaseMenuLayout(layout);
        ReleaseMenuLayout(game.menuLayout);
        SetMenuTouch(nullptr);
        SetMenuGame(nullptr);
        SetMenuTextMeasure(nullptr);
        fixtures::TearDownScriptEngine();
    }

    void Load(const fixtures::MenuDef& d) {
        const std::vector<uint8_t> bytes = d.Bytes();
        auto load = layout.loadTexture;
        LoadMenuLayoutFromMemory(layout, bytes.data(), bytes.size());
        layout.loadTexture = load;
    }
    // The game's layout, from which windows make windows by name (the lists their rows).
    void LoadGameLayout(const fixtures::MenuDef& d) {
        const std::vector<uint8_t> bytes = d.Bytes();
        game.menuLayout.loadTexture = layout.loadTexture;
        LoadMenuLayoutFromMemory(game.menuLayout, bytes.data(), bytes.size());
        game.menuLayout.loadTexture = layout.loadTexture;
    }
    // Made and opened as the field opens a menu.
    CZumoWindowBase* Open(const char* name, float x = 0, float y = 0) {
        CZumoWindowBase* w = CreateMenuWindow(layout, name, x, y, nullptr, nullptr);
        OpenMenuTree(w);
        return w;
    }
    // One field step of a menu screen with its top window.
    void Step(CZumoWindowBase* top) {
        ClearMenuTouchRegions();
        ClearMenuUpdatedFlags();
        if (top) top->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        UpdateAllMenuWindows();
        Release();
    }
    // A window by hand: plain, created from the info, not opened.
    static CZumoWindowBase* Make(float x, float y, float w, float h, int elementId = 0, int selectable = 0,
                                 const char* name = "w") {
        CZumoWindowBase* win = NewMenuWindow<CZumoWindowBase>();
        MenuCreateInfo in;
        ResetCreateInfo(&in);
        in.x = x, in.y = y, in.width = w, in.height = h;
        in.hitRight = w, in.hitBottom = h;
        in.elementId = elementId;
        in.selectable = selectable;
        std::snprintf(in.name, sizeof in.name, "%s", name);
        in.nameHash = MenuNameHash(in.name);
        win->Create(in);
        return win;
    }
    static void FullyOpen(CZumoWindowBase* w) {
        w->SetActive(1, 1, 1);
        w->SetOpen(1, 1, 1);
        w->SetSelected(1, 1, 1);
    }
    void Press(int logical) {
        if (logical >= kBtnLeft && logical <= kBtnDown) {
            static const int kStick[4] = {1, 0, 2, 3};  // right, left, up, down of 8..11
            pad.stickPressed[kStick[logical - kBtnLeft]] = 1;
            return;
        }
        pad.pressed[PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(logical)))] = 1;
    }
    void Release() {
        std::memset(pad.pressed, 0, sizeof pad.pressed);
        std::memset(pad.stickPressed, 0, sizeof pad.stickPressed);
    }

    CGame game;
    PadState pad;
    TouchInput touch;
    MenuLayout layout;
    plat::AlertSink alerts;
};

}  // namespace menutest
