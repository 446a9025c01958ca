// The block readers inside model chunks on arbitrary bytes: "KA3_" tracks,
// clip-list plug data, "VPAC" vertex packs and "MATM"/"MATE" materials.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/animtrack.h"
#include "model/keycurve.h"
#include "model/material.h"
#include "model/vpack.h"
#include "platform/alert.h"

// One input goes in turn to four independent readers: track, clip list, vertex pack, material.
// What a reader accepts is then used, by evaluating, queueing or copying it, so bad counts or
// offsets show up there. The checks that trap cover what a reader must guarantee about accepted
// data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        return true;
    }();
    (void)quiet;
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> in(data, data + size);

    AnimTrack t;
    t.Init();
    if (t.LoadKA3(in.data(), in.size())) {
        // An accepted track must fit in the input: two keys need 2 * 72 + 64 = 208 bytes. Testing
        // the sign first keeps a negative count from becoming a huge size_t.
        if (t.count > 0 && static_cast<size_t>(t.count) * 72 + 64 > size) __builtin_trap();
        float v[4];
        for (float f : {-5.0f, 0.0f, 1.5f, 7.25f, 100.0f, 1e6f})
            for (bool rot : {false, true}) EvaluateTrack(t, f, &v[0], &v[1], &v[2], &v[3], rot, true);
    }
    t.Free();

    // Queueing gets a writable copy, so the readers below still see the original bytes.
    std::vector<uint8_t> clip = in;
    if (AnimClipQueue::Validate(clip.data(), clip.size())) {
        for (float f : {-10.0f, 0.0f, 33.0f, 1e5f}) AnimClipQueue::MapFrame(clip.data(), clip.size(), f);
        AnimClipQueue::QueueClip(clip.data(), clip.size(), -1, "NoName", 0);
        AnimClipQueue::QueueClip(clip.data(), clip.size(), 0, "A", 5);
        // Queueing must leave the data valid.
        if (!AnimClipQueue::Validate(clip.data(), clip.size())) __builtin_trap();
    }

    CVPack p;
    if (CVPackLoadBuffer(p, in.data(), in.size(), true, 1)) {
        p.ComputeBounds(Vector4(), Vector4(), true);
        CVPack q;
        q.CopyFrom(p, 0x0011, 1);
        q.Release();
    }
    p.Release();
    CVPack all;
    if (CVPackLoadBuffer(all, in.data(), in.size(), false, 1)) all.Release();

    FileMaterial m;
    CMaterialLoadBuffer::Load(m, in.data(), in.size());
    // The load result is ignored, so the name must be terminated even for refused input.
    if (std::memchr(m.name, 0, sizeof(m.name)) == nullptr) __builtin_trap();
    return 0;
}
