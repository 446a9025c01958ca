// The effect container reader and the ITE record parser on arbitrary bytes:
// no read outside the input, and what loads can be started, run, drawn and
// freed without a fault.
#include <cstdint>
#include <string>
#include <vector>

#include "effect/efxmgr.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

constexpr size_t kMaxInput = 256u << 10;

// A frame heap of bounded size, as the kernel's.
class BoundedSink : public EfxDrawSink {
public:
    void SetDrawState(int, int, int) override {}
    int AlphaRef() override { return 0; }
    int FogFlag() override { return fog; }
    void SetFogFlag(int value) override { fog = value; }
    void* FrameAlloc(uint32_t bytes) override {
        if (bytes > sizeof heap) return nullptr;
        return heap;
    }
    void DrawPrims(int, const Matrix4&, const Matrix4&, const Matrix4&, const EfxVertex* v, int count, int,
                   const Vector4&, const Vector4&, int) override {
        for (int i = 0; i < count; ++i) sum += v[i].x;
    }
    void DrawModel(CObj*, const Matrix4&, const Matrix4&, const Matrix4&, const Vector4&, const Vector4&, int,
                   int) override {}
    int TextureWidth(int) override { return 16; }
    int TextureHeight(int) override { return 16; }
    alignas(16) uint8_t heap[1u << 20];
    float sum = 0;
    int fog = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        CoreSystemInit();
        return true;
    }();
    (void)ready;
    if (size > kMaxInput) return 0;
    static CEfxMgr efx;
    static BoundedSink sink;
    efx.Init(nullptr, 0);
    efx.SetDrawSink(&sink);
    const std::vector<uint8_t> in(data, data + size);  // exact-size copy: overreads are caught
    efx.LoadEfxImage(in.data(), in.size(), "fuzz");
    // The same bytes as one record of a version-1.01 container.
    std::vector<uint8_t> header(32, 0);
    const float version = 1.01f;
    __builtin_memcpy(header.data() + 16, &version, 4);
    efx.ParseIte(in.data(), in.size(), header.data(), "fuzz");
    // Start what loaded (without its files: the names came from the input).
    Matrix4 view;
    view.Identity();
    int started = 0;
    for (int i = 0; i < CEfxMgr::kMaxDefinitions && started < 16; ++i) {
        EfxDef& d = efx.DefinitionAt(i);
        if (!d.head) continue;
        d.texName = d.modelName = nullptr;
        d.texSlot = 0;
        started += efx.StartAt(d.Id(), Vector4(), nullptr) != nullptr;
    }
    for (int frame = 0; frame < 6; ++frame) {
        efx.UpdateAll(1.0f, &view, &view);
        for (int layer = 0; layer < CEfxMgr::kLayers; ++layer) efx.Draw(layer, &view, &view, 0);
    }
    // The slot stood for a texture nobody loaded: nothing to release.
    for (int i = 0; i < CEfxMgr::kMaxDefinitions; ++i) efx.DefinitionAt(i).texSlot = -1;
    efx.Release();
    return 0;
}
