#pragma once
// Shared set-up of the script tests: the engine started from the fixture
// punctuation texts, alerts recorded, and a small game world (named
// characters with work variables, item counts, work values, a fade and an
// event queue) standing in for the field mode.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "field/gameservices.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"
#include "scr/scrvm.h"

namespace scrtest {

// Assembles and registers a script; -1 on failure.
inline int32_t LoadAssembled(const std::string& name, const std::string& source) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(fixtures::AssembleScp(source, file, error)) << error;
    return LoadScriptFromMemory(name.c_str(), file.data(), file.size());
}

// Steps one function as the event runner does, a frame at a time: each
// frame steps while goOn is set, then the script threads run.
struct FrameRunner {
    FrameRunner() = default;
    FrameRunner(const FrameRunner&) = delete;
    FrameRunner& operator=(const FrameRunner&) = delete;
    ~FrameRunner() { ScrMemFree(func); }

    bool Start(int32_t id, const char* function, CCharMgr* who = nullptr) {
        const int fi = FindScriptFunction(id, function);
        if (fi < 0) return false;
        ScrMemFree(func);
        func = GetScriptFunc(id, fi);
        pos = func ? func->code : nullptr;
        self = who;
        state = ScrCmdState();
        return pos != nullptr;
    }
    // One frame; true while the function still runs.
    bool Frame(int restricted = 0) {
        if (!pos) return false;
        do {
            pos = StepScript(pos, func, &state, self, restricted);
        } while (pos && state.goOn);
        RunScriptThreads(ScrThreads(), restricted);
        return pos != nullptr;
    }
    // Frames until the function ends (at most maxFrames).
    int RunToEnd(int maxFrames = 1000) {
        int frames = 0;
        while (pos && frames < maxFrames) {
            Frame();
            ++frames;
        }
        return frames;
    }

    ScrFuncContext* func = nullptr;
    ScrCmdState state;
    const uint8_t* pos = nullptr;
    CCharMgr* self = nullptr;
};

struct FakeChar {
    std::string name;
    std::map<int, ScrValue> vars;
    uint32_t layerFlags = 0;
    float moveSpeed = 0.0f, baseSpeed = 0.0f;
};

class FakeGame : public GameServices {
public:
    FakeChar hero{"Hero", {}, 0x0F, 0.5f, 0.25f};
    std::map<int, int> items;
    std::map<int, int> work;
    std::vector<std::string> events;
    int fade = 0;
    int selectMenu = 0;

    CCharMgr* Chr(FakeChar& c) { return reinterpret_cast<CCharMgr*>(&c); }
    static FakeChar* Of(CCharMgr* c) { return reinterpret_cast<FakeChar*>(c); }

    int GetWorkValue(ScrValue& out, int n) override {
        out.SetInt(work.count(n) ? work[n] : 0);
        return 1;
    }
    int GetItemCount(int id) override { return items.count(id) ? items[id] : 0; }
    int GetItemTotalCount(int id, int flag) override { return GetItemCount(id) + (flag ? 100 : 0); }
    CCharMgr* FindObjectByName(const char* name, CCharMgr* self) override {
        if (std::strcmp(name, "this") == 0) return self;
        if (hero.name == name) return Chr(hero);
        return nullptr;
    }
    int RunEventByLabel(const char* label, CCharMgr*) override {
        events.push_back(label);
        return 1;
    }
    int IsFadeActive() override { return fade; }
    int IsSelectMenuActive() override { return selectMenu; }
    int GetChrVar(CCharMgr* chr, ScrValue& out, int n) override {
        auto& v = Of(chr)->vars;
        out = v.count(n) ? v[n] : ScrValue::Int(0);
        return 1;
    }
    uint32_t GetLayerFlags(CCharMgr* chr) override { return Of(chr)->layerFlags; }
    float GetMoveSpeed(CCharMgr* chr) override { return Of(chr)->moveSpeed; }
    void RestoreBaseMoveSpeed(CCharMgr* chr) override { Of(chr)->moveSpeed = Of(chr)->baseSpeed; }
};

class ScrTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGameServices(&game);
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        SetGameServices(nullptr);
    }
    ScrOperatorBase& ops() { return ScrText(); }
    int Normal() { return ScrText().NormalSet(); }
    int ScrSet() { return ScrPunctSetScr(); }

    int32_t Load(const std::string& name, const std::string& source) { return LoadAssembled(name, source); }

    // Runs a function of a script as the event runner does. Returns the
    // frames taken until the function ends.
    int RunToEnd(int32_t id, const char* function, int maxFrames = 1000, CCharMgr* self = nullptr) {
        FrameRunner runner;
        if (!runner.Start(id, function, self)) return -1;
        return runner.RunToEnd(maxFrames);
    }

    // Steps a script's "main" in the caller's place until it first waits or
    // ends: returns where it stopped (nullptr at its end), `*f` its function.
    const uint8_t* StartMain(int32_t id, ScrFuncContext** f, ScrCmdState* s) {
        *f = GetScriptFunc(id, FindScriptFunction(id, "main"));
        const uint8_t* pos = (*f)->code;
        do pos = StepScript(pos, *f, s, nullptr, 0);
        while (pos && s->goOn);
        return pos;
    }

    plat::AlertSink alerts;
    FakeGame game;
};

}  // namespace scrtest
