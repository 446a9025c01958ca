#pragma once
// vs.1.1 / ps.1.1 assembly: parsed form and GLSL emission. The device only
// needs TranslateShaderAssembly (gpu_program.h); the parsed form is exposed
// so tests can check the parser without a GL context.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu_program.h"

namespace plat::gpu::assembly {

enum class Reg : uint8_t {
    Temp,      // r
    Input,     // v (vertex input, or pixel colour v0/v1)
    Const,     // c
    Addr,      // a0
    Texture,   // t (pixel programs)
    OutPos,    // oPos
    OutColor,  // oD0, oD1
    OutTex,    // oT0..oT7
    OutFog,    // oFog
    OutPts,    // oPts
};

enum class Op : uint8_t {
    Nop, Mov, Add, Sub, Mul, Mad, Dp3, Dp4, Rcp, Rsq, Min, Max, Slt, Sge,
    Exp, Expp, Log, Logp, Lit, Dst, Frc, M4x4, M4x3, M3x3, M3x4, M3x2,
    Lrp, Cnd, Tex, TexCoord, TexKill,
};

struct Source {
    Reg reg = Reg::Temp;
    int index = 0;          // register number, or the offset added to a0.x
    bool relative = false;  // c[a0.x + index]
    std::array<uint8_t, 4> swizzle{0, 1, 2, 3};
    bool negate = false;
    bool invert = false;  // 1 - x
    bool bias = false;    // x - 0.5
    bool bx2 = false;     // 2 * (x - 0.5)
};

struct Dest {
    Reg reg = Reg::Temp;
    int index = 0;
    uint8_t mask = 0xF;  // bit 0 = x ... bit 3 = w
};

struct Instruction {
    Op op = Op::Nop;
    int line = 0;
    int shift = 0;  // result scale 2^shift: -1 (_d2), 1 (_x2), 2 (_x4)
    bool saturate = false;
    bool coissue = false;  // '+': runs in parallel with the previous instruction
    Dest dst;
    int sourceCount = 0;
    std::array<Source, 3> src{};
};

struct Definition {
    int index = 0;
    std::array<float, 4> value{};
};

struct Program {
    ProgramKind kind = ProgramKind::Vertex;
    std::vector<Instruction> code;
    std::vector<Definition> defs;
    std::array<int, 16> inputLocation{};  // vertex input register -> attribute location
    unsigned inputMask = 0;
};

// Parses an assembly text. On failure returns false with "line N: ..." in error.
bool Parse(std::string_view text, Program& out, std::string& error);

// GLSL text of a parsed program, as described in gpu_program.h.
std::string EmitGlsl(const Program& program);

}  // namespace plat::gpu::assembly
