// The system menu (enabling rules, exit, save, the pending return), the
// sound option menu (sliders, text states, the difficulty row, the settings
// file on every way out) and the key configuration (allowed buttons, swaps,
// defaults, the glyph table), on the sample's own layout blocks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/gamesave.h"
#include "core/config.h"
#include "field/buttonglyph.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "libmisc/libcpu.h"
#include "menu/campmenu.h"
#include "menu/configmenu.h"
#include "menu/listrows.h"
#include "menu/systemmenu.h"
#include "fixtures/menu_canvas.h"
#include "menu_support.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace menutest {
namespace {

// The field's services the menus call, recorded; flags are the game's own.
class SystemField : public GameMain {
public:
    // Answers at once with the preset answer, so a menu that asks gets its reply inside the same
    // call, and a test sets answer before the press. Mode 1 is logged with the prefix "notice ",
    // other modes with "ask ", which lets a test tell a message from a question by the start of
    // the log entry.
    int OpenYesNo(const char* message, const char*, const char*, int, int, int mode, int, int, int, int) override {
        log.push_back((mode == 1 ? "notice " : "ask ") + std::string(message));
        return answer;
    }
    // Stands in for the field's way of opening a menu from inside another. The name is logged
    // before anything can fail, so a refused open still leaves an entry; without a layout, or when
    // no window comes back, the result is null and opened and top keep their old values.
    void* OpenMenu(const char* name, float, float, int, int, int) override {
        log.push_back(std::string("open ") + name);
        if (!layout) return nullptr;
        CZumoWindowBase* w = CreateMenuWindow(*layout, name, 0, 0, nullptr, nullptr);
        if (!w) return nullptr;
        OpenMenuTree(w);
        // The menu below waits, as on the field's back stack.
        if (top) top->SetActive(0, 0, 1);
        // Written only after the old top has been deactivated above. opened is how a test gets
        // hold of a menu that the code under test opened itself.
        opened = top = w;
        return w;
    }
    // With buildImage off, saveImage is left as it was, which is how a test plays a failed build.
    // The buffer is allocated but not filled, and it belongs to the game: whoever ends the save in
    // a test frees it with CoreFree.
    void BuildSaveData(int) override {
        if (!buildImage) return;
        owner->saveImage = static_cast<uint8_t*>(CoreMalloc(kSaveImageSize, "SaveTemp"));
    }
    void UpdatePartyOrder() override {}

    std::vector<std::string> log;
    int answer = 1;
    bool buildImage = true;
    const MenuLayout* layout = nullptr;
    CZumoWindowBase* opened = nullptr;
    CZumoWindowBase* top = nullptr;
};

// Fixture for the three menus: it puts a recording field and recording sound hooks in place of the
// real ones, so a test drives a menu with presses or taps and then reads log, sounds, sent and the
// game's flags. The flags, the script mode and the current field outlive a single test, which is
// why both SetUp and TearDown deal with them. OpenMenu must come first in a test, since it tells
// the field which window a submenu will cover.
class SystemMenus : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        GameFlagsClear();
        field = std::make_unique<SystemField>();
        field->owner = &game;
        // Only the address is taken here; Load fills the layout further down, before a test can
        // open anything.
        field->layout = &layout;
        SetCurrentGameMain(field.get());
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleSystemBlocks(d);
        Load(d);
        game.sound.playSe = [this](int id, int) { sounds.push_back(id); };
        // Voices share the list with effects but are shifted by 1000, so voice 5 is recorded as
        // 1005 and is not mistaken for effect 5.
        game.sound.playVoice = [this](int id, int) { sounds.push_back(1000 + id); };
        game.sound.bgmVolume = [this] { return levels[0]; };
        game.sound.seVolume = [this] { return levels[1]; };
        game.sound.voiceVolume = [this] { return levels[2]; };
        // Each setter stores the level and logs the call. The matching getter then returns the new
        // level, so a menu reads back what it has just set, while sent also shows calls that
        // changed nothing. Index 0 is music, 1 effects, 2 voice.
        game.sound.setBgmVolume = [this](int l) { levels[0] = l, sent.push_back("bgm " + std::to_string(l)); };
        game.sound.setSeVolume = [this](int l) { levels[1] = l, sent.push_back("se " + std::to_string(l)); };
        game.sound.setVoiceVolume = [this](int l) { levels[2] = l, sent.push_back("voice " + std::to_string(l)); };
    }
    // The order matters: the base class is torn down while the field is still current, then the
    // current pointer is cleared, and only then is the field destroyed, so that pointer does not
    // outlive its object.
    void TearDown() override {
        SetScriptMenuMode(0);
        CoreFree(game.saveImage);
        game.saveImage = nullptr;
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        field.reset();
        GameFlagsClear();
    }
    // Opens a menu directly and runs six steps before handing it over, so input starts after the
    // opening steps. A menu opened through the field gets no such steps; the key menu tests run
    // their own six. Setting top lets the field deactivate this menu when it opens another one
    // over it.
    template <class T>
    T* OpenMenu(const char* name) {
        auto* m = dynamic_cast<T*>(Open(name));
        EXPECT_NE(m, nullptr);
        field->top = m;
        for (int i = 0; i < 6; ++i) Step(m);
        return m;
    }
    static CZumoWindowBase* Child(CZumoWindowBase* w, const char* name) {
        return w->FindChildByName(name, MenuNameHash(name));
    }
    // One step with a logical button pressed.
    int PressStep(CZumoWindowBase* top, int logical) {
        // The button is down for one update only and released before returning, so two calls in a
        // row are two fresh presses and not one held button. The return value is the top window's
        // own Update result.
        ClearMenuTouchRegions();
        ClearMenuUpdatedFlags();
        Press(logical);
        const int r = top->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        UpdateAllMenuWindows();
        Release();
        return r;
    }
    // A tap on a button: its region took this frame's gesture.
    void Tap(CZumoWindowBase* top, CZumoWindowBase* button) {
        // The region id is valid only during the HitTest call and goes back to -1 afterwards, so
        // later steps see no touch. No update runs here: whatever a test checks right after a tap
        // was done by HitTest itself.
        touch.hitRegionId = button->HitKey();
        top->HitTest(button->HitKey(), kTouchTap, 3, 0);
        touch.hitRegionId = -1;
    }

    std::unique_ptr<SystemField> field;
    std::vector<int> sounds;
    std::vector<std::string> sent;
    int levels[3] = {6, 6, 6};
};

// ---- system menu ----

TEST_F(SystemMenus, EnablingRulesFollowFlagsAndTheScriptMode) {
    // Each row lists the letters expected to be disabled or hidden, and a letter left out is
    // checked too. With "SM" as disabled, S and M must refuse input while L, O, K, D and T must
    // accept it.
    struct Case {
        const char* what;
        std::map<int, int> flags;
        int scriptMode;
        const char* disabled;  // S save, L load, O sound, K keys, D delete, T title, M memory
        const char* hidden;    // T title, M memory, B back panel
    } const cases[] = {
        {"nothing set", {}, 0, "M", "MB"},
        {"second memory flag keeps the panel", {{522, 1}}, 0, "M", "M"},
        {"saving forbidden", {{412, 1}}, 0, "SM", "MB"},
        {"memory scene", {{521, 1}}, 0, "ST", "T"},
        {"script mode 1", {}, 1, "SLTM", "MB"},
        {"script mode 2", {}, 2, "LOKTM", "M"},
    };
    const std::map<char, const char*> names = {{'S', "SAVEBTN"},  {'L', "LOADBTN"},  {'O', "SOUNDBTN"},
                                               {'K', "CONFIGBTN"}, {'D', "DELETEBTN"}, {'T', "TITLEBTN"},
                                               {'M', "SKIPBTN"},  {'B', "SYSTEMBACK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are global, so without this clear flag 522 of the second row would still be
        // set in the third.
        GameFlagsClear();
        for (auto [flag, value] : c.flags) GameFlagWrite(flag, value);
        SetScriptMenuMode(c.scriptMode);
        auto* menu = OpenMenu<CZumoSystemMenu>("SYSTEMMENU");
        ASSERT_NE(menu, nullptr);
        for (const auto& [letter, name] : names) {
            SCOPED_TRACE(name);
            CZumoWindowBase* b = Child(menu, name);
            ASSERT_NE(b, nullptr);
            // The back panel is no button, so only its visibility is compared.
            if (letter != 'B') {
                EXPECT_EQ(b->CanInput() == 0, std::strchr(c.disabled, letter) != nullptr);
            }
            EXPECT_EQ(b->IsOpen() == 0, std::strchr(c.hidden, letter) != nullptr);
        }
        DestroyAllMenuWindows();
    }
}

// Of the six combinations only mode 2 with the answer no keeps the menu open. In modes 0 and 1 the
// answer must make no difference, because nothing may be asked there.
TEST_F(SystemMenus, CancelClosesAndAsksOnlyInScriptMode2) {
    for (int mode : {0, 1, 2}) {
        for (int answer : {1, 0}) {
            SCOPED_TRACE(std::to_string(mode) + " answer " + std::to_string(answer));
            SetScriptMenuMode(mode);
            field->log.clear();
            field->answer = answer;
            auto* menu = OpenMenu<CZumoSystemMenu>("SYSTEMMENU");
            PressStep(menu, kBtnCancel);
            EXPECT_EQ(field->log.size(), mode == 2 ? 1u : 0u);
            EXPECT_EQ(menu->IsCloseRequested() != 0, mode != 2 || answer == 1);
            DestroyAllMenuWindows();
        }
    }
}

TEST_F(SystemMenus, SaveBuildsTheImageAndStartsTheRequest) {
    int started = 0, length = 0;
    // Returning 1 reports the request as started. The hook never finishes it, so the menu stays
    // busy and the check further down can press cancel in the middle of a save.
    game.saveUtil.startSave = [&](void*, int n) {
        ++started;
        length = n;
        return 1;
    };
    game.saveUtil.setRoot = nullptr;
    game.saveUtil.setSlotList = nullptr;
    struct Case {
        const char* what;
        bool image, noReturn;
        std::vector<int> sounds;
        std::vector<std::string> log;
        int started, alerts;
    } const cases[] = {
        {"plain save", true, false, {0}, {}, 1, 0},
        {"point of no return", true, true, {46}, {std::string("notice #4C")}, 1, 0},
        {"no image", false, false, {0}, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFlagsClear();
        if (c.noReturn) GameFlagWrite(543, 1);
        field->buildImage = c.image;
        field->log.clear();
        sounds.clear();
        started = 0;
        alerts.Clear();
        auto* menu = OpenMenu<CZumoSystemMenu>("SYSTEMMENU");
        menu->OnSave(3);
        EXPECT_EQ(sounds, c.sounds);
        // ASSERT stops the test on a wrong size, since entry 0 is read next.
        ASSERT_EQ(field->log.size(), c.log.size());
        if (!c.log.empty()) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test: the rest of the message may change freely.
            EXPECT_EQ(field->log[0].rfind(c.log[0], 0), 0u);
        }
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(menu->busy, c.started);
        EXPECT_EQ(alerts.Count(), size_t(c.alerts));
        if (c.started) {
            EXPECT_EQ(length, int(kSaveImageSize));
        }
        // While the request holds the image no button takes input.
        if (c.image) {
            Step(menu);
            sounds.clear();
            PressStep(menu, kBtnCancel);
            EXPECT_TRUE(sounds.empty());
            EXPECT_FALSE(menu->IsCloseRequested());
        }
        CoreFree(game.saveImage);
        // Besides avoiding a second free in TearDown, this makes the "no image" row really start
        // without one; a pointer left over from the row before would look like a successful build.
        game.saveImage = nullptr;
        DestroyAllMenuWindows();
    }
}

TEST_F(SystemMenus, PendingReturnFadesOutThenClosesTheScreen) {
    auto* menu = OpenMenu<CZumoSystemMenu>("SYSTEMMENU");
    // A load the slot screen finished starts the return.
    game.loadRestore = 1;
    Step(menu);
    EXPECT_EQ(GameFlagRead(405), 2);
    EXPECT_NE(game.screenFade.IsActive(), 0);
    // Flag 405 stays at 2 while the fade runs and moves on to 100. The limit of 20 rounds turns a
    // return that never advances into a failed check below instead of an endless loop.
    for (int i = 0; i < 20 && GameFlagRead(405) == 2; ++i) {
        game.screenFade.Step();
        Step(menu);
    }
    EXPECT_EQ(GameFlagRead(405), 100);
    ClearMenuUpdatedFlags();
    EXPECT_EQ(menu->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0), 1);
    EXPECT_TRUE(menu->IsCloseRequested());
    game.loadRestore = 0;
}

// "Title", yes: the field is on its way out, and neither a second confirm
// nor a tap on the button asks again.
TEST_F(SystemMenus, AfterTheTitleButtonsYesNoButtonActs) {
    auto* menu = OpenMenu<CZumoSystemMenu>("SYSTEMMENU");
    PressStep(menu, kBtnUp);  // from "Save" past "Close"
    PressStep(menu, kBtnUp);
    PressStep(menu, kBtnConfirm);
    ASSERT_EQ(field->log.size(), 1u);
    EXPECT_EQ(field->log[0].rfind("ask ", 0), 0u);
    // The default answer is yes, so the single confirm both asks and sets the exit request. From
    // here on the menu stays up without a close request of its own, and three more rounds of
    // confirm and tap must leave the log at one entry.
    EXPECT_EQ(field->exitRequest, 1);
    for (int i = 0; i < 3; ++i) {
        PressStep(menu, kBtnConfirm);
        Tap(menu, Child(menu, "TITLEBTN"));
        Step(menu);
    }
    EXPECT_EQ(field->log.size(), 1u);
    EXPECT_FALSE(menu->IsCloseRequested());
}

TEST_F(SystemMenus, MemoryButtonAsksAndSetsTheReturn) {
    // The enabling rules above show the memory button disabled without this flag. A no leaves flag
    // 405 at 0 and must not block a second try, which then writes 300.
    GameFlagWrite(521, 1);
    auto* menu = OpenMenu<CZumoSystemMenu>("SYSTEMMENU");
    field->answer = 0;
    menu->OnSkip(3);
    EXPECT_EQ(GameFlagRead(405), 0);
    field->answer = 1;
    menu->OnSkip(3);
    EXPECT_EQ(GameFlagRead(405), 300);
}

// ---- sound option menu ----

TEST_F(SystemMenus, SlidersClampApplyAtOnceAndClickOnlyOnAChange) {
    // Levels run from 0 to 9. Right from 8 gives 9, one click (sound 2) and "bgm 9"; right from 9
    // stays at 9 without a click, yet "bgm 9" is still sent. The click depends on a change, the
    // sending does not.
    struct Case {
        const char* slider;
        int start, button;
        int value;
        std::vector<int> sounds;
        std::vector<std::string> sent;
    } const cases[] = {
        {"BGMSLIDER", 9, kBtnRight, 9, {}, {"bgm 9"}},
        {"BGMSLIDER", 8, kBtnRight, 9, {2}, {"bgm 9"}},
        {"SESLIDER", 0, kBtnLeft, 0, {}, {"se 0"}},
        {"VOICESLIDER", 4, kBtnLeft, 3, {2}, {"voice 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " from " + std::to_string(c.start));
        // Set before the menu opens, because the sliders take their starting values from the sound
        // levels at that point.
        levels[0] = levels[1] = levels[2] = c.start;
        auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
        auto* slider = dynamic_cast<CZumoSlider*>(Child(menu, c.slider));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->value, c.start);
        menu->selectedChild = slider;
        sounds.clear();
        sent.clear();
        PressStep(menu, c.button);
        EXPECT_EQ(slider->value, c.value);
        EXPECT_EQ(sounds, c.sounds);
        EXPECT_EQ(sent, c.sent);
        DestroyAllMenuWindows();
    }
}

TEST_F(SystemMenus, SliderKnobAndBarFollowTheValue) {
    levels[0] = 0;
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    auto* slider = dynamic_cast<CZumoSlider*>(Child(menu, "BGMSLIDER"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->knobSpan, 296.0f);
    for (int v : {0, 3, 9}) {
        slider->SetValue(v);
        Step(menu);
        // The nine steps share a span of 296 pixels. Level 3 puts the knob at 98.67 and makes the
        // bar 98 + 8 = 106 wide; level 0 still leaves 8, and level 9 gives 304. The source
        // rectangle grows by the same amount, so the bar is uncovered and not stretched.
        const float t = static_cast<float>(v) / 9.0f * 296.0f;
        EXPECT_FLOAT_EQ(slider->knob->info.x, t);
        EXPECT_FLOAT_EQ(slider->bar->info.width, std::floor(t) + 8.0f);
        EXPECT_FLOAT_EQ(slider->bar->info.srcRight - slider->bar->info.srcLeft, std::floor(t) + 8.0f);
    }
}

TEST_F(SystemMenus, DraggingASliderSetsItsLevelAndATapPreviews) {
    levels[0] = levels[1] = levels[2] = 2;
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    struct Case {
        const char* slider;
        int drag;  // 2 held, 3 released
        float at;  // level the touch points at
        bool moved;
        int value;
        // The rows run on one open menu and build on each other: the second is silent because the
        // first already left the level at 5, and the fourth keeps the 9 that the third was clamped
        // to.
        std::vector<int> sounds;
    } const cases[] = {
        {"BGMSLIDER", 2, 5.0f, true, 5, {2}},
        {"BGMSLIDER", 2, 5.2f, true, 5, {}},      // same level: silent
        {"SESLIDER", 2, 12.0f, true, 9, {2}},     // past the end: clamped
        {"SESLIDER", 3, 9.0f, false, 9, {0}},     // a tap released: the preview
        {"VOICESLIDER", 3, 1.0f, true, 1, {2}},   // a drag released: no preview
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " " + std::to_string(c.at));
        auto* slider = dynamic_cast<CZumoSlider*>(Child(menu, c.slider));
        ASSERT_NE(slider, nullptr);
        Step(menu);
        touch.dragState = c.drag;
        // Works back from a level to a touch position: the slider's left edge, the knob's start
        // and the share of the span, halved because touch units are half of picture pixels. Level
        // 12 gives 12 / 9 * 296 = 394.7 pixels, well past the 296 of the span.
        touch.dragPos[0] = (slider->rect[0] + slider->knobStart + c.at / 9.0f * slider->knobSpan) * 0.5f;
        // On release, movement is what separates a drag from a tap: with a delta of 0 the preview
        // (sound 0) plays, with 4 only the click for the changed level.
        touch.dragDelta[0] = c.moved ? 4.0f : 0.0f;
        touch.hitRegionId = slider->HitKey();
        sounds.clear();
        menu->HitTest(slider->HitKey(), kTouchDrag, c.drag, 0);
        touch.hitRegionId = -1;
        touch.dragState = 0;
        EXPECT_EQ(slider->value, c.value);
        EXPECT_EQ(sounds, c.sounds);
    }
    EXPECT_EQ(levels[0], 5);
    EXPECT_EQ(levels[1], 9);
    EXPECT_EQ(levels[2], 1);
}

TEST_F(SystemMenus, TextStateClampsAndStillClicks) {
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    auto* ai = dynamic_cast<CZumoTextState*>(Child(menu, "AISTATE"));
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->count, 2);
    menu->selectedChild = ai;
    sounds.clear();
    // The state is 0 after this press, so the two presses to the right below go to 1 and then stay
    // there, as the last state is count - 1.
    PressStep(menu, kBtnLeft);
    EXPECT_EQ(ai->state, 0);
    EXPECT_EQ(sounds, std::vector<int>{2});
    PressStep(menu, kBtnRight);
    PressStep(menu, kBtnRight);
    EXPECT_EQ(ai->state, 1);
    EXPECT_EQ(game.partyTactics, 1);  // the byte the companions and the save read
    Step(menu);
    // Child i is the label of state i: the chosen one is white, the other dark grey.
    EXPECT_EQ(ai->GetChild(1)->info.textColor, 0xFFFFFFFFu);
    EXPECT_EQ(ai->GetChild(0)->info.textColor, 0xFF3F3F3Fu);
}

TEST_F(SystemMenus, DifficultyIsOnlyEverLowered) {
    // Difficulty 3 (flag 404 bit 1): states 0..2 offered.
    GameFlagWrite(404, 1);
    // The numbers below all rest on this start. The row's state is the difficulty minus 1 and its
    // count is the difficulty itself, so 3 gives state 2 out of 3 choices.
    ASSERT_EQ(GetModeIndex(), 3);
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    auto* row = dynamic_cast<CZumoTextState*>(Child(menu, "DIFFICULTSTATE"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->count, 3);
    EXPECT_EQ(row->state, 2);
    menu->selectedChild = row;
    // Taken before the change, so the check after the yes can show that the damage scale moved
    // together with the index.
    const float hardScale = GetModeDamageScale();
    // No: the row goes back, nothing changes.
    field->answer = 0;
    PressStep(menu, kBtnLeft);
    EXPECT_EQ(row->state, 2);
    EXPECT_EQ(GetModeIndex(), 3);
    EXPECT_EQ(field->log.size(), 1u);
    // Yes: difficulty 2 at once, the scalars with it, flag 549 set.
    field->answer = 1;
    PressStep(menu, kBtnLeft);
    EXPECT_EQ(GetModeIndex(), 2);
    EXPECT_EQ(GameFlagRead(549), 1);
    EXPECT_NE(GetModeDamageScale(), hardScale);
    EXPECT_EQ(field->log.size(), 2u);
    // The lowered difficulty cannot be raised back in the same menu.
    EXPECT_EQ(row->count, 2);
    PressStep(menu, kBtnRight);
    // With two choices left, state 1 is the last one, so the press to the right is clamped and
    // difficulty 3 stays out of reach.
    EXPECT_EQ(row->state, 1);
    EXPECT_EQ(GetModeIndex(), 2);
    // Lower again: no question once the flag is set.
    PressStep(menu, kBtnLeft);
    EXPECT_EQ(GetModeIndex(), 1);
    EXPECT_EQ(field->log.size(), 2u);
    EXPECT_EQ(row->count, 1);
}

// The options' difficulty row names the four levels as the title and the
// save descriptions do: the hardest has one name wherever it shows.
TEST_F(SystemMenus, DifficultyRowNamesTheLevelsAsTheSaveDescriptionDoes) {
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    CZumoWindowBase* row = Child(menu, "DIFFICULTSTATE");
    ASSERT_NE(row, nullptr);
    for (int i = 0; i < 4; ++i) {
        // The labels count from 0 and DifficultyName from 1: the label ending in T0 must read as
        // DifficultyName(1), the one ending in T3 as DifficultyName(4).
        const std::string name = "DIFFICULTSTATE_T" + std::to_string(i);
        CZumoWindowBase* text = Child(row, name.c_str());
        ASSERT_NE(text, nullptr) << name;
        EXPECT_STREQ(text->info.text, DifficultyName(i + 1)) << name;
    }
}

TEST_F(SystemMenus, DifficultyCannotChangeDuringATimeAttack) {
    GameFlagWrite(404, 1);
    GameFlagWrite(446, 1);
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    auto* row = dynamic_cast<CZumoTextState*>(Child(menu, "DIFFICULTSTATE"));
    menu->selectedChild = row;
    sounds.clear();
    PressStep(menu, kBtnLeft);
    EXPECT_EQ(row->state, 2);
    EXPECT_EQ(GetModeIndex(), 3);
    // The row clicks first (2) and is then refused (6). Even with the answer preset to yes the
    // state goes back to 2, because this is a notice and not a question.
    EXPECT_EQ(sounds, (std::vector<int>{2, 6}));
    ASSERT_EQ(field->log.size(), 1u);
    EXPECT_EQ(field->log[0].rfind("notice Time Attack", 0), 0u);
}

TEST_F(SystemMenus, SettingsFileWrittenOnEveryWayOutWithOtherKeysKept) {
    const std::string dir = filetest::MakeTempFolder();
    const std::string path = dir + "/config.ini";
    for (const char* way : {"cancel", "exit by touch", "closed from outside"}) {
        SCOPED_TRACE(way);
        // The file is written anew for each way out, with 7 for all three levels. Values saved by
        // the round before could otherwise satisfy the checks even if this round wrote nothing.
        std::ofstream(path) << "[Video]\r\nWindowMode=1\r\n[Sound]\r\nBgmVolume=7\r\nSeVolume=7\r\nVoiceVolume=7\r\n";
        ReadConfig(path.c_str());
        // Set after the file is read and different from its 7s, so the 2, 3 and 4 found later can
        // only come from the current sound levels.
        levels[0] = 2, levels[1] = 3, levels[2] = 4;
        auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
        if (std::string(way) == "cancel") PressStep(menu, kBtnCancel);
        else if (std::string(way) == "exit by touch") Tap(menu, Child(menu, "EXITBTN"));
        else menu->Close();
        if (std::string(way) != "closed from outside") {
            EXPECT_TRUE(menu->IsCloseRequested());
        }
        EXPECT_EQ(plat::IniGetInt("Sound", "BgmVolume", -1, path.c_str()), 2);
        EXPECT_EQ(plat::IniGetInt("Sound", "SeVolume", -1, path.c_str()), 3);
        EXPECT_EQ(plat::IniGetInt("Sound", "VoiceVolume", -1, path.c_str()), 4);
        EXPECT_EQ(plat::IniGetInt("Video", "WindowMode", -1, path.c_str()), 1);
        DestroyAllMenuWindows();
    }
    ReadConfig("");
    filetest::RemoveFolder(dir);
}

// A full disk: the levels cannot be kept, and the player is told once, as
// after a failed save; the file stays as it was.
TEST_F(SystemMenus, SettingsFileThatCannotBeWrittenIsTold) {
    const std::string dir = filetest::MakeTempFolder();
    const std::string path = dir + "/config.ini";
    const std::string before = "[Sound]\r\nBgmVolume=7\r\nSeVolume=7\r\nVoiceVolume=7\r\n";
    std::ofstream(path) << before;
    ReadConfig(path.c_str());
    levels[0] = 2, levels[1] = 3, levels[2] = 4;
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    // From here each write fails. Cancel is followed by Close so that two ways out are taken, and
    // the log must still hold only one notice. The hook is removed before the checks so that it
    // does not reach later file work.
    plat::SetWriteFailureHook([](int64_t, size_t) { return false; });
    PressStep(menu, kBtnCancel);
    menu->Close();
    plat::SetWriteFailureHook(nullptr);
    EXPECT_TRUE(menu->IsCloseRequested());
    EXPECT_EQ(field->log, std::vector<std::string>{std::string("notice ") + kSettingsFailedNotice});
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    DestroyAllMenuWindows();
    ReadConfig("");
    filetest::RemoveFolder(dir);
}

TEST_F(SystemMenus, DefaultsRestoreLevelSix) {
    levels[0] = 1, levels[1] = 9, levels[2] = 0;
    auto* menu = OpenMenu<CZumoSoundOptionMenu>("SOUNDOPTMENU");
    field->answer = 0;
    PressStep(menu, kBtnMap);
    EXPECT_TRUE(sent.empty());
    field->answer = 1;
    PressStep(menu, kBtnMap);
    // The comparison fixes the order of the calls as well: effects, music, voice. All three levels
    // start away from 6, so each slider's value of 6 shows a real change.
    EXPECT_EQ(sent, (std::vector<std::string>{"se 6", "bgm 6", "voice 6"}));
    for (const char* s : {"BGMSLIDER", "SESLIDER", "VOICESLIDER"})
        EXPECT_EQ(dynamic_cast<CZumoSlider*>(Child(menu, s))->value, 6) << s;
}

// ---- key configuration ----

TEST_F(SystemMenus, AllowedButtonsFollowTheRowAndTheSkillButton) {
    // Physical: 0 circle, 1 triangle, 2 square, 3 cross, 4 L, 5 R.
    struct Case {
        const char* what;
        int action, current, skill;
        const char* allowed;  // by physical number
    } const cases[] = {
        {"skill on R offers only L", kBtnSkill, 5, 5, "000010"},
        {"skill on L offers only R", kBtnSkill, 4, 4, "000001"},
        {"attack on circle: not circle, not the skill's R", kBtnAttack, 0, 5, "011110"},
        {"attack on circle, skill on L", kBtnAttack, 0, 4, "011101"},
        {"extra on L: only its own button", kBtnExtra, 4, 5, "111101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool allowed[6];
        AllowedConfigButtons(c.action, c.current, c.skill, allowed);
        std::string got;
        for (bool a : allowed) got += a ? '1' : '0';
        EXPECT_EQ(got, c.allowed);
    }
}

TEST_F(SystemMenus, PickSwapsTwoActionsInTheMapAndTheKeyBytes) {
    struct Case {
        const char* row;
        const char* key;
        int action, otherAction, newButton, oldButton;
    } const cases[] = {
        {"ATTACKBTN", "CROSSBTN", kBtnAttack, kBtnStep, 3, 0},
        {"SKILLBTN", "LBTN", kBtnSkill, kBtnExtra, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Resets both the map and the key bytes for each row, since the swap made by the row
        // before would change which button counts as the old one.
        game.buttonMap.SetDefaults(&pad);
        SetFactoryButtons(game);
        auto* config = OpenMenu<CZumoConfigMenu>("CONFIGMENU");
        CZumoWindowBase* row = Child(config, c.row);
        ASSERT_NE(row, nullptr);
        config->selectedChild = row;
        sounds.clear();
        PressStep(config, kBtnConfirm);
        // The confirm went through the recording field, so the new menu is found in opened. It
        // starts with the row's current button: circle (0) for attack, R (5) for skill.
        auto* keys = dynamic_cast<CZumoConfigKeyMenu*>(field->opened);
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->now->button, c.oldButton);
        for (int i = 0; i < 6; ++i) Step(keys);
        CZumoWindowBase* key = Child(keys, c.key);
        ASSERT_TRUE(key->CanInput());
        keys->selectedChild = key;
        PressStep(keys, kBtnConfirm);
        EXPECT_TRUE(keys->IsCloseRequested());
        EXPECT_EQ(sounds, (std::vector<int>{0, 13}));
        EXPECT_EQ(game.buttonMap.GetButton(c.action), c.newButton);
        EXPECT_EQ(game.buttonMap.GetButton(c.otherAction), c.oldButton);
        // The map and the option bytes hold the same assignment and must change together. After
        // attack takes cross, both have attack on 3 and step on 0.
        EXPECT_EQ(game.option[kConfigKeyByte + c.action], c.newButton);
        EXPECT_EQ(game.option[kConfigKeyByte + c.otherAction], c.oldButton);
        // Back on the configuration menu the two rows flash.
        config->Setup();
        int flashing = 0;
        // A counter of 0 marks a flash that has just begun, so the sum counts the flashing rows:
        // the one picked and the one that had to give up its button.
        for (CZumoConfigBtn* r : config->rows) flashing += r->flashCounter == 0;
        EXPECT_EQ(flashing, 2);
        EXPECT_EQ(config->selectedChild, row);
        DestroyAllMenuWindows();
    }
}

TEST_F(SystemMenus, KeyMenuDisablesWhatTheRowMayNotTake) {
    game.buttonMap.SetDefaults(&pad);
    SetFactoryButtons(game);
    auto* config = OpenMenu<CZumoConfigMenu>("CONFIGMENU");
    config->selectedChild = Child(config, "SKILLBTN");
    PressStep(config, kBtnConfirm);
    auto* keys = dynamic_cast<CZumoConfigKeyMenu*>(field->opened);
    ASSERT_NE(keys, nullptr);
    for (int i = 0; i < 6; ++i) Step(keys);
    for (const char* name : {"CIRCLEBTN", "CROSSBTN", "SQUAREBTN", "TRIANGLEBTN", "LBTN", "RBTN"})
        EXPECT_EQ(Child(keys, name)->CanInput() != 0, std::string(name) == "LBTN") << name;
}

TEST_F(SystemMenus, DefaultsRestoreTheFactoryButtonsAndTheGlyphsFollow) {
    game.buttonMap.SetDefaults(&pad);
    SetFactoryButtons(game);
    uint32_t before[16];
    BuildButtonGlyphTable(game.buttonMap, before);
    SwapConfigButtons(game, 0, 3);  // attack and step trade circle and cross
    uint32_t swapped[16];
    BuildButtonGlyphTable(game.buttonMap, swapped);
    // A message's attack glyph (entry 0) shows the step's old button (entry 1) and back.
    EXPECT_EQ(swapped[0], before[1]);
    EXPECT_EQ(swapped[1], before[0]);
    auto* config = OpenMenu<CZumoConfigMenu>("CONFIGMENU");
    EXPECT_EQ(config->rows[0]->button, 3);
    sounds.clear();
    PressStep(config, kBtnMap);
    EXPECT_EQ(sounds, std::vector<int>{13});
    for (int a = 0; a < kConfigActions; ++a) {
        EXPECT_EQ(game.buttonMap.GetButton(a), kFactoryButtons[a]) << a;
        EXPECT_EQ(game.option[kConfigKeyByte + a], kFactoryButtons[a]) << a;
    }
    EXPECT_EQ(config->rows[0]->button, 0);
    // A counter of 0 means the row moved and flashes, -1 that it does not flash. Attack went from
    // cross back to circle, while guard already had its factory button.
    EXPECT_EQ(config->rows[0]->flashCounter, 0);
    EXPECT_EQ(config->rows[2]->flashCounter, -1);  // guard did not move
}

TEST_F(SystemMenus, KeyRowsDrawTheirButtonGlyphAndTheActionOnIt) {
    game.buttonMap.SetDefaults(&pad);
    SetFactoryButtons(game);
    auto* config = OpenMenu<CZumoConfigMenu>("CONFIGMENU");
    constexpr int kSheet = 55;
    // A made-up sheet of 1024 by 1024 is put on the rows, so no real texture is needed and texture
    // coordinates times 1024 give texels.
    for (CZumoConfigBtn* row : config->rows) row->texture3 = kSheet, row->textureWidth = row->textureHeight = 1024;
    // Physical button -> the glyph's first v texel; the label cell of the action on it.
    struct Case {
        int button;
        float glyphV;
        float labelU, labelV;
    } const cases[] = {
        {0, 64.5f, 480, 704},   // circle: attack
        {1, 256.5f, 480, 736},  // triangle: guard
        {2, 192.5f, 704, 736},  // square: change
        {3, 128.5f, 704, 704},  // cross: step
        {4, 320.5f, 480, 768},  // L: extra
        {5, 384.5f, 480, 800},  // R: skill
    };
    CZumoConfigBtn* row = config->rows[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // One row is given each button in turn. The label must follow the button and not the row:
        // with button 5 even the attack row shows the skill label.
        row->button = c.button;
        Step(config);
        fixtures::RecordingCanvas canvas;
        canvas.textureSizes[kSheet] = {1024, 1024};
        row->Draw(canvas);
        std::vector<fixtures::CanvasCall> quads;
        for (const auto& q : canvas.Of("quad"))
            if (q.slot == kSheet) quads.push_back(q);
        // The glyph comes first and the label second, so the label lies over the glyph; the
        // indices below depend on that order.
        ASSERT_EQ(quads.size(), 2u);
        // Arguments: x0 y0 x1 y1 s0 t0 s1 t1.
        EXPECT_FLOAT_EQ(quads[0].v[4] * 1024.0f, 960.5f);
        EXPECT_FLOAT_EQ(quads[0].v[5] * 1024.0f, c.glyphV);
        EXPECT_FLOAT_EQ(quads[0].v[2] - quads[0].v[0], 64.0f * row->scale);
        EXPECT_FLOAT_EQ(quads[1].v[4] * 1024.0f, c.labelU);
        EXPECT_FLOAT_EQ(quads[1].v[5] * 1024.0f, c.labelV);
        EXPECT_FLOAT_EQ(quads[1].v[6] * 1024.0f, c.labelU + 224.0f);
        EXPECT_EQ(quads[0].added, 0u);  // no flash
    }
    // Mid-flash the glyph is lit with opaque grey.
    row->flashCounter = 4;
    Step(config);
    fixtures::RecordingCanvas canvas;
    canvas.textureSizes[kSheet] = {1024, 1024};
    row->Draw(canvas);
    bool lit = false;
    // One lit quad from the sheet is enough. The top byte of the added colour must be 0xFF and the
    // lowest byte above 0x80.
    for (const auto& q : canvas.Of("quad"))
        if (q.slot == kSheet) lit |= (q.added >> 24) == 0xFFu && (q.added & 0xFFu) > 0x80u;
    EXPECT_TRUE(lit);
}

}  // namespace
}  // namespace menutest
