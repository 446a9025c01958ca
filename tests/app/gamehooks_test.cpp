// The game's entries in the engine's hook slots: forwarding to what was
// there before, a second set-up, and the slots given back at release.
#include <gtest/gtest.h>

#include "app/game.h"
#include "core/enginehooks.h"

namespace {

intptr_t Doubler(intptr_t v) { return v * 2; }
int g_nodeCalls = 0;
void CountNode(void*) { ++g_nodeCalls; }

TEST(GameHooks, ForwardToThePreviousHooksAndGiveThemBack) {
    EngineHooks() = {};
    EngineHooks().forwardA = Doubler;
    EngineHooks().copyMatrices = CountNode;
    {
        CGame game;
        game.Init(nullptr);
        EngineHookSlots& s = EngineHooks();
        EXPECT_EQ(s.forwardA, &CGame::HookForwardA);
        EXPECT_EQ(s.forwardA(21), 42);
        EXPECT_EQ(s.forwardD(21), 0);  // nothing was there before
        s.copyMatrices(nullptr);
        s.copyCameraMatrices(nullptr);
        EXPECT_EQ(g_nodeCalls, 0);
        // A second set-up must not forward to itself.
        game.Init(nullptr);
        EXPECT_EQ(EngineHooks().forwardA(5), 10);
        game.Release();
    }
    EXPECT_EQ(EngineHooks().forwardA, &Doubler);
    EXPECT_EQ(EngineHooks().copyMatrices, &CountNode);
    EXPECT_EQ(EngineHooks().forwardD, nullptr);
    EngineHooks() = {};
}

}  // namespace
