// The event scene's watch on the arena bosses and the summoner: one line a
// combo, and a summary the end-to-end tests read.
#include <bit>
#include <cstdio>

#include "actor/monster/bossb007.h"
#include "actor/monster/bossb008.h"
#include "actor/monster/bossb055.h"
#include "tools/actorsim.h"

namespace actorsim {

namespace {
// The code of the last combo a watched boss queued; 0 for another monster.
int LastCombo(CCharMgr* c) {
    if (auto* a = dynamic_cast<CBossArenaK*>(c)) return a->lastCombo;
    if (auto* b = dynamic_cast<CMonsB007*>(c)) return b->lastCombo;
    if (auto* d = dynamic_cast<CMonsB008*>(c)) return d->lastAction;
    return 0;
}
}  // namespace

BossWatch::BossWatch(CCharMgr* monster) {
    // Any other monster, or null, leaves boss_ null, and Step and Report then return at once.
    if (dynamic_cast<CBossArenaK*>(monster) || dynamic_cast<CMonsB007*>(monster) || dynamic_cast<CMonsB008*>(monster))
        boss_ = monster;
}

void BossWatch::Step(int frame, bool presetHeld) {
    if (!boss_) return;
    const int combo = LastCombo(boss_);
    // Counts changes of code, not steps: 3, 3, 0, 3 makes two combos, because the 0 between them
    // is stored below as well.
    if (combo != 0 && combo != lastCombo_) {
        ++combos_;
        // The spaces on both sides keep 1 from being found inside 12.
        if (kinds_.find(" " + std::to_string(combo) + " ") == std::string::npos) kinds_ += " " + std::to_string(combo) + " ";
        std::printf("boss combo %d step %d\n", combo, frame);
    }
    lastCombo_ = combo;
    if (preset_ < 0 && presetHeld) preset_ = frame;
    if (auto* b = dynamic_cast<CMonsB007*>(boss_)) {
        // Overwritten each step, so the summary shows the last state: bits 101 give 2.
        downed_ = std::popcount(b->minionBits & 7u);
        if (phaseB_ < 0 && b->PhaseB()) {
            phaseB_ = frame;
            std::printf("boss phase B step %d\n", frame);
        }
        // Only rises add up: counts of 0, 2, 1, 3 give 4 summons and a most of 3.
        if (b->minionCount > lastCount_) summons_ += b->minionCount - lastCount_;
        lastCount_ = b->minionCount;
        if (b->minionCount > mostMinions_) mostMinions_ = b->minionCount;
    }
}

// Reads the boss itself, so it must run before the monster is deleted.
void BossWatch::Report(const char* name, bool current) const {
    if (!boss_) return;
    // No space stands before the kinds since each brings its own; preset -1 means the camera never
    // held.
    std::printf("event boss %s current %d plans %d kinds%s preset %d\n", name, current ? 1 : 0, combos_, kinds_.c_str(),
                preset_);
    if (dynamic_cast<CMonsB007*>(boss_))
        std::printf("event summoner downed %d phase-b %d summons %d most %d hp %.1f\n", downed_, phaseB_, summons_,
                    mostMinions_, boss_->hp.load());
}

}  // namespace actorsim
