// Step switches: pressed by anything but a monster standing on them; a
// group (one arrangement number) fires its label once, when all its
// switches are held down.
#include "field/objects/switchs.h"

#include <mutex>

#include "app/game.h"

namespace switchs {

bool LabelSet(const char* label) { return label && label[0] && label[0] != '-'; }

void RunLabel(const char* label, void* owner) {
    CGame* game = ArrangeGame();
    if (game && LabelSet(label)) game->RunEventByLabel(label, owner);
}

float HorizontalDistSq(const Vector4& a, const Vector4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

std::mutex& SwitchGroupLock() {
    static std::mutex m;
    return m;
}

}  // namespace switchs

int CSwitchS::Init() {
    CCharMgr::Init();
    pressed = 0;
    presser = nullptr;
    fired.store(0, std::memory_order_relaxed);
    heldDown.store(0, std::memory_order_relaxed);
    return 1;
}

int CSwitchS::Action() {
    const Vector4 at = Position();
    if (pressed) {
        // The others step (and move) on other workers.
        const Vector4 p = presser ? presser->SharedPosition() : Vector4(-100000.0f, 0.0f, 0.0f);
        if (switchs::HorizontalDistSq(p, at) > 0.25f) {
            SetAnimeByName("ANI_PATA2", -1, 1);
            pressed = 0;
            presser = nullptr;
        }
    } else {
        CCharMgr* found = nullptr;
        for (int i = 0; i < ArrangePool::Count(); ++i) {
            CCharMgr* c = ToCharMgr(ArrangePool::At(i));
            if (!c || c == this || (c->kind & 0x4) || c->hp < 1.0f) continue;
            if (switchs::HorizontalDistSq(c->SharedPosition(), at) <= 0.25f) found = c;
        }
        if (found) {
            presser = found;
            SetAnimeByName("ANI_PATA1", -1, 1);
            pressed = 1;
        }
    }
    const bool down = BaseMotionIs("ANI_STOP2") != 0;
    heldDown.store(down ? 1 : 0, std::memory_order_release);
    if (down && !fired.load(std::memory_order_acquire)) {
        // Members of a group step on different workers: the check and the
        // firing are one step under the group lock, so one member fires.
        std::lock_guard<std::mutex> group(switchs::SwitchGroupLock());
        bool all = true;
        for (int i = 0; i < ArrangePool::Count() && all; ++i) {
            auto* other = dynamic_cast<CSwitchS*>(ArrangePool::At(i));
            if (!other || other == this || !(other->kind & 0x8) || other->typeCode != 0x103) continue;
            if (other->arrangeValue != arrangeValue || other->hp < 1.0f) continue;
            all = other->heldDown.load(std::memory_order_acquire) && !other->fired.load(std::memory_order_acquire);
        }
        if (all) {
            fired.store(1, std::memory_order_release);
            switchs::RunLabel(groupLabel, nullptr);
        }
    }
    return 1;
}

int CSwitchS::OnDefeat(int) { return 0; }

void CSwitchS::ForgetRefsTo(CArrangeBase* object) {
    if (presser == object) {
        presser = nullptr;
        pressed = 0;
    }
    CCharMgr::ForgetRefsTo(object);
}

