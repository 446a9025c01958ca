// The program tables: every text assembles, the slots the set-up leaves empty
// stay empty.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gfx/shaders.h"
#include "platform/gpu_program.h"

// Walks the vertex and pixel program tables by slot number, translates each text found there and
// checks which kind of program comes out. The first test also pins which slots are empty, so a
// text added or lost shows up even when it assembles. The second holds every vertex text to one
// common opening.
TEST(KernelPrograms, EveryProgramAssembles) {
    std::set<int> filled;
    for (int slot : kVertexProgramSlots) {
        const char* text = VertexProgramText(slot);
        ASSERT_NE(text, nullptr) << slot;
        plat::gpu::TranslatedProgram out;
        std::string error;
        EXPECT_TRUE(plat::gpu::TranslateShaderAssembly(text, out, error)) << "vertex " << slot << ": " << error;
        EXPECT_EQ(out.kind, plat::gpu::ProgramKind::Vertex);
        filled.insert(slot);
    }
    // The set drops repeats, so a slot listed twice fails here too; 66 of the 81 slots leaves 15
    // that must be null.
    EXPECT_EQ(filled.size(), 66u);
    for (int slot = 0; slot < 81; ++slot) {
        if (!filled.count(slot)) {
            EXPECT_EQ(VertexProgramText(slot), nullptr) << slot;
        }
    }
    for (int slot = 0; slot < kPixelProgramCount; ++slot) {
        plat::gpu::TranslatedProgram out;
        std::string error;
        ASSERT_NE(PixelProgramText(slot), nullptr);
        EXPECT_TRUE(plat::gpu::TranslateShaderAssembly(PixelProgramText(slot), out, error)) << "pixel " << slot << ": " << error;
        EXPECT_EQ(out.kind, plat::gpu::ProgramKind::Pixel);
    }
    EXPECT_EQ(PixelProgramText(8), nullptr);
}

TEST(KernelPrograms, EveryVertexTextStartsWithTheSevenDeclarations) {
    const std::string head =
        "vs.1.1 \ndcl_position0 v0;\ndcl_position1 v1;\ndcl_position2 v2;\ndcl_position3 v3;\n"
        "dcl_position4 v4;\ndcl_position5 v5;\ndcl_position6 v6;\n";
    // With start 0, rfind can match only at the very beginning and gives npos otherwise.
    for (int slot : kVertexProgramSlots) EXPECT_EQ(std::string(VertexProgramText(slot)).rfind(head, 0), 0u) << slot;
}
