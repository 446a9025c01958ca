// The common field objects: the break object's defeat and fade, event and
// check objects, the light object's visibility, the ground snap and the
// sub-hit part that hands its hits to its owner.
#include <string>
#include <vector>

#include "../motion/runner_support.h"
#include "actor/charatari.h"
#include "actor/charcombat.h"
#include "field/map/fieldobj.h"

namespace {

using motiontest::Anime;

class GroundGameMain : public actortest::RecordingGameMain {
public:
    int HitCheck(const Vector4& start, const Vector4& dir, Vector4* contact, Vector4*, uint32_t set, void*) override {
        sets.push_back(set);
        starts.push_back(start);
        dirs.push_back(dir);
        if (contact) *contact = Vector4(start.x, start.y, 3.0f);
        return 1;
    }
    std::vector<uint32_t> sets;
    std::vector<Vector4> starts, dirs;
};

// An owner that records what its part hands on.
class RecordingOwner : public CCharMgr {
public:
    void ReactToHit(void*, int damageAnime, int knockdownAnime, uint32_t, const Vector4*, int, float, float, int,
                    CCharMgr*) override {
        reactions.push_back({damageAnime, knockdownAnime});
    }
    int ChangeHP(float amount, int, CCharMgr*) override {
        changes.push_back(amount);
        hp = hp + amount;
        return 1;
    }
    int SetAnimeByName(const char* name, int, int) override {
        animes.push_back(name);
        return 1;
    }
    std::vector<std::pair<int, int>> reactions;
    std::vector<float> changes;
    std::vector<std::string> animes;
};

class FieldObjects : public motiontest::RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        SetCurrentGameMain(&ground);
        ground.camera = &camera;
    }
    int Labels(std::vector<std::string>* out = nullptr) {
        int n = 0;
        EventLabel e;
        while (game.TakeEventLabel(&e)) {
            ++n;
            if (out) out->push_back(e.label);
        }
        return n;
    }
    int DeadSet() {
        return BuildSet({{"a", 0, 10}}, {{"ANI_WAIT", "Wait(1)"}, {"ANI_DEAD", "Wait(100)"}, {"ANI_STOP1", "Wait(1)"}});
    }
    template <class T>
    T* Object(const char* label = "ev:broken") {
        T* o = Character<T>(DeadSet(), false, 8);
        o->FillMotionCache();
        o->SetEventLabel(label);
        o->maxHp = 5.0f;
        o->hp = 0.0f;
        return o;
    }
    GroundGameMain ground;
    actortest::RecordingCamera camera;
};

// The break object: event once, held through "ANI_DEAD", then a fade from
// timer 10 to 20, and removal at the call after.
TEST_F(FieldObjects, BreakObjectEventFadeAndRemoval) {
    auto* o = Object<CBreakObj>();
    o->BuildHitList(0x11);
    EXPECT_EQ(o->OnDefeat(0), 0);
    EXPECT_EQ(o->defeatTimer, 1.0f);
    EXPECT_EQ(o->GetAnime(-1), o->aniDead);
    EXPECT_EQ(efx.log.Count("StopByOwner"), 1u);
    for (int i = 0; i < o->ataCount; ++i) EXPECT_FALSE(o->ataList[i]->Has(1)) << "no longer hit";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(o->OnDefeat(0), 0) << "held while the motion plays";
    EXPECT_EQ(o->alpha, 1.0f);

    o->SetAnimeByName("ANI_WAIT", -1, 1);  // the motion ended
    std::vector<float> alphas;
    int calls = 0, removed = 0;
    while (!removed && calls < 40) {
        removed = o->OnDefeat(0);
        ++calls;
        if (!removed) alphas.push_back(o->alpha);
    }
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(alphas.size(), 11u);  // timer 10, 11, ... 20
    EXPECT_EQ(alphas.front(), 1.0f);
    EXPECT_NEAR(alphas[5], 0.5f, 1e-5f);
    EXPECT_EQ(alphas.back(), 0.0f);
    EXPECT_EQ(Labels(), 1);
}

// The break object drops onto the ground once, with the set by its flags.
TEST_F(FieldObjects, BreakObjectGroundsOnce) {
    struct Case {
        uint32_t cond, layer, wantSet;
    };
    for (const Case c : {Case{0, 0, 1119}, Case{0x1000, 0, 1117}, Case{0, 0x800000, 1117}}) {
        ground.sets.clear();
        ground.starts.clear();
        ground.dirs.clear();
        auto* o = Object<CBreakObj>();
        o->hp = 5.0f;
        o->condFlags = c.cond;
        o->layers[0].layerFlags = c.layer;
        o->Position() = Vector4(1, 2, 10);
        o->Action();
        o->Action();
        ASSERT_EQ(ground.sets.size(), 1u);
        EXPECT_EQ(ground.sets[0], c.wantSet);
        EXPECT_EQ(ground.starts[0].z, 10.5f);
        EXPECT_EQ(ground.dirs[0].z, -10000.0f);
        EXPECT_EQ(o->Position().z, 3.0f);
        EXPECT_EQ(o->condFlags & 0x3u, 0x3u);
    }
}

// Every defeat of an event object runs its event; it is never removed.
TEST_F(FieldObjects, EventObjectRunsEachDefeat) {
    auto* o = Object<CEventAtariObj>("ev:hit");
    for (int i = 0; i < 3; ++i) {
        o->hp = 0.0f;
        EXPECT_EQ(o->OnDefeat(0), 0);
        EXPECT_EQ(o->hp, 5.0f);
    }
    std::vector<std::string> labels;
    EXPECT_EQ(Labels(&labels), 3);
    EXPECT_EQ(labels[0], "ev:hit");
}

TEST_F(FieldObjects, CheckObjectEveryThirtyFrames) {
    auto* o = Object<CEventCheckObj>("ev:check");
    o->hp = 5.0f;
    for (const auto& [frame, runs] : std::vector<std::pair<uint32_t, int>>{{0, 1}, {29, 0}, {30, 1}, {31, 0}, {60, 1}}) {
        game.stepCounter = frame;
        o->Action();
        EXPECT_EQ(Labels(), runs) << frame;
    }
    o->hp = 0.0f;
    EXPECT_EQ(o->OnDefeat(0), 0);
    EXPECT_EQ(o->hp, 5.0f);
}

// A light 25 units off but 20 above the camera target fails the near test
// and waits for its every-eighth-step screen test; near or marked it shows.
TEST_F(FieldObjects, LightObjectNearTestAndScreenTest) {
    auto* light = Object<CLightObj>();
    light->hp = 5.0f;
    light->arrangeId = 3;
    light->activeCount = 0;  // past its first steps
    *camera.TargetRef() = Vector4(0, 0, 0);
    light->Position() = Vector4(25, 0, 20);
    std::vector<uint32_t> projected;
    for (uint32_t frame = 0; frame < 8; ++frame) {
        game.stepCounter = frame;
        camera.log.Clear();
        light->Update(0, 0, 0);
        if (camera.log.Count("ProjectPoint")) projected.push_back(frame);
        if (light->shown) break;
    }
    ASSERT_FALSE(projected.empty());
    EXPECT_EQ(projected[0], 3u);  // frame XOR arrange id has no low bits

    auto* near = Object<CLightObj>();
    near->hp = 5.0f;
    near->Position() = Vector4(25, 0, 10);
    game.stepCounter = 1;
    near->arrangeId = 0;
    camera.log.Clear();
    near->Update(0, 0, 0);
    EXPECT_EQ(near->shown, 1);
    EXPECT_EQ(camera.log.Count("ProjectPoint"), 0u);

    auto* far = Object<CLightObj>();
    far->hp = 5.0f;
    far->Position() = Vector4(500, 0, 0);
    far->activeCount = 0;
    far->Update(0, 0, 0);
    EXPECT_EQ(far->shown, 0);
    far->condFlags = 0x400u;  // always shown while on the field
    for (int i = 0; i < 12; ++i) far->Update(0, 0, 0);
    EXPECT_EQ(far->shown, 1);
    EXPECT_EQ(far->activeCount, 10);
    far->condFlags = 0;
    for (int i = 0; i < 10; ++i) far->Update(0, 0, 0);
    EXPECT_EQ(far->shown, 1) << "the show counter holds it";
    far->Update(0, 0, 0);
    EXPECT_EQ(far->shown, 0);
}

// A pass-through part hands the hit to its owner with the reaction pair of
// its side; the owner loses exactly what the part lost.
TEST_F(FieldObjects, SubPartHandsHitToOwner) {
    auto* owner = new RecordingOwner;
    owner->hp = owner->maxHp = 50.0f;
    for (int i = 0; i < 4; ++i) owner->aniDamage[i] = 10 + i, owner->aniKnockdown[i] = 20 + i;
    auto* part = new CSubAtari;
    part->ownerChar = owner;
    part->maxHp = 100.0f;
    struct Case {
        const char* what;
        Vector4 offset;
        float heading;
        int side;
    };
    const Case cases[] = {
        {"part ahead, hit from behind", {2, 0, 0}, 0.0f, 3},
        {"part behind", {-2, 0, 0}, 0.0f, 0},
        {"part ahead of a turned owner", {0, 2, 0}, 1.5708f, 3},
        {"part on the left", {0, 2, 0}, 0.0f, 2},
        {"part on the right", {0, -2, 0}, 0.0f, 1},
    };
    for (const Case& c : cases) {
        owner->reactions.clear();
        owner->changes.clear();
        part->offset = c.offset;
        owner->facing = c.heading;
        part->hp = 70.0f;
        part->ReactToHit(nullptr, 1, 2, 0, nullptr, 0, 0, 0, 0, nullptr);
        ASSERT_EQ(owner->reactions.size(), 1u) << c.what;
        EXPECT_EQ(owner->reactions[0], std::make_pair(10 + c.side, 20 + c.side)) << c.what;
        ASSERT_EQ(owner->changes.size(), 1u);
        EXPECT_EQ(owner->changes[0], -30.0f);
        EXPECT_EQ(part->hp, 100.0f);
    }
    EXPECT_EQ(owner->hp, -100.0f);
    EXPECT_EQ(owner->animes.back(), "ANI_DEAD");

    // A part that is not pass-through keeps the hit.
    owner->reactions.clear();
    part->passThrough = 0;
    part->hp = 0.0f;
    part->ReactToHit(nullptr, 1, 2, kKnockBack, nullptr, 0, 0, 0, 0, nullptr);
    EXPECT_TRUE(owner->reactions.empty());
    EXPECT_EQ(owner->animes.back(), "ANI_SWOON_S");
}

TEST_F(FieldObjects, SubPartImpulseMovesOwner) {
    auto* owner = new RecordingOwner;
    auto* part = new CSubAtari;
    part->ownerChar = owner;
    AttackParams params{};
    params.knockFactor = 2.0f;
    const Vector4 dir(1, 2, 0);
    struct Case {
        int level;
        uint32_t cond;
        float rise;
    };
    for (const Case c : {Case{2, 0, 0.4f}, Case{1, 0, 0.275f}, Case{5, 0, 0.275f}, Case{2, 1, 0.0f}}) {
        owner->vertSpeed = 0.0f;
        owner->pushVec = Vector4();
        owner->condFlags = c.cond;
        part->ApplyHitImpulse(&params, 0, &dir, c.level, nullptr);
        EXPECT_NEAR(owner->vertSpeed, c.rise, 1e-6f) << c.level;
        EXPECT_EQ(owner->pushVec.y, c.rise > 0 ? 2.0f : 0.0f);
    }
}

// A part follows its owner through the update pass (the owner's drawn
// state is cleared before it, as the field step does); a part of a hidden or
// parked owner is parked.
TEST_F(FieldObjects, SubPartFollowsOrParks) {
    auto* owner = new RecordingOwner;
    owner->hp = 10.0f;
    owner->ClearDrawFlags();
    owner->Position() = Vector4(10, 20, 0);
    owner->facing = 1.5708f;
    auto* part = new CSubAtari;
    part->ownerChar = owner;
    part->hp = 5.0f;
    part->offset = Vector4(0, 2, 1);
    part->Update(0, 0, 0);
    EXPECT_NEAR(part->Position().x, 12.0f, 1e-4f);  // turned by minus the heading
    EXPECT_NEAR(part->Position().y, 20.0f, 1e-4f);
    EXPECT_EQ(part->Position().z, 1.0f);
    EXPECT_EQ(part->condFlags & 0x20u, 0x20u);
    owner->condFlags |= 0x4u;  // not drawn
    part->Update(0, 0, 0);
    EXPECT_EQ(part->Position().x, -200000.0f);
    owner->condFlags &= ~0x4u;
    part->Update(0, 0, 0);
    EXPECT_NEAR(part->Position().x, 12.0f, 1e-4f);
    owner->Position().x = -60000.0f;
    part->Update(0, 0, 0);
    EXPECT_EQ(part->Position().x, -200000.0f);
}

TEST_F(FieldObjects, ObjectStartsInItsStopPose) {
    auto* o = Object<CBasicObj>();
    o->hp = 5.0f;
    EXPECT_LT(o->GetAnime(-1), 0);
    o->Update(0, 0, 1);
    EXPECT_EQ(o->started, 1);
    EXPECT_EQ(o->GetAnime(-1), Lib().FindAnime(o->objSetId, "ANI_STOP1"));
}

}  // namespace
