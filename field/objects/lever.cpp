// A lever worked by hitting it to 0 HP: each defeat flips it and runs its
// event label; its HP is always refilled, so it is never removed.
#include "field/objects/lever.h"

#include <cstring>

#include "app/game.h"

namespace lever {

// An event label names something to run: not empty, not "-...".
bool LabelSet(const char* label) { return label && label[0] && label[0] != '-'; }

void RunLabel(const char* label, void* owner) {
    CGame* game = ArrangeGame();
    if (game && LabelSet(label)) game->RunEventByLabel(label, owner);
}

}  // namespace lever

int CLever::Init() {
    CCharMgr::Reset();
    started = 0;
    leverWords[0] = leverWords[1] = 0;
    return 1;
}

int CLever::OnDefeat(int) {
    if (defeatTimer == 0.0f && !leverWords[1]) {
        SetAnimeByName(leverWords[0] == 0 ? "ANI_LEVER_ON" : "ANI_LEVER_OFF", -1, 1);
        lever::RunLabel(eventLabel, this);
        leverWords[0] = leverWords[0] == 0 ? 1 : 0;
    }
    hp = maxHp;
    return 0;
}

void CLever::SetState(int on) {
    ArrangeChangeLock lock(*this);
    SetAnimeByName(on ? "ANI_STOP2" : "ANI_STOP1", -1, 1);
    leverWords[0] = on ? 1 : 0;
}

void CLever::SetNotChange(int value) {
    ArrangeChangeLock lock(*this);
    leverWords[1] = value;
}

namespace lever {

int ForEachNamed(const char* name, void (*apply)(CLever&, int), int value) {
    int n = 0;
    for (int i = 0; name && i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || !(o->kind & 0x8)) continue;
        auto* lever = dynamic_cast<CLever*>(o);
        if (!lever || lever->typeCode != 0x101 || std::strcmp(lever->placeName, name) != 0) continue;
        apply(*lever, value);
        ++n;
    }
    return n;
}

}  // namespace lever

int CLever::SetStateByName(const char* name, int on) {
    return lever::ForEachNamed(name, [](CLever& l, int v) { l.SetState(v); }, on);
}

int CLever::SetNotChangeByName(const char* name, int value) {
    return lever::ForEachNamed(name, [](CLever& l, int v) { l.SetNotChange(v); }, value);
}

