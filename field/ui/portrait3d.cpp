/*
 * Plays timed changes on four character-head slots and reports when they are used without the
 * depth-texture option. A builder function packs a change into a command, AddCommand copies it
 * into a fixed table together with the slot's present values, and Step moves the slot from those
 * values to the targets. A slot takes commands once it holds a model and Activate has run.
 * ReleaseSlot hands the model back and frees the commands aimed at that slot.
 */
#include "field/ui/portrait3d.h"

#include <algorithm>

#include "app/atode.h"
#include "platform/alert.h"

namespace {
// Red sits in the top byte here, so 0xFF800000 gives 1, 0.502, 0, 0. The shift binds before the
// mask, so one byte is left at each turn.
void UnpackRgba(uint32_t rgba, float* out) {
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>(rgba >> (24 - 8 * c) & 255u) / 255.0f;
}
constexpr int kAtodeReleaseModel = 14;
}  // namespace

Portrait3DCommand Portrait3DMotion(float frame, float speed, float blend) {
    Portrait3DCommand c;
    c.kind = Portrait3DCommand::kMotion;
    c.values[0] = frame, c.values[1] = speed, c.values[2] = blend;
    return c;
}

Portrait3DCommand Portrait3DColour(uint32_t rgba1, uint32_t rgba2, int duration) {
    Portrait3DCommand c;
    c.kind = Portrait3DCommand::kColour;
    c.duration = duration;
    UnpackRgba(rgba1, c.values);
    // The second colour follows the first in the flat order of the slot's colour[2][4], so
    // AddCommand and Step can treat both as eight floats.
    UnpackRgba(rgba2, c.values + 4);
    return c;
}

Portrait3DCommand Portrait3DPosition(float x, float y, int duration) {
    Portrait3DCommand c;
    c.kind = Portrait3DCommand::kPosition;
    c.duration = duration;
    c.values[0] = x, c.values[1] = y;
    return c;
}

Portrait3DCommand Portrait3DScale(const float values[4], int duration) {
    Portrait3DCommand c;
    c.kind = Portrait3DCommand::kScale;
    c.duration = duration;
    std::copy(values, values + 4, c.values);
    return c;
}

void C3DPortraitMgr::Clear() {
    // The model pointers are overwritten without a release, so slots that still own models must go
    // through ReleaseAll first.
    for (Portrait3DSlot& s : slots) s = Portrait3DSlot();
    for (Portrait3DCommand& c : commands) c = Portrait3DCommand();
}

bool C3DPortraitMgr::AddCommand(int slot, const Portrait3DCommand& command) {
    if (slot < 0 || slot >= kSlots || !slots[slot].model || !slots[slot].active) return false;
    Portrait3DSlot& s = slots[slot];
    for (Portrait3DCommand& c : commands) {
        if (c.kind != Portrait3DCommand::kFree) continue;
        c = command;
        c.slot = slot;
        // The start values are taken from the slot now, so a change begins where the slot stands
        // and not where an earlier command was heading.
        c.elapsed = 0;
        switch (c.kind) {
        case Portrait3DCommand::kColour:
            std::copy(&s.colour[0][0], &s.colour[0][0] + 8, c.start);
            break;
        case Portrait3DCommand::kPosition: c.start[0] = s.x, c.start[1] = s.y; break;
        case Portrait3DCommand::kScale: std::copy(s.shape, s.shape + 4, c.start); break;
        case Portrait3DCommand::kMotion:
            // A motion is applied here and its entry freed again, so it needs a free entry but
            // does not occupy it; speed and blend are not used.
            s.frame = s.motionStart = c.values[0];
            c.kind = Portrait3DCommand::kFree;  // started at once
            break;
        default: break;
        }
        return true;
    }
    return false;
}

void C3DPortraitMgr::Activate(int slot, float x, float y, const float colour[2][4], const float shape[4]) {
    if (slot < 0 || slot >= kSlots) return;
    Portrait3DSlot& s = slots[slot];
    s.x = x, s.y = y;
    std::copy(&colour[0][0], &colour[0][0] + 8, &s.colour[0][0]);
    std::copy(shape, shape + 4, s.shape);
    s.active = 1;
}

// The model and its pending commands stay; Step does not test the active flag and goes on changing
// the slot.
void C3DPortraitMgr::Deactivate(int slot) {
    if (slot >= 0 && slot < kSlots) slots[slot].active = 0;
}

void C3DPortraitMgr::ReleaseSlot(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    Portrait3DSlot& s = slots[slot];
    if (s.model) SetAtode(kAtodeReleaseModel, reinterpret_cast<uintptr_t>(s.model), 1);
    s = Portrait3DSlot();
    // Without this, commands left from the old model would go on to move the next one placed in
    // the slot.
    for (Portrait3DCommand& c : commands)
        if (c.slot == slot) c.kind = Portrait3DCommand::kFree;
}

void C3DPortraitMgr::ReleaseAll() {
    for (int i = 0; i < kSlots; ++i) ReleaseSlot(i);
}

void C3DPortraitMgr::Step() {
    for (Portrait3DCommand& c : commands) {
        if (c.kind == Portrait3DCommand::kFree) continue;
        Portrait3DSlot& s = slots[c.slot & 3];
        ++c.elapsed;
        // A duration of 0 or less ends on the first step, which also keeps the division below from
        // seeing zero. With duration 4, a value going from 0 to 10 takes 2.5, 5, 7.5 and then
        // exactly 10.
        const bool end = c.elapsed >= c.duration;
        const float q = end ? 1.0f : static_cast<float>(c.elapsed) / static_cast<float>(c.duration);
        auto lerp = [&](int i) { return end ? c.values[i] : c.start[i] + q * (c.values[i] - c.start[i]); };
        if (c.kind == Portrait3DCommand::kColour)
            for (int i = 0; i < 8; ++i) (&s.colour[0][0])[i] = lerp(i);
        else if (c.kind == Portrait3DCommand::kPosition)
            s.x = lerp(0), s.y = lerp(1);
        else if (c.kind == Portrait3DCommand::kScale)
            for (int i = 0; i < 4; ++i) s.shape[i] = lerp(i);
        if (end) c.kind = Portrait3DCommand::kFree;
    }
}

void C3DPortraitMgr::CheckDepthOption(bool depthTexture) const {
    if (depthTexture) return;
    // One alert covers the whole table, so the search stops at the first model.
    for (const Portrait3DSlot& s : slots)
        if (s.model) {
            plat::Alert("C3DPortraitMgrを使うにはUSE_DEPTH_TEXが必要です。\n");
            return;
        }
}

void CMsgFace3D::CheckDepthOption(bool depthTexture) const {
    if (!depthTexture && slot.model) plat::Alert("CMsgFace3Dを使うにはUSE_DEPTH_TEXが必要です。\n");
}
