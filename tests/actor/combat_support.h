/*
 * Gives combat tests a small game world whose results are read back from logs, lists and counters.
 * The fixture registers its fakes through the global setters before each test and takes them out
 * in reverse order afterwards, so combat code reaches them by its usual routes. Characters swallow
 * motion and order requests, while hits and defeats still run the base class, unless a test asks
 * for reactions to be recorded instead. The random generator is reseeded for each test.
 */
#pragma once
// Fakes of the combat tests: a field mode that records gauges, coins and
// spawns, a sound sink, and characters that record motions and reactions.
#include <mutex>
#include <set>
#include <vector>

#include "actor/player.h"
#include "actor_support.h"
#include "platform/random.h"
#include "sound/sequeue.h"

namespace actortest {

// Play and Stop may come from several threads, hence the lock. Reading ids or stops directly
// bypasses it, so do that only once no other thread plays sounds; Count takes the lock itself.
class RecordingSound : public SE3DSink {
public:
    void Play(int32_t id, const Vector4&, int32_t, float) override {
        std::lock_guard<std::mutex> g(m_);
        ids.push_back(id);
    }
    void Stop(int32_t id, int32_t, int32_t) override {
        std::lock_guard<std::mutex> g(m_);
        stops.push_back(id);
    }
    int Count(int id) {
        std::lock_guard<std::mutex> g(m_);
        int n = 0;
        for (int i : ids) n += i == id;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_);
        ids.clear();
        stops.clear();
    }
    std::vector<int> ids, stops;

private:
    std::mutex m_;
};

class CombatGameMain : public RecordingGameMain {
public:
    // The characters passed in are ignored: sp is one total for the whole test, and only the log
    // shows the separate amounts.
    int AddSP(int amount, CCharMgr*, CCharMgr*, int, int) override {
        log.Add(Fmt("AddSP %g", amount));
        sp += amount;
        return 1;
    }
    int AddEX(int amount, CCharMgr*, CCharMgr*, int, int) override {
        log.Add(Fmt("AddEX %g", amount));
        ex += amount;
        return 1;
    }
    // Items have no effect unless the test puts them into itemsWith61, and then only for code 61.
    int ItemHasEffectCode(int item, int code) override { return code == 61 && itemsWith61.count(item); }
    // Consumption is only logged. The item stays in itemsWith61, so it still has its effect on the
    // next query until the test erases it.
    int ConsumeItem(int item, int count) override {
        log.Add(Fmt("ConsumeItem %g %g", item, count));
        return 0;
    }
    int EquipWeapon(int, int item, int, int) override {
        log.Add(Fmt("EquipWeapon %g", item));
        return 1;
    }
    void RecordMonsterKill(int type) override { log.Add(Fmt("RecordMonsterKill %g", type)); }
    // The limit is logged but not applied, so gold holds the amounts as requested.
    void DropGold(int amount, int limit, const Vector4&, float) override {
        log.Add(Fmt("DropGold %g %g", amount, limit));
        gold.push_back(amount);
    }
    void DropPickups(int amount, int limit, const Vector4&, int type, float) override {
        log.Add(Fmt("DropPickups %g %g %g", amount, limit, type));
    }
    int GetMatCriChance(int) override { return 0; }
    std::set<int> itemsWith61;
    std::vector<int> gold;
    int sp = 0, ex = 0;
};

struct Reaction {
    int damageAnime, knockdownAnime;
    uint32_t flags;
    int level;
};

// Records the motions asked of it and, when asked to, the reactions
// instead of reacting.
template <class Base>
class CombatCharT : public Base {
public:
    // The base depends on the template parameter, so its members are found only through this->.
    // All damage and knockdown ids start at -1, and a test fills in those it wants to see.
    explicit CombatCharT(int kindValue = 4) {
        this->kind = kindValue;
        this->maxHp = 100, this->hp = 100;
        for (int i = 0; i < 4; ++i) this->aniDamage[i] = this->aniKnockdown[i] = -1;
    }
    int SetAnimeByName(const char* name, int, int) override {
        animeLog.Add(name);
        return 1;
    }
    // Shares one list with RequestAnime, so a test sees the order of ids but not which call made
    // them. The layers are left untouched: curAnime does not follow.
    int SetAnime(int id, int, int) override {
        setAnimes.push_back(id);
        return 1;
    }
    int RequestAnime(int id, int, int) override {
        setAnimes.push_back(id);
        return 1;
    }
    // Counts calls, whatever the base returns.
    int OnDefeat(int a) override {
        ++revivals;
        return Base::OnDefeat(a);
    }
    void ReactToHit(void* p, int d, int k, uint32_t flags, const Vector4* dir, int level, float a, float b, int down,
                    CCharMgr* attacker) override {
        // Returning early skips the base reaction entirely, so the state it would change stays as
        // it was.
        if (recordReactions) {
            reactions.push_back({d, k, flags, level});
            return;
        }
        Base::ReactToHit(p, d, k, flags, dir, level, a, b, down, attacker);
    }
    int RunOrders(float, float, int) override { return 0; }
    CallLog animeLog;
    std::vector<int> setAnimes;
    std::vector<Reaction> reactions;
    bool recordReactions = false;
    int revivals = 0;
};

using CombatChar = CombatCharT<CCharMgr>;
using CombatPlayer = CombatCharT<CPlayer>;

// The fixture of the combat tests over a field mode of the given class.
template <class FieldMode = CombatGameMain>
class CombatTestT : public ::testing::Test {
protected:
    // The second condition accepts a core that was already set up when the call does not return 1.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        InitGamePools();
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        SetEffectServices(&effects);
        SetFieldUiServices(&ui);
        SetSE3DSink(&sound);
        game.efx = &efx;
        plat::SeedRand(1);
    }
    void TearDown() override {
        // The fakes are members and die with the fixture, so the global pointers to them must be
        // nulled first.
        SetSE3DSink(nullptr);
        SetFieldUiServices(nullptr);
        SetEffectServices(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        ReleaseGamePools();
    }
    // Declared before game, which holds a pointer to it: members are destroyed in reverse order,
    // so efx outlives game.
    RecordingEfx efx;
    CGame game;
    FieldMode gm;
    RecordingEffects effects;
    RecordingFieldUi ui;
    RecordingSound sound;
};
using CombatTest = CombatTestT<>;

}  // namespace actortest
