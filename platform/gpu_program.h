#pragma once
// The contract between the shader-assembly translator and the device that
// links its output. Every vertex program (assembled or generated from the
// fixed-function states) and every pixel program speak through these names,
// so any vertex program links with any pixel program.
//
// Vertex program text (translator output, no #version line):
//   - inputs:    layout(location = i) in vec4 v<i>;   i = 0..6 (input register vN,
//                                                    vertex element usage index N)
//   - constants: uniform vec4 uVsC[96];
//   - outputs:   out vec4 vD0, vD1, vT0, vT1, vT2, vT3; out float vFog;  (all always
//                declared and written; unwritten ones default to 0, vD0/vD1
//                and vFog to 1, so an unwritten fog output means no fog)
//   - entry:     vec4 VsMain();   returns oPos, the position in Direct3D clip space
// The device supplies "#version 330 core", its position fix-up uniform and main(),
// which maps oPos to gl_Position (depth 0..w to -w..w, half-pixel offset, y flip
// for render targets).
//
// Pixel program text (translator output, no #version line):
//   - inputs:    in vec4 vD0, vD1, vT0, vT1, vT2, vT3; in float vFog;
//   - samplers:  uniform sampler2D uTex0 .. uTex3;      (stage N samples at
//                AtCentre(vTN), a device function giving the coordinates at
//                the Direct3D pixel centre)
//   - constants: uniform vec4 uPsC[8];
//   - entry:     vec4 PsMain();   returns r0 (clamped as the program model says)
// The device supplies "#version 330 core" and main(), which applies the alpha
// test and fog after PsMain() and writes layout(location = 0) out vec4 oColor.
#include <string>
#include <string_view>

namespace plat::gpu {

constexpr int kVertexInputCount = 7;
constexpr int kVertexConstantCount = 96;
constexpr int kPixelConstantCount = 8;
constexpr int kTextureStageCount = 4;

enum class ProgramKind { Vertex, Pixel };

struct TranslatedProgram {
    ProgramKind kind = ProgramKind::Vertex;
    std::string glsl;        // declarations and VsMain/PsMain, as described above
    unsigned inputMask = 0;  // bit i: vertex input v<i> read (vertex programs)
};

// Translates a vs.1.1 or ps.1.1 assembly text. On failure returns false and
// puts a message naming the line into error.
bool TranslateShaderAssembly(std::string_view text, TranslatedProgram& out, std::string& error);

}  // namespace plat::gpu
