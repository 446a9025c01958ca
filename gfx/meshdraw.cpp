/*
 * Turns render meshes into commands on the kernel's render command list: a general model draw, a
 * wireframe overlay, and a tinted draw that leaves out small far parts and parts outside the view
 * cone. Each draw sets states and shader constants through the kernel, pushes the mesh's buffers
 * and then the declaration with the vertex shader, and after these one indexed draw per part or
 * run of parts. The general draw may call itself for a second pass with another shader id. The
 * draws share the kernel's device state, so much of the code puts a state back after a part or a
 * pass.
 */
#include "gfx/meshdraw.h"

#include <algorithm>
#include <cmath>

#include "gfx/kernel.h"
#include "gfx/rendercmd.h"
#include "gfx/rendermesh.h"
#include "gfx/texslots.h"
#include "platform/gpu_device.h"

using namespace plat::gpu;

namespace {

// Slots in the kernel's pixel shader table; DrawModel picks one per part from whether stage 0 has
// a texture.
constexpr int kPixelTextured = 1, kPixelTwoTextures = 2, kPixelUntextured = 3;

// False for a negative slot, an empty entry or a table that serves another kernel, so callers can
// pass a material's texture number unchecked.
bool TexHasAlpha(int slot) {
    if (slot < 0) return false;
    TextureSlots* t = GetTextureSlots();
    return t && t->Kernel() == g_kernel && t->Entry(slot) && t->HasTranslucency(slot) > 0;
}

// Texture binding through the manager that serves this kernel; no texture unbinds.
void Bind(C3DKV2* k, int stage, int slot) {
    TextureSlots* t = GetTextureSlots();
    // A slot number means something only in the table of this kernel's own manager, so with
    // another manager's table the stage is unbound instead.
    if (slot < 0 || !t || t->Kernel() != k) {
        if (stage == 0) k->UnbindTexture0();
        else k->UnbindTexture1();
        return;
    }
    if (stage == 0) t->BindStage0(slot);
    else t->BindStage1(slot);
}

}  // namespace

// Moves model depth into the far half of the range: near and far are read back out of a
// perspective matrix, which is rebuilt with the near plane at f*n/(2f-n). The new depth is then
// (old depth + 1) / 2. With n = 10 and f = 1000 the near plane becomes about 5.03, so a point at
// 10 gets depth 0.5 and one at 1000 still gets 1. A second application would squeeze the range
// again, so callers hand on the unmapped projection.
Matrix4 RemapModelDepth(const Matrix4& projection) {
    Matrix4 p = projection;
    const float m33 = p.m[10], m43 = p.m[14];
    // Here m33 is f/(f-n) and m43 is -n*f/(f-n). An m33 of 0 would divide by zero below, and an
    // m33 of 1 leaves no finite far plane to recover; such matrices come back unchanged.
    if (std::fabs(m33) > 1e-6f && std::fabs(m33 - 1.0f) > 1e-6f) {
        const float n = -m43 / m33;
        const float f = n * m33 / (m33 - 1.0f);
        if (f - n > 0.0f) {
            // k works out to the old m43 and e to the old m33, so the divisor -1 - e vanishes just
            // when m33 is about -1.
            const float k = -f * n / (f - n);
            const float e = 1.0f - k / f;
            if (std::fabs(-1.0f - e) >= 0.0001f) {
                const float n2 = k / (-1.0f - e);
                p.m[10] = f / (f - n2);
                p.m[14] = -f * n2 / (f - n2);
            }
        }
    }
    return p;
}

// Walks the parts from firstPart, joins neighbours that can share a draw, and for each run sets
// textures, pixel shader, blend and samplers, draws, and restores. A blendOverride of -1 leaves
// out parts whose blend flag is 1; 0 or more replaces the part's blend state. A cullOverride below
// 0 has no effect. The result is 0 on every path, so it says nothing about whether something was
// drawn.
int DrawModel(RenderMesh& mesh, const Matrix4& world, const Matrix4& view, const Matrix4& projection, int shaderId,
              int renderFlags, LightBlock* lights, const Vector4* colourMul, const Vector4* addColour,
              int blendOverride, int cullOverride) {
    C3DKV2* k = g_kernel;
    if (!k) return 0;
    k->stageTexture[0] = k->stageTexture[1] = nullptr;
    const Matrix4 proj = MatrixMultiply(RemapModelDepth(projection), k->clipMatrix);
    const Matrix4 VP = MatrixMultiply(view, proj);
    k->SetDrawState(3, 1);
    k->SetDrawState(2, 1, k->defaultAlphaRef);
    // The default states above are set even for a mesh without buffers or parts; from here on both
    // are needed.
    if (mesh.vramSlot < 0 || !mesh.parts) return 0;
    const RendererSettings& S = k->settings;
    k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    k->SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
    k->SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_TEXTURE);
    k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
    k->SetTextureStageStateCached(0, TSS_COLORARG2, TA_TEXTURE);
    k->SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    k->SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
    // The additive colour goes to the pixel constant for most ids.
    Vector4 c0(0, 0, 0, 0);
    const Vector4* vertexAdd = addColour;
    // The colour goes to one place, the pixel constant or the vertex shader arguments, so it is
    // not added twice. Without a colour the pixel constant is written as zero, which clears the
    // one from the draw before.
    if (addColour && !KeepsAdditiveColour(shaderId)) {
        c0 = Vector4(addColour->x, addColour->y, addColour->z, 1);
        vertexAdd = nullptr;
    }
    k->SetPixelShaderConstants(0, &c0.x, 1);
    MeshShaderArgs args;
    args.shaderId = shaderId;
    args.world = world;
    args.view = view;
    args.viewProjection = VP;
    args.lights = lights;
    args.colourMul = colourMul;
    args.addColour = vertexAdd;
    // Read from part 0 even when firstPart starts the loop later; a mesh without parts counts as
    // mode 0.
    args.firstPartBlendMode = mesh.partCount > 0 ? mesh.parts[0].mat.GetBlendMode() : 0;
    const MeshShaderChoice choice = SetupMeshShader(*k, args);
    RenderCommandList& L = k->renderCommandList;
    // The buffers must be named in the list before the draws that read them; mesh.use is the count
    // that marks the mesh as in use by a list.
    L.Push(CMD_CACHE_BUFFERS, static_cast<uint64_t>(mesh.vramSlot), CmdPtr(mesh.use));
    L.Push(CMD_SET_DECL_AND_SHADER, CmdPtr(k->vertexDecl), CmdPtr(k->VertexShader(choice.program)));
    if (S.wireframe) k->SetRenderStateCached(RS_FILLMODE, FILL_WIREFRAME);
    // No program is known yet, so the first part drawn pushes its pixel shader; later parts push
    // one only on a change.
    int pixelProgram = -1;
    const bool depth = S.depthPass != 0;
    const int first = mesh.firstPart < 0 ? 0 : mesh.firstPart;
    // Both limits apply: 10 parts with a partLimit of 4 draw parts 0 to 3.
    const int end = std::min<int>(mesh.partCount, mesh.partLimit);
    for (int i = first; i < end;) {
        const RenderMeshPart& p = mesh.parts[i];
        if (p.vertexCount <= 0 || (blendOverride == -1 && p.mat.GetBlendFlag() == 1)) {
            ++i;
            continue;
        }
        int last = i;
        const bool single = choice.alwaysSingle || p.mergeFlag == 0;
        // Skinned parts stay single because each has its own bone palette, uploaded just before
        // its draw.
        if (!single && !mesh.skinned) {
            while (last + 1 < end) {
                const RenderMeshPart& a = mesh.parts[last];
                const RenderMeshPart& b = mesh.parts[last + 1];
                const int ta = a.mat.GetStageTexture(0), tb = b.mat.GetStageTexture(0);
                // In the depth pass textures without translucency are not bound at all, so
                // neighbours may differ in texture and state and still share a draw.
                const bool waived = depth && !TexHasAlpha(ta) && !TexHasAlpha(tb);
                // Each part is compared with its direct neighbour. If parts 3, 4 and 5 match and 6
                // differs, the run is 3 to 5 and the loop goes on at 6.
                if (!waived && (ta != tb || !a.mat.SameState(b.mat))) break;
                if (b.vertexCount <= 0) break;
                ++last;
            }
        }
        const bool run = last > i;
        // A lone part of blend mode 1 or 2 adds nothing to the depth pass.
        if (!run && depth && (p.mat.GetBlendMode() == 1 || p.mat.GetBlendMode() == 2)) {
            ++i;
            continue;
        }
        if (mesh.skinned && mesh.boneMatrices) {
            float rows[8][12];
            for (int e = 0; e < 8; ++e) {
                // Palette entries count from 1: entry 1 reads boneMatrices[0]. Zero, negative or
                // too large numbers fall back to the world matrix, so those vertices move with the
                // whole model.
                const int b = p.bonePalette[e];
                if (b <= 0 || b > kMeshBoneMatrices)
                    MatrixTransposedRows(world, 3, rows[e]);
                else
                    for (int c = 0; c < 12; ++c) rows[e][c] = mesh.boneMatrices[b - 1][c];
            }
            // Eight bones of three registers each fill 11 to 34; palette place 2, for example,
            // starts at register 17.
            k->SetVertexShaderConstants(11, &rows[0][0], 24);
        }
        // Textures.
        const int t0 = p.mat.GetStageTexture(0), t3 = p.mat.GetStageTexture(3);
        // Tells whether stage 0 ends up textured, which picks the pixel shader below; each branch
        // that changes the binding must keep it in step.
        bool stage0 = t0 >= 0;
        if (depth) {
            // A translucent texture is still needed for its alpha in the depth pass; other parts
            // are drawn untextured.
            if (TexHasAlpha(t0)) {
                Bind(k, 0, t0);
            } else {
                k->UnbindTexture0();
                stage0 = false;
            }
        } else if (shaderId == 12) {
            if (S.specialTextureOn) {
                // While the special texture is busy the whole run is skipped. This has to happen
                // before the blend and cull states are touched, because the restoring code at the
                // loop's end is not reached.
                if (S.specialTextureBusy) {
                    i = last + 1;
                    continue;
                }
                Bind(k, 0, S.specialTextureA);
            } else {
                k->UnbindTexture0();
                stage0 = false;
            }
        } else if (choice.program == 36 || choice.program == 60) {
            k->UnbindTexture0();
            if (S.specialTextureBusy) {
                i = last + 1;
                continue;
            }
            Bind(k, 0, S.specialTextureB);
            stage0 = true;
        } else if (shaderId == 35 || shaderId == 37) {
            if (t3 >= 0) Bind(k, 0, t3);
            stage0 = t3 >= 0 || t0 >= 0;
        } else if (choice.program == 29) {
            Bind(k, 0, S.envTexture);
            stage0 = S.envTexture >= 0;
        } else if (choice.program == 30 || choice.program == 32 || choice.program == 43 || choice.program == 61) {
            // Stage 1 carries the environment texture, the second one for ids 34 and 36. Slot 0
            // counts as no base texture here, and stage 0 then passes the vertex colour and alpha
            // through.
            Bind(k, 1, (shaderId == 34 || shaderId == 36) ? S.envTexture2 : S.envTexture);
            if (t0 > 0) {
                Bind(k, 0, t0);
                k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
                k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
            } else {
                k->UnbindTexture0();
                k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
                k->SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
                k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
                k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
                stage0 = false;
            }
        } else if (shaderId == 59) {
            Bind(k, 0, t0);
            // Colour comes from the vertices alone, alpha from the texture alone.
            k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
            k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
            k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
            k->SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_TEXTURE);
        } else if (shaderId == 6 || shaderId == 28 || shaderId == 29) {
            // The stage 3 texture takes the place of the base texture on stage 0, with the base
            // texture as fallback. Id 6 is also the second pass of id 5.
            Bind(k, 0, t3 >= 0 ? t3 : t0);
            if (t3 < 0) k->SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
            stage0 = (t3 >= 0 ? t3 : t0) >= 0;
        } else {
            if (t0 < 0) {
                k->UnbindTexture0();
                k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_DISABLE);
            } else {
                Bind(k, 0, t0);
                k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
            }
            // A stage 3 texture of 0 counts as none, unlike stage 0, where slot 0 is a real
            // texture.
            if (t3 >= 1) Bind(k, 1, t3);
            else k->SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
            if (shaderId == 5)
                k->SetTextureStageStateCached(0, TSS_ALPHAOP,
                                              t3 >= 1 ? TOP_MODULATE : (run ? TOP_DISABLE : TOP_SELECTARG2));
        }
        // Comes after the choices above so that it wins over them, in the depth pass too.
        if (S.forcedTexture) {
            Bind(k, 0, S.forcedTexture);
            stage0 = true;
        }
        const bool twoTex = shaderId == 18 || shaderId == 19 || shaderId == 20 || shaderId == 21 || shaderId == 23 ||
                            shaderId == 24;
        const int wanted = stage0 ? (twoTex ? kPixelTwoTextures : kPixelTextured) : kPixelUntextured;
        if (wanted != pixelProgram) {
            L.Push(CMD_SET_PIXEL_SHADER, CmdPtr(k->PixelShader(wanted)));
            pixelProgram = wanted;
        }
        // Blend.
        const int mb = p.mat.GetBlendMode();
        // The state to put back after the draw; the calls below replace it with what SetDrawState
        // returns.
        int remembered = k->GetDrawState(0);
        bool blendSet = false;
        // The first match decides: the override for a lone part, the fixed blend of ids 35, 37 and
        // 58, state 0 in the depth pass, then the material's own mode.
        if (blendOverride >= 0 && !run) {
            remembered = k->SetDrawState(0, blendOverride);
            blendSet = true;
        } else if (shaderId == 35 || shaderId == 37 || shaderId == 58) {
            remembered = k->SetDrawState(0, shaderId == 58 ? 2 : 1);
            blendSet = true;
        } else if (depth) {
            remembered = k->SetDrawState(0, 0);
            blendSet = true;
        } else if (mb >= 1 && mb <= 4) {
            // Material modes 1 to 4 become blend states 1, 2, 14 and 15, so mode 3 gives 14. Modes
            // 0 and 5 keep the current blend state.
            static const int kModes[5] = {0, 1, 2, 14, 15};
            remembered = k->SetDrawState(0, kModes[mb]);
            k->SetDrawState(5, 0);
            blendSet = true;
        }
        if (run && blendOverride >= 0) k->SetDrawState(0, blendOverride);
        bool cullSet = false;
        if (p.mat.GetCullMode() == 2 || (!run && choice.alwaysSingle)) {
            k->SetDrawState(6, 1);
            cullSet = true;
        }
        // The address modes come from the first part of the run; values other than 1 and 2 mean
        // wrap.
        for (uint32_t s = 0; s < 4; ++s) {
            auto mode = [](int m) { return m == 1 ? TADDRESS_CLAMP : m == 2 ? TADDRESS_MIRROR : TADDRESS_WRAP; };
            k->SetSamplerStateCached(s, SAMP_ADDRESSU, mode(p.mat.GetStageAddressU(static_cast<int>(s))));
            k->SetSamplerStateCached(s, SAMP_ADDRESSV, mode(p.mat.GetStageAddressV(static_cast<int>(s))));
        }
        if (mb == 5) k->SetDrawState(34, 1);
        // The node's own alpha word wins when it is not 0; otherwise the node reference holds. The
        // kernel's default reference returns after the draw.
        if (p.mat.GetAlphaTest() == 1) k->SetDrawState(2, 1, k->alphaWord ? k->alphaWord : k->nodeAlphaRef);
        if (p.mat.GetStageFilter(0) == 0) k->SetDrawState(3, 0);
        // Set last so that the caller's choice beats the material's cull mode.
        if (cullOverride >= 0) k->SetDrawState(6, cullOverride);
        const RenderMeshPart& lp = mesh.parts[last];
        // A run is drawn as one range from the first part's start to the last part's end, so its
        // parts must lie back to back in both buffers. An indexStart of 300 and an indexEnd of 900
        // give 200 triangles.
        const int vcount = static_cast<int>(lp.vertexEnd) - static_cast<int>(p.vertexStart);
        const int tris = (lp.indexEnd - p.indexStart) / 3;
        if (tris > 0)
            L.Push(CMD_DRAW_INDEXED_CACHED, PT_TRIANGLELIST, p.vertexStart, static_cast<uint64_t>(vcount),
                   static_cast<uint64_t>(p.indexStart), static_cast<uint64_t>(tris));
        if (cullSet || shaderId == 35 || shaderId == 37) k->SetDrawState(6, 0);
        if (depth && blendSet) k->SetDrawState(0, remembered);
        if (mb == 5) k->SetDrawState(34, 0);
        if (p.mat.GetAlphaTest() == 1) k->SetDrawState(2, 1, k->defaultAlphaRef);
        if (p.mat.GetStageFilter(0) == 0) k->SetDrawState(3, 1);
        // Outside the depth pass state 5 returns to 1 together with the blend, since the material
        // modes switch it off.
        if (!depth && (mb != 0 || p.mat.GetBlendFlag() == 1 || blendOverride >= 0) && blendSet) {
            k->SetDrawState(0, remembered);
            k->SetDrawState(5, 1);
        }
        i = last + 1;
    }
    if (S.wireframe) k->SetRenderStateCached(RS_FILLMODE, FILL_SOLID);
    // Second passes, for lit draws outside the depth pass: id 5 is followed by 6, 34 by 35, 36 by
    // 37, and 38 and 40 by 4. None of the following ids starts another pass, so the recursion ends
    // after one step. The unmapped projection is handed on, because the inner call remaps it
    // itself.
    if (!depth && lights) {
        if (shaderId == 5) {
            k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
            k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
            DrawModel(mesh, world, view, projection, 6, renderFlags, lights, colourMul, addColour, -1, -1);
            k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
            k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
        } else if (S.glowPasses && !S.heightCutMode && (shaderId == 34 || shaderId == 36)) {
            const Vector4 base(1, 1, 1, colourMul ? colourMul->w : 1.0f);
            Vector4 light = k->kernelLights[0];
            // Lifts the light's w towards 1 for id 36: 0.5 becomes 0.85, and 0 still gives 0.7.
            if (shaderId == 36) light.w = light.w * 0.3f + 0.7f;
            const Vector4 glow = base.Mul(light);
            DrawModel(mesh, world, view, projection, shaderId == 34 ? 35 : 37, renderFlags, lights, &glow, addColour,
                      -1, -1);
        } else if (shaderId == 38 || shaderId == 40) {
            const int old = k->SetDrawState(0, 1);
            DrawModel(mesh, world, view, projection, 4, renderFlags, lights, colourMul, addColour, -1, -1);
            (void)old;
            k->SetDrawState(0, 0);
        } else if (shaderId == 35 || shaderId == 37) {
            k->SetDrawState(0, 0);
        }
    }
    if (shaderId == 13 || shaderId == 14) k->SetRenderStateCached(RS_FILLMODE, FILL_SOLID);
    // These ids use the second texture stage; it is left disabled and unbound, with its arguments
    // at diffuse and texture, so that the next draw does not blend in a leftover texture.
    if ((shaderId >= 18 && shaderId <= 21) || shaderId == 23 || shaderId == 24 || shaderId == 61) {
        k->SetTextureStageStateCached(1, TSS_COLOROP, TOP_MODULATE);
        k->SetTextureStageStateCached(1, TSS_COLORARG1, TA_DIFFUSE);
        k->SetTextureStageStateCached(1, TSS_COLORARG2, TA_TEXTURE);
        k->SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_MODULATE);
        k->SetTextureStageStateCached(1, TSS_ALPHAARG1, TA_DIFFUSE);
        k->SetTextureStageStateCached(1, TSS_ALPHAARG2, TA_TEXTURE);
        k->SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
        k->SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
        k->UnbindTexture1();
    }
    if (depth) k->SetDrawState(0, 0);
    if (S.fogEnabled) k->SetDrawState(23, 0);
    // Without a pixel shader the texture stage states apply again to what is drawn next. It also
    // fits pixelProgram, which starts at -1 in each call.
    L.Push(CMD_SET_PIXEL_SHADER, 0);
    return 0;
}

namespace {

// Writes one register per row starting at reg. The buffer holds 16 floats, so rows may be at most
// 4; 3 is enough for a world matrix, whose last column is constant.
void TransposedRows(C3DKV2* k, int reg, const Matrix4& m, int rows) {
    float r[16];
    MatrixTransposedRows(m, rows, r);
    k->SetVertexShaderConstants(static_cast<uint32_t>(reg), r, static_cast<uint32_t>(rows));
}

void Constant(C3DKV2* k, int reg, const Vector4& v) { k->SetVertexShaderConstants(static_cast<uint32_t>(reg), &v.x, 1); }

// Draws one part without touching any state; the caller has already pushed the buffers and the
// vertex shader. A part with fewer than three indices pushes nothing.
void DrawPart(C3DKV2* k, const RenderMeshPart& p) {
    const int tris = (p.indexEnd - p.indexStart) / 3;
    if (tris <= 0) return;
    k->renderCommandList.Push(CMD_DRAW_INDEXED_CACHED, PT_TRIANGLELIST, p.vertexStart,
                              static_cast<uint64_t>(static_cast<int>(p.vertexEnd) - static_cast<int>(p.vertexStart)),
                              static_cast<uint64_t>(p.indexStart), static_cast<uint64_t>(tris));
}

// Small parts far away, or outside the view cone at their centre and both ends of
// their height, are left out.
bool CulledPart(const RenderMeshPart& p, const CulledTintedDraw& d) {
    // Parts with a merge flag of 0 or without a positive sphere radius are never culled.
    if (p.mergeFlag == 0 || !(p.sphere.w > 0)) return false;
    const Vector4 lo = p.box.min, hi = p.box.max;
    const Vector4 centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    const Vector4 diag(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    // Half the squared box diagonal is held against distance times scale. A 10 x 10 x 10 box gives
    // 150, so with a scale of 0.1 it disappears beyond a distance of 1500. The box is used without
    // d.world, so box and position must be in the same space.
    if (0.5f * Dot3(diag, diag) < centre.Distance3(d.position) * d.scale) return true;
    const float half = 0.5f * (hi.z - lo.z);
    for (float dz : {0.0f, -half, half}) {
        Vector4 to(centre.x - d.position.x, centre.y - d.position.y, centre.z + dz - d.position.z);
        to.Normalize3();
        // One point inside the cone keeps the part. With a unit direction, 0.85 is an angle of
        // about 32 degrees from the view axis.
        if (Dot3(d.direction, to) >= 0.85f) return false;
    }
    return true;
}

}  // namespace

// Draws the edges of the parts in one fixed colour, untextured, one draw per part without merging.
// Returns 1 when the mesh was walked, 0 without a kernel, buffers or parts.
int RenderMesh::DrawWireOverlay(const Matrix4& world, const Matrix4& view, const Matrix4& projection) {
    C3DKV2* k = g_kernel;
    if (!k) return 0;
    // The same remapped depth as in DrawModel, so the lines lie at the depth of the model they
    // cover.
    const Matrix4 proj = MatrixMultiply(RemapModelDepth(projection), k->clipMatrix);
    k->UnbindTexture0();
    const int oldBlend = k->SetDrawState(0, 0);
    k->SetDrawState(5, 0);
    k->SetDrawState(6, 1);
    if (vramSlot < 0 || !parts) return 0;
    RenderCommandList& L = k->renderCommandList;
    L.Push(CMD_CACHE_BUFFERS, static_cast<uint64_t>(vramSlot), CmdPtr(use));
    L.Push(CMD_SET_DECL_AND_SHADER, CmdPtr(k->vertexDecl), CmdPtr(k->VertexShader(20)));
    TransposedRows(k, 0, MatrixMultiply(view, proj), 4);
    TransposedRows(k, 8, world, 3);
    Constant(k, 4, Vector4(0.4f, 0.2f, 0.2f, 1));
    Constant(k, 5, Vector4(0, 0, 0, 1));
    k->SetRenderStateCached(RS_FILLMODE, FILL_WIREFRAME);
    const int end = std::min<int>(partCount, partLimit);
    for (int i = firstPart < 0 ? 0 : firstPart; i < end; ++i)
        if (parts[i].vertexCount > 0) DrawPart(k, parts[i]);
    // Solid again, or every later draw would stay a wireframe.
    k->SetRenderStateCached(RS_FILLMODE, FILL_SOLID);
    k->SetDrawState(0, oldBlend);
    k->SetDrawState(6, 0);
    return 1;
}

// Draws the parts that pass CulledPart with one texture for the whole mesh and returns how many
// were drawn. The projection is used as given, without the depth remap or the clip matrix of
// DrawModel.
int RenderMesh::DrawCulledTinted(const CulledTintedDraw& d) {
    C3DKV2* k = g_kernel;
    if (!k) return 0;
    k->SetDrawState(2, 1, k->defaultAlphaRef);
    k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
    k->SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    k->SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    k->SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
    const Matrix4 vp = MatrixMultiply(d.view, d.projection);
    TransposedRows(k, 92, d.extra, 4);
    TransposedRows(k, 0, vp, 4);
    TransposedRows(k, 8, d.world, 3);
    TransposedRows(k, 12, MatrixMultiply(d.world, vp), 4);
    Constant(k, 4, Vector4(1, 1, 1, 1));
    // A tint of 0 gives 1 and a tint of 1 gives 0, so a larger tint lowers the constant.
    const float t = 1.0f - d.tint;
    Constant(k, 91, Vector4(t, t, t, 0));
    // The first value stays at 0.53 up to a distance of 200 and then grows; 400 gives 0.63.
    Constant(k, 5, Vector4(std::max(d.distance / 200.0f, 1.0f) * 0.1f + 0.43f, d.scale * 0.000004f, -0.1f, 0));
    Constant(k, 7, Vector4(d.direction.x, d.direction.y, d.direction.z, 1));
    Constant(k, 6, Vector4(d.position.x, d.position.y, d.position.z + 50.0f, 0));
    int drawn = 0;
    if (vramSlot >= 0 && parts) {
        RenderCommandList& L = k->renderCommandList;
        L.Push(CMD_CACHE_BUFFERS, static_cast<uint64_t>(vramSlot), CmdPtr(use));
        L.Push(CMD_SET_DECL_AND_SHADER, CmdPtr(k->vertexDecl), CmdPtr(k->VertexShader(7)));
        // One binding serves all the parts; a negative slot unbinds stage 0.
        Bind(k, 0, d.textureSlot);
        const int end = std::min<int>(partCount, partLimit);
        for (int i = firstPart < 0 ? 0 : firstPart; i < end; ++i) {
            // Culled and empty parts are not counted, so a result of 0 can also mean that the
            // whole mesh was out of view.
            if (parts[i].vertexCount <= 0 || CulledPart(parts[i], d)) continue;
            DrawPart(k, parts[i]);
            ++drawn;
        }
    }
    k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    return drawn;
}
