/*
 * Turns a shader id into vertex constants and texture stage states on the kernel, and returns the
 * number of the program to draw with. SetupMeshShader handles ids 500 and 43 first, then the depth
 * pass, then one switch case per id; a case that breaks out ends in the plain Row0 set-up with
 * program 0. Writer bundles the kernel and the arguments with small helpers that each fill a fixed
 * group of registers. Helpers and cases share one register file, so a later write to the same
 * register wins. Some paths also write into the caller's light block or the kernel's settings.
 */
#include "gfx/meshshader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gfx/kernel.h"
#include "platform/gpu_device.h"

using namespace plat::gpu;

namespace {

// Goes to c4 in most set-ups. Those that place the world matrix at c4 leave it out, and ids 47 and
// 49 replace it after LitRow33 has sent it.
const Vector4 kK(0, 0.1f, 0.5f, 0.8f);

// Holds references only, so it must not outlive the kernel or the arguments; SetupMeshShader
// builds one per call.
struct Writer {
    C3DKV2& k;
    const MeshShaderArgs& a;

    void C(int reg, const Vector4& v) { k.SetVertexShaderConstants(static_cast<uint32_t>(reg), &v.x, 1); }
    // Rows of the transposed matrix.
    void T(int reg, const Matrix4& m, int rows) {
        // Room for four rows of four floats, so rows must not exceed 4. Each row fills one
        // register: 3 rows from c8 take c8..c10.
        float r[16];
        MatrixTransposedRows(m, rows, r);
        k.SetVertexShaderConstants(static_cast<uint32_t>(reg), r, static_cast<uint32_t>(rows));
    }
    // For set-ups that send the world matrix separately through W3 or W4. WVP folds the world
    // matrix into the same c0..c3, so a set-up uses one or the other.
    void VP() { T(0, a.viewProjection, 4); }
    void WVP() { T(0, MatrixMultiply(a.world, a.viewProjection), 4); }
    // Takes three registers from reg, where W4 takes four. With reg 4 it covers c4..c6, which
    // rules out kK in c4 for that set-up.
    void W3(int reg = 8) { T(reg, a.world, 3); }
    void W4(int reg = 8) { T(reg, a.world, 4); }
    // Differs from CM0 only when no multiplier is given: the default alpha is 1 here and 0 there.
    // Swapping them changes what the program receives for meshes without a colour.
    Vector4 CM() const { return a.colourMul ? *a.colourMul : Vector4(1, 1, 1, 1); }
    Vector4 CM0() const { return a.colourMul ? *a.colourMul : Vector4(1, 1, 1, 0); }
    Vector4 AC() const { return a.addColour ? *a.addColour : Vector4(0, 0, 0, 0); }
    // c95 of ids 8, 13, 51 and 55: white when the first part multiplies the picture.
    Vector4 CMWhiteOnMultiply() const { return a.firstPartBlendMode == 2 ? Vector4(1, 1, 1, 1) : CM(); }
    const RendererSettings& S() const { return k.settings; }

    // Sets the operations but not their arguments; those stay as stage 0 already has them unless
    // StageS is called too. Cases that want another operation set it after this call, or it would
    // be overwritten.
    void M() {
        k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
        k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    }
    void StageS() {
        k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
        k.SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    }
    // The directional-light set-up of program 29 (the light block in c90..c95).
    int DirectionalLights() {
        // Reads a.lights without a test, so ids 2 and 32 check for lights before they call this.
        // With c90..c95 taken by the lights, the colour multiplier goes to c6 instead of c95.
        VP();
        W3();
        C(4, kK);
        C(5, Vector4(0.01f, 0.99f, 0, 0));
        C(7, a.lights->v[16]);
        C(6, CM0());
        C(89, AC());
        k.SetVertexShaderConstants(90, &a.lights->v[0].x, 6);
        M();
        StageS();
        return 29;
    }
    // Stage 1 adds its texture to the colour from stage 0, unlike Two, which multiplies both
    // colour and alpha.
    void Env() {
        k.SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
        k.SetTextureStageStateCached(1, TSS_COLOROP, TOP_ADD);
        k.SetTextureStageStateCached(1, TSS_COLORARG1, TA_CURRENT);
        k.SetTextureStageStateCached(1, TSS_COLORARG2, TA_TEXTURE);
    }
    void Two() {
        k.SetTextureStageStateCached(1, TSS_COLOROP, TOP_MODULATE);
        k.SetTextureStageStateCached(1, TSS_COLORARG1, TA_TEXTURE);
        k.SetTextureStageStateCached(1, TSS_COLORARG2, TA_CURRENT);
        k.SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_MODULATE);
        k.SetTextureStageStateCached(1, TSS_ALPHAARG1, TA_TEXTURE);
        k.SetTextureStageStateCached(1, TSS_ALPHAARG2, TA_CURRENT);
    }
    // Packs the fog colour as ARGB with full alpha, one truncated byte per channel: (1, 0.5, 0)
    // becomes 0xFFFF7F00. The clamp matters because only the low byte is kept: 1.5 would give 382
    // and wrap to 126. With fog off the earlier draw state is left alone.
    void FC() {
        if (!S().fogEnabled) return;
        const Vector4& f = S().fogColor;
        auto c = [](float v) { return static_cast<uint32_t>(std::min(v, 1.0f) * 255.0f) & 0xFF; };
        k.SetDrawState(23, 1, static_cast<int>(0xFF000000u | c(f.x) << 16 | c(f.y) << 8 | c(f.z)));
    }
    // Only the colour in FC depends on fogEnabled; the eye position and fog parameters are sent
    // either way.
    void Fog() {
        FC();
        C(80, S().eyePosition);
        C(81, S().fogParams);
    }
    // Fills c87 and c88. The caller picks w: ids 9, 48 and 50 pass the alpha of addColour, which
    // is 0 without one, and the other callers pass 1. A pushStrength of 2 gives z = 0.0011, and 0
    // gives 0.
    void Push(float w) {
        C(88, S().pushCenter);
        C(87, Vector4(90000, 0, 0.00055f * S().pushStrength, w));
    }
    void Off() { C(94, Vector4(0, 0, -0.8f * S().depthOffsetScale, 0)); }
    // The order of the arguments matters: first gets white, second gets the cut height less 20 in
    // z, so a cutHeight of 100 sends 80. Callers pick registers clear of their world matrix, such
    // as 9 and 8 when it sits in c4..c7.
    void H(int first, int second) {
        C(first, Vector4(1, 1, 1, 1));
        C(second, Vector4(1, 1, S().cutHeight - 20.0f, 1));
    }
    void Dir() {
        // This writes to the caller's light block, so the 1 is still there after the call. It has
        // to come before the upload, which copies v[0]..v[5] to c90..c95.
        a.lights->v[0].w = 1.0f;
        k.SetVertexShaderConstants(90, &a.lights->v[0].x, 6);
        C(6, a.lights->v[6]);
        C(7, Vector4(0.54f, 0.40499997f, 0.27f, 0));
    }
    // Point lights gathered for the node: none reach a model (positions far away, radius 0).
    void PL() {
        const Vector4 far(-30000, -30000, -30000, 1);
        for (int i = 0; i < 4; ++i) C(86 + i, far);
        const float inf = std::numeric_limits<float>::infinity();
        // The inverse square of radius 0, the same value that the inv helper of ids 5 and 6 yields
        // for a zero radius.
        C(85, Vector4(inf, inf, inf, inf));
        C(84, CM0());
    }
    // The fallback set-up: it needs neither lights nor optional arguments, since CM supplies
    // white.
    void Row0() {
        VP();
        W3();
        C(4, kK);
        C(95, CM());
        M();
    }
    // Needs lights. Push takes c87 and c88, addColour c89 and the lights c90..c95, so the
    // multiplier goes to c6. Both texture stages are set to multiply.
    void LitRow33() {
        VP();
        W3();
        C(4, kK);
        C(5, Vector4(0.01f, 0.99f, 0, 0));
        C(6, CM0());
        a.lights->v[0].w = 1.0f;
        k.SetVertexShaderConstants(90, &a.lights->v[0].x, 6);
        C(89, AC());
        Push(1);
        C(7, Vector4(0, 0.5f, 1, 0));
        M();
        StageS();
        Two();
    }
};

}  // namespace

// Not the same set as the ids that upload addColour: 0, 8 and 30 are listed but do not send it,
// while 33 and 54 send it but are not listed. Keep the two apart when adding an id.
bool KeepsAdditiveColour(int id) {
    switch (id) {
        case 0: case 8: case 9: case 30: case 44: case 45: case 51: case 52: return true;
        default: return false;
    }
}

// Lights, multiplier and added colour may each be null. The order of the early tests matters: ids
// 500 and 43 return before the depth pass is looked at, so they keep their own programs during it.
MeshShaderChoice SetupMeshShader(C3DKV2& k, const MeshShaderArgs& a) {
    Writer w{k, a};
    MeshShaderChoice r;
    const int id = a.shaderId;
    const bool hc = k.settings.heightCutMode != 0;
    if (id == 500) {
        w.C(4, kK);
        w.VP();
        w.W3();
        w.C(95, w.CM());
        const Vector4& aux = k.settings.auxColor;
        w.C(94, Vector4(aux.x, aux.y, aux.z, 1));
        k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
        // Colour comes from the interpolated vertex colour alone, while alpha is still modulated.
        k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
        k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
        r.program = 24;
        r.alwaysSingle = true;
        return r;
    }
    if (id == 43) {
        w.C(81, Vector4(0.5f, 0.5f, 0.8f, 1));
        w.C(80, Vector4(1, 0, k.settings.auxLightPosition.z, 0.000005f));
        w.C(82, Vector4(1, 0, 0, 0.00005f));
        w.C(83, Vector4(1, 1, 1, 1));
        w.VP();
        w.W3();
        k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
        k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
        k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
        k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
        r.program = 38;
        r.alwaysSingle = true;
        return r;
    }
    if (k.settings.depthPass) {
        // Ids in this list get program 23 with separate world and view-projection matrices and a
        // zero c4; the others get program 22 with the combined matrix. So id 18 uses 23 and id 8
        // uses 22. A new id lands in the second group unless it is added here.
        static const int kFlat[] = {1, 2, 5, 18, 32, 33, 34, 35, 36, 37, 47, 49};
        if (std::find(std::begin(kFlat), std::end(kFlat), id) != std::end(kFlat)) {
            r.program = 23;
            w.VP();
            w.W3();
            w.C(4, Vector4(0, 0, 0, 0));
        } else {
            r.program = 22;
            w.C(4, kK);
            w.WVP();
            w.W3();
        }
        const Vector4& e = k.settings.eyePosition;
        // The w component carries the distance from the eye to the depth reference point, next to
        // the eye position itself.
        w.C(90, Vector4(e.x, e.y, e.z, e.Distance3(k.settings.depthReferencePoint)));
        w.C(91, Vector4(0, 0.000001f, 1, 2250000));
        w.C(92, Vector4(0, 0, 0, 1));
        // Alpha is taken from the texture alone and colour from the vertex colour alone, so
        // texture cut-outs can still act through alpha while the texture's colour has no effect.
        k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
        k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
        k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
        k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
        return r;
    }
    // The depth pass has returned by now, so it never needs lights. Below, a case that needs them
    // breaks out when they are null and ends as id 0, except id 33, which has an unlit set-up of
    // its own.
    const bool lit = a.lights != nullptr;
    switch (id) {
        case 1:
            if (!lit) break;
            w.VP();
            w.W3();
            w.C(4, kK);
            w.C(5, Vector4(0.01f, 0.99f, 0, 0));
            w.C(7, a.lights->v[16]);
            k.SetVertexShaderConstants(90, &a.lights->v[0].x, 6);
            w.M();
            w.StageS();
            r.program = 2;
            return r;
        case 2:
        case 27:
        case 38:
        case 39:
        case 40:
            if (!lit) break;
            // Id 2 has two forms: with shader2PointLights off it takes the directional set-up and
            // program 29, otherwise it goes on with the others to the point-light set-up and
            // program 14.
            if (id == 2 && !k.settings.shader2PointLights) {
                r.program = w.DirectionalLights();
                return r;
            }
            // PL fills c84..c89 and Dir fills c6, c7 and c90..c95, so the two do not overlap.
            w.PL();
            w.VP();
            w.W3();
            w.C(4, kK);
            w.Dir();
            w.M();
            if (id == 27) {
                // Must follow M, which has just set the alpha operation to modulate. Id 27 takes
                // its alpha from the vertex colour only.
                k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
                k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
            } else {
                w.StageS();
            }
            r.program = (id == 39 || id == 40) ? 35 : 14;
            return r;
        case 4:
            w.VP();
            w.W3();
            w.C(4, kK);
            w.C(7, Vector4(0.3f, 0.03f, 0.04f, 1));
            w.C(5, Vector4(0, 0, 0, 1));
            w.C(6, Vector4(3, 3, 3, 1));
            w.M();
            r.program = 4;
            return r;
        case 8:
        case 13:
            if (hc) {
                // The full world matrix takes c4..c7 here, so kK is not sent and the cut values go
                // to c8 and c9.
                w.H(9, 8);
                w.WVP();
                w.W4(4);
                r.program = 31;
            } else {
                w.C(4, kK);
                w.WVP();
                r.program = 5;
            }
            w.C(95, w.CMWhiteOnMultiply());
            w.M();
            // Id 13 is id 8 drawn as lines. The fill mode stays in force after the return until it
            // is set again.
            if (id == 13) k.SetRenderStateCached(RS_FILLMODE, FILL_WIREFRAME);
            return r;
        case 9:
        case 48:
        case 50:
            w.VP();
            // The world rows sit in c4..c6, which leaves c8 free for the height limit of ids 48
            // and 50. With cutHeight2 at 100, id 48 sends 120 and id 50 sends 80.
            w.W3(4);
            w.Off();
            w.C(95, w.CM());
            w.Push(w.AC().w);
            if (id == 9) w.C(93, w.AC());
            if (id == 48) w.C(8, Vector4(1, 1, 1, k.settings.cutHeight2 + 20));
            if (id == 50) w.C(8, Vector4(1, 1, 1, k.settings.cutHeight2 - 20));
            w.M();
            r.program = id == 9 ? 9 : (id == 48 ? 44 : 33);
            return r;
        case 10:
            w.FC();
            w.C(4, kK);
            w.C(81, k.settings.fogParams);
            w.WVP();
            w.M();
            r.program = 10;
            return r;
        case 11:
            w.C(4, kK);
            w.WVP();
            w.M();
            r.program = 11;
            return r;
        case 15:
        case 3:
            // Id 15 gets the combined matrix; id 3 gets the world rows separately in c8..c10. The
            // rest of the set-up is shared.
            if (id == 15) w.WVP();
            else {
                w.VP();
                w.W3();
            }
            w.C(7, Vector4(0, 0, 1, 1));
            w.C(5, Vector4(0, 0, 0, 0));
            w.C(95, w.CM0());
            w.C(6, Vector4(0, 0, 0, 0.1f));
            w.M();
            r.program = id == 15 ? 8 : 16;
            return r;
        case 16:
            k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
            k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
            w.VP();
            w.W3();
            w.C(4, kK);
            // Spreads the x of the multiplier over all three colour channels: (0.3, 0.6, 0.9, 1)
            // becomes (0.3, 0.3, 0.3, 1). Without a multiplier the result is black, not the usual
            // white.
            w.C(95, a.colourMul ? Vector4(a.colourMul->x, a.colourMul->x, a.colourMul->x, a.colourMul->w)
                                : Vector4(0, 0, 0, 1));
            w.C(94, Vector4(0, 0, 0, 1));
            r.program = 0;
            return r;
        case 18:
            w.VP();
            w.W3();
            w.C(4, kK);
            w.C(5, Vector4(k.settings.eyePosition.x, k.settings.eyePosition.y, k.settings.eyePosition.z, 1));
            w.C(6, Vector4(0.5f, 0.5f, 0.5f, 0.99f));
            w.C(95, w.CM());
            w.M();
            r.program = 17;
            return r;
        case 23:
        case 24:
            w.FC();
            w.VP();
            w.W3();
            w.C(4, kK);
            w.C(5, Vector4(k.settings.eyePosition.x, k.settings.eyePosition.y, k.settings.eyePosition.z, 1));
            w.C(6, Vector4(0.5f, 0.5f, 0.5f, 0.99f));
            w.C(81, k.settings.fogParams);
            // The cut values use c92 and c93, which the other branch fills with view matrix rows,
            // so only one of the two can be sent. Id 23 takes the view rows whatever the height
            // cut says.
            if (id == 24 && hc) {
                w.C(93, Vector4(1, 1, 1, 1));
                w.C(92, Vector4(1, 1, k.settings.cutHeight - 20, 1));
            } else {
                Matrix4 vt;
                // T transposes what it is given, so handing it the transpose yields the rows of
                // the view matrix itself in c91..c93.
                w.T(91, MatrixTranspose(vt, a.view), 3);  // the first three rows of the view matrix
            }
            w.C(95, w.CM());
            w.M();
            w.Env();
            r.program = id == 23 ? 19 : (hc ? 58 : 55);
            return r;
        case 30:
        case 52:
        case 56:
            w.Fog();
            w.C(4, kK);
            w.W4();
            w.VP();
            // Id 56 under a height cut ignores both colour arguments: c95 is white and c93 is
            // derived from the fog. A fogParams.w of 0.5 gives (1 - 0.5) * 0.8 = 0.4 in every
            // component.
            if (id == 56 && hc) {
                w.H(17, 16);
                w.C(95, Vector4(1, 1, 1, 1));
                w.C(94, Vector4(0.001f, 1, 1, 1));
                const float f = (1.0f - k.settings.fogParams.w) * 0.8f;
                w.C(93, Vector4(f, f, f, f));
                r.program = 57;
                return r;
            }
            if (hc) w.H(17, 16);
            w.C(95, w.CM());
            // Repeats the multiplier but with x fixed at 0.001.
            w.C(94, Vector4(0.001f, w.CM().y, w.CM().z, w.CM().w));
            if (id != 30) w.C(93, w.AC());
            w.M();
            r.program = id == 30 ? (hc ? 37 : 26) : id == 52 ? (hc ? 48 : 47) : 56;
            return r;
        case 31:
            if (hc) {
                // W4 at c4 runs to c7, so c8 is the first free register. The c94 offset here is a
                // fixed -0.8, whereas Off in the other branch scales it by depthOffsetScale.
                w.C(8, Vector4(1, 1, 1, k.settings.cutHeight));
                w.W4(4);
                w.VP();
                w.C(94, Vector4(0, 0, -0.8f, 0));
            } else {
                w.VP();
                w.W3(4);
                w.Off();
            }
            w.C(95, w.CM());
            w.Push(1);
            w.M();
            r.program = hc ? 33 : 28;
            return r;
        case 32:
            if (!lit) break;
            r.program = w.DirectionalLights();
            return r;
        case 33:
        case 34:
        case 36:
        case 47:
        case 49:
        case 60:
            if (!lit) {
                // Only id 33 has an unlit form, program 74, which sends the two colours in c95 and
                // c94; the other five ids fall back to id 0.
                if (id != 33) break;
                w.VP();
                w.W3();
                w.C(4, kK);
                w.C(95, w.CM());
                w.C(94, w.AC());
                w.M();
                r.program = 74;
                return r;
            }
            w.LitRow33();
            // Has to come after LitRow33, which puts kK in c4; in the other order the height limit
            // would be lost.
            if (id == 47) w.C(4, Vector4(1, 1, 1, k.settings.cutHeight2 + 20));
            if (id == 49) w.C(4, Vector4(1, 1, 1, k.settings.cutHeight2 - 20));
            r.program = id == 47 ? 43 : id == 49 ? 32 : id == 60 ? 61 : 30;
            if (hc && (id == 33 || id == 34 || id == 36 || id == 60)) r.program = 32;
            return r;
        case 44:
        case 54:
            w.FC();
            w.VP();
            w.W3();
            w.C(4, kK);
            // White goes to c91 and the cut value to c92, both clear of the c93..c95 block written
            // below.
            if (id == 54 && hc) w.H(91, 92);
            w.C(93, k.settings.eyePosition);
            w.C(94, k.settings.fogParams);
            w.C(95, w.CM());
            w.C(89, w.AC());
            w.M();
            r.program = id == 44 ? 40 : (hc ? 52 : 51);
            return r;
        case 45:
            w.VP();
            w.W3();
            w.C(4, kK);
            w.C(93, k.settings.eyePosition);
            w.C(95, w.CM());
            w.C(89, w.AC());
            w.M();
            r.program = 41;
            return r;
        case 51:
        case 55:
            // The register of addColour depends on the branch: c94 under a height cut for both
            // ids, but c93 for id 51 and c94 for id 55 without one.
            if (hc) {
                w.H(9, 8);
                w.WVP();
                w.W4(4);
                w.C(95, w.CMWhiteOnMultiply());
                w.C(94, w.AC());
                r.program = id == 51 ? 46 : 54;
            } else {
                w.C(4, kK);
                if (id == 51) {
                    w.W4();
                    w.VP();
                    w.C(93, w.AC());
                } else {
                    w.WVP();
                    w.C(94, w.AC());
                }
                w.C(95, w.CMWhiteOnMultiply());
                r.program = id == 51 ? 45 : 53;
            }
            w.M();
            return r;
        case 12:
        case 42:
            w.C(4, Vector4(0.5f, -0.5f, 1, 1));
            w.C(5, Vector4(0.5f, 0.5f, 2, 0));
            if (id == 42) {
                const Vector4 cm = w.CM();
                // Id 42 reads the multiplier as separate parameters: y scales c6, so y = 2 gives
                // 0.018, while x becomes a grey level in c95 with w as its alpha.
                w.C(6, Vector4(0.009f * cm.y, 0.009f * cm.y, 2, 0));
                w.C(95, Vector4(cm.x, cm.x, cm.x, cm.w));
                w.M();
            } else {
                k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
                k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
                k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
                k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
            }
            w.WVP();
            // Mirrored addressing on both axes is part of this set-up; sampler addressing applied
            // after the call would replace it.
            k.SetSamplerStateCached(0, SAMP_ADDRESSU, TADDRESS_MIRROR);
            k.SetSamplerStateCached(0, SAMP_ADDRESSV, TADDRESS_MIRROR);
            r.program = id == 12 ? 39 : 36;
            return r;
        case 28:
            if (!lit) break;
            w.VP();
            w.W3();
            w.C(4, kK);
            w.C(7, Vector4(0, 0, 0, 0));
            a.lights->v[0].w = 1.0f;
            k.SetVertexShaderConstants(90, &a.lights->v[0].x, 6);
            w.M();
            r.program = 25;
            return r;
        case 35:
            w.VP();
            w.W3();
            w.C(4, kK);
            w.Push(1);
            w.C(95, w.CM());
            w.M();
            r.program = 59;
            return r;
        case 46: {
            const Vector4 cm = w.CM();
            w.VP();
            w.W3();
            w.C(7, Vector4(0, 0, 1, 1));
            w.C(5, Vector4(0, 0, 0, 0));
            w.C(6, Vector4(0, 0, 0, 0.1f));
            // The four components of the multiplier travel as separate values: x as grey in c95, z
            // alone in c94, y as grey in c93 and w as grey in c92.
            w.C(95, Vector4(cm.x, cm.x, cm.x, 1));
            w.C(94, Vector4(0, 0, cm.z, 0));
            w.C(93, Vector4(cm.y, cm.y, cm.y, 0));
            w.C(92, Vector4(cm.w, cm.w, cm.w, 1));
            w.M();
            r.program = 42;
            return r;
        }
        case 58: {
            w.C(4, Vector4(0.5f, -0.5f, 1, 1));
            w.C(5, Vector4(0.5019531f, 0.5019531f, 100, 0));
            w.C(6, Vector4(50, 50, 50, 0));
            w.VP();
            w.W3();
            const Vector4 cm = w.CM();
            // Without a multiplier c95 gets the same numbers as c5, not the white that CM would
            // give.
            w.C(95, a.colourMul ? Vector4(cm.x, cm.x, cm.x, cm.w) : Vector4(0.5019531f, 0.5019531f, 100, 0));
            w.M();
            k.SetSamplerStateCached(0, SAMP_ADDRESSU, TADDRESS_MIRROR);
            k.SetSamplerStateCached(0, SAMP_ADDRESSV, TADDRESS_MIRROR);
            r.program = 60;
            return r;
        }
        case 61:
            w.VP();
            w.W3();
            w.C(4, kK);
            if (hc) {
                // White in c93 and the cut height less 20 in the z of c92, the layout id 24 uses.
                // Push below writes c87 and c88, so nothing collides.
                w.C(93, Vector4(1, 1, 1, 1));
                w.C(92, Vector4(1, 1, k.settings.cutHeight - 20, 1));
            }
            w.C(5, Vector4(k.settings.eyePosition.x, k.settings.eyePosition.y, k.settings.eyePosition.z, 1));
            w.C(6, Vector4(0.5f, 0.5f, 0.5f, 0.99f));
            w.C(95, w.CM());
            w.Push(1);
            w.M();
            w.Env();
            r.program = hc ? 63 : 62;
            return r;
        case 5:
        case 6: {
            if (!lit) break;
            // Kernel point-light slots: filled for id 5, as left for id 6; none reach a model.
            RendererSettings& st = k.settings;
            // Id 5 overwrites the kernel's own slots, so a later id 6 sends these far positions
            // and zero radii unless the slots are filled again in between.
            if (id == 5)
                for (int i = 0; i < 4; ++i) {
                    st.pointLightPositions[i] = Vector4(-30000, -30000, -30000, 1);
                    st.pointLightRadii[i] = 0;
                }
            for (int i = 0; i < 4; ++i) w.C(86 + i, st.pointLightPositions[i]);
            // Inverse square of the radius: 2 gives 0.25. Zero is mapped to infinity explicitly
            // instead of being divided by.
            auto inv = [](float r) { return r != 0.0f ? 1.0f / (r * r) : std::numeric_limits<float>::infinity(); };
            w.C(85, Vector4(inv(st.pointLightRadii[0]), inv(st.pointLightRadii[1]), inv(st.pointLightRadii[2]),
                            inv(st.pointLightRadii[3])));
            w.C(84, w.CM0());
            w.VP();
            w.W3();
            w.C(4, kK);
            if (id == 6) w.C(5, Vector4(0.075f, 0.075f, 0.075f, 0.5f));
            w.Dir();
            if (id == 5) {
                // Id 5 takes alpha from the vertex colour through the second argument and leaves
                // the other stage 0 arguments as they are; id 6 multiplies texture and vertex
                // colour for alpha.
                k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
                k.SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
                k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
            } else {
                w.M();
                w.StageS();
            }
            r.program = id == 5 ? 14 : 15;
            return r;
        }
        case 37: {
            w.VP();
            w.W3();
            w.C(4, kK);
            const Vector4* kl = k.kernelLights;
            // Sends kernelLights[1]..[6] to c89..c94; entries 7 to 10 follow in c87, c88, c85 and
            // c86. That occupies the registers Push writes, so the push values go to c84 and c83
            // by hand.
            k.SetVertexShaderConstants(89, &kl[1].x, 6);
            w.C(87, kl[7]);
            w.C(88, kl[8]);
            w.C(85, kl[9]);
            w.C(86, kl[10]);
            w.C(84, k.settings.pushCenter);
            w.C(83, Vector4(90000, 0, 0.00055f * k.settings.pushStrength, 1));
            // Only the alpha of the multiplier is used; the colour is always white.
            w.C(95, Vector4(1, 1, 1, w.CM().w));
            w.M();
            r.program = 34;
            return r;
        }
        case 22:
        case 53: {
            const RendererSettings& st = k.settings;
            if (id == 53) w.Fog();
            w.C(4, kK);
            w.W4();
            w.VP();
            // The z of both surface vectors is replaced by 300; x, y and w come from the settings.
            w.C(5, Vector4(st.surfaceVectorA.x, st.surfaceVectorA.y, 300, st.surfaceVectorA.w));
            w.C(95, Vector4(st.surfaceVectorB.x, st.surfaceVectorB.y, 300, st.surfaceVectorB.w));
            w.C(6, Vector4(0.0000015f, 0, 300, st.surfaceScalar));
            w.C(7, Vector4(15.01f, 15.01f, -5, st.surfaceScalar));
            w.C(94, Vector4(0.08f, 0.08f, 0.08f, 1));
            if (id == 53) w.C(93, w.CM0());
            w.M();
            r.program = id == 22 ? 18 : 49;
            return r;
        }
        case 26:
        case 29: {
            if (!lit) break;
            if (id == 29) w.Fog();
            w.C(4, kK);
            w.VP();
            w.W4();
            w.C(83, w.CM());
            // The last two point lights become the auxiliary light.
            const Vector4& aux = k.settings.auxLightPosition;
            // Must precede the upload below, which copies v[8]..v[19] to c84..c95, so these two
            // land in c94 and c95. The caller's block keeps the change, and v[19].w keeps its old
            // value. The multiplier sits in c83 because c95 is taken.
            a.lights->v[18] = Vector4(aux.x, aux.y, aux.z, 100);
            a.lights->v[19].x = 0.8f;
            a.lights->v[19].y = 1.0f;
            a.lights->v[19].z = 0.8f;
            k.SetVertexShaderConstants(84, &a.lights->v[8].x, 12);
            w.M();
            if (id == 29 && hc) {
                w.H(17, 16);
                r.program = 50;
            } else {
                r.program = id == 26 ? 21 : 27;
            }
            return r;
        }
        case 59:
            w.VP();
            w.W3();
            w.C(4, kK);
            w.C(95, w.CM());
            // The constants match Row0 and the program is 0 as well; the difference is that colour
            // comes from the vertex colour without the texture.
            k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
            k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
            k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
            r.program = 0;
            return r;
        default:
            break;
    }
    // Id 0, the ids tabled "as id 0", and lit rows without lights.
    w.Row0();
    r.program = 0;
    return r;
}
