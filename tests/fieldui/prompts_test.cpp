// Action prompts: life, selection, the hostile test, the event attack's
// suppression, sound 27 on a change of target and the action's steps;
// combo bookkeeping, the ground under a character and the battle voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/padstate.h"
#include "effect/effectseams.h"
#include "field/buttonglyph.h"
#include "fixtures/sample_glyphs.h"
#include "fixtures/soft_font_sink.h"
#include "image/font_mgr.h"
#include "field/mapscene.h"
#include "hud_support.h"
#include "model/obj.h"
#include "platform/random.h"
#include "sound/sequeue.h"

using namespace hudtest;

namespace {

class SoundLog : public SE3DSink {
public:
    void Play(int32_t id, const Vector4&, int32_t volume, float) override {
        std::lock_guard<std::mutex> g(m);
        played.push_back(id * 1000 + volume);
    }
    // Battle voices come through the voice table: logged the same way.
    void PlayVoice(int32_t id, const Vector4& at, int32_t volume) override { Play(id, at, volume, 1.0f); }
    std::vector<int> Take() {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> r;
        r.swap(played);
        return r;
    }
    std::mutex m;
    std::vector<int> played;
};

class Prompts : public FieldUiTest {
protected:
    void SetUp() override {
        FieldUiTest::SetUp();
        SetSE3DSink(&sounds);
        leader = Member(0, 0, 1, 100, 100);
        game.leader = leader;
        leader->facing = 0.0f;  // looking south (-y): exact scores
    }
    void TearDown() override {
        SetSE3DSink(nullptr);
        FieldUiTest::TearDown();
    }
    CCharMgr* Object(const char* name, float x, float y) {
        auto* o = new CCharMgr;
        Named(o, name);
        o->worldMatrix.SetTranslation(Vector4(x, y, 0, 0));
        std::snprintf(o->talkLabel, sizeof o->talkLabel, "ev:%s", name);
        return o;
    }
    int Press(CCharMgr* o, int filter = -1) {
        char label[40];
        std::snprintf(label, sizeof label, "PA_%s", o->placeName);
        return gm.AddObjectPrompt(filter, o->Position(), o->placeName, label, o, leader);
    }
    CArrangeBase* Target() const { return gm.gimmick.target; }

    SoundLog sounds;
    CPlayer* leader = nullptr;
};

TEST_F(Prompts, ARegistrationLastsItsFirstFrameAndFourMore) {
    CCharMgr* post = Object("post", 0, -2);
    ASSERT_EQ(Press(post), 1);
    for (int frame = 1; frame <= 5; ++frame) {
        gm.UpdateActionPrompts();
        EXPECT_EQ(Target(), post) << frame;
    }
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), nullptr);
    EXPECT_EQ(gm.prompts.Listed(), 0);
    // Ten slots: an eleventh object is dropped.
    std::vector<CCharMgr*> many;
    for (int i = 0; i < 11; ++i) many.push_back(Object("o", static_cast<float>(i), -3));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Press(many[i]), 1);
    EXPECT_EQ(Press(many[10]), 0);
    EXPECT_EQ(Press(many[3]), 1);  // a refresh still holds
}

// The prompt's help text: "#%dP：" and the owner's name, with the glyph of
// action 1, which is glyph 3. The message renderer draws that glyph from the
// sample's button sheet as the attack's circle with the keys a new game
// starts with, as the talk's "#0B" draws it; a key menu that puts the attack
// on L moves the talk's glyph to L and leaves the prompt's where it was.
TEST_F(Prompts, TheHelpTextShowsTheActionGlyph) {
    struct Notices : EffectServices {
        void PushTextNotice(int type, const char* text) override { texts.push_back(std::to_string(type) + ":" + text); }
        std::vector<std::string> texts;
    } notices;
    SetEffectServices(&notices);
    CCharMgr* post = Object("post", 0, -2);
    Press(post);
    gm.UpdateActionPrompts();
    SetEffectServices(nullptr);
    ASSERT_EQ(Target(), post);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_EQ(notices.texts[0], "3:#3P\xA3\xBApost");

    const std::string prompt = notices.texts[0].substr(2);
    const fixtures::SamplePicture sheet = fixtures::ButtonGlyphSheetPicture();
    // The 16 x 16 glyph a text starting with a button mark-up draws at (0, 0).
    auto glyph = [&](const std::string& text, const ButtonMap& keys) {
        fixtures::SoftFontSink sink(64, 16);
        CFontMgr_V font;
        font.Init(&sink, nullptr, -1, -1, -1, sink.AddTexture("system/pspbtn.itp", 128, 128, sheet.argb), nullptr);
        BuildButtonGlyphTable(keys, font.ButtonGlyphTable());
        DrawMessage(font, 0, 0, text.c_str(), 16, 1.0f, 1.0f, int(text.size()), 0, 0xFFFFFFFFu, 1);
        std::vector<uint32_t> px;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) px.push_back(sink.canvas[size_t(y) * 64 + size_t(x)]);
        font.Release();
        return px;
    };
    PadState pad;
    ButtonMap keys;
    keys.SetDefaults(&pad);
    const std::vector<uint32_t> drawn = glyph(prompt, keys), talk = glyph("#0B", keys);
    ASSERT_NE(drawn, glyph("", keys)) << "a glyph drawn";
    EXPECT_EQ(drawn, talk);
    EXPECT_NE(drawn, glyph("#1B", keys)) << "not the guard's";
    keys.SetButton(kBtnAttack, kBtnExtra);
    keys.SetButton(kBtnExtra, kBtnAttack);
    EXPECT_EQ(glyph(prompt, keys), drawn);
    EXPECT_NE(glyph("#0B", keys), talk);
}

TEST_F(Prompts, EqualScoresKeepTheLowerSlotAndTheSoundPlaysOnAChange) {
    CCharMgr* a = Object("a", -1, -2);
    CCharMgr* b = Object("b", 1, -2);
    Press(a);  // slot 9
    Press(b);  // slot 8: lower, wins the tie
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), b);
    EXPECT_EQ(sounds.Take(), std::vector<int>{27100});
    Press(a), Press(b);
    gm.UpdateActionPrompts();
    EXPECT_TRUE(sounds.Take().empty());  // the same target: no sound
    // a comes closer in front: the target changes, one sound.
    a->worldMatrix.SetTranslation(Vector4(0, -1, 0, 0));
    gm.prompts.records[9].position = a->Position();
    Press(a), Press(b);
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), a);
    EXPECT_EQ(sounds.Take(), std::vector<int>{27100});
}

TEST_F(Prompts, HostilesCustomRadiusAndTheEventAttack) {
    CCharMgr* boss = Object("part", 0, -3);
    auto attack = [&](float radius) {
        return gm.AddCustomPrompt(-1, boss->Position(), "part", "PA_EvAtk", boss, "", nullptr, 1, radius, leader);
    };
    // Alone and in range, the event attack is chosen.
    attack(0);
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), boss);
    EXPECT_EQ(gm.gimmick.kind, 3);
    // A radius of 2.5 from 3 units: not selectable.
    gm.prompts.Clear();
    attack(2.5f);
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), nullptr);
    // An unselected press-action prompt of the leader suppresses it this frame.
    gm.prompts.Clear();
    CCharMgr* far = Object("far", 0, 20);  // behind the leader: loses
    attack(0), Press(far);
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), nullptr);
    // A hostile within 8 units blocks the press-action prompt, not the event attack.
    gm.prompts.Clear();
    auto* foe = Object("foe", 4, -4);
    foe->kind = 4, foe->hp = foe->maxHp = 10;
    CCharMgr* post = Object("post", 0, -1);
    Press(post);
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), nullptr);
    gm.prompts.Clear();
    attack(0);
    gm.UpdateActionPrompts();
    EXPECT_EQ(Target(), boss);
}

TEST_F(Prompts, AStartedActionRunsTheOwnersEventAndEnds) {
    CCharMgr* post = Object("post", 0, -2);
    Press(post, 1);  // only character 1 may act
    gm.UpdateActionPrompts();
    ASSERT_EQ(Target(), post);
    // The leader's control starts the action.
    gm.gimmick.running = 1;
    gm.prompts.actionStep = 100;
    game.fieldFlags |= 0x400;
    gm.UpdateActionPrompts();  // step 101: a wait of one frame
    EXPECT_EQ(gm.prompts.actionStep, 101);
    EXPECT_EQ(game.PendingLabels(), 0);
    gm.UpdateActionPrompts();  // the wait runs out: the owner's event, without an actor
    EventLabel e;
    ASSERT_TRUE(game.TakeEventLabel(&e));
    EXPECT_STREQ(e.label, "ev:post");
    EXPECT_EQ(e.owner, nullptr);
    gm.UpdateActionPrompts();  // no gimmick motion playing: the action ends
    EXPECT_EQ(game.fieldFlags & 0x400u, 0u);
    EXPECT_EQ(gm.gimmick.running, 0);
    EXPECT_EQ(Target(), nullptr);
}

// ---- combo, ground, voices ----

TEST_F(Prompts, ComboEndsSixtyOneFramesAfterItsLastHitAndGainsClearAtSixty) {
    game.stepCounter = 1000;
    gm.battle.hits = 3, gm.battle.lastHitFrame = 1000, gm.battle.damageDealt = 42;
    gm.stunRecord = {5, 1000};
    game.stepCounter = 1059;
    gm.UpdateComboDisplay();
    EXPECT_EQ(gm.stunRecord.total, 5);
    game.stepCounter = 1060;
    gm.UpdateComboDisplay();
    EXPECT_EQ(gm.battle.hits, 3);       // 60 frames: still counts
    EXPECT_EQ(gm.stunRecord.total, 0);  // a gain stamped 60 frames ago is gone
    game.stepCounter = 1061;
    gm.UpdateComboDisplay();
    EXPECT_EQ(gm.battle.hits, 0);
    EXPECT_EQ(gm.comboShown.hits, 3);
    EXPECT_FLOAT_EQ(gm.comboShown.damageDealt, 42);
}

TEST_F(Prompts, BattleVoicesPickAmongTheGivenIds) {
    const struct {
        int a, b, c;
        std::vector<int> allowed;
    } cases[] = {{5, -1, 7, {5, 7}}, {-1, -1, -1, {}}, {-1, 9, -1, {9}}};
    for (const auto& k : cases)
        for (uint32_t seed = 1; seed < 40; ++seed) {
            plat::SeedRand(seed);
            gm.PlayBattleVoice(leader, k.a, k.b, k.c, 30);
            const std::vector<int> played = sounds.Take();
            if (k.allowed.empty()) {
                EXPECT_TRUE(played.empty());
                continue;
            }
            ASSERT_EQ(played.size(), 1u);
            EXPECT_EQ(played[0] % 1000, 100);  // the volume argument is ignored
            const int id = played[0] / 1000;
            EXPECT_NE(std::find(k.allowed.begin(), k.allowed.end(), id), k.allowed.end()) << id;
        }
    gm.PlayBattleVoice(nullptr, 1, 2, 3, 100);
    EXPECT_TRUE(sounds.Take().empty());
}

TEST_F(Prompts, GroundMaterialFromTheFlagsTheFloorNodesOrTheMapsDefault) {
    gm.footstepSound = 6;  // the map's default
    const struct {
        uint32_t flags;
        int material;
    } cases[] = {{0, 6}, {0x4000000u, 0}, {0x80000u, 8}, {0x2000000u, 8}, {0x8000000u, 14}};
    for (const auto& c : cases) {
        leader->condFlags = c.flags;
        EXPECT_EQ(gm.GetGroundMaterial(leader), c.material) << std::hex << c.flags;
    }
    EXPECT_EQ(gm.GetGroundMaterial(nullptr), 0);
    // Footsteps on the default ground: sound base 130 of material 6, the
    // variant stepping 0..3.
    leader->condFlags = 0;
    for (int i = 0; i < 5; ++i) gm.PlayGroundEffect(leader, 0);
    EXPECT_EQ(sounds.Take(), (std::vector<int>{130100, 131100, 132100, 133100, 130100}));
    gm.alternateMode = 1;
    gm.PlayGroundEffect(leader, 0);
    EXPECT_EQ(sounds.Take(), std::vector<int>{705100});
    gm.alternateMode = 0;
    // The ground effect of water: a wader splashes, a swimmer does not.
    const struct {
        uint32_t flags;
        size_t splashes;
    } water[] = {{0x2000000u, 1}, {0x80000u, 0}, {0x80000u | 0x2000000u, 0}};
    for (const auto& w : water) {
        gm.log.Clear();
        leader->condFlags = w.flags;
        gm.PlayGroundEffect(leader, 1);
        EXPECT_EQ(gm.log.Count("SpawnEffect 103035"), w.splashes) << std::hex << w.flags;
    }
}

TEST_F(Prompts, DefeatCountsStopAtAHundred) {
    for (int i = 0; i < 105; ++i) gm.RecordMonsterKill(0x100003);
    EXPECT_EQ(gm.monsterDefeats[3], 100);
    EXPECT_EQ(gm.bestiary[3], 0xFFFF);
    gm.RecordMonsterKill(0x100000 + 192);  // outside the 192 kinds
    EXPECT_EQ(gm.monsterDefeats[192], 0);
}

}  // namespace
