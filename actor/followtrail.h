#pragma once
// The follow trail of a party member: a doubly linked list of points that
// records where the leader went. The head node lives in the member; the
// others come from the core heap (tag "flist") and are freed when removed.
// Only the member's own update (under its spin lock) and the main thread
// between passes change it.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;

struct TrailNode {
    Vector4 point;
    int32_t mark = 0;  // 1: a level change or a mid-air point
    TrailNode* prev = nullptr;
    TrailNode* next = nullptr;

    // On the head: records goal q, seen from `from` while the trail is short,
    // as the tail moves, is marked or grows (owner: whose map mask and body
    // tests decide sight).
    void Append(const Vector4& q, const Vector4& from, int leaderGrounded, CCharMgr* owner);
    // cut 0: a copy of this node becomes its next node and this one takes the
    // point. cut 1: on a head every following node goes and the head takes
    // the point; on another node its predecessor takes the point and this
    // node and all after it go.
    void Reset(const Vector4& p, int cut);
    // Takes the next node's point and frees that node.
    void Advance();
    // Frees the nodes after this one up to (not including) n.
    void RemoveUntil(TrailNode* n);
    // Joins the neighbours and frees this node.
    void Unlink();
    // Frees this node and all after it; the list ends at the predecessor.
    void FreeChain();
    TrailNode* Tail();
    int Count() const;  // nodes from this one on

    // A node of the core heap, linked after `after` (null: unlinked).
    static TrailNode* New(const Vector4& p, int32_t mark, TrailNode* after);
};

// Node n of the list from `head` (0: the head itself); null past the end.
TrailNode* ListNth(TrailNode* head, int n);
// Exchanges two nodes' contents and fixes the neighbours' links (two
// members trading party places).
void SwapFollowPoints(TrailNode* a, TrailNode* b);
