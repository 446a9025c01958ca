/*
 * Passes effect drawing on to the graphics kernel and answers texture questions from the global
 * texture manager. With no kernel set, state changes and primitive draws are dropped, AlphaRef
 * gives 0 and FrameAlloc gives null. Model draws do not use the kernel pointer: they go through
 * the node itself, and a null node draws nothing.
 */
#include "effect/efxsink.h"

#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "model/obj.h"

void KernelEfxSink::SetDrawState(int type, int value, int extra) {
    if (kernel_) kernel_->SetDrawState(type, value, extra);
}

int KernelEfxSink::AlphaRef() { return kernel_ ? kernel_->GetDrawState(2) : 0; }

void* KernelEfxSink::FrameAlloc(uint32_t bytes) { return kernel_ ? kernel_->FrameAlloc(bytes) : nullptr; }

void KernelEfxSink::DrawPrims(int slot, const Matrix4& world, const Matrix4& view, const Matrix4& projection,
                              const EfxVertex* vertices, int count, int kind, const Vector4& colour,
                              const Vector4& colour2, int fog) {
    CTexMgr& tex = TexMgr();
    // The order counts: the slot is checked before IsUsed reads it and before Entry is taken from
    // it.
    if (!kernel_ || !tex.CheckFrame(true, slot, "TexID 変") || !tex.IsUsed(slot)) return;
    DrawPrimitives3D(*kernel_, tex.Entry(slot), world, view, projection, vertices, count, kind, &colour,
                     &colour2.x, nullptr, fog);
}

void KernelEfxSink::DrawModel(CObj* node, const Matrix4& world, const Matrix4& view, const Matrix4& projection,
                              const Vector4& colour, const Vector4& colour2, int blend, int cull) {
    if (node) node->Draw(&world, view, projection, nullptr, 0xFFFFFFFFu, &colour, &colour2, blend, cull, nullptr);
}

int KernelEfxSink::TextureWidth(int slot) { return TexMgr().GetWidth(slot); }
int KernelEfxSink::TextureHeight(int slot) { return TexMgr().GetHeight(slot); }
