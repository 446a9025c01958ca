/*
 * Puts the graphics device behind an abstract class, so that calling code depends on a set of
 * virtual calls and not on the platform type. The one implementation here holds a plain device
 * pointer and hands calls straight on, filling in the arguments the interface leaves out, such as
 * render target index 0 and an empty list of clear rectangles. Its getters turn the device's
 * out-parameters into return values. CopyRect alone reports failure; callers of the other
 * functions cannot learn that the device refused a call.
 */
#pragma once
// The device calls that replayed render commands and the kernel's frame code
// make. The kernel talks to this interface so that a recording device can
// stand in for the real one where the order of calls is what matters.
#include <cstdint>

#include "platform/gpu_device.h"

namespace gfx {

class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    // The value itself is the only answer: there is no status, so an implementation has to pick a
    // result for a query that fails.
    virtual uint32_t GetRenderState(uint32_t state) = 0;
    virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual uint32_t GetSamplerState(uint32_t sampler, uint32_t type) = 0;
    virtual void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual uint32_t GetTextureStageState(uint32_t stage, uint32_t type) = 0;
    virtual void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual void SetTexture(uint32_t stage, plat::gpu::Texture* texture) = 0;
    virtual void SetStreamSource(uint32_t stream, plat::gpu::VertexBuffer* vb, uint32_t offset, uint32_t stride) = 0;
    virtual void SetIndices(plat::gpu::IndexBuffer* ib) = 0;
    // primitiveCount counts primitives, not indices: a triangle list of 10 primitives reads 30
    // indices, beginning at startIndex.
    virtual void DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t startIndex, uint32_t primitiveCount) = 0;
    // Vertices and indices come from the caller's memory instead of bound buffers. indexFormat is
    // a plain integer here and must hold a plat::gpu::Format value, because the forwarding class
    // casts it without a check.
    virtual void DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t primitiveCount, const void* indices, uint32_t indexFormat,
                                        const void* vertices, uint32_t stride) = 0;
    virtual void DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) = 0;
    virtual void SetVertexDeclaration(plat::gpu::VertexDeclaration* decl) = 0;
    virtual void SetVertexShader(plat::gpu::Shader* shader) = 0;
    virtual void SetPixelShader(plat::gpu::Shader* shader) = 0;
    virtual void SetFVF(uint32_t fvf) = 0;
    // start and count are in registers of four floats, so data must hold 4 x count floats: three
    // registers read 12.
    virtual void SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual void SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;
    virtual void SetTransform(uint32_t type, const plat::gpu::Matrix* m) = 0;
    virtual void SetViewport(const plat::gpu::Viewport& vp) = 0;
    virtual void SetRenderTarget(plat::gpu::Surface* surface) = 0;
    virtual void SetDepthStencilSurface(plat::gpu::Surface* surface) = 0;
    // Copies a rectangle of one render target into another of the same size
    // without drawing; false when this device cannot (the caller then draws).
    virtual bool CopyRect(plat::gpu::Surface*, const plat::gpu::Rect&, plat::gpu::Surface*, const plat::gpu::Rect&) {
        // A device that has no copy of its own can leave this as it is; its callers then take
        // their drawing path.
        return false;
    }
};

// Forwards every call to the platform device.
class GpuRenderDevice final : public RenderDevice {
public:
    // The pointer is stored without a null check and is dereferenced by every forwarded call, so
    // it must be valid before the first one.
    explicit GpuRenderDevice(plat::gpu::Device* device) : d_(device) {}
    plat::gpu::Device* Device() const { return d_; }

    void BeginScene() override { d_->BeginScene(); }
    void EndScene() override { d_->EndScene(); }
    uint32_t GetRenderState(uint32_t s) override {
        // Preset because the status of the query is dropped: if the device leaves v unwritten, the
        // caller gets all bits set and not an uninitialised value. The sampler and texture stage
        // getters below work the same way.
        uint32_t v = 0xFFFFFFFFu;
        d_->GetRenderState(s, &v);
        return v;
    }
    void SetRenderState(uint32_t s, uint32_t v) override { d_->SetRenderState(s, v); }
    uint32_t GetSamplerState(uint32_t s, uint32_t t) override {
        uint32_t v = 0xFFFFFFFFu;
        d_->GetSamplerState(s, t, &v);
        return v;
    }
    void SetSamplerState(uint32_t s, uint32_t t, uint32_t v) override { d_->SetSamplerState(s, t, v); }
    uint32_t GetTextureStageState(uint32_t s, uint32_t t) override {
        uint32_t v = 0xFFFFFFFFu;
        d_->GetTextureStageState(s, t, &v);
        return v;
    }
    void SetTextureStageState(uint32_t s, uint32_t t, uint32_t v) override { d_->SetTextureStageState(s, t, v); }
    void SetTexture(uint32_t stage, plat::gpu::Texture* t) override { d_->SetTexture(stage, t); }
    void SetStreamSource(uint32_t s, plat::gpu::VertexBuffer* vb, uint32_t o, uint32_t st) override {
        d_->SetStreamSource(s, vb, o, st);
    }
    void SetIndices(plat::gpu::IndexBuffer* ib) override { d_->SetIndices(ib); }
    void DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t minIndex, uint32_t n, uint32_t start,
                              uint32_t count) override {
        d_->DrawIndexedPrimitive(type, base, minIndex, n, start, count);
    }
    void DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t n, uint32_t count, const void* idx,
                                uint32_t fmt, const void* v, uint32_t stride) override {
        // The platform call wants its own enum type, while the interface carries the format as
        // uint32_t; the cast changes the type only.
        d_->DrawIndexedPrimitiveUP(type, minIndex, n, count, idx, static_cast<plat::gpu::Format>(fmt), v, stride);
    }
    void DrawPrimitiveUP(uint32_t type, uint32_t count, const void* v, uint32_t stride) override {
        d_->DrawPrimitiveUP(type, count, v, stride);
    }
    void SetVertexDeclaration(plat::gpu::VertexDeclaration* decl) override { d_->SetVertexDeclaration(decl); }
    void SetVertexShader(plat::gpu::Shader* s) override { d_->SetVertexShader(s); }
    void SetPixelShader(plat::gpu::Shader* s) override { d_->SetPixelShader(s); }
    void SetFVF(uint32_t fvf) override { d_->SetFVF(fvf); }
    void SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        d_->SetVertexShaderConstantF(start, data, count);
    }
    void SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        d_->SetPixelShaderConstantF(start, data, count);
    }
    void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override {
        // No rectangle list is passed, so the clear is not limited to parts of the viewport.
        d_->Clear(0, nullptr, flags, argb, z, stencil);
    }
    void SetTransform(uint32_t type, const plat::gpu::Matrix* m) override { d_->SetTransform(type, m); }
    void SetViewport(const plat::gpu::Viewport& vp) override { d_->SetViewport(&vp); }
    // Index 0 is fixed: further simultaneous targets cannot be reached through this interface.
    void SetRenderTarget(plat::gpu::Surface* s) override { d_->SetRenderTarget(0, s); }
    void SetDepthStencilSurface(plat::gpu::Surface* s) override { d_->SetDepthStencilSurface(s); }
    bool CopyRect(plat::gpu::Surface* from, const plat::gpu::Rect& fromRect, plat::gpu::Surface* to,
                  const plat::gpu::Rect& toRect) override {
        // Point filtering takes texels as they are, with no blending between neighbours. A failed
        // stretch becomes false, which tells the caller to draw the picture instead.
        return !plat::gpu::Failed(d_->StretchRect(from, &fromRect, to, &toRect, plat::gpu::TEXF_POINT));
    }

private:
    // Not owned: nothing here releases it, so the device has to outlive this object.
    plat::gpu::Device* d_;
};

}  // namespace gfx
