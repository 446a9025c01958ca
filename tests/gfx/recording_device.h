/*
 * Stands in for a real device by turning each call into one line of text, appended to a list in
 * call order. State setters also keep the value, so that the getters can answer from what was set
 * before; the getters themselves leave no line. Draws from caller memory copy their vertices,
 * which a test can read back after the call. One mutex covers the list, the copies and the state
 * maps, so calls may come from a different thread than the test's.
 */
#pragma once
// A device that records every call as a short text, for tests where the
// order and content of device calls is the point.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/renderdevice.h"

namespace gfxtest {

class RecordingDevice final : public gfx::RenderDevice {
public:
    // Returns a copy made under the lock, so a test can walk it while further calls are recorded.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }
    // Empties the list only: the states set so far and the last vertices stay.
    void ClearCalls() {
        std::lock_guard<std::mutex> l(m_);
        calls_.clear();
    }
    size_t CountPrefix(const std::string& prefix) {
        std::lock_guard<std::mutex> l(m_);
        size_t n = 0;
        // A plain text prefix, so "RS 7" also counts "RS 70 1", and "DIP" also counts "DIPUP"; end
        // the prefix with a space to count one call or one number.
        for (auto& c : calls_) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // Bytes that the last DrawPrimitiveUP passed (vertex count x stride).
    std::vector<uint8_t> LastVertices() {
        // DrawIndexedPrimitiveUP fills the same bytes, so this is the later of the two kinds of
        // draw, and empty before the first.
        std::lock_guard<std::mutex> l(m_);
        return lastVertices_;
    }

    void BeginScene() override { Log("BeginScene"); }
    void EndScene() override { Log("EndScene"); }
    uint32_t GetRenderState(uint32_t s) override {
        std::lock_guard<std::mutex> l(m_);
        auto it = rs_.find(s);
        // A state never set reads as 0xFFFFFFFF, which looks the same as one set to that value.
        return it == rs_.end() ? 0xFFFFFFFFu : it->second;
    }
    // The inner block frees the mutex before Log, which locks it again; std::mutex is not
    // recursive, so holding it across the call could hang. The other setters and the draws that
    // store data do the same.
    void SetRenderState(uint32_t s, uint32_t v) override {
        {
            std::lock_guard<std::mutex> l(m_);
            rs_[s] = v;
        }
        Log("RS " + std::to_string(s) + " " + std::to_string(v));
    }
    uint32_t GetSamplerState(uint32_t s, uint32_t t) override {
        std::lock_guard<std::mutex> l(m_);
        // Sampler and type share one key: sampler 2, type 5 is 517. Keys stay distinct while the
        // type is below 256.
        auto it = ss_.find(s * 256 + t);
        return it == ss_.end() ? 0xFFFFFFFFu : it->second;
    }
    void SetSamplerState(uint32_t s, uint32_t t, uint32_t v) override {
        {
            std::lock_guard<std::mutex> l(m_);
            ss_[s * 256 + t] = v;
        }
        Log("SS " + std::to_string(s) + " " + std::to_string(t) + " " + std::to_string(v));
    }
    uint32_t GetTextureStageState(uint32_t s, uint32_t t) override {
        std::lock_guard<std::mutex> l(m_);
        auto it = ts_.find(s * 256 + t);
        return it == ts_.end() ? 0xFFFFFFFFu : it->second;
    }
    void SetTextureStageState(uint32_t s, uint32_t t, uint32_t v) override {
        {
            std::lock_guard<std::mutex> l(m_);
            ts_[s * 256 + t] = v;
        }
        Log("TSS " + std::to_string(s) + " " + std::to_string(t) + " " + std::to_string(v));
    }
    void SetTexture(uint32_t stage, plat::gpu::Texture* t) override {
        Log("Tex " + std::to_string(stage) + " " + Ptr(t));
    }
    void SetStreamSource(uint32_t s, plat::gpu::VertexBuffer* vb, uint32_t, uint32_t stride) override {
        Log("Stream " + std::to_string(s) + " " + Ptr(vb) + " " + std::to_string(stride));
    }
    void SetIndices(plat::gpu::IndexBuffer* ib) override { Log("Indices " + Ptr(ib)); }
    // The base vertex index is not in the text, so two draws that differ only there record the
    // same line.
    void DrawIndexedPrimitive(uint32_t type, int32_t, uint32_t minIndex, uint32_t n, uint32_t start,
                              uint32_t count) override {
        Log("DIP " + std::to_string(type) + " " + std::to_string(minIndex) + " " + std::to_string(n) + " " +
            std::to_string(start) + " " + std::to_string(count));
    }
    void DrawIndexedPrimitiveUP(uint32_t type, uint32_t, uint32_t n, uint32_t count, const void* idx, uint32_t,
                                const void* v, uint32_t stride) override {
        {
            std::lock_guard<std::mutex> l(m_);
            lastVertices_.assign(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n * stride);
            // Three 16-bit indices for each primitive: a count of 2 reads 6, and idx must hold
            // that many.
            lastIndices_.assign(static_cast<const uint16_t*>(idx), static_cast<const uint16_t*>(idx) + count * 3);
        }
        Log("DIPUP " + std::to_string(type) + " " + std::to_string(n) + " " + std::to_string(count));
    }
    void DrawPrimitiveUP(uint32_t type, uint32_t count, const void* v, uint32_t stride) override {
        {
            std::lock_guard<std::mutex> l(m_);
            // The call gives primitives, while the copy needs vertices, and how many that is
            // depends on the type.
            const uint32_t n = plat::gpu::VertexCountOf(type, count);
            lastVertices_.assign(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n * stride);
        }
        Log("DPUP " + std::to_string(type) + " " + std::to_string(count) + " " + std::to_string(stride));
    }
    void SetVertexDeclaration(plat::gpu::VertexDeclaration* d) override { Log("Decl " + Ptr(d)); }
    void SetVertexShader(plat::gpu::Shader* s) override { Log("VS " + Ptr(s)); }
    void SetPixelShader(plat::gpu::Shader* s) override { Log("PS " + Ptr(s)); }
    void SetFVF(uint32_t fvf) override { Log("FVF " + std::to_string(fvf)); }
    // Each register is four floats, so a count of 2 puts eight numbers after the start and the
    // count.
    void SetVertexShaderConstantF(uint32_t start, const float* d, uint32_t count) override {
        Log("VSC " + std::to_string(start) + " " + std::to_string(count) + Floats(d, count));
    }
    void SetPixelShaderConstantF(uint32_t start, const float* d, uint32_t count) override {
        Log("PSC " + std::to_string(start) + " " + std::to_string(count) + Floats(d, count));
    }
    void Clear(uint32_t flags, uint32_t argb, float z, uint32_t) override {
        char b[80];
        // The colour is padded to eight hex digits, so 0xFF reads 000000FF; the last argument is
        // not recorded.
        std::snprintf(b, sizeof b, "Clear %u %08X %g", flags, argb, z);
        Log(b);
    }
    void SetTransform(uint32_t type, const plat::gpu::Matrix* m) override {
        // Four registers of four floats cover the 16 values of the matrix; m must not be null
        // here.
        Log("Transform " + std::to_string(type) + Floats(m->m, 4));
    }
    void SetViewport(const plat::gpu::Viewport& vp) override {
        Log("Viewport " + std::to_string(vp.x) + " " + std::to_string(vp.y) + " " + std::to_string(vp.width) + " " +
            std::to_string(vp.height));
    }
    void SetRenderTarget(plat::gpu::Surface* s) override { Log("RT " + Ptr(s)); }
    void SetDepthStencilSurface(plat::gpu::Surface* s) override { Log("DS " + Ptr(s)); }

private:
public:
    // Public so that a test can build the line it expects from its own pointer. Null gets a fixed
    // word because what %p prints for it differs between libraries.
    static std::string Ptr(const void* p) {
        if (!p) return "null";
        char b[32];
        std::snprintf(b, sizeof b, "%p", p);
        return b;
    }

private:
    static std::string Floats(const float* d, uint32_t regs) {
        std::string s;
        // Null data ends the loop at once and adds nothing. %g keeps six significant digits, so
        // 0.1234567 is recorded as 0.123457.
        for (uint32_t i = 0; d && i < regs * 4; ++i) {
            char b[32];
            std::snprintf(b, sizeof b, " %g", d[i]);
            s += b;
        }
        return s;
    }
    // Takes the mutex itself: a caller must not hold it.
    void Log(std::string s) {
        std::lock_guard<std::mutex> l(m_);
        calls_.push_back(std::move(s));
    }
    std::mutex m_;
    std::vector<std::string> calls_;
    std::vector<uint8_t> lastVertices_;
    std::vector<uint16_t> lastIndices_;
    std::map<uint32_t, uint32_t> rs_, ss_, ts_;
};

}  // namespace gfxtest
