// Tracks, key curves, the clip queue, node key sets and the light table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/bytes.h"
#include "fixtures/it3_writer.h"
#include "model/animtrack.h"
#include "model/keycurve.h"
#include "model/keymatrix.h"
#include "model/lighttable.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

// Gives all keys the same flags and hands the track back by value. The caller must call Free on it
// once it is finished.
AnimTrack MakeTrack(std::initializer_list<std::pair<int, std::array<float, 4>>> keys, uint32_t keyFlags = kKeyLinear,
                    uint32_t trackFlags = 0) {
    AnimTrack t;
    t.Init();
    for (const auto& [frame, v] : keys) {
        AnimKeyDesc d;
        d.SetValue(v[0], v[1], v[2], v[3]);
        d.flags = keyFlags;
        t.SetKey(frame, d);
    }
    // Assigned after the keys are in, so the track ends up with exactly these flags whatever
    // SetKey did to them.
    t.flags = trackFlags;
    return t;
}

// Samples the first component only. The null outputs show that a caller may leave out components
// it does not want.
float EvalX(const AnimTrack& t, float f) {
    float x = 0;
    EvaluateTrack(t, f, &x, nullptr, nullptr, nullptr, false, false);
    return x;
}

TEST(AnimTrack, WrapFrameLoopAndPingPong) {
    AnimTrack loop = MakeTrack({{0, {0, 0, 0, 0}}, {30, {30, 0, 0, 0}}}, kKeyLinear, kKeyLoop);
    AnimTrack ping = MakeTrack({{10, {0, 0, 0, 0}}, {20, {10, 0, 0, 0}}}, kKeyLinear, kKeyLoop | kKeyPingPong);
    AnimTrack single = MakeTrack({{5, {1, 0, 0, 0}}}, kKeyLinear, kKeyLoop);
    // The loop spans 30 frames, so 30 lands on 0, -5 on 25 and 65 on 5. Ping-pong runs from 10 to
    // 20 and back, a cycle of 20: 25 is 5 past the end and reflects to 15, and 35 is 25 past the
    // start, which is 5 into the next cycle, again 15. It also reflects before the first key, so 5
    // gives 15. A single key has no span to wrap in, so 42 comes back unchanged.
    struct Case {
        const AnimTrack* t;
        float in, out;
    } cases[] = {{&loop, 30, 0}, {&loop, -5, 25}, {&loop, 65, 5},  {&ping, 25, 15},
                 {&ping, 35, 15}, {&ping, 5, 15}, {&single, 42, 42}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.t->WrapFrame(c.in), c.out) << c.in;
    loop.Free();
    ping.Free();
    single.Free();
}

TEST(AnimTrack, FindKeyNearestAndFloor) {
    AnimTrack t = MakeTrack({{0, {0, 0, 0, 0}}, {10, {1, 0, 0, 0}}});
    // Without floor the nearer key wins, and a tie such as 5 between 0 and 10 goes to the later
    // key. With floor the key at or before the frame is taken. Outside the keyed range the index
    // clamps to the end key and the code reports kKeyOutside, even for -1 with floor, where no
    // earlier key exists.
    struct Case {
        float f;
        bool floor;
        int index, code;
    } cases[] = {{5, false, 1, kKeyBetween}, {4.9f, false, 0, kKeyBetween}, {9.9f, true, 0, kKeyBetween},
                 {10, true, 1, kKeyExact},   {11, true, 1, kKeyOutside},    {-1, true, 0, kKeyOutside}};
    for (const Case& c : cases) {
        int i = -1;
        EXPECT_EQ(t.FindKey(c.f, &i, c.floor), c.code) << c.f;
        EXPECT_EQ(i, c.index) << c.f;
    }
    AnimTrack empty;
    empty.Init();
    int i;
    EXPECT_EQ(empty.FindKey(3, &i, true), kKeyNone);
    // Preset to 9 to prove that an empty track still writes its outputs. In quaternion mode they
    // become the identity, so x is 0 and w is 1.
    float x = 9, w = 9;
    EXPECT_EQ(EvaluateTrack(empty, 1, &x, nullptr, nullptr, &w, true, false), kKeyNone);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(w, 1.0f);
    t.Free();
}

TEST(AnimTrack, SegmentShapes) {
    // Both 0x04 and 0x10: linear wins.
    AnimTrack lin = MakeTrack({{0, {0, 0, 0, 0}}, {10, {10, 0, 0, 0}}}, kKeyLinear | kKeyStep);
    EXPECT_FLOAT_EQ(EvalX(lin, 5), 5);
    AnimTrack step = MakeTrack({{0, {0, 0, 0, 0}}, {10, {10, 0, 0, 0}}}, kKeyStep);
    // A step segment holds its left value right up to the next key and changes only on that key's
    // own frame.
    EXPECT_FLOAT_EQ(EvalX(step, 9.99f), 0);
    EXPECT_FLOAT_EQ(EvalX(step, 10), 10);
    // Linear key then a key without flags: default spline, which overshoots the chord.
    AnimTrack spline = MakeTrack({{0, {0, 0, 0, 0}}, {10, {10, 0, 0, 0}}}, 0);
    // Hermite weights with a start tangent of 10 and an end tangent of 5. At the midpoint this is
    // 0.5 * 10 + 0.125 * 10 - 0.125 * 5 = 5.625, against 5 on the chord.
    const float t = 0.5f, t2 = t * t, t3 = t2 * t;
    const float expect = (3 * t2 - 2 * t3) * 10 + (t3 - 2 * t2 + t) * 10 + (t3 - t2) * 5;
    EXPECT_NEAR(EvalX(spline, 5), expect, 1e-4);
    // Hermite with stored tangents of zero: smoothstep.
    AnimTrack herm = MakeTrack({{0, {0, 0, 0, 0}}, {10, {10, 0, 0, 0}}}, kKeyHermite);
    EXPECT_NEAR(EvalX(herm, 5), 5.0f, 1e-5);
    // TCB with tension 1: zero tangents, smoothstep too.
    AnimTrack tcb;
    tcb.Init();
    AnimKeyDesc d;
    d.flags = kKeyTcb;
    d.SetTcb(1, 0, 0);
    d.SetValue(0, 0, 0, 0);
    tcb.SetKey(0, d);
    d.SetValue(10, 0, 0, 0);
    tcb.SetKey(10, d);
    // Sampled at a quarter of the segment because smoothstep and a straight line agree at the
    // middle. Here smoothstep gives 1.5625 and a line would give 2.5.
    EXPECT_NEAR(EvalX(tcb, 2.5f), 10 * (3 * 0.0625f - 2 * 0.015625f), 1e-4);
    for (AnimTrack* x : {&lin, &step, &spline, &herm, &tcb}) x->Free();
}

TEST(AnimTrack, QuaternionAlignAndEuler) {
    Quaternion out;
    QuaternionAlignSign(out, Quaternion(0.5f, 0.5f, 0.5f, 0.5f), Quaternion(-0.5f, -0.5f, -0.5f, -0.5f));
    EXPECT_FLOAT_EQ(out.x, 0.5f);
    // The result is the second quaternion, negated when its signs oppose the first. Here the dot
    // product is slightly negative (-0.0008), so a dot product test would flip it. The 0.02
    // components are too small to count, and y and z disagree with each other, so it stays as it
    // is.
    QuaternionAlignSign(out, Quaternion(0.02f, 0.5f, 0.5f, 0.02f), Quaternion(-0.02f, -0.5f, 0.5f, -0.02f));
    EXPECT_FLOAT_EQ(out.y, -0.5f);  // two counted components only: unchanged
    // Euler kind 1, 90 degrees about y.
    AnimTrack e = MakeTrack({{0, {0, 90, 0, 0}}});
    e.kind = 1;
    float q[4];
    EvaluateTrack(e, 0, &q[0], &q[1], &q[2], &q[3], true, false);
    // A turn of 90 degrees has a half angle of 45, so y and w both have magnitude sqrt(0.5).
    // Magnitudes are compared because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(q[1]), std::sqrt(0.5f), 1e-4);
    EXPECT_NEAR(std::fabs(q[3]), std::sqrt(0.5f), 1e-4);
    e.Free();
}

TEST(AnimTrack, EditingAndTcbCodes) {
    AnimTrack t = MakeTrack({{0, {0, 0, 0, 0}}, {10, {1, 0, 0, 0}}});
    AnimKeyDesc d;
    d.SetValue(5, 0, 0, 0);
    // A key on an occupied frame is replaced in place, so the count stays at 2.
    EXPECT_TRUE(t.SetKey(10, d));
    EXPECT_EQ(t.count, 2);
    EXPECT_FLOAT_EQ(t.GetKey(1)[0], 5);
    // Frames 20 to 90 add eight keys to the two present.
    for (int f = 20; f < 100; f += 10) t.SetKey(f, d);
    EXPECT_EQ(t.count, 10);
    EXPECT_EQ(t.capacity, 16);
    // Nine keys remain, with indices 0 to 8, so index 9 is just past the end for both calls below.
    EXPECT_TRUE(t.RemoveKey(0));
    EXPECT_FALSE(t.RemoveKey(9));
    EXPECT_EQ(t.GetKey(9), nullptr);
    float tn, c, b;
    // Three 5-bit fields, tension lowest: 0x05B9 splits into 25, 13 and 1, which decode to 1, 0
    // and -1. The encoder writes a neutral value as 0 rather than 13, so encoding these results
    // gives 0x0419 and not the code that was decoded.
    DecodeTcbCode(0x05B9, &tn, &c, &b);
    EXPECT_FLOAT_EQ(tn, 1.0f);
    EXPECT_FLOAT_EQ(c, 0.0f);
    EXPECT_FLOAT_EQ(b, -1.0f);
    EXPECT_EQ(EncodeTcbCode(1.0f, 0.0f, -1.0f), 0x0019 | (0 << 5) | (1 << 10));
    t.Free();
}

TEST(AnimTrack, LoadKa3ChecksVersionAndKeyCount) {
    // Deliberately out of frame order, so the load has to sort them. The track also starts with a
    // key at frame 3, which the load must replace rather than merge.
    const std::vector<fixtures::TestKey> keys = {{10, {1, 2, 3, 4}}, {0, {0, 0, 0, 0}}};
    std::vector<uint8_t> block = fixtures::Ka3Block(keys, 0x80, 0);
    AnimTrack t = MakeTrack({{3, {9, 9, 9, 9}}});
    ASSERT_TRUE(t.LoadKA3(block.data(), block.size()));
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.keys[0].frame, 0);  // sorted
    EXPECT_EQ(t.flags, 0x80u);
    // Only the upper half of the version word has to match: 0x0001FFFF loads and 0x00020000 does
    // not. A refused load leaves the track empty instead of keeping the earlier keys.
    WriteU32LE(block.data() + 4, 0x0001FFFF);
    EXPECT_TRUE(t.LoadKA3(block.data(), block.size()));
    WriteU32LE(block.data() + 4, 0x00020000);
    EXPECT_FALSE(t.LoadKA3(block.data(), block.size()));
    EXPECT_EQ(t.count, 0);
    // A key count that runs past the block is refused (64 + 72n must fit).
    WriteU32LE(block.data() + 4, 0x00010000);
    // Three keys need 64 + 216 = 280 bytes, while two take 208.
    WriteU32LE(block.data() + 12, 3);
    EXPECT_FALSE(t.LoadKA3(block.data(), block.size()));
    // 72 * 0x40000000 is a multiple of 2^32, so a size computed in 32 bits would wrap to 64 and
    // seem to fit.
    WriteU32LE(block.data() + 12, 0x40000000);
    EXPECT_FALSE(t.LoadKA3(block.data(), block.size()));
    t.Free();
}

TEST(AnimTrack, BuildFromKeysUsesModeBits) {
    CKeyAnime2s set;
    // The last argument is the mode byte and the one before it the packed TCB code. Bit 0x80 of
    // this first key moves to the track's flags, while 0x08 is discarded. In the next key, 0x20
    // makes the code count, giving tension 1.
    set.SetKey(0, 0, 0, 0, 0, 0, 0x80 | 0x08);
    set.SetKey(10, 1, 0, 0, 0, 0x05B9, 0x20);
    AnimTrack t;
    t.Init();
    ASSERT_TRUE(t.BuildFromKeys(set, true));
    EXPECT_EQ(t.kind, 7);
    EXPECT_EQ(t.flags, 0x80u);
    EXPECT_EQ(t.keys[0].flags, 0u);  // stored-tangent bit dropped
    EXPECT_FLOAT_EQ(t.keys[1].tension, 1.0f);
    t.Free();
}

TEST(KeyCurves, KeySetGrowthAndBuffers) {
    CKeyAnime2s s;
    // Fifteen keys still fit a capacity of 16. The sixteenth already doubles it, so growth happens
    // one key before the arrays are full.
    for (int i = 0; i < 15; ++i) s.SetKey(static_cast<int16_t>(i), 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s.capacity, 16);
    s.SetKey(15, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s.capacity, 32);
    // Frame 3 exists, so its value is overwritten and the count stays at 16.
    EXPECT_EQ(s.SetKey(3, 7, 0, 0, 0, 0, 0), 1);
    EXPECT_FLOAT_EQ(s.values[3][0], 7);
    EXPECT_EQ(s.count, 16);

    alignas(16) uint8_t buffer[256];
    CKeyAnime2s b;
    // Ten keys take 224 bytes of the caller's buffer, and the return value points at the first
    // byte left over, so several sets can be packed in a row. When the space is too small, as with
    // 200 bytes below, the buffer pointer comes back unmoved and the set owns its storage instead.
    EXPECT_EQ(b.Kakuho(10, buffer, sizeof(buffer)), buffer + 224);
    EXPECT_EQ(b.owned, 0);
    CKeyAnime2s h;
    EXPECT_EQ(h.Kakuho(10, buffer, 200), buffer);
    EXPECT_EQ(h.owned, 1);
}

TEST(KeyCurves, TwoKeyCurve) {
    struct Case {
        uint8_t mode;
        float at5;
    } cases[] = {{0, 0.5625f}, {0x04, 0.5f}, {0x10, 0.0f}};
    for (const Case& c : cases) {
        KeyCurve2 k;
        k.Clear();
        k.AppendKey(0, 0, 0, 0, 0, 0);
        // The first key has mode 0 in every case, so the shape of a segment comes from the key at
        // its end. Mode 0 is the default spline: 0.5625 is the 5.625 of the track test scaled to a
        // rise of 1.
        k.AppendKey(10, 1, 0, 0, 0, c.mode);
        float x;
        EXPECT_EQ(k.Evaluate(5, &x, nullptr, nullptr, nullptr, false), 1);
        EXPECT_NEAR(x, c.at5, 1e-5) << int(c.mode);
        EXPECT_EQ(k.Evaluate(10, &x, nullptr, nullptr, nullptr, false), 1);
        EXPECT_FLOAT_EQ(x, 1.0f);
    }
}

TEST(KeyCurves, ClipQueueMapsFrames) {
    std::vector<uint8_t> b = fixtures::ClipListBlock({{"A", 0, 30, 0}, {"B", 100, 120, 0}}, {0, 1}, 50);
    // The queue starts at frame 50, so A covers 50 to 80 and B follows. Frame 85 is 5 into B,
    // giving 105. Frame 125 is 45 into B, whose 20 frames repeat, giving 105 again: the last clip
    // loops, not the whole queue. Frame 40 comes before the start and maps to 0.
    struct Case {
        float frame, mapped;
    } cases[] = {{60, 10}, {85, 105}, {125, 105}, {40, 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(AnimClipQueue::MapFrame(b.data(), b.size(), c.frame), c.mapped);
    // The held frame is 119, since the clip's end of 120 is exclusive.
    WriteI32LE(b.data() + 3092 + 4, 2);  // B holds its last frame
    EXPECT_FLOAT_EQ(AnimClipQueue::MapFrame(b.data(), b.size(), 125), 119);
    WriteI32LE(b.data() + 3092, 1);  // A backwards
    // Ten frames into A, counted back from its end: 30 - 10 = 20.
    EXPECT_FLOAT_EQ(AnimClipQueue::MapFrame(b.data(), b.size(), 60), 20);
    WriteI32LE(b.data() + 8, 0);  // queue mode off
    EXPECT_FLOAT_EQ(AnimClipQueue::MapFrame(b.data(), b.size(), 40), 0);
}

TEST(KeyCurves, ClipQueueRefusesThe128thEntry) {
    std::vector<uint8_t> b = fixtures::ClipListBlock({{"A", 0, 30, 0}}, {}, 0);
    EXPECT_EQ(AnimClipQueue::QueueClip(b.data(), b.size(), 0, "A", 77), 1);
    // Index -1 appends. Appending leaves the base frame alone, although 0 is passed for it here.
    for (int i = 1; i < 127; ++i) ASSERT_EQ(AnimClipQueue::QueueClip(b.data(), b.size(), -1, "A", 0), 1);
    // Entries are 4 bytes each from offset 16, so a 128th would sit at 16 + 127 * 4 = 524, on top
    // of the base frame.
    EXPECT_EQ(AnimClipQueue::QueueClip(b.data(), b.size(), -1, "A", 0), 0);
    EXPECT_EQ(AnimClipQueue::QueueLength(b.data(), b.size()), 127);
    EXPECT_EQ(ReadI32LE(b.data() + 524), 77);  // the base frame survives
    EXPECT_EQ(AnimClipQueue::QueueClip(b.data(), b.size(), -1, "missing", 0), 0);
    // A block whose queue names clips it does not have is not a clip list.
    WriteI32LE(b.data() + 16, 40);
    EXPECT_FALSE(AnimClipQueue::Validate(b.data(), b.size()));
    // MapFrame checks the block itself and falls back to 0, so callers need not call Validate
    // first.
    EXPECT_FLOAT_EQ(AnimClipQueue::MapFrame(b.data(), b.size(), 10), 0);
}

KeyMatrix MakeKeySet() {
    KeyMatrix k;
    k.Init();
    return k;
}

// Leaves the key flags at the AnimKeyDesc default, unlike MakeTrack. The track is taken by
// reference because adding a key changes its count and may change its storage.
void AddKey(AnimTrack& t, int frame, float x, float y, float z, float w) {
    AnimKeyDesc d;
    d.SetValue(x, y, z, w);
    t.SetKey(frame, d);
}

TEST(KeyMatrix, FoldsNearConstantTracks) {
    KeyMatrix k = MakeKeySet();
    // Tracks 0, 1 and 2 hold position, rotation and scale. A drift of 0.005 in position folds into
    // the first key's value, and the 0.05 further down does not. The scale is also close enough to
    // 1 to earn kConstScaleOne, while the rotation really changes and keeps its keys.
    AddKey(k.track[0], 0, 1, 2, 3, 0);
    AddKey(k.track[0], 10, 1.005f, 2, 3, 0);
    AddKey(k.track[2], 0, 1.005f, 0.995f, 1.0f, 0);
    AddKey(k.track[1], 0, 0, 0, 0, 1);
    AddKey(k.track[1], 10, 0, 0.7071f, 0, 0.7071f);
    k.FoldConstantTracks();
    EXPECT_EQ(k.constFlags, kConstPosition | kConstScale | kConstScaleOne);
    EXPECT_FLOAT_EQ(k.constPosition.x, 1);
    EXPECT_EQ(k.track[0].count, 0);
    EXPECT_EQ(k.track[1].count, 2);
    Matrix4 m;
    // The folded tracks have no keys left, so this position can only come from the stored
    // constant.
    k.Evaluate(m, 0);
    EXPECT_FLOAT_EQ(m.m[0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[12], 1.0f);
    KeyMatrix far = MakeKeySet();
    AddKey(far.track[0], 0, 1, 2, 3, 0);
    AddKey(far.track[0], 10, 1.05f, 2, 3, 0);
    far.FoldConstantTracks();
    EXPECT_EQ(far.constFlags, 0);
    k.Free();
    far.Free();
}

TEST(KeyMatrix, EvaluateDefaultsScaleAndTransition) {
    KeyMatrix empty = MakeKeySet();
    Matrix4 m;
    empty.Evaluate(m, 3);
    EXPECT_TRUE(m.IsIdentity());
    KeyMatrix k = MakeKeySet();
    AddKey(k.track[2], 0, 2, 2, 2, 0);
    k.Evaluate(m, 0);
    EXPECT_FLOAT_EQ(m.m[0], 2);
    EXPECT_FLOAT_EQ(m.m[5], 2);
    // A freed track can take keys again without another Init.
    k.track[2].Free();
    // Evaluate snaps a scale this close to 1 on its own; no folding has been done here.
    AddKey(k.track[2], 0, 1.009f, 1, 1, 0);
    k.Evaluate(m, 0);
    EXPECT_FLOAT_EQ(m.m[0], 1);
    AddKey(k.track[0], 0, 10, 0, 0, 0);
    KeyPose start;
    start.position = Vector4(0, 0, 0, 0);
    start.rotation = Vector4(0, 0, 0, 1);
    start.scale = Vector4(1, 1, 1, 1);
    // The pose is both input and output, so it is reset to the start before each call. Step 0 of 8
    // keeps the start and step 7, the last, reaches the target exactly. In between only the bounds
    // are checked, which leaves the blend curve open.
    KeyPose p = start;
    k.CaptureTransitionPose(0, 0, 8, p);
    EXPECT_FLOAT_EQ(p.position.x, 0);
    p = start;
    k.CaptureTransitionPose(0, 7, 8, p);
    EXPECT_FLOAT_EQ(p.position.x, 10);
    p = start;
    k.CaptureTransitionPose(0, 3.5f, 8, p);
    EXPECT_GT(p.position.x, 0);
    EXPECT_LT(p.position.x, 10);
    k.Free();
}

TEST(KeyMatrix, NearestFrameOnPath) {
    CObj* n = NewObj();
    KeyMatrix* k = n->EnsureKeySet();
    AddKey(k->track[0], 0, 0, 0, 0, 0);
    AddKey(k->track[0], 10, 10, 0, 0, 0);
    // The path runs along x at one unit per frame, so the expected frame doubles as the expected
    // x. A point off to the side projects onto the path, and points beyond either end clamp to the
    // end keys.
    struct Case {
        Vector4 p;
        float frame;
    } cases[] = {{Vector4(2.5f, 5, 0), 2.5f}, {Vector4(-3, 0, 0), 0}, {Vector4(20, 0, 0), 10}};
    for (const Case& c : cases) {
        Vector4 pos;
        EXPECT_FLOAT_EQ(n->NearestFrameOnPath(c.p, &pos, nullptr, nullptr), c.frame);
        EXPECT_FLOAT_EQ(pos.x, c.frame);
    }
    // Without keys the search reports frame 0 and takes the pose from the node's own matrix. The
    // key set goes with this call, so k must not be used afterwards.
    n->ReleaseKeyAnimation();
    MatrixTranslation(n->m_matrix, 1, 2, 3);
    Vector4 pos, rot, scale;
    EXPECT_EQ(n->NearestFrameOnPath(Vector4(), &pos, &rot, &scale), 0.0f);
    EXPECT_FLOAT_EQ(pos.y, 2);
    EXPECT_NEAR(scale.x, 1, 1e-6);
    DeleteObj(n);
}

TEST(LightTable, WavesAndPeriods) {
    // Base 1 and amplitude 2: phase 0 gives the peak, 1 + 2 = 3, and phase 15 the low point, 1.
    // The sine peaks at 7.5. All three values fit a cycle of 30.
    TimeLightWave tri{0, 1, 2, 0, 0};
    EXPECT_FLOAT_EQ(TimeLightWaveValue(tri, 1), 3);
    tri.phase = 15;
    EXPECT_FLOAT_EQ(TimeLightWaveValue(tri, 1), 1);
    TimeLightWave sine{1, 0, 2, 7.5f, 0};
    EXPECT_NEAR(TimeLightWaveValue(sine, 1), 2, 1e-5);

    TimeLightTable t;
    t.Init(Vector4());
    // With zero amplitude the wave is constantly 1, so the intensity shows the share of the
    // periods alone.
    const TimeLightWave one{0, 1, 0, 0, 0};
    // Periods cross-fade. A light on only at night is at half strength at 5 and dark at 7, when a
    // day light has reached half. With all four on, the shares at 17 add up to 1, so a lamp that
    // is always lit does not dip.
    struct Case {
        int m, d, e, n;
        float hour, intensity;
    } cases[] = {{0, 0, 0, 1, 5, 0.5f}, {0, 0, 0, 1, 7, 0}, {0, 1, 0, 0, 7, 0.5f}, {1, 1, 1, 1, 17, 1},
                 {0, 0, 0, 1, 20, 1},   {0, 0, 0, 1, 4, 1}};
    for (const Case& c : cases) {
        const int i = t.Add("lamp");
        t.SetIntensityWave(i, one);
        t.SetPeriodStates(i, c.m, c.d, c.e, c.n);
        t.SetRange(i, 100);
        t.Update(1, Vector4(), c.hour);
        EXPECT_FLOAT_EQ(t.lights[i].intensity, c.intensity) << c.hour;
        t.Remove(i);
    }
}

TEST(LightTable, SettersRangeAndHiding) {
    TimeLightTable t;
    t.Init(Vector4());
    const int i = t.Add("torch");
    t.SetColor(i, Vector4(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(t.lights[i].color.x, 0.5f);
    t.SetRange(i, 10);
    // The range is stored squared, to be compared with squared distances.
    EXPECT_FLOAT_EQ(t.lights[i].range, 100);
    t.SetIntensityWave(i, TimeLightWave{0, 1, 0, 0, 0});
    t.SetPeriodStates(i, 1, 1, 1, 1);
    // The squared distance of 121 exceeds 100, so the light is hidden. At a distance of exactly 10
    // it stays visible, as the limit is inclusive. Intensity is 1 in every period, so distance
    // alone decides.
    t.SetPosition(i, Vector4(11, 0, 0));
    t.Update(0, Vector4(), 12);
    EXPECT_EQ(t.lights[i].hidden, 1);
    t.SetPosition(i, Vector4(10, 0, 0));
    t.Update(0, Vector4(), 12);
    EXPECT_EQ(t.lights[i].hidden, 0);
    t.SetRange(99, 5);  // ignored
    EXPECT_EQ(t.Find("none"), -1);
}

TEST(LightTable, HandlesStayStableAndReusedEntriesStartClean) {
    TimeLightTable t;
    t.Init(Vector4());
    const int a = t.Add("a"), b = t.Add("b"), c = t.Add("c");
    t.SetRange(a, 50);
    // Values other than zero, so that anything left over would show when the entry is reused.
    t.SetIntensityWave(a, TimeLightWave{1, 5, 5, 3, 3});
    t.Remove(a);
    // The other lights keep their indices: actors hold them.
    EXPECT_EQ(t.Find("b"), b);
    EXPECT_EQ(t.Find("c"), c);
    // Add fills the freed slot before taking a new one, and must reset it fully, including the
    // node pointer.
    const int d = t.Add("d");
    EXPECT_EQ(d, a);
    EXPECT_EQ(t.lights[d].range, 0.0f);
    EXPECT_EQ(t.lights[d].intensityWave.kind, 0);
    EXPECT_EQ(t.lights[d].node, nullptr);
    // Three slots are in use, so 61 more fill the table of 64. Duplicate names are accepted.
    for (int i = 3; i < 64; ++i) t.Add("x");
    EXPECT_EQ(t.Add("full"), -1);
}

}  // namespace
