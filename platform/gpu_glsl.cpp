// GLSL for the fixed-function stages and the device's own main() around every
// program, written against the names of gpu_program.h.
#include <string>

#include "platform/gpu_internal.h"

namespace plat::gpu {

std::string VertexPrologue() { return "#version 330 core\nuniform vec4 uPosFix;\n"; }

// Direct3D clip space to GL: depth 0..w becomes -w..w, pixel centres move by
// half a pixel, and y flips so that rows are stored top first.
std::string VertexEpilogue() {
    return "void main() {\n"
           "  vec4 p = VsMain();\n"
           "  gl_Position = vec4(p.x + uPosFix.x * p.w, (p.y + uPosFix.y * p.w) * uPosFix.z, 2.0 * p.z - p.w, p.w);\n"
           "}\n";
}

// Positions land exactly where Direct3D puts them, so the coordinates
// interpolated at a GL pixel centre are those of the Direct3D centre.
std::string PixelPrologue() {
    return "#version 330 core\n"
           "vec4 AtCentre(vec4 v) { return v; }\n";
}

// Specular add (fixed-function stages only), alpha test against an 8-bit
// reference, then vertex fog. Each part is compiled in only when its state is
// on, so the common case costs nothing per pixel.
std::string PixelEpilogue(unsigned variant) {
    std::string s =
        "uniform ivec4 uAlphaTest;\n"  // enable, function, reference, specular add
        "uniform vec4 uFogColor;\n"
        "layout(location = 0) out vec4 oColor;\n"
        "void main() {\n"
        "  vec4 c = PsMain();\n";
    if (variant & kPixelSpecularAdd) s += "  c.rgb = min(c.rgb + vD1.rgb, vec3(1.0));\n";
    if (variant & kPixelAlphaTest)
        s += "  int a = int(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n"
             "  int r = uAlphaTest.z;\n"
             "  bool pass = true;\n"
             "  switch (uAlphaTest.y) {\n"
             "    case 1: pass = false; break;\n"
             "    case 2: pass = a < r; break;\n"
             "    case 3: pass = a == r; break;\n"
             "    case 4: pass = a <= r; break;\n"
             "    case 5: pass = a > r; break;\n"
             "    case 6: pass = a != r; break;\n"
             "    case 7: pass = a >= r; break;\n"
             "    default: pass = true; break;\n"
             "  }\n"
             "  if (!pass) discard;\n";
    if (variant & kPixelFog) s += "  c.rgb = mix(uFogColor.rgb, c.rgb, clamp(vFog, 0.0, 1.0));\n";
    s += "  oColor = c;\n}\n";
    return s;
}

// Inputs of flexible vertex formats: position 0, normal 1, diffuse 2,
// texture set 0 at 3, specular 4, texture sets 1..3 at 5..7.
std::string FixedVertexProgram(uint32_t fvf) {
    const bool rhw = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
    const bool diffuse = fvf & FVF_DIFFUSE, specular = fvf & FVF_SPECULAR;
    const uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    std::string s;
    s += "layout(location = 0) in vec4 v0;\n";
    if (diffuse) s += "layout(location = 2) in vec4 v2;\n";
    if (texCount >= 1) s += "layout(location = 3) in vec4 v3;\n";
    if (specular) s += "layout(location = 4) in vec4 v4;\n";
    for (uint32_t t = 1; t < texCount && t < 4; ++t)
        s += "layout(location = " + std::to_string(4 + t) + ") in vec4 v" + std::to_string(4 + t) + ";\n";
    s += "uniform mat4 uWVP;\nuniform mat4 uWV;\nuniform vec4 uScreen;\nuniform vec4 uFogParams;\n"
         "out vec4 vD0, vD1, vT0, vT1, vT2, vT3;\nout float vFog;\n"
         "vec4 VsMain() {\n";
    s += diffuse ? "  vD0 = v2;\n" : "  vD0 = vec4(1.0);\n";
    s += specular ? "  vD1 = v4;\n" : "  vD1 = vec4(0.0);\n";
    s += texCount >= 1 ? "  vT0 = vec4(v3.xy, 0.0, 1.0);\n" : "  vT0 = vec4(0.0, 0.0, 0.0, 1.0);\n";
    for (uint32_t t = 1; t < 4; ++t) {
        std::string n = std::to_string(t);
        if (t < texCount) s += "  vT" + n + " = vec4(v" + std::to_string(4 + t) + ".xy, 0.0, 1.0);\n";
        else s += "  vT" + n + " = vT0;\n";
    }
    // Fog factor: the specular alpha when no vertex fog mode is set (as
    // pre-transformed vertices carry it), else computed from eye depth.
    s += specular ? "  vFog = v4.a;\n" : "  vFog = 1.0;\n";
    if (rhw) {
        s += "  float w = v0.w != 0.0 ? 1.0 / v0.w : 1.0;\n"
             "  vec2 ndc = vec2((v0.x - uScreen.x) / uScreen.z * 2.0 - 1.0, 1.0 - (v0.y - uScreen.y) / uScreen.w * 2.0);\n"
             "  return vec4(ndc * w, v0.z * w, w);\n";
    } else {
        s += "  vec4 p = vec4(v0.xyz, 1.0);\n"
             "  int mode = int(uFogParams.w);\n"
             "  if (mode != 0) {\n"
             "    float d = abs((uWV * p).z);\n"
             "    if (mode == 3) vFog = (uFogParams.y - d) / max(uFogParams.y - uFogParams.x, 1e-6);\n"
             "    else if (mode == 1) vFog = exp(-d * uFogParams.z);\n"
             "    else vFog = exp(-(d * uFogParams.z) * (d * uFogParams.z));\n"
             "  }\n"
             "  return uWVP * p;\n";
    }
    s += "}\n";
    return s;
}

namespace {
std::string Arg(uint32_t a, bool alpha) {
    std::string base;
    switch (a & 0xF) {
        case TA_DIFFUSE: base = "vD0"; break;
        case TA_CURRENT: base = "cur"; break;
        case TA_TEXTURE: base = "tex"; break;
        case TA_TFACTOR: base = "uTFactor"; break;
        case TA_SPECULAR: base = "vD1"; break;
        case TA_TEMP: base = "tmp"; break;
        default: base = "vec4(1.0)"; break;
    }
    if (a & TA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
    if (a & TA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base + (alpha ? ".a" : ".rgb");
}

std::string Op(uint32_t op, const std::string& a1, const std::string& a2, bool alpha) {
    const std::string sw = alpha ? ".a" : ".rgb";
    switch (op) {
        case TOP_SELECTARG2: return a2;
        case TOP_MODULATE: return a1 + " * " + a2;
        case TOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
        case TOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
        case TOP_ADD: return a1 + " + " + a2;
        case TOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
        case TOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
        case TOP_SUBTRACT: return a1 + " - " + a2;
        case TOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vD0.a)";
        case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
        case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
        case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
        default: return a1;  // select argument 1 and the operations not used here
    }
}
}  // namespace

std::string FixedPixelProgram(const StageKey* stages, int count) {
    std::string s =
        "in vec4 vD0, vD1, vT0, vT1, vT2, vT3;\nin float vFog;\n"
        "uniform sampler2D uTex0, uTex1, uTex2, uTex3;\nuniform vec4 uTFactor;\n"
        "vec4 PsMain() {\n  vec4 cur = vD0;\n  vec4 tmp = vec4(0.0);\n  vec4 tex = vec4(1.0);\n";
    for (int i = 0; i < count; ++i) {
        const StageKey& k = stages[i];
        if (k.colorOp == TOP_DISABLE) break;
        std::string n = std::to_string(i);
        s += k.hasTexture ? "  tex = texture(uTex" + n + ", AtCentre(vT" + std::to_string(k.texCoord & 3) + ").xy);\n"
                          : "  tex = vec4(1.0);\n";
        std::string c = Op(k.colorOp, Arg(k.colorArg1, false), Arg(k.colorArg2, false), false);
        std::string a = k.alphaOp == TOP_DISABLE ? std::string("cur.a")
                                                 : Op(k.alphaOp, Arg(k.alphaArg1, true), Arg(k.alphaArg2, true), true);
        s += "  { vec3 c = clamp(" + c + ", 0.0, 1.0); float a = clamp(" + a + ", 0.0, 1.0); cur = vec4(c, a); }\n";
    }
    s += "  return cur;\n}\n";
    return s;
}

}  // namespace plat::gpu
