// Connecting levers: a group (one arrangement number) fires its label when
// every lever of it plays its connecting motion. Levers of a group step on
// different workers, so each publishes its motion in an atomic word.
#include "field/objects/leverd.h"

#include "app/game.h"

namespace leverd {

// An event label names something to run: not empty, not "-...".
bool LabelSet(const char* label) { return label && label[0] && label[0] != '-'; }

void RunLabel(const char* label, void* owner) {
    CGame* game = ArrangeGame();
    if (game && LabelSet(label)) game->RunEventByLabel(label, owner);
}

}  // namespace leverd

int CLeverD::Init() {
    CCharMgr::Init();
    started = 0;
    connectState.store(0, std::memory_order_relaxed);
    connecting.store(0, std::memory_order_relaxed);
    return 1;
}

int CLeverD::Action() {
    if (!started) {
        started = 1;
        SetAnimeByName("ANI_FIRST", -1, 1);
    }
    const bool tunagi = BaseMotionIs("ANI_TUNAGI") != 0;
    connecting.store(tunagi ? 1 : 0, std::memory_order_release);
    if (connectState.load(std::memory_order_acquire) == 1 && tunagi) {
        bool all = true;
        for (int i = 0; i < ArrangePool::Count() && all; ++i) {
            auto* other = dynamic_cast<CLeverD*>(ArrangePool::At(i));
            if (!other || other == this || !(other->kind & 0x8) || other->typeCode != 0x102) continue;
            if (other->arrangeValue != arrangeValue || other->hp < 1.0f) continue;
            all = other->connecting.load(std::memory_order_acquire) != 0;
        }
        if (all) {
            connectState.store(2, std::memory_order_release);
            leverd::RunLabel(groupLabel, nullptr);
        }
    }
    if (BaseMotionIs("ANI_FIRST")) connectState.store(0, std::memory_order_release);
    return 1;
}

int CLeverD::OnDefeat(int) { return 0; }

