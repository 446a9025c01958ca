#pragma once
// What the planner-boss tests share: a field mode that keeps the attack
// volumes, sounds and voices asked of it, a camera that keeps every preset
// block, the first seed whose rolls satisfy a test, and the monster fixture
// over that field mode.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "field/attacks.h"
#include "field/camera.h"
#include "field/objects/subatari.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {

class BossCameraSink : public RecordingCamera {
public:
    void SavePreset(int mode, int, int) override {
        log.Add(Fmt("SavePreset %g", mode));
        presetMode = mode;
        styles.push_back(mode);
    }
    void SetBossCameraParams(const PresetCameraParams& p) override { blocks.push_back(p); }
    void ReleasePreset() override {
        log.Add("ReleasePreset");
        presetMode = 0;
        presetSnapshot = nullptr;
    }
    Vector4 GetEye() override { return eye; }
    Vector4 GetTarget() override { return target; }
    float GetYaw() override { return yaw; }
    std::vector<PresetCameraParams> blocks;
    std::vector<int> styles;
    Vector4 eye{0.0f, -10.0f, 5.0f}, target{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
};

class BossGameMain : public MonsterGameMain {
public:
    // A boss's attack as its descriptor holds it: the two attribute words
    // (hit-kind flags, extra bits), the extra flags (attack flags), the
    // damage scale and the speed.
    struct Attack {
        int id;
        uint32_t flagsA, flagsB;
        Vector4 offset;
        float yaw = 0.0f;
        const Matrix4* attach = nullptr;
        uint32_t extraFlags = 0;
        float damageScale = 0.0f, speed = 0.0f;
    };
    BossGameMain() { camera = &bossCam; }
    int AddAttack(AttackDesc* d, const float*) override {
        attacks.push_back({d->effectId, d->hitKindFlags, d->extraBits, d->localOffset ? *d->localOffset : Vector4(),
                           d->yawOffset, d->sourceMatrix, d->attackFlags, d->hpFraction, d->extraFactor});
        return 1;
    }
    void PlaySE3DAt(int id, const Vector4&) override { log.Add(Fmt("SE %g", id)); }
    void PlayBattleVoice(CCharMgr*, int a, int b, int c, int) override { log.Add(Fmt("Voice %g %g %g", a, b, c)); }
    int HitCheck(const Vector4& s, const Vector4& d, Vector4* contact, Vector4* normal, uint32_t flags,
                 void* record) override {
        if (world) return world->HitCheck(s, d, contact, normal, flags, record);
        ++hitChecks;
        const int r = blocked ? blocked(d) : 0;
        if (r && contact) *contact = wallPoint ? *wallPoint : Vector4(s.x + d.x, s.y + d.y, s.z + d.z);
        return r;
    }
    int HitCheckMovingSphere(const Vector4& s, const Vector4& e, float radius, CCharMgr* c, uint32_t flags, void* record,
                             Vector4* contact, Vector4* normal, int wallOnly) override {
        if (world) return world->HitCheckMovingSphere(s, e, radius, c, flags, record, contact, normal, wallOnly);
        return MonsterGameMain::HitCheckMovingSphere(s, e, radius, c, flags, record, contact, normal, wallOnly);
    }
    int HitTestMap(const Vector4& centre, float radius, Vector4* contact, uint32_t flags, void* record,
                   Vector4* normal) override {
        if (world) return world->HitTestMap(centre, radius, contact, flags, record, normal);
        return MonsterGameMain::HitTestMap(centre, radius, contact, flags, record, normal);
    }
    // A map to stand on, when set: the three map tests answer from it.
    GameMain* world = nullptr;
    BossCameraSink bossCam;
    std::vector<Attack> attacks;
    std::function<int(const Vector4&)> blocked;
    const Vector4* wallPoint = nullptr;  // every hit there, when set
    int hitChecks = 0;
};

// The first seed from which the rolls of rand() satisfy the test.
inline uint32_t SeedWhere(const std::function<bool(const std::function<int()>&)>& test) {
    for (uint32_t seed = 1; seed < 2000000; ++seed) {
        plat::SeedRand(seed);
        if (test([] { return static_cast<int>(plat::Rand()); })) {
            plat::SeedRand(seed);
            return seed;
        }
    }
    ADD_FAILURE() << "no seed";
    return 1;
}

// Sub-hit parts 0..n-1 of HP 10 for a boss without a model; the parts are
// the pool's (DeleteAllArranges) or the test's (DeleteParts).
inline void AttachParts(CCharMgr& owner, int n) {
    owner.partCount = static_cast<int16_t>(n);
    owner.partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*) * n, "salist"));
    for (int i = 0; i < n; ++i) {
        owner.partList[i] = new CSubAtari;
        owner.partList[i]->maxHp = owner.partList[i]->hp = 10.0f;
    }
}
inline void DeleteParts(CCharMgr& owner) {
    for (int i = 0; i < owner.partCount; ++i) delete owner.partList[i], owner.partList[i] = nullptr;
}

// A planner boss without a model: it records the animations set on it,
// plays none, and gives its attack table distinct animation ids.
template <class Base>
class TestBoss : public Base {
public:
    explicit TestBoss(int32_t type) {
        this->kind = 4;
        this->maxHp = this->hp = 1000.0f;
        this->typeCode = type;
    }
    ~TestBoss() override {
        // The parts themselves are the pool's or the test's.
        if (this->partList) CoreFree(this->partList);
        this->partList = nullptr;
        this->partCount = 0;
    }
    int RequestAnime(int, int, int) override { return 1; }
    int SetAnime(int id, int, int) override {
        log.Add(Fmt("SetAnime %g", id));
        this->layers[0].curAnime = id;
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    void StartWith(int firstAnime) {
        this->OnInit();
        int id = firstAnime;
        for (BossAnimRef& e : this->attackTable) e.anime = id++;
    }
    int32_t First() const { return this->comboCount ? this->comboQueue[0].head.actionType : -1; }
    CallLog log;
};

class BossTest : public CombatTestT<BossGameMain> {
protected:
    // The defeat fade covers the screen while the boss holds the preset
    // camera: the boss stops being the current boss and lets the camera go.
    void ExpectReleasedAtFade(CBossSAI& b) {
        b.defeatTimer = 30.0f;
        game.fieldFlags = 0x1;
        game.screenFade.FadeOut(0, 4);
        for (int i = 0; i < 6; ++i) game.screenFade.Step();
        gm.bossCam.presetSnapshot = reinterpret_cast<PresetSnapshot*>(&gm.bossCam);
        b.OnDefeat(0);
        EXPECT_EQ(game.currentBoss, nullptr);
        EXPECT_EQ(gm.bossCam.log.Count("ReleasePreset"), 1u);
        game.fieldFlags = 0;
    }
    // The leader straight down -y from the boss, dsq squared units away, at
    // the bearing given: the boss's leader fields as its step would set them.
    void Aim(CCharMgr& b, float dsq, float bearing) {
        const float d = std::sqrt(dsq);
        b.leaderDistSq2 = b.leaderDistSq = dsq;
        b.leaderBearing = bearing;
        b.leaderOffset = Vector4(0.0f, -d, 0.0f);
        leader.SetPos(b.Position().x, b.Position().y - d, b.Position().z);
    }
    void SetUp() override {
        CombatTestT<BossGameMain>::SetUp();
        game.gameMain = &gm;
        gm.owner = &game;
        game.leader = &leader;
        game.tables.party[0].actor = &leader;
        gm.activeSlots[0] = 0;
        gm.partyState[0] = 2;
        std::memset(game.trophyState + PlayRecords::kTrophies, 0xFF, PlayRecords::kPendingSlots);
        fixtures::SetUpScriptEngine();
        GameFlagsClear();
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        GameFlagsClear();
        game.currentBoss = nullptr;
        CombatTestT<BossGameMain>::TearDown();
    }
    PartyChar leader;
};

}  // namespace actortest
