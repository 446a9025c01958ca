// The follow trail: node operations, the per-step upkeep of a member's
// trail, the goal it records and its collapse onto the leader.
#include "actor/followtrail.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actor/player.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"

namespace {

// Keeps a party member's path to the character it follows as a linked list whose first node is
// embedded in the member. While there is a followTarget, UpdateTrail computes the goal, lets
// Append work it into the tail, then tries one shortcut that can cut out nodes or collapse the
// list onto the goal. The shortcut indices persist between calls, so ResetFollowPoint resets them
// together with the trail. Unlink and FreeChain give their node back to the core heap, so they
// must not be called on the embedded head.
float GroundDistSq(const Vector4& a, const Vector4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

Vector4 Diff(const Vector4& a, const Vector4& b) { return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }

// Moves p toward s by at most limit.
void MoveToward(Vector4& p, const Vector4& s, float limit) {
    const Vector4 d = Diff(s, p);
    const float len = d.Length3();
    if (len <= 0.0f) return;
    // The step is capped at the full distance, so p can reach s but not pass it: with len 0.3 and
    // limit 0.5, k is 1.
    const float k = std::min(limit, len) / len;
    p.x += d.x * k, p.y += d.y * k, p.z += d.z * k;
}

void FreeNode(TrailNode* n) {
    n->~TrailNode();
    CoreFree(n);
}

// A body of another character at the point (the query form of the body test).
bool BodyAt(CCharMgr* c, const Vector4& p) {
    const Vector4 off = Diff(p, c->Position());
    return c->CollideBodies(0x20, 1, &off, 15, 0, 0, 0) != 0;
}

bool SightBlocked(CCharMgr* c, const Vector4& from, const Vector4& to) {
    return CurrentGameMain().HitCheck(from, Diff(to, from), nullptr, nullptr, c->MapMask(), nullptr) != 0;
}

}  // namespace

TrailNode* TrailNode::New(const Vector4& p, int32_t mark, TrailNode* after) {
    void* mem = CoreMalloc(sizeof(TrailNode), "flist");
    if (!mem) return nullptr;
    auto* n = new (mem) TrailNode;
    n->point = p;
    n->mark = mark;
    if (after) {
        n->prev = after;
        n->next = after->next;
        // This reads after->next, so it has to run before that link is changed to n; the other way
        // round n would become its own predecessor.
        if (after->next) after->next->prev = n;
        after->next = n;
    }
    return n;
}

TrailNode* TrailNode::Tail() {
    TrailNode* t = this;
    while (t->next) t = t->next;
    return t;
}

int TrailNode::Count() const {
    int n = 0;
    for (const TrailNode* t = this; t; t = t->next) ++n;
    return n;
}

TrailNode* ListNth(TrailNode* head, int n) {
    if (n < 0) return nullptr;
    TrailNode* t = head;
    while (t && n-- > 0) t = t->next;
    return t;
}

void TrailNode::Append(const Vector4& q, const Vector4& from, int leaderGrounded, CCharMgr* owner) {
    TrailNode* t = Tail();
    // The sight line starts two nodes before the tail; a list of one or two nodes has no such
    // node, so the caller's `from` serves instead.
    const Vector4 s = t->prev && t->prev->prev ? t->prev->prev->point : from;
    if (!leaderGrounded && q.z < t->point.z - 1.0f) {
        // The leader jumped or fell: keep the tail, marked, short of the edge.
        t->mark = 1;
        if (GroundDistSq(t->point, q) < 0.25f) MoveToward(t->point, s, 0.5f);
        return;
    }
    if (q.z > t->point.z + 1.0f) {
        if (GroundDistSq(t->point, q) < 4.0f) MoveToward(t->point, s, 2.0f);
        t->mark = 1;
        New(q, 0, t);
        return;
    }
    // Without a clear line the old tail stays as a corner and q becomes the new tail. With a clear
    // line the tail itself slides to q, so open ground adds no nodes.
    if (SightBlocked(owner, s, q)) {
        New(q, 0, t);
        return;
    }
    if (owner->modelRoot && BodyAt(owner, q)) return;
    t->point = q;
}

void TrailNode::Reset(const Vector4& p, int cut) {
    if (cut == 0) {
        // The copy is linked in first, because the old point and mark are overwritten right after.
        New(point, mark, this);
        point = p;
        mark = 0;
        return;
    }
    if (!prev) {
        if (next) next->FreeChain();
        point = p;
        mark = 0;
        return;
    }
    prev->point = p;
    // This frees the node itself, so nothing may touch its members afterwards.
    FreeChain();
}

void TrailNode::Advance() {
    // The following node is the one freed, since a head embedded in its member has to stay at its
    // address.
    TrailNode* n = next;
    if (!n) return;
    point = n->point;
    mark = n->mark;
    n->Unlink();
}

// If n is null or does not lie after this node, the whole rest of the list is freed.
void TrailNode::RemoveUntil(TrailNode* n) {
    while (next && next != n) next->Unlink();
}

void TrailNode::Unlink() {
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    FreeNode(this);
}

void TrailNode::FreeChain() {
    if (prev) prev->next = nullptr;
    TrailNode* t = this;
    while (t) {
        TrailNode* after = t->next;
        FreeNode(t);
        t = after;
    }
}

void SwapFollowPoints(TrailNode* a, TrailNode* b) {
    if (!a || !b || a == b) return;
    std::swap(a->point, b->point);
    std::swap(a->mark, b->mark);
    std::swap(a->prev, b->prev);
    std::swap(a->next, b->next);
    // After the swap the neighbours still point at the old holder of each link, so both sides are
    // redirected. This relies on a and b not being neighbours of each other.
    for (TrailNode* n : {a, b}) {
        if (n->next) n->next->prev = n;
        if (n->prev) n->prev->next = n;
    }
}

// == CPlayer ==

namespace {

// Active party slot (0..3) of the member; -1 when it holds none.
int ActiveSlotOfFollowtrail(const CCharMgr* c) {
    const CGame* game = CurrentGame();
    const GameMain& gm = CurrentGameMain();
    if (!game) return -1;
    for (int k = 0; k < GameMain::kActiveSlots; ++k) {
        const int m = gm.activeSlots[k];
        if (m >= 0 && m < GameMain::kPartySlots && game->tables.party[m].actor == c) return k;
    }
    return -1;
}

}  // namespace

Vector4 CPlayer::GetFollowGoal() {
    CCharMgr* leader = CurrentGame() ? CurrentGame()->leader : nullptr;
    if (aiMode != 14 || !leader) return followTarget ? followTarget->Position() : Position();
    // Formation beside the leader while a skill runs.
    static const Vector4 kOffsets[3] = {{-1.33f, 1.0f, 0.0f}, {1.33f, 1.0f, 0.0f}, {0.0f, 2.0f, 0.0f}};
    // Slot 0 and a missing slot (-1) both take the first offset.
    const int k = std::clamp(ActiveSlotOfFollowtrail(this), 1, 3);
    const float a = -leader->facing, c = std::cos(a), s = std::sin(a);
    const Vector4& o = kOffsets[k - 1];
    // Turns the offset by minus the leader's facing: at a facing of pi/2, (0, 2) becomes (2, 0).
    const Vector4 off(o.x * c - o.y * s, o.x * s + o.y * c, 0.0f);
    const Vector4 lp = leader->Position();
    GameMain& gm = CurrentGameMain();
    const uint32_t mask = MapMask();
    const Vector4 start(lp.x, lp.y, lp.z + collR + 0.1f);
    const float offLen = off.Length3();
    const Vector4 dir(off.x / offLen, off.y / offLen, 0.0f);
    const float reach = collR + 2.5f;
    Vector4 contact;
    Vector4 p;
    if (gm.HitCheck(start, Vector4(dir.x * reach, dir.y * reach, 0.0f), &contact, nullptr, mask, nullptr)) {
        const float toHit = std::sqrt(GroundDistSq(contact, start));
        p = lp;
        // Steps back from the wall until a sphere of the member's radius fits. With collR 0.4 and
        // the wall 1.4 away it tries 1.0, 0.75, 0.5 and so on from the leader; if none fits, p
        // stays at the leader.
        for (float back = collR; back <= toHit; back += 0.25f) {
            const Vector4 q(contact.x - dir.x * back, contact.y - dir.y * back, contact.z);
            if (!gm.HitTestMap(q, collR, nullptr, mask, nullptr, nullptr)) {
                p = q;
                break;
            }
        }
    } else {
        p = Vector4(lp.x + off.x, lp.y + off.y, lp.z);
    }
    if (gm.HitCheck(Vector4(p.x, p.y, p.z + 2.0f), Vector4(0.0f, 0.0f, -1000.0f), &contact, nullptr, mask, nullptr))
        return Vector4(p.x, p.y, contact.z + 0.1f);
    return lp;
}

void CPlayer::UpdateTrail() {
    if (!followTarget) return;
    const float lift = 1.1f * followTarget->collR;
    const Vector4 pos = Position();
    const Vector4 raised(pos.x, pos.y, pos.z + lift);
    // Blocked by both the map and a body: start again from the last step's place.
    if (SightBlocked(this, raised, trail.point) && BodyAt(this, trail.point))
        trail.Reset(Vector4(prevPos.x, prevPos.y, prevPos.z + lift), 0);

    const CCharMgr* leader = CurrentGame() && CurrentGame()->leader ? CurrentGame()->leader : followTarget;
    Vector4 g = GetFollowGoal();
    g.z += 1.1f * leader->collR;
    followGoal = g;
    trail.Append(g, raised, followTarget->onGround, this);

    // One shortcut test per step, between indices that walk along the trail.
    shortcutFrom += 1;
    shortcutTo += 1 + plat::Rand() % 5;
    TrailNode* a = ListNth(&trail, shortcutFrom);
    TrailNode* b = ListNth(&trail, shortcutTo);
    // When b directly follows a or the head, there is no node between them to remove.
    if (b && ((a && a->next == b) || trail.next == b)) b = nullptr;
    if (!a && !b) {
        shortcutFrom = -1;
        shortcutTo = 0;
        return;
    }
    Vector4 from = raised;
    // If a is missing or is the tail, the test starts at the member itself. A one-node trail with
    // shortcutFrom at 0 comes this way and is tested straight against the goal.
    if (a && a->next) {
        from = a->point;
    } else {
        a = nullptr;
        shortcutFrom = -1;
    }
    Vector4 to = g;
    // These checks leave b strictly after a, which RemoveUntil needs to stop at b.
    if (shortcutTo < shortcutFrom) {
        shortcutTo = shortcutFrom + 1;
        b = nullptr;
    } else if (b && b != a && b->next) {
        to = b->point;
    } else {
        b = nullptr;
        shortcutTo = shortcutFrom + 1;
    }
    GameMain& gm = CurrentGameMain();
    {
        EntryAreaQuery query(*this);
        if (gm.HitCheckMovingSphere(from, to, collR + 0.01f, this, MapMask(), nullptr, nullptr, nullptr, 0)) return;
    }
    if (BodyAt(this, to)) return;
    // The way is clear. With b the nodes before it go, with neither the trail collapses onto the
    // goal, and with a alone the node after a takes the goal and ends the list.
    if (!a && b) {
        trail.RemoveUntil(b);
    } else if (!a) {
        trail.Reset(g, 1);
    } else if (b) {
        a->RemoveUntil(b);
    } else if (a->next && a->next->next) {
        a->next->point = g;
        a->next->next->FreeChain();
    }
}

void CCharMgr::ResetFollowPoint() {
    auto* p = (kind & 1) ? dynamic_cast<CPlayer*>(this) : nullptr;
    if (!p) return;
    const CGame* game = CurrentGame();
    const Vector4 at = game && game->leader ? game->leader->Position() : Position();
    p->trail.Reset(at, 1);
    p->followGoal = at;
    p->shortcutFrom = -1;
    p->shortcutTo = 0;
}
