#pragma once
// A field with a scriptable map, a leader and party slots for the party
// member tests; the walking experience the members hand over is recorded.
#include <mutex>
#include <string>
#include <vector>

#include "actor/player.h"
#include "fakeworld.h"
#include "field/gameservices.h"
#include "platform/random.h"

namespace actortest {

class PartyWorld : public FakeWorld {
public:
    void LevelUp(void* record, int grant, int party) override {
        const auto* r = static_cast<const CharStatusBlock*>(record);
        std::lock_guard<std::mutex> g(m_);
        levelUps.push_back({r->level, r->experience, grant, party});
    }
    struct LevelUpCall {
        int level;
        float exp;
        int grant, party;
    };
    std::vector<LevelUpCall> levelUps;

private:
    std::mutex m_;
};

// A member that records its motion sets and events.
class Member : public CPlayer {
public:
    Member() {
        kind = 1;
        hp = maxHp = 100.0f;
        activeCount = 1;
        collR = 0.5f;
        onGround = 1;
    }
    int SetAnimeByName(const char* n, int layer, int) override {
        log.Add(std::string("SetAnimeByName ") + n + Fmt(" %g", layer));
        return 1;
    }
    void NotifyEvent(int code) override { log.Add(Fmt("NotifyEvent %g", code)); }
    CallLog log;
};

class PartyTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&world);
        GameFlagsClear();
        plat::SeedRand(1);
        game.fieldFlags = 0;
        leader = Place(new Member, Vector4(0, 0, 0));
        game.leader = leader;
    }
    void TearDown() override {
        for (auto& e : game.tables.party) e.actor = nullptr;
        game.leader = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    template <class T>
    T* Place(T* c, const Vector4& at) {
        c->Position() = Vector4(at.x, at.y, at.z, 1.0f);
        c->prevPos = c->Position();
        c->trail.point = c->Position();
        return c;
    }
    // Party index i in active slot k (-1: not active) with slot state s.
    void Seat(CPlayer* p, int i, int k, int s = 1) {
        game.tables.party[i].actor = p;
        world.partyState[i] = s;
        if (k >= 0) world.activeSlots[k] = i;
        p->followTarget = leader;
    }
    PartyWorld world;
    Member* leader = nullptr;
};

}  // namespace actortest
