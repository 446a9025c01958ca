// Placing a boss's sub-hit part at a world point.
#include "actor/monster/bossparts.h"

#include <cmath>
#include <iterator>

#include "actor/crosschange.h"
#include "actor/monster/bossbase.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "model/obj.h"

void PlacePartAtWorld(CCharMgr& owner, CSubAtari& part, const Vector4& world) {
    const Vector4 base = part.ownerNode ? part.ownerNode->m_world.CopyTranslation() : owner.Position();
    const float wx = world.x - base.x, wy = world.y - base.y, wz = world.z - base.z;
    // The inverse of the part's turn by -facing.
    const float c = std::cos(owner.facing), s = std::sin(owner.facing);
    const Vector4 local(wx * c - wy * s, wx * s + wy * c, wz);
    CSubAtari* p = &part;
    ChangeCharacter(part, [p, local] { p->offset = local; });
}

void PushPresentMembersIf(bool (*test)(const Vector4& member, const void* context), const void* context,
                          const Vector4& d) {
    GameMain* gm = ArrangeGameMain();
    CGame* game = ArrangeGame();
    if (!gm || !game) return;
    for (int32_t member : gm->activeSlots) {
        if (!CBossSAI_C::IsPartyMemberPresent(member) ||
            member >= static_cast<int32_t>(std::size(game->tables.party)))
            continue;
        CCharMgr* c = game->tables.party[member].actor;
        if (c && test(c->SharedPosition(), context)) c->AddExternalDisplacement(d);
    }
}
