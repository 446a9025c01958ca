// A layer's frame step before its orders run: the advance along the clip,
// the pose blends, and the synchronisation with the other layer that the
// Synchro order asks for (frames and order-stream positions).
#include <cmath>
#include <cstring>

#include "actor/motion/orderrunner.h"
#include "core/math_util.h"
#include "model/obj.h"

namespace {

constexpr float kOutOfStep = 1.0f;         // frames further apart are out of step
constexpr float kSyncBlendLength = 5.0f;   // least length of a synchronising blend

// The model blends the layer's node from its current pose to the frame.
void PoseBlend(CCharMgr& c, int layer, int partner, float target, float remaining) {
    if (CObj* node = c.layerNode[layer])
        node->StartPoseBlend(-1, RoundToInt(target), PoseBlendFrames(remaining), c.layerNode[partner]);
}

// Moves value by step x speed toward the end of the range in the direction
// of play; a value at that end stays.
void Advance(float& value, float step, float speed, int start, int end) {
    if (speed > 0.0f && value < static_cast<float>(end)) {
        value += step * speed;
        if (value > static_cast<float>(end)) value = static_cast<float>(end);
    } else if (speed < 0.0f && value > static_cast<float>(start)) {
        value += step * speed;
        if (value < static_cast<float>(start)) value = static_cast<float>(start);
    }
}

void OwnAdvance(CCharMgr& c, int n, int partner, float step, int start, int end) {
    LayerRecord& l = c.layers[n];
    if (l.blendRemaining != 0.0f) {
        Advance(l.blendFrame, step, l.clipSpeed, start, end);
        l.blendRemaining -= step;
        if (l.blendRemaining <= 0.0f) l.blendRemaining = 0.0f;
        if (l.blendRemaining > 0.0f) {
            // Re-aimed every step while it lasts.
            l.frame = -1.0f;
            PoseBlend(c, n, partner, l.blendFrame, l.blendRemaining);
        } else {
            l.frame = l.blendFrame;
        }
    }
    if (l.blendRemaining == 0.0f) Advance(l.frame, step, l.clipSpeed, start, end);
}

void SyncBlend(CCharMgr& c, int n, int partner, float step) {
    LayerRecord& l = c.layers[n];
    if (l.blendRemaining < kSyncBlendLength) l.blendRemaining = kSyncBlendLength;
    l.blendLength = static_cast<int32_t>(l.blendRemaining);
    PoseBlend(c, n, partner, l.blendFrame, l.blendRemaining);
    l.frame = -1.0f;
    l.blendRemaining -= step;
    if (l.blendRemaining <= 0.0f) l.blendRemaining = 0.0f;
}

void Synchronise(CCharMgr& c, int n, int partner, float step) {
    LayerRecord& l = c.layers[n];
    const LayerRecord& p = c.layers[partner];
    if (l.synchroAnime < 0 || l.synchroAnime != p.curAnime) return;
    if (l.clip == p.clip) {
        const bool mine = l.blendRemaining != 0.0f, theirs = p.blendRemaining != 0.0f;
        if (!mine && !theirs) {
            if (std::fabs(l.frame - p.frame) > kOutOfStep) {
                l.blendFrame = p.frame;
                SyncBlend(c, n, partner, step);
            } else {
                l.frame = p.frame;
            }
        } else if (!mine) {
            l.blendFrame = p.blendFrame;
            if (std::fabs(l.frame - p.blendFrame) > kOutOfStep)
                SyncBlend(c, n, partner, step);
            else
                l.blendRemaining = p.blendRemaining;
        } else if (!theirs) {
            if (std::fabs(l.blendFrame - p.frame) > kOutOfStep) {
                l.blendFrame = p.frame;
                SyncBlend(c, n, partner, step);
            } else {
                l.frame = p.frame;
                l.blendRemaining = 0.0f;
            }
        } else {
            const float d = l.blendFrame - p.blendFrame;
            l.blendFrame = p.blendFrame;
            if (std::fabs(d) > kOutOfStep)
                SyncBlend(c, n, partner, step);
            else
                l.blendRemaining = p.blendRemaining;
        }
    }
    auto takePosition = [&] {
        l.orderPtr = p.orderPtr;
        l.blockDepth = p.blockDepth;
        std::memcpy(l.blockEnds, p.blockEnds, sizeof l.blockEnds);
    };
    if (l.processValue != p.processValue) {
        l.catchUpProcess = p.processValue;
    } else if (l.synchroAnime != l.curAnime) {
        l.synchroAnime = -1;
    } else if (l.orderStream != p.orderStream) {
        // The partner runs another stream under the same base animation
        // (Next keeps it): positions of two streams do not compare, the
        // layer follows the partner's.
        l.orderStream = p.orderStream;
        l.orderStreamSize = p.orderStreamSize;
        takePosition();
    } else if (l.orderPtr > p.orderPtr) {
        takePosition();
    } else if (l.orderPtr == p.orderPtr) {
        l.synchroAnime = -1;
    } else {
        l.catchUpPos = p.orderPtr;
    }
}

}  // namespace

int PoseBlendFrames(float remaining) { return mathdetail::TruncToInt(std::ceil(remaining) + 0.1f); }

void AdvanceLayerFrame(CCharMgr& c, int n, int partner, float step, int start, int end) {
    LayerRecord& l = c.layers[n];
    float& v = l.blendRemaining != 0.0f ? l.blendFrame : l.frame;
    if (l.clipSpeed > 0.0f && v < static_cast<float>(start))
        v = static_cast<float>(start);
    else if (l.clipSpeed < 0.0f && v > static_cast<float>(end))
        v = static_cast<float>(end);
    // Layer 0 follows layer 1 as the last step left it, then advances;
    // layer 1 advances, then follows layer 0 as it is now.
    for (int j = 1; j <= 2; ++j) {
        if ((j + n) % 2 == 0)
            OwnAdvance(c, n, partner, step, start, end);
        else
            Synchronise(c, n, partner, step);
    }
}
