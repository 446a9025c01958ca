// Shader assembly translator: any text either translates or is refused with
// a message naming its line, without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shader_asm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::gpu::TranslatedProgram out;
    std::string error;
    if (plat::gpu::TranslateShaderAssembly(text, out, error)) {
        const char* entry = out.kind == plat::gpu::ProgramKind::Vertex ? "vec4 VsMain()" : "vec4 PsMain()";
        if (out.glsl.find(entry) == std::string::npos) __builtin_trap();
    } else if (error.rfind("line ", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}
