// The follow trail: how a goal is recorded at the tail (the leader in the
// air, a level change, sight), the shortcut that collapses a clear passage,
// the node operations and the collapse onto the leader.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "actor/followtrail.h"
#include "party_support.h"

using namespace actortest;

namespace {

using Pts = std::vector<std::array<float, 3>>;

Pts Points(const TrailNode& head) {
    Pts v;
    for (const TrailNode* n = &head; n; n = n->next) v.push_back({n->point.x, n->point.y, n->point.z});
    return v;
}

// Every back link matches its forward link.
bool Linked(const TrailNode& head) {
    if (head.prev) return false;
    for (const TrailNode* n = &head; n->next; n = n->next)
        if (n->next->prev != n) return false;
    return true;
}

void ExpectNear(const Vector4& a, const Vector4& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class TrailTest : public PartyTest {
protected:
    void TearDown() override {
        if (member) member->trail.Reset(member->Position(), 1);
        PartyTest::TearDown();
    }
    Member* member = nullptr;
};

}  // namespace

// The tail T at the origin, its sight start S = (-3, 0, 0) (the trail is
// short), a goal Q: kept, marked, moved toward S, or a new tail.
TEST_F(TrailTest, AppendRecordsTheGoalAtTheTail) {
    struct Case {
        const char* what;
        Vector4 q;
        int grounded;
        bool wall;
        size_t nodes;
        Vector4 tail;  // the old tail afterwards
        int mark;
    };
    const Vector4 o(0, 0, 0), s(-3, 0, 0);
    const Case cases[] = {
        {"air, 0.49 away below: pulled back", {0.49f, 0, -2}, 0, false, 1, {-0.5f, 0, 0}, 1},
        {"air, 0.5 away below: stays", {0.5f, 0, -2}, 0, false, 1, o, 1},
        {"grounded, below: the tail follows", {0.49f, 0, -2}, 1, false, 1, {0.49f, 0, -2}, 0},
        {"1.5 above, 1 away: new tail, old pulled back 2", {1, 0, 1.5f}, 1, false, 2, {-2, 0, 0}, 1},
        {"1.5 above, 5 away: new tail", {5, 0, 1.5f}, 0, false, 2, o, 1},
        {"level, out of sight: new tail", {3, 0, 0.5f}, 1, true, 2, o, 0},
        {"level, in sight: the tail moves", {3, 0, 0.5f}, 1, false, 1, {3, 0, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        world.boxes.clear();
        if (c.wall) world.AddBox(Vector4(1, -5, -5), Vector4(1.5f, 5, 5));
        Member* m = Place(new Member, o);
        m->trail.Append(c.q, s, c.grounded, m);
        EXPECT_EQ(static_cast<size_t>(m->trail.Count()), c.nodes) << c.what;
        ExpectNear(m->trail.point, c.tail, c.what);
        EXPECT_EQ(m->trail.mark, c.mark) << c.what;
        if (c.nodes == 2) {
            ExpectNear(m->trail.next->point, c.q, c.what);
            EXPECT_EQ(m->trail.next->mark, 0) << c.what;
        }
        EXPECT_TRUE(Linked(m->trail)) << c.what;
        m->trail.Reset(o, 1);
    }
}

// A clear passage from the member to the goal frees every node after the
// head and the head takes the goal; a wall across it keeps the trail.
TEST_F(TrailTest, ClearPassageCollapsesTheTrail) {
    for (bool wall : {false, true}) {
        world.boxes.clear();
        member = Place(new Member, Vector4(0, 0, 0));
        Seat(member, 1, 1);
        leader->Position() = Vector4(10, 0, 0, 1);
        // Two corners recorded earlier; the shortcut test starts at the last one.
        TrailNode* a = TrailNode::New(Vector4(3, 4, 0.55f), 0, &member->trail);
        TrailNode::New(Vector4(6, 4, 0.55f), 0, a);
        member->shortcutFrom = 1;
        member->shortcutTo = 1;
        if (wall) world.AddBox(Vector4(4, -1, -5), Vector4(5, 1, 5));
        member->UpdateTrail();
        const Vector4 goal(10, 0, 0.55f);  // raised by 1.1 x the leader's radius
        ExpectNear(member->followGoal, goal, "goal");
        if (!wall) {
            ASSERT_EQ(member->trail.Count(), 1);
            ExpectNear(member->trail.point, goal, "head takes the goal");
        } else {
            EXPECT_GE(member->trail.Count(), 3) << "blocked: nothing is cut";
            ExpectNear(member->trail.point, Vector4(0, 0, 0), "head stays");
        }
        EXPECT_TRUE(Linked(member->trail));
        member->trail.Reset(member->Position(), 1);
    }
}

TEST_F(TrailTest, NodeOperationsKeepTheLinks) {
    member = Place(new Member, Vector4(0, 0, 0));
    TrailNode& h = member->trail;
    h.point = Vector4(0, 0, 0);
    h.Reset(Vector4(1, 0, 0), 0);  // push: the old head point moves behind
    EXPECT_EQ(Points(h), (Pts{{1, 0, 0}, {0, 0, 0}}));
    TrailNode* t = TrailNode::New(Vector4(2, 0, 0), 0, h.Tail());
    TrailNode::New(Vector4(3, 0, 0), 0, t);
    t->Reset(Vector4(9, 0, 0), 1);  // cut inside: the predecessor takes the point
    EXPECT_EQ(Points(h), (Pts{{1, 0, 0}, {9, 0, 0}}));
    TrailNode* n2 = TrailNode::New(Vector4(4, 0, 0), 0, h.Tail());
    TrailNode* n3 = TrailNode::New(Vector4(5, 0, 0), 0, n2);
    h.RemoveUntil(n3);
    EXPECT_EQ(Points(h), (Pts{{1, 0, 0}, {5, 0, 0}}));
    h.Advance();
    EXPECT_EQ(Points(h), (Pts{{5, 0, 0}}));
    EXPECT_EQ(ListNth(&h, 0), &h);
    EXPECT_EQ(ListNth(&h, 1), nullptr);
    EXPECT_EQ(ListNth(&h, -1), nullptr);
    EXPECT_TRUE(Linked(h));

    // Two members trade places: each head takes the other's trail.
    Member* other = Place(new Member, Vector4(7, 0, 0));
    TrailNode::New(Vector4(8, 0, 0), 0, &other->trail);
    SwapFollowPoints(&member->trail, &other->trail);
    EXPECT_EQ(Points(member->trail), (Pts{{7, 0, 0}, {8, 0, 0}}));
    EXPECT_EQ(Points(other->trail), (Pts{{5, 0, 0}}));
    EXPECT_TRUE(Linked(member->trail));
    EXPECT_TRUE(Linked(other->trail));
}

TEST_F(TrailTest, ResetFollowPointCollapsesOntoTheLeader) {
    member = Place(new Member, Vector4(0, 0, 0));
    leader->Position() = Vector4(4, 5, 6, 1);
    TrailNode::New(Vector4(1, 1, 1), 0, &member->trail);
    member->ResetFollowPoint();
    EXPECT_EQ(Points(member->trail), (Pts{{4, 5, 6}}));
    EXPECT_EQ(member->shortcutFrom, -1);
    // A character without a trail ignores it.
    CCharMgr* monster = new CCharMgr;
    monster->kind = 4;
    monster->ResetFollowPoint();
}

// The formation point of a member while the leader's skill runs.
TEST_F(TrailTest, FormationGoalBesideTheLeader) {
    world.AddFloor(0.0f);
    member = Place(new Member, Vector4(0, 0, 0));
    Seat(member, 1, 1);
    member->aiMode = 14;
    leader->facing = 0.0f;
    ExpectNear(member->GetFollowGoal(), Vector4(-1.33f, 1, 0.1f), "slot 1, open ground");
    world.AddBox(Vector4(-5, 0.9f, -5), Vector4(5, 1.5f, 5));  // a wall in the way
    const Vector4 g = member->GetFollowGoal();
    EXPECT_LT(g.y, 0.9f - 0.4f) << "stepped back from the wall by at least the radius";
    member->aiMode = 0;
    ExpectNear(member->GetFollowGoal(), leader->Position(), "following: the leader itself");
}
