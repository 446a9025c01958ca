// Stand-ins for the follow trail, the skill use and the hazard test that the
// companion logic calls; their own code replaces each body.
#include "actor/player.h"

void TrailNode::Advance() {
    TrailNode* n = next;
    if (!n) return;
    point = n->point;
    mark = n->mark;
    next = n->next;
    if (next) next->prev = this;
    delete n;
}

void TrailNode::Reset(const Vector4& p, int) {
    while (next) {
        TrailNode* n = next;
        next = n->next;
        delete n;
    }
    point = p;
    mark = 0;
}

// No recorded path: the head is the goal itself, so the member walks straight to it.
void CPlayer::UpdateTrail() {
    followGoal = GetFollowGoal();
    trail.point = followGoal;
}
Vector4 CPlayer::GetFollowGoal() { return followTarget ? followTarget->Position() : Position(); }
int CPlayer::StartSkill(const SkillRecord*) { return 0; }
void CPlayer::EndFinishedSkill(int) {}
int CPlayer::UseSkill(int, const SkillSlotRecord*) { return 0; }
int CPlayer::IsHazardAhead(float, float) { return 0; }
int CPlayer::AvoidHazardAhead(float, float) { return 0; }
