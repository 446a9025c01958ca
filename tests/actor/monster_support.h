#pragma once
// What the monster tests share: a field mode that answers the map tests,
// the nearest-actor search and the camera projection as told, a monster
// that records the motions asked of it and the hooks the runtime calls, a
// behaviour file's cue block built by the fixture writer, and the fixture
// with a party in the game's party table.
#include <cstring>
#include <string>
#include <vector>

#include "actor/monster/monssai.h"
#include "actor/monsterspawn.h"
#include "combat_support.h"
#include "effect/fieldlists.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "fixtures/sab_writer.h"
#include "fixtures/scp_writer.h"

namespace actortest {

// A camera whose projection of every point is the one set.
class ProjectingCamera : public RecordingCamera {
public:
    Vector4& ProjectPoint(Vector4& out, const Vector4&) override { return out = projected; }
    Vector4 projected{0.0f, 0.0f, 0.5f, 1.0f};
};

class MonsterGameMain : public CombatGameMain {
public:
    MonsterGameMain() { camera = &projecting; }
    CCharMgr* FindNearestActor(CCharMgr*, float range, uint32_t mask, int, int, int) override {
        log.Add(Fmt("FindNearestActor %g %g", range, mask));
        return nearest;
    }
    void PlaySE3DAt(int id, const Vector4&) override { log.Add(Fmt("SE %g", id)); }
    int HitCheck(const Vector4&, const Vector4& d, Vector4*, Vector4*, uint32_t flags, void*) override {
        log.Add(Fmt("HitCheck %g %g", flags, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)));
        return mapHit;
    }
    int HitCheckMovingSphere(const Vector4&, const Vector4&, float radius, CCharMgr*, uint32_t flags, void*,
                             Vector4*, Vector4*, int) override {
        log.Add(Fmt("HitCheckMovingSphere %g %g", radius, flags));
        return mapHit;
    }
    ProjectingCamera projecting;
    CCharMgr* nearest = nullptr;
    int mapHit = 0;
};

// A generic scripted monster that records what it is asked to play and
// counts the runtime's hooks.
class TestMonster : public CMonsSAI {
public:
    TestMonster() {
        kind = 4;
        maxHp = hp = 100.0f;
        typeCode = 0x100001;
        for (int i = 0; i < 4; ++i) aniDamage[i] = aniKnockdown[i] = -1;
    }
    int RequestAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Request ") + name);
        return 1;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RequestAnime(int id, int, int) override {
        log.Add(Fmt("RequestAnime %g", id));
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    int CustomAICond1() override { return cond1; }
    int Act() override { return act; }
    void OnComboStep() override { log.Add("OnComboStep"); }
    void OnComboFinished() override { log.Add("OnComboFinished"); }
    void PlanCombo() override { log.Add(Fmt("PlanCombo %g", static_cast<double>(thinkDelay))); }
    void OnInit() override { log.Add("OnInit"); }
    int OnDeathAttack1() override {
        log.Add("OnDeathAttack1");
        return 0;
    }
    int OnDeathAttack3() override {
        log.Add("OnDeathAttack3");
        return 0;
    }
    // The cue block of a behaviour file made by the fixture writer.
    void UseCues(const fixtures::SabFile& f) {
        const std::vector<uint8_t> bytes = fixtures::WriteSab(f);
        block.assign(bytes.begin() + kSabHeaderSize, bytes.end());
        cueBlock = block.data();
        sabWord1 = static_cast<uint32_t>(f.aiStopped) | static_cast<uint32_t>(f.targetMode) << 8 |
                   static_cast<uint32_t>(f.firstRootCue) << 24;
    }
    // Fighting its target at a distance, straight in front of it.
    void Fight(CCharMgr* t, float distance) {
        aiState = 5;
        lockTarget = t;
        leaderDistSq2 = leaderDistSq = distance * distance;
        leaderBearing = 0.0f;
        leashRange = 1000.0f;
    }
    CallLog log;
    std::vector<uint8_t> block;
    int cond1 = 0, act = 1;
};

// Felled the way the game fells a monster: blows until its HP is gone, then
// its defeat stepped frame by frame, as the frame step does, until the fade
// has run below 0.1.
inline void FellAndFade(CCharMgr& m) {
    const Vector4 at = m.Position();
    for (int i = 0; i < 10 && m.hp >= 1.0f; ++i) m.ApplyDamage(at, at, m.maxHp, 1, 0);
    for (int i = 0; i < 200; ++i) {
        m.OnDefeat(0);
        if (m.defeatTimer > 0.0f && m.deathHold < 0.1f) break;
    }
}

// A party character with its HP.
class PartyChar : public CombatChar {
public:
    explicit PartyChar(float h = 100.0f) : CombatChar(1) { hp = maxHp = h; }
};

// The combat fixture with the script engine (the
// cues' expressions are compiled), the field mode linked to the game and a
// leader in party slot 0.
class MonsterTest : public CombatTestT<MonsterGameMain> {
protected:
    void SetUp() override {
        CombatTestT<MonsterGameMain>::SetUp();  // the game pools hold the field effect lists
        game.gameMain = &gm;
        gm.owner = &game;
        game.leader = &leader;
        game.tables.party[0].actor = &leader;
        std::memset(game.trophyState + PlayRecords::kTrophies, 0xFF, PlayRecords::kPendingSlots);  // no trophy queued
        fixtures::SetUpScriptEngine();
        GameFlagsClear();
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        GameFlagsClear();
        game.currentBoss = nullptr;
        CombatTestT<MonsterGameMain>::TearDown();
    }
    PartyChar leader;
};

}  // namespace actortest
