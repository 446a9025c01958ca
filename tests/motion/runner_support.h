#pragma once
// What the runner tests share: the character fixture (pools, a game and a
// recording field mode), the text service with the expression set and
// "MTD_PUNC", the game's object-set library, alerts recorded, the
// generator seeded; object sets built from order text or raw streams; and
// characters bound to them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/charmgr.h"
#include "actor/motion/motionorder.h"
#include "actor/motion/objset.h"
#include "actor/motion/orderrunner.h"
#include "actor/player.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"

namespace motiontest {

struct Anime {
    Anime(std::string n, std::string text, int p = 0) : name(std::move(n)), orders(std::move(text)), priority(p) {}
    // A raw stream instead of order text.
    Anime(std::string n, std::vector<uint8_t> bytes) : name(std::move(n)), stream(std::move(bytes)) {}
    std::string name;
    std::string orders;
    std::vector<uint8_t> stream;
    int priority = 0;
};

struct Clip {
    std::string name;
    int start, end;
};

class RunnerTest : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        fixtures::SetUpScriptEngine();
        punct = fixtures::LoadMtdPunct();
        ASSERT_GE(punct, 0);
        game.objSets.Init(&game, &ScrText());
        plat::SeedRand(1);
    }
    void TearDown() override {
        ActorTest::TearDown();
        game.objSets.ReleaseAll();
        fixtures::TearDownScriptEngine();
    }

    ObjSetLibrary& Lib() { return game.objSets; }

    std::vector<uint8_t> Compile(const std::string& text) {
        std::vector<uint8_t> out;
        CompileMotionOrders(OrderSymbolSource{&ScrText(), -1}, punct, text.c_str(),
                            static_cast<int>(text.size()) + 1, out);
        return out;
    }
    // Expression code of a text, as conditions and arguments carry it.
    std::vector<uint8_t> Code(const std::string& text) {
        uint8_t code[1024];
        OrderSymbolSource s{&ScrText(), -1};
        const int n =
            CompileCalcText(&ScrOpePunc(), code, text.c_str(), sizeof code, 1, nullptr, ResolveOrderSymbolName, &s);
        EXPECT_GE(n, 0) << text;
        return std::vector<uint8_t>(code, code + (n > 0 ? n : 0));
    }

    // A set of the clips and animations; its id.
    int BuildSet(const std::vector<Clip>& clips, const std::vector<Anime>& animes) {
        const int id = Lib().CreateObjectSet("test", ("set" + std::to_string(sets_++)).c_str());
        EXPECT_GE(id, 0);
        Lib().CreateMotionSet(id, static_cast<int>(clips.size()));
        for (const Clip& c : clips) Lib().AddMotion(id, c.name.c_str(), c.start, c.end);
        Lib().CreateAnimationSet(id, static_cast<int>(animes.size()));
        std::vector<std::vector<uint8_t>> streams;
        for (const Anime& a : animes) streams.push_back(a.orders.empty() ? a.stream : Compile(a.orders));
        for (size_t i = 0; i < animes.size(); ++i)
            Lib().SetAnimeCompiled(id, static_cast<int>(i), animes[i].name.c_str(), MotionNameSum(animes[i].name.c_str()),
                                   animes[i].priority, streams[i].data(), static_cast<int>(streams[i].size()));
        Lib().PackAnimeOrders(id);
        return id;
    }

    // A character of the set (a pool object, deleted with the pool); with
    // an upper-body node, layer 1 is active.
    template <class T = CCharMgr>
    T* Character(int set, bool upperLayer = false, int kindValue = 4) {
        auto* c = new T;
        c->kind = kindValue;
        c->objSetId = set;
        c->modelRoot = NewObj("root");
        c->layerNode[0] = c->modelRoot;
        if (upperLayer) c->layerNode[1] = c->modelRoot->AddChild("upper", -1);
        return c;
    }

    // One step of the layers (both, at step 1 unless given).
    static void Step(CCharMgr* c, float step = 1.0f, int layer = -1) { c->RunOrders(step, step, layer); }

    int punct = -1;
    plat::AlertSink alerts;

private:
    int sets_ = 0;
};

}  // namespace motiontest
