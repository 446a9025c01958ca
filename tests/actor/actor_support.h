#pragma once
// What the character tests share: a fixture with the core heap, the game's
// pools, a game object, a touch input and a recording field mode and camera
// installed; the recording fakes themselves (safe to call from the worker
// threads that step characters); and a character that records the calls the
// sweeps make on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "actor/actorgfx.h"
#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/ui/worldpopups.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "field/attacks.h"
#include "field/camera.h"
#include "fixtures/character_model.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"

namespace actortest {

// A call log that any thread may append to.
class CallLog {
public:
    void Add(std::string call) {
        std::lock_guard<std::mutex> g(m_);
        calls_.push_back(std::move(call));
    }
    size_t Count(const std::string& prefix) const {
        std::lock_guard<std::mutex> g(m_);
        size_t n = 0;
        for (const std::string& c : calls_) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> g(m_);
        return calls_.size();
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_);
        calls_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> calls_;
};

inline std::string Fmt(const char* format, double a = 0, double b = 0, double c = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// The camera with every call the characters make recorded.
class RecordingCamera : public GameCamera {
public:
    Vector4& ProjectPoint(Vector4& out, const Vector4& p) override {
        log.Add(Fmt("ProjectPoint %g %g %g", p.x, p.y, p.z));
        return GameCamera::ProjectPoint(out, p);
    }
    float GetYaw() override {
        log.Add("GetYaw");
        return GameCamera::GetYaw();
    }
    float GetDistance() override {
        log.Add("GetDistance");
        return GameCamera::GetDistance();
    }
    void SetPath(void* record, CCharMgr* actor) override {
        log.Add("SetPath");
        std::lock_guard<std::mutex> g(m_);  // the fake may be driven from several threads
        GameCamera::SetPath(record, actor);
    }
    float SetMoveBlend(float blend) override {
        log.Add(Fmt("SetMoveBlend %g", blend));
        std::lock_guard<std::mutex> g(m_);
        return GameCamera::SetMoveBlend(blend);
    }
    void StartQuake(float v, float h, int steps) override { log.Add(Fmt("StartQuake %g %g %g", v, h, steps)); }
    void StartZoomFOV(CCharMgr*, int steps, float zoom, float second) override {
        log.Add(Fmt("StartZoomFOV %g %g %g", steps, zoom, second));
    }
    int KeepStickHeading(float*, float*) override {
        log.Add("KeepStickHeading");
        return 0;
    }
    CallLog log;

private:
    std::mutex m_;
};

// The field mode with the calls characters make recorded and a settable clock.
class RecordingGameMain : public GameMain {
public:
    RecordingGameMain() { camera = &cam; }
    float GetClockHour() override {
        log.Add("GetClockHour");
        return hour.load(std::memory_order_relaxed);
    }
    void* SpawnEffect(int id, const Vector4& p, const Vector4&, const void*, CCharMgr*, const float*, int) override {
        log.Add(Fmt("SpawnEffect %g %g %g", id, p.x, p.y));
        return nullptr;
    }
    void PlayPartyVoice(int party, int situation) override { log.Add(Fmt("PlayPartyVoice %g %g", party, situation)); }
    int AddAttack(AttackDesc* d, const float*) override {
        log.Add("AddAttack");
        if (d) lastAttack = *d;
        return 1;
    }
    int RequestSpawn(int item, const Vector4&, int, float) override {
        log.Add(Fmt("RequestSpawn %g", item));
        return 1;
    }
    float GetGroundHeight(const Vector4& p) override {
        log.Add(Fmt("GetGroundHeight %g %g", p.x, p.y));
        return ground;
    }
    int HitCheck(const Vector4&, const Vector4&, Vector4*, Vector4*, uint32_t categories, void*) override {
        log.Add(Fmt("HitCheck %g", categories));
        return 0;
    }
    CCharMgr* FindNearestTarget(CCharMgr*, float range, uint32_t mask) override {
        log.Add(Fmt("FindNearestTarget %g %g", range, mask));
        return nullptr;
    }
    void SetButtonFeedback(int button, int frames, float size) override {
        log.Add(Fmt("SetButtonFeedback %g %g %g", button, frames, size));
    }
    void LevelUp(void*, int grant, int party) override { log.Add(Fmt("LevelUp %g %g", grant, party)); }

    RecordingCamera cam;
    CallLog log;
    AttackDesc lastAttack;  // the descriptor of the last AddAttack
    std::atomic<float> hour{12.0f};
    float ground = -100000.0f;
};

// The graphics services with every draw recorded; frame memory comes from
// the recorder itself.
class RecordingGraphics : public ActorGraphics {
public:
    struct ModelDraw {
        CObj* root;
        Matrix4 world;
        Vector4 colour, offset;
        uint32_t flags;
    };
    struct PrimDraw {
        int texture;
        std::vector<PrimVertex3D> vertices;
        int kind;
        const Matrix4 *world, *view, *projection;
        int drawState5;  // draw state 5 while it was drawn
    };
    void* FrameAlloc(uint32_t size) override {
        std::lock_guard<std::mutex> g(m_);
        frames.emplace_back(size);
        return frames.back().data();
    }
    int FreezeCount() override { return freezeCount.load(); }
    void FreezeScreen(int frames) override {
        log.Add(Fmt("FreezeScreen %g", frames));
        freezeCount.store(frames);
    }
    int DrawPrims(int texture, const Matrix4* world, const Matrix4* view, const Matrix4* projection,
                  const PrimVertex3D* v, int count, int kind) override {
        std::lock_guard<std::mutex> g(m_);
        prims.push_back({texture, std::vector<PrimVertex3D>(v, v + count), kind, world, view, projection, drawState5});
        return 1;
    }
    void DrawModel(CObj* root, const Matrix4& world, const Vector4& colour, const Vector4& offset,
                   uint32_t flags) override {
        std::lock_guard<std::mutex> g(m_);
        models.push_back({root, world, colour, offset, flags});
    }
    void DrawAfterImage(ModelInst& copy, const Vector4& colour) override {
        std::lock_guard<std::mutex> g(m_);
        afterImages.push_back({&copy, colour});
    }
    int ShadowTexture() override { return 77; }
    void SetDrawState(int state, int on) override {
        std::lock_guard<std::mutex> g(m_);
        log.Add(Fmt("SetDrawState %g %g", state, on));
        if (state == 5) drawState5 = on;
    }

    std::vector<ModelDraw> models;
    std::vector<PrimDraw> prims;
    std::vector<std::pair<ModelInst*, Vector4>> afterImages;
    std::vector<std::vector<uint8_t>> frames;
    std::atomic<int> freezeCount{0};
    int drawState5 = 1;  // as the kernel's draw state 5 stands
    CallLog log;

private:
    std::mutex m_;
};

// The effect layer and the field interface with every call recorded.
class RecordingEffects : public EffectServices {
public:
    void AddDamagePopup(int kind, int value, float, float, float, float, CCharMgr*, float, float, float) override {
        log.Add(Fmt("AddDamagePopup %g %g", kind, value));
    }
    void UnbindFollowPoints(CCharMgr*) override { log.Add("UnbindFollowPoints"); }
    void RemoveEffectContinues(CCharMgr*) override { log.Add("RemoveEffectContinues"); }
    void RemoveSEContinues(CCharMgr*) override { log.Add("RemoveSEContinues"); }
    void PushTextNotice(int type, const char* text) override { log.Add(Fmt("PushTextNotice %g ", type) + text); }
    void PushNotice(int kind, int member, int slot, int grade) override {
        log.Add(Fmt("PushNotice %g %g", kind, member) + Fmt(" %g %g", slot, grade));
    }
    CallLog log;
};

class RecordingFieldUi : public FieldUiServices {
public:
    void RemoveTextPopupsOf(CCharMgr*) override { log.Add("RemoveTextPopupsOf"); }
    void EmotionRemoveByOwner(CCharMgr*) override { log.Add("EmotionRemoveByOwner"); }
    void RemoveBalloon(CCharMgr*) override { log.Add("RemoveBalloon"); }
    void EndByKey(int key, CCharMgr*) override { log.Add(Fmt("EndByKey %g", key)); }
    CallLog log;
};

class RecordingEfx : public CEfxMgr {
public:
    int StopByOwner(void*, int fade, int) override {
        log.Add(Fmt("StopByOwner %g", fade));
        return 0;
    }
    int DetachOwner(void*, size_t) override {
        log.Add("DetachOwner");
        return 0;
    }
    CallLog log;
};

// A character that records the operations the sweeps call on it.
class RecordingChar : public CCharMgr {
public:
    explicit RecordingChar(CallLog* log = nullptr, int kindValue = 4) : log_(log) { kind = kindValue; }
    int SetAnimeByName(const char* anime, int layer, int force) override {
        if (log_) log_->Add(std::string("SetAnimeByName ") + name + " " + anime + Fmt(" %g %g", layer, force));
        return 1;
    }
    void ForgetRefsTo(CArrangeBase* o) override {
        if (log_) log_->Add(std::string("ForgetRefsTo ") + name + " " + (o ? o->name : "-"));
    }
    void SetPos(float x, float y, float z) override {
        if (log_) log_->Add(Fmt("SetPos %g %g %g", x, y, z));
        worldMatrix.SetTranslation(Vector4(x, y, z, 0.0f));
        PublishPosition();  // as the game's own: other objects' passes read this
    }
    int Init() override {
        if (log_) log_->Add(std::string("Init ") + name);
        return CCharMgr::Init();
    }

private:
    CallLog* log_;
};

// Core heap, pools, a game object, a touch input and the recording field
// mode, installed for each test and taken down after it.
class ActorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        InitGamePools();
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        SetArrangeTouch(&touch);
        SetActorGraphics(&gfx);
        SetEffectServices(&effects);
        SetFieldUiServices(&ui);
        game.efx = &efx;
    }
    void TearDown() override {
        DeleteAllArranges();
        SetFieldUiServices(nullptr);
        SetEffectServices(nullptr);
        SetActorGraphics(nullptr);
        SetArrangeTouch(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        ReleaseGamePools();
        touch.RemoveAllRegions();
    }
    // Placed under that name (what scripts find it by), the second name alike.
    static void Named(CArrangeBase* o, const char* n) {
        std::snprintf(o->placeName, sizeof o->placeName, "%s", n);
        std::snprintf(o->name, sizeof o->name, "%s", n);
    }

    RecordingEfx efx;  // outlives the game that points to it
    CGame game;
    RecordingGameMain gm;
    TouchInput touch;
    RecordingGraphics gfx;
    RecordingEffects effects;
    RecordingFieldUi ui;
};

// Box bodies that all overlap one another, for the body tests.
class OverlappingBodies : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        FillShapeContactTable();
    }
    // A unit box body at x; every body of the test overlaps every other.
    template <class C>
    C* Body(float x) {
        auto* c = new C;
        c->kind = 4;
        c->hp = c->maxHp = 100.0f;
        c->weight = 1.0f;
        c->activeCount = 1;
        c->timeStep = 1.0f;
        c->modelRoot = fixtures::BodyNodeModel({}, Vector4(x, 0, 0));
        c->SetPos(x, 0, 0);
        c->BuildHitList(0x11);
        return c;
    }
};

}  // namespace actortest
