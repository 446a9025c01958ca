// Translated vs.1.1 / ps.1.1 programs, rendered headless and read back: the
// engine's program texts give their documented results, and each instruction
// and modifier computes what the program model says.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gpu_test_fixture.h"
#include "platform/gpu_device.h"
#include "fixtures/shader_texts.h"

namespace {

using Vec4 = std::array<float, 4>;

// The seven-register vertex: position, normal, colour, uv, second colour,
// palette indices, blend weights.
struct Vertex {
    // Register vN of a vertex program reads v[N]: DrawThroughDevice declares element N at byte N *
    // 16 and passes sizeof(Vertex) as the stride, so this must stay seven packed groups of four
    // floats, 112 bytes.
    Vec4 v[7];
};

// Everything one draw depends on, as plain data. DrawThroughDevice sets the whole of it afresh for
// each draw, so a test can change one field and draw the same job again. Constants absent from the
// maps are uploaded as zero.
struct Job {
    Job(std::string vsText, std::string psText, std::vector<Vertex> vertices, std::map<int, Vec4> vsConstants = {},
        std::map<int, Vec4> psConstants = {})
        : vs(std::move(vsText)),
          ps(std::move(psText)),
          strip(std::move(vertices)),
          vsConst(std::move(vsConstants)),
          psConst(std::move(psConstants)) {}
    std::string vs;
    std::string ps;
    // Needs at least three vertices by the time it is drawn, since the primitive count is size() -
    // 2; some tests build the job with an empty strip and fill it in afterwards.
    std::vector<Vertex> strip;  // triangle strip
    std::map<int, Vec4> vsConst;
    std::map<int, Vec4> psConst;
    // Each value fills a 1x1 texture, so a test can state the exact texel a stage delivers without
    // regard to filtering. The default is opaque white, which leaves a product unchanged.
    std::array<uint32_t, 4> texel{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};  // ARGB per stage
    // Applied before the culling and depth settings that DrawThroughDevice makes itself, so an
    // entry for RS_CULLMODE or RS_ZENABLE here has no effect.
    std::map<uint32_t, uint32_t> renderStates;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top first
    // Pixel at a fraction of the target (0..1 from the left and from the top).
    uint32_t At(float fx, float fy) const {
        // An image that was never read back has no pixels, and gives 0 instead of indexing into an
        // empty vector.
        if (argb.empty()) return 0;
        int x = static_cast<int>(fx * static_cast<float>(width));
        int y = static_cast<int>(fy * static_cast<float>(height));
        // A fraction of 1.0 lands one past the last column and is pulled back: with a width of 64,
        // 0.75 gives column 48 and 1.0 gives 64, clamped to 63.
        x = x < 0 ? 0 : x >= width ? width - 1 : x;
        y = y < 0 ? 0 : y >= height ? height - 1 : y;
        return argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// Alpha is 0 as well as the colour, so an untouched pixel can be told from one that a program drew
// in opaque black.
constexpr uint32_t kClear = 0x00000000u;

// Draws a job through the shared device over a cleared target.
bool DrawThroughDevice(const Job& job, Image& image, std::string& error) {
    using namespace plat::gpu;
    // The device is shared with the other tests of the process, and only its creation error is
    // available when it is missing.
    Device* dev = gputest::Shared().device.get();
    if (!dev) {
        error = gputest::Shared().error;
        return false;
    }
    // State set by an earlier draw would otherwise carry over into this one. The same reset
    // follows the readback, before the objects created here are released, so nothing of this job's
    // setup is left for the next test.
    dev->RestoreDefaultStates();
    Shader* vs = nullptr;
    Shader* ps = nullptr;
    VertexDeclaration* decl = nullptr;
    Texture* textures[4] = {};
    // From here on a failure only clears ok: later steps are skipped by the short-circuiting
    // conditions, and control still reaches the releases at the end. Pointers that were never
    // filled stay null and are skipped there.
    bool ok = dev->CreateShaderFromAssembly(job.vs, &vs, &error) == OK &&
              dev->CreateShaderFromAssembly(job.ps, &ps, &error) == OK;
    VertexElement elements[7];
    for (uint8_t i = 0; i < 7; ++i) {
        // Offset and usage index both follow the register number, which pairs element i with the
        // dcl_position line of the same index in kDecl.
        elements[i].offset = static_cast<uint16_t>(i * 16);
        elements[i].usageIndex = i;
    }
    ok = ok && dev->CreateVertexDeclaration(elements, 7, &decl) == OK;
    for (uint32_t s = 0; ok && s < 4; ++s) {
        LockedRect locked;
        ok = dev->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &textures[s]) == OK &&
             textures[s]->LockRect(0, &locked, nullptr, 0) == OK;
        // After a failed create or lock there are no mapped bits to write, so the loop must end
        // before the store below.
        if (!ok) break;
        *static_cast<uint32_t*>(locked.bits) = job.texel[s];
        ok = textures[s]->UnlockRect(0) == OK && dev->SetTexture(s, textures[s]) == OK;
    }
    if (ok) {
        // The full constant files are uploaded, zero where the job names nothing, so values from
        // an earlier job cannot show through. Register i occupies floats i * 4 to i * 4 + 3, so
        // c95 fills 380 to 383; the keys are not range-checked and must stay below the register
        // counts.
        std::vector<float> vsc(kVertexConstantCount * 4, 0.0f), psc(kPixelConstantCount * 4, 0.0f);
        for (const auto& [i, v] : job.vsConst)
            for (size_t k = 0; k < 4; ++k) vsc[static_cast<size_t>(i) * 4 + k] = v[k];
        for (const auto& [i, v] : job.psConst)
            for (size_t k = 0; k < 4; ++k) psc[static_cast<size_t>(i) * 4 + k] = v[k];
        for (const auto& [state, value] : job.renderStates) ok = ok && dev->SetRenderState(state, value) == OK;
        // Culling is off so the winding of a strip does not matter, even after a vertex program
        // has moved it. The depth test is off because the Clear below touches only the colour
        // target, and old depth values could otherwise reject pixels. The chain stops at the first
        // call that does not return OK.
        ok = ok && dev->SetRenderState(RS_CULLMODE, CULL_NONE) == OK && dev->SetRenderState(RS_ZENABLE, ZB_FALSE) == OK &&
             dev->SetVertexDeclaration(decl) == OK && dev->SetVertexShader(vs) == OK &&
             dev->SetPixelShader(ps) == OK && dev->SetVertexShaderConstantF(0, vsc.data(), kVertexConstantCount) == OK &&
             dev->SetPixelShaderConstantF(0, psc.data(), kPixelConstantCount) == OK &&
             dev->Clear(0, nullptr, CLEAR_TARGET, kClear, 1.0f, 0) == OK && dev->BeginScene() == OK &&
             dev->DrawPrimitiveUP(PT_TRIANGLESTRIP, static_cast<uint32_t>(job.strip.size() - 2), job.strip.data(),
                                  sizeof(Vertex)) == OK &&
             dev->EndScene() == OK;
        if (!ok) error = "device call failed";
    }
    Surface* target = nullptr;
    if (ok && dev->GetRenderTarget(0, &target) == OK) {
        // The pixels come back as one flat vector, so width and height are taken from the
        // fixture's target size for At to find its rows.
        ok = dev->ReadRenderTarget(target, &image.argb) == OK;
        target->Release();
        image.width = gputest::kWidth;
        image.height = gputest::kHeight;
    }
    dev->RestoreDefaultStates();
    for (Texture* t : textures)
        if (t) t->Release();
    if (decl) decl->Release();
    if (vs) vs->Release();
    if (ps) ps->Release();
    return ok;
}

// ---------------------------------------------------------------- helpers

uint32_t Argb(float r, float g, float b, float a) {
    // Clamps to 0..1 and rounds to the nearest of 256 levels, halves upwards: 0.5 becomes 127.5
    // and then 128, and 1.25 becomes 255. Expected values may therefore be written as unclamped
    // sums.
    auto q = [](float v) {
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        return static_cast<uint32_t>(std::lround(v * 255.0f));
    };
    // The arguments come as r, g, b, a, but alpha goes into the top byte to match the layout of
    // the target's pixels.
    return (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(b);
}

::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 2) {
    // Channels are compared one byte at a time, because a one-level difference in red would be a
    // huge one between the whole 32-bit values. With the default tolerance 0x7E passes against
    // 0x80 and 0x7D does not.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > tolerance || e - a > tolerance) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "0x%08X, expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

// Binds each input register to the usage index of the same number. It goes straight after the
// version line, ahead of the instructions that read the registers.
constexpr const char* kDecl =
    "dcl_position0 v0\ndcl_position1 v1\ndcl_position2 v2\ndcl_position3 v3\ndcl_position4 v4\n"
    "dcl_position5 v5\ndcl_position6 v6\n";

// Passes the vertex through so pixel programs see v2 as v0, v4 as v1 and v3 in every stage.
const std::string kPassVs = std::string("vs.1.1\n") + kDecl +
                            "mov oPos, v0\nmov oD0, v2\nmov oD1, v4\n"
                            "mov oT0, v3\nmov oT1, v3\nmov oT2, v3\nmov oT3, v3\n";
// Shows the first colour as it arrives, so a vertex program that writes its result to oD0 can be
// checked by reading a pixel.
const std::string kColorPs = "ps.1.1\nmov r0, v0\n";

// A strip over the rectangle x0..x1, y0..y1 of clip space, every vertex otherwise alike.
std::vector<Vertex> QuadStrip(const Vertex& base, float x0, float y0, float x1, float y1) {
    // Only x and y differ between the four copies, so the other attributes interpolate to a
    // constant and a pixel anywhere in the rectangle gives the same answer.
    std::vector<Vertex> strip(4, base);
    // Zigzag order for a strip: the two corners at y0, then the two at y1, which makes two
    // triangles that share the diagonal from (x1, y0) to (x0, y1).
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (size_t i = 0; i < 4; ++i) {
        strip[i].v[0][0] = xy[i][0];
        strip[i].v[0][1] = xy[i][1];
    }
    return strip;
}

// A neutral starting point: mid-range depth with w = 1, white first colour, and the full blend
// weight on the first palette index. The registers not set here are zero, including the second
// colour, so it adds nothing unless a test fills it in.
Vertex BaseVertex() {
    Vertex v{};
    v.v[0] = {0, 0, 0.5f, 1};
    v.v[2] = {1, 1, 1, 1};
    v.v[6] = {1, 0, 0, 0};
    return v;
}

// With w = 1 the clip-space range -1..1 is the whole target, so the centre pixel is covered unless
// the program under test moves or drops it.
std::vector<Vertex> FullRect(const Vertex& base) { return QuadStrip(base, -1, -1, 1, 1); }

class ShaderPrograms : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gputest::Shared().device) << gputest::Shared().error; }
    Image Draw(const Job& job) {
        Image image;
        std::string error;
        // A failed draw is recorded without ending the test, and the image is returned as it
        // stands, so the caller's own comparisons still run.
        EXPECT_TRUE(DrawThroughDevice(job, image, error)) << error;
        return image;
    }
    // Centre pixel of a full-target draw.
    uint32_t Centre(const Job& job) { return Draw(job).At(0.5f, 0.5f); }
};

// ---------------------------------------------------------------- engine programs

TEST_F(ShaderPrograms, PixelProgram0CutsOutBelowTheThreshold) {
    Vertex v = BaseVertex();
    v.v[2] = {0.2f, 0.4f, 0.6f, 1.0f};
    // The threshold is the alpha of pixel constant c0, here 0.5. Below it the program is expected
    // to output alpha 0 with the colour unchanged, which is why the expected rgb is the same in
    // all three checks.
    Job job{kPassVs, shader_texts::kPs[0], FullRect(v), {}, {{0, {0, 0, 0, 0.5f}}}};
    job.texel[0] = 0x7DFFFFFFu;  // alpha 125/255 = 0.49
    EXPECT_TRUE(Near(Centre(job), Argb(0.2f, 0.4f, 0.6f, 0.0f)));
    job.texel[0] = 0x80FFFFFFu;  // alpha 128/255: at the threshold
    EXPECT_TRUE(Near(Centre(job), Argb(0.2f, 0.4f, 0.6f, 1.0f)));
    v.v[2][3] = 0.5f;  // the vertex alpha multiplies the texel alpha
    // FullRect copied the vertex, so the strip has to be rebuilt for the new alpha to count. The
    // product is 0.502 x 0.5 = 0.251, below the threshold although the texel alone passed.
    job.strip = FullRect(v);
    EXPECT_TRUE(Near(Centre(job), Argb(0.2f, 0.4f, 0.6f, 0.0f)));
}

TEST_F(ShaderPrograms, PixelPrograms1To3AddSecondColourAndConstant) {
    Vertex v = BaseVertex();
    v.v[2] = {0.5f, 1.0f, 0.25f, 0.5f};
    v.v[4] = {0.25f, 0.0f, 0.5f, 0.25f};
    // The alphas of v1 (0.25) and c0 (0.75) differ from the expected result of program 1, so
    // letting either one leak into its alpha would show.
    Job job{kPassVs, "", FullRect(v), {}, {{0, {0.125f, 0.25f, 0.0f, 0.75f}}}};
    job.texel[0] = 0x80FF8040u;  // (1, 0.502, 0.251, 0.502)
    job.texel[1] = 0xFF404040u;  // 0.251
    const float t0r = 1.0f, t0g = 128 / 255.0f, t0b = 64 / 255.0f, t0a = 128 / 255.0f, t1 = 64 / 255.0f;

    job.ps = shader_texts::kPs[1];  // t0 x v0 + v1 + c0 in rgb; alpha t0 x v0
    // Works out to (0.875, 0.752, 0.563) with alpha 0.251, all inside 0..1, so clamping cannot
    // hide a wrong term.
    EXPECT_TRUE(Near(Centre(job), Argb(t0r * 0.5f + 0.25f + 0.125f, t0g + 0.25f, t0b * 0.25f + 0.5f, t0a * 0.5f)));

    job.ps = shader_texts::kPs[2];  // as 1 with v1 in alpha, plus t1 x v0 with alpha t1.a x v0.a x t0.a
    // Red and green reach just over 1 and are clamped to it; blue is 0.625. Alpha is 0.251 + 0.25
    // + 0.251 = 0.752, where the factor t1.a is 1 and so does not appear.
    EXPECT_TRUE(Near(Centre(job), Argb(t0r * 0.5f + 0.25f + 0.125f + t1 * 0.5f, t0g + 0.25f + t1,
                                       t0b * 0.25f + 0.5f + t1 * 0.25f, t0a * 0.5f + 0.25f + 0.5f * t0a)));

    job.ps = shader_texts::kPs[3];  // v0 + v1 in rgb, alpha v0
    // Red is 0.5 + 0.25 = 0.75 and blue 0.25 + 0.5 = 0.75. The textures and c0 are still set from
    // the checks above and must not contribute.
    EXPECT_TRUE(Near(Centre(job), Argb(0.75f, 1.0f, 0.75f, 0.5f)));
}

TEST_F(ShaderPrograms, PixelProgram4TintsByGreyLevel) {
    Vertex v = BaseVertex();
    v.v[2][3] = 0.75f;
    Job job{kPassVs, shader_texts::kPs[4], FullRect(v), {}, {{3, {1, 1, 1, 1}}}};
    job.texel[0] = 0xFF80C040u;
    const float r = 128 / 255.0f, g = 192 / 255.0f, b = 64 / 255.0f;
    // About 0.33 x (0.502 + 0.753 + 0.251) = 0.497, close to the middle, so both ends of the tint
    // carry weight in the result.
    const float grey = 0.33f * (r + g + b);
    // A grey level of 1 gives the first argument and 0 the second. At 0.497, red and green come to
    // 0.547 and blue to 0.771.
    auto tint = [&](float dark, float light) { return grey * dark + (1 - grey) * light; };
    EXPECT_TRUE(Near(Centre(job), Argb(tint(0.19f, 0.90f), tint(0.19f, 0.90f), tint(0.55f, 0.99f), 0.75f)));
    // c3 is the blend weight between the texture and its tint. Alpha follows the vertex colour in
    // both checks, 0.75, and not the texel's 1.
    job.psConst[3] = {0, 0, 0, 0};  // no tint: the texture itself
    EXPECT_TRUE(Near(Centre(job), Argb(r, g, b, 0.75f)));
}

TEST_F(ShaderPrograms, PixelPrograms5To7MarkEdges) {
    Vertex v = BaseVertex();
    v.v[2][3] = 0.5f;
    // c3 is the blend weight and starts at 1, so the edge result shows undiluted. The vertex alpha
    // of 0.5 should come through unchanged whatever the edge does.
    Job job{kPassVs, "", FullRect(v), {}, {{3, {1, 1, 1, 1}}}};
    // Grey levels 200, 187 and 32. Against flat, slight differs by 13 levels, small enough to stay
    // clear of the clamps, and strong by 168, which drives the result to its limit.
    const uint32_t flat = 0xFFC8C8C8u, slight = 0xFFBBBBBBu, strong = 0xFF202020u;
    const float t0 = 200 / 255.0f, d = 13 / 255.0f;

    job.ps = shader_texts::kPs[5];
    job.texel = {flat, flat, flat, flat};  // no difference keeps the texture
    EXPECT_TRUE(Near(Centre(job), Argb(t0, t0, t0, 0.5f)));
    job.texel[1] = slight;  // darkened by 1 - sat(2 x sat(2 x 3 (4d)^2))
    // With d = 0.051, (4d)^2 is 0.0416 and three equal channels sum to 0.125. Doubled twice that
    // gives k = 0.499, so the texture's 0.784 darkens to about 0.393.
    const float k = std::min(1.0f, 2 * std::min(1.0f, 2 * 3 * (4 * d) * (4 * d)));
    EXPECT_TRUE(Near(Centre(job), Argb((1 - k) * t0, (1 - k) * t0, (1 - k) * t0, 0.5f)));
    job.texel[1] = strong;  // clamped difference: black
    EXPECT_TRUE(Near(Centre(job), Argb(0, 0, 0, 0.5f)));

    job.ps = shader_texts::kPs[6];  // 1 - e: white without edges, black on edges
    job.texel = {flat, flat, flat, flat};
    EXPECT_TRUE(Near(Centre(job), Argb(1, 1, 1, 0.5f)));
    // The odd texel is now in stage 2 with stage 1 flat again, so a difference there must be
    // enough on its own to mark an edge.
    job.texel[2] = strong;
    EXPECT_TRUE(Near(Centre(job), Argb(0, 0, 0, 0.5f)));

    job.ps = shader_texts::kPs[7];  // e: black without edges, white on edges
    job.texel = {flat, flat, flat, flat};
    EXPECT_TRUE(Near(Centre(job), Argb(0, 0, 0, 0.5f)));
    job.texel[1] = slight;  // e = sat(4 x 3 (4d)^2)
    // The same channel sum as for program 5, 0.125, times 4 gives 0.499. Being mid-range, it would
    // expose a wrong scale that the black and white checks cannot.
    const float e = std::min(1.0f, 4 * 3 * (4 * d) * (4 * d));
    EXPECT_TRUE(Near(Centre(job), Argb(e, e, e, 0.5f)));
    // Stage 1 still holds the slight difference here, so getting the plain texture back shows that
    // the weight, and not a lack of edges, removed the effect.
    job.psConst[3] = {0, 0, 0, 0};  // blend weight 0: the texture
    EXPECT_TRUE(Near(Centre(job), Argb(t0, t0, t0, 0.5f)));
}

// Builds a draw whose position on the target tells which matrix was used: the quad stays in the
// left half under the world matrix and lands in the right half under bone 3.
Job PaletteJob(float index) {
    // Identity view-projection; world (c8..c10) keeps x, bone 3 (c11..c13) moves x by +1.
    Job job{shader_texts::kVs0, kColorPs, {}, {}, {}};
    // Each register is a matrix row that is dotted with the position, so the 1 in the last
    // component of c11 gives x + 1. A palette matrix takes three registers and the index counts
    // registers: index 3 added to c8 reaches c11.
    job.vsConst = {
        {0, {1, 0, 0, 0}},  {1, {0, 1, 0, 0}},  {2, {0, 0, 1, 0}},  {3, {0, 0, 0, 1}},
        {8, {1, 0, 0, 0}},  {9, {0, 1, 0, 0}},  {10, {0, 0, 1, 0}}, {11, {1, 0, 0, 1}},
        {12, {0, 1, 0, 0}}, {13, {0, 0, 1, 0}}, {95, {1, 1, 1, 1}},
    };
    Vertex v = BaseVertex();
    // Opaque green cannot be confused with the clear colour, so one pixel in each half shows where
    // the quad went.
    v.v[2] = {0, 1, 0, 1};
    v.v[5] = {index, 0, 0, 0};
    v.v[6] = {1, 0, 0, 0};
    job.strip = QuadStrip(v, -1, -1, 0, 1);  // left half before skinning
    return job;
}

TEST_F(ShaderPrograms, VertexProgram0SkinsThroughThePalette) {
    Image moved = Draw(PaletteJob(3));
    EXPECT_TRUE(Near(moved.At(0.25f, 0.5f), kClear));
    EXPECT_TRUE(Near(moved.At(0.75f, 0.5f), 0xFF00FF00u));
    // a0.x takes the integer rounded down: 3.9 still addresses bone 3.
    Image rounded = Draw(PaletteJob(3.9f));
    // Rounding to the nearest integer would give 4 and start at c12, whose row returns y in place
    // of x, so the quad would not cover the right half as expected.
    EXPECT_TRUE(Near(rounded.At(0.75f, 0.5f), 0xFF00FF00u));
    Image world = Draw(PaletteJob(0));
    // Index 0 selects the world matrix at c8, which leaves the quad where it was built. This is
    // the reverse of the first check, so a fixed offset in the program cannot pass both.
    EXPECT_TRUE(Near(world.At(0.25f, 0.5f), 0xFF00FF00u));
    EXPECT_TRUE(Near(world.At(0.75f, 0.5f), kClear));
}

TEST_F(ShaderPrograms, VertexProgram76WritesDepthAsColour) {
    Job job{shader_texts::kVs76, kColorPs, {}, {}, {}};
    // w' = 0.5 z + 0.5 w; colour = (z' x c4.x + c4.y) / w'.
    job.vsConst = {
        {0, {1, 0, 0, 0}}, {1, {0, 1, 0, 0}}, {2, {0, 0, 1, 0}},      {3, {0, 0, 0.5f, 0.5f}},
        {4, {0.5f, 0.25f, 0, 0}}, {8, {1, 0, 0, 0}}, {9, {0, 1, 0, 0}}, {10, {0, 0, 1, 0}},
        {95, {1, 1, 1, 0.5f}},
    };
    Vertex v = BaseVertex();
    v.v[0][2] = 0.5f;
    // The rgb is zero so that grey in the result can only come from depth. The alpha is scaled by
    // the last component of c95: 0.8 x 0.5 = 0.4.
    v.v[2] = {0, 0, 0, 0.8f};
    // Dividing by 0.75 takes the corners to 2.67, outside the -1..1 range on all sides.
    job.strip = QuadStrip(v, -2, -2, 2, 2);  // still covers the target after the divide by w' = 0.75
    // Both matrices keep z at 0.5, so this is (0.25 + 0.25) / 0.75 = 0.667.
    const float c = (0.5f * 0.5f + 0.25f) / 0.75f;
    EXPECT_TRUE(Near(Centre(job), Argb(c, c, c, 0.4f)));
}

TEST_F(ShaderPrograms, FogOutputAndAlphaReachTheDevicesPixelStages) {
    using namespace plat::gpu;
    // oFog is the fog factor: 1 keeps the colour, 0 gives the fog colour.
    Job job{std::string("vs.1.1\n") + kDecl + "mov oPos, v0\nmov oD0, c5\nmov oFog, c4.x\n", kColorPs,
            FullRect(BaseVertex()), {{4, {0.25f, 0, 0, 0}}, {5, {0, 0, 0, 1}}}, {}};
    job.renderStates = {{RS_FOGENABLE, 1}, {RS_FOGCOLOR, 0xFFFFFFFFu}};
    // The vertex colour is black and the fog white, so a factor of 0.25 leaves three quarters of
    // the fog: 0.75. Alpha stays at the program's 1, since fog mixes only the colour.
    EXPECT_TRUE(Near(Centre(job), Argb(0.75f, 0.75f, 0.75f, 1)));
    // A program without a fog output is not fogged at all (not pure fog colour).
    Job unfogged{std::string("vs.1.1\n") + kDecl + "mov oPos, v0\nmov oD0, c5\n", kColorPs, FullRect(BaseVertex()),
                 {{5, {0.2f, 0.4f, 0.6f, 1}}}, {}};
    unfogged.renderStates = {{RS_FOGENABLE, 1}, {RS_FOGCOLOR, 0xFFFFFFFFu}};
    EXPECT_TRUE(Near(Centre(unfogged), Argb(0.2f, 0.4f, 0.6f, 1)));
    // Pixel program 0's cut-out alpha drives the alpha test.
    Vertex v = BaseVertex();
    Job cut{kPassVs, shader_texts::kPs[0], FullRect(v), {}, {{0, {0, 0, 0, 0.5f}}}};
    // The reference is on the 0..255 scale. A cut-out alpha of 0 fails it, and the pixel keeps the
    // clear colour; without the test it would be written as white with alpha 0, which the
    // comparison with kClear tells apart.
    cut.renderStates = {{RS_ALPHATESTENABLE, 1}, {RS_ALPHAFUNC, CMP_GREATEREQUAL}, {RS_ALPHAREF, 128}};
    cut.texel[0] = 0x7DFFFFFFu;
    EXPECT_TRUE(Near(Centre(cut), kClear));
    cut.texel[0] = 0x80FFFFFFu;
    // The texel passes the threshold, the program outputs alpha 1, and 255 >= 128 lets the white
    // vertex colour through.
    EXPECT_TRUE(Near(Centre(cut), 0xFFFFFFFFu));
}

TEST_F(ShaderPrograms, UnusualButValidTextsCompile) {
    using namespace plat::gpu;
    // Uses the underscore spelling of the version, where the drawing tests use the dotted one;
    // both must be accepted.
    const std::string vs = std::string("vs_1_1\n") + kDecl;
    // These are only compiled, not drawn, so a pass says nothing about their results. They gather
    // spellings the parser has to take: numbers with a leading point or an exponent, an a0 offset
    // that is subtracted or written first, matrix instructions with negated sources or partial
    // masks, and paired instructions with stacked modifiers.
    const std::string texts[] = {
        vs + "def c90, -.5, 1e-10, 2, 1e20\nmov a0.x, v5.x\nmov r0, c[a0.x - 2]\nm3x4 r1, -v1, c[90 + a0.x]\n"
             "mov oPos, r0\nmov oFog, r1.y\nmov oPts, r1.x\nmov oT7, r1\nnop\n",
        vs + "m4x4 oPos, v0, c0\nexpp r2.xz, v0.y\nlogp r3, -v0\nlit r4, r2\ndst r5, r3, r4\nfrc r6.xy, r5\n"
             "m3x2 r7.y, r6, c90\nm4x3 oT3.xz, r7, c4\nmov oD1.w, r7.y\n",
        "ps_1_1\ntexcoord t0\ntexkill t1\ntex t2\nmad_sat r0.rgb, t0_bx2, -t2_bias, 1-v1\n+lrp_d2 r0.a, v0.b, t0, c7\n"
        "dp3_x4 t0.rgb, r0, t2\n+cnd r0.a, r0.a, t0.b, -c1.a\nnop\n",
    };
    for (const std::string& text : texts) {
        Shader* shader = nullptr;
        std::string error;
        // The program text is printed with the compiler's message, because the loop gives no other
        // hint of which text failed.
        EXPECT_EQ(gputest::Shared().device->CreateShaderFromAssembly(text, &shader, &error), OK) << text << error;
        if (shader) shader->Release();
    }
}

// ---------------------------------------------------------------- instruction semantics

struct Case {
    // One row of an instruction table: c holds the constants for the stage under test, and
    // expected is r, g, b, a before conversion to bytes. Negative results are entered as 0, as the
    // target cannot hold them.
    const char* body;  // program text after the header (and, for vertex cases, the declarations)
    std::map<int, Vec4> c;
    Vec4 expected;
};

// Most rows feed constants through one instruction and read r0 back. For the modifiers, _bias
// subtracts 0.5 (0.75 gives 0.25) and _bx2 also doubles (0.625 gives 0.25). In the first row,
// negating 0.5 gives -0.5, which appears as 0.
TEST_F(ShaderPrograms, PixelInstructionsAndModifiers) {
    // The range rows use intermediate values that leave -1..1, so a missing clamp changes the
    // result. In the first, 0.75 + 0.75 is held at 1 and less 0.5 gives 0.5, where an unclamped
    // sum would give 1. In the second, -1 - 0.5 is held at -1, then adding 1 and 0.5 gives 0.5
    // instead of 0. With mov_sat, -0.5 becomes 0, so the doubled sum is 1 and not 0.
    const Case cases[] = {
        {"mov r0, -c0", {{0, {-0.25f, -0.5f, 0.5f, -1}}}, {0.25f, 0.5f, 0, 1}},
        {"mov r0, 1-c0", {{0, {0.25f, 0.5f, 1, 0}}}, {0.75f, 0.5f, 0, 1}},
        {"mov r0, c0_bias", {{0, {0.75f, 1, 0.5f, 0.625f}}}, {0.25f, 0.5f, 0, 0.125f}},
        {"mov r0, c0_bx2", {{0, {0.75f, 1, 0.5f, 0.625f}}}, {0.5f, 1, 0, 0.25f}},
        {"mov r0, -c0_bx2", {{0, {0.25f, 0, 0.5f, 0.375f}}}, {0.5f, 1, 0, 0.25f}},
        {"mov r0, c0.a", {{0, {0, 0, 0, 0.5f}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"mov r0, c0.b", {{0, {0, 0, 0.25f, 1}}}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"add_x2 r0, c0, c1", {{0, {0.125f, 0.25f, 0, 0.5f}}, {1, {0, 0.125f, 0.125f, 0}}}, {0.25f, 0.75f, 0.25f, 1}},
        {"add_x4 r0, c0, c1", {{0, {0.0625f, 0, 0, 0.25f}}, {1, {0, 0.125f, 0, 0}}}, {0.25f, 0.5f, 0, 1}},
        {"add_d2 r0, c0, c1", {{0, {1, 0.5f, 0, 1}}, {1, {0, 0.5f, 0.5f, 1}}}, {0.5f, 0.5f, 0.25f, 1}},
        // registers hold at most 1: the sum is clamped before the subtraction
        {"add r0, c0, c1\nsub r0, r0, c2", {{0, {0.75f, 0.75f, 0.75f, 1}}, {1, {0.75f, 0, 0, 1}}, {2, {0.5f, 0.5f, 0.5f, 0}}},
         {0.5f, 0.25f, 0.25f, 1}},
        // and at least -1
        {"sub r0, c0, c1\nadd r0, r0, c2\nadd r0, r0, c3",
         {{0, {-1, 0, 0, 1}}, {1, {0.5f, 0, 0, 0}}, {2, {1, 0, 0, 0}}, {3, {0.5f, 0, 0, 0}}},
         {0.5f, 0, 0, 1}},
        // constants are read clamped to [-1, 1]
        {"mul r0, c0, c1", {{0, {4, 4, 4, 4}}, {1, {0.5f, 0.25f, 0, 1}}}, {0.5f, 0.25f, 0, 1}},
        {"mov_sat r0, c0\nadd_x2 r0, r0, c1", {{0, {-0.5f, 0.25f, 0.125f, 1}}, {1, {0.5f, 0, 0, 0}}},
         {1, 0.5f, 0.25f, 1}},
        {"mad r0, c0, c1, c2", {{0, {0.5f, 0.5f, 1, 1}}, {1, {0.5f, 1, 0.25f, 1}}, {2, {0, 0.25f, 0.5f, 0}}},
         {0.25f, 0.75f, 0.75f, 1}},
        {"dp3 r0, c0, c1", {{0, {0.5f, 0.25f, 0.5f, 1}}, {1, {0.5f, 1, 0, 1}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"dp4 r0, c0, c1", {{0, {0.5f, 0.25f, 0.5f, 0.5f}}, {1, {0.5f, 1, 0, 0.5f}}}, {0.75f, 0.75f, 0.75f, 0.75f}},
        {"lrp r0, c0, c1, c2", {{0, {0.25f, 1, 0, 0.5f}}, {1, {1, 1, 1, 1}}, {2, {0, 0.5f, 0.5f, 0}}},
         {0.25f, 1, 0.5f, 0.5f}},
        // cnd picks the second source only when r0.a is above one half
        {"mov r0, c0\ncnd r0, r0.a, c1, c2", {{0, {0, 0, 0, 0.5f}}, {1, {1, 1, 1, 1}}, {2, {0.25f, 0.25f, 0.25f, 0.25f}}},
         {0.25f, 0.25f, 0.25f, 0.25f}},
        {"mov r0, c0\ncnd r0, r0.a, c1, c2", {{0, {0, 0, 0, 0.51f}}, {1, {1, 1, 1, 1}}, {2, {0.25f, 0.25f, 0.25f, 0.25f}}},
         {1, 1, 1, 1}},
        // paired instructions read their sources before either writes
        {"mov r0, c0\nadd r0.rgb, r0, c1\n+mov r0.a, r0.b", {{0, {0, 0, 0.25f, 1}}, {1, {0.5f, 0.5f, 0.5f, 0}}},
         {0.5f, 0.5f, 0.75f, 0.25f}},
        {"mov r1, c0\nmov r0.rgb, c1\n+mov r0.a, 1-r1.b", {{0, {0, 0, 0.25f, 0}}, {1, {0.5f, 0.25f, 0, 0}}},
         {0.5f, 0.25f, 0, 0.75f}},
        // def replaces the application's constant
        {"def c0, 0.25, 0.5f, 0.75, 1.0f\nmov r0, c0", {{0, {1, 1, 1, 1}}}, {0.25f, 0.5f, 0.75f, 1}},
        // texcoord reads the clamped coordinate as a colour with alpha 1
        {"texcoord t0\nmov r0, t0", {}, {0.25f, 1, 0, 1}},
        // texkill drops pixels with a negative coordinate
        {"texkill t1\nmov r0, c0", {{0, {1, 1, 1, 1}}}, {0, 0, 0, 0}},
        {"texkill t2\nmov r0, c0", {{0, {0.5f, 1, 1, 1}}}, {0.5f, 1, 1, 1}},
    };
    // Hands c4 and c5 to the pixel program as t0 and t1. Coordinate t2 is left unwritten, and the
    // texkill t2 row expects the pixel to survive that.
    const std::string vs = std::string("vs.1.1\n") + kDecl +
                           "mov oPos, v0\nmov oD0, v2\nmov oT0, c4\nmov oT1, c5\n";
    for (const Case& c : cases) {
        Job job{vs, std::string("ps.1.1\n") + c.body + "\n", FullRect(BaseVertex()), {}, c.c};
        // Chosen for the texcoord row: 1.5 must clamp to 1 and -0.5 to 0, and the fourth
        // component, 0.5, must be replaced by alpha 1.
        job.vsConst[4] = {0.25f, 1.5f, -0.5f, 0.5f};
        // The negative y alone has to make texkill t1 drop the pixel, leaving the clear colour.
        job.vsConst[5] = {0.5f, -0.25f, 0.5f, 0.5f};
        const uint32_t expected = Argb(c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        EXPECT_TRUE(Near(Centre(job), expected)) << c.body;
    }
}

// Rows write to oD0 and rely on kColorPs to show it. Components set to 9 must be ignored: in dp3,
// counting w would add 81. Rows that first move c9 into oD0 check that m4x3, m3x3 and m3x2 leave
// the components they do not compute alone. A short swizzle repeats its last letter, so .yx reads
// y, x, x, x.
TEST_F(ShaderPrograms, VertexInstructions) {
    // Some expected values by hand: expp of -0.75 gives 2^-1 = 0.5, the fraction 0.25, and 2^-0.75
    // = 0.595. logp of 3 gives exponent 1, mantissa 1.5 and log2 of 1.585, halved by c5 to fit the
    // target. rsq and log use the magnitude, so -16 gives 0.25. For a0, -2.2 rounds down to -3 and
    // c8[a0.x] reads c5, where truncation would read c6. Index 10 + 90 is past c95 and -8 + 5 is
    // below c0, so both add zero.
    const Case cases[] = {
        {"mov oD0, -c4", {{4, {-0.25f, -0.5f, 0.5f, -1}}}, {0.25f, 0.5f, 0, 1}},
        {"mov oD0, c4.wzyx", {{4, {0.25f, 0.5f, 0.75f, 1}}}, {1, 0.75f, 0.5f, 0.25f}},
        {"mov oD0, c4.yx", {{4, {0.25f, 0.5f, 0.75f, 1}}}, {0.5f, 0.25f, 0.25f, 0.25f}},
        {"mov r0, c4\nmov r0.yw, c5\nmov oD0, r0", {{4, {0.25f, 0.25f, 0.25f, 0.25f}}, {5, {1, 0.5f, 1, 0.75f}}},
         {0.25f, 0.5f, 0.25f, 0.75f}},
        {"add oD0, c4, c5", {{4, {0.25f, 0.5f, 0, 1}}, {5, {0.5f, -0.25f, 0.5f, -0.5f}}}, {0.75f, 0.25f, 0.5f, 0.5f}},
        {"sub oD0, c4, c5", {{4, {0.75f, 0.5f, 1, 1}}, {5, {0.5f, 0.25f, 0.5f, 0}}}, {0.25f, 0.25f, 0.5f, 1}},
        {"mad oD0, c4, c5, c6", {{4, {2, 0.5f, 1, 1}}, {5, {0.25f, 0.5f, 0.5f, 1}}, {6, {0, 0.25f, 0.25f, -0.5f}}},
         {0.5f, 0.5f, 0.75f, 0.5f}},
        {"dp3 oD0, c4, c5", {{4, {0.5f, 0.25f, 1, 9}}, {5, {0.5f, 1, 0.25f, 9}}}, {0.75f, 0.75f, 0.75f, 0.75f}},
        {"dp4 oD0, c4, c5", {{4, {0.5f, 0.25f, 1, 0.5f}}, {5, {0.5f, 1, 0, -0.25f}}},
         {0.375f, 0.375f, 0.375f, 0.375f}},
        {"rcp oD0, c4.x", {{4, {4, 0, 0, 0}}}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rcp oD0, c4", {{4, {1, 1, 1, 2}}}, {0.5f, 0.5f, 0.5f, 0.5f}},  // no swizzle: .w
        {"rsq oD0, c4.y", {{4, {0, -16, 0, 0}}}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"min oD0, c4, c5", {{4, {0.25f, 1, 0.5f, 0}}, {5, {0.5f, 0.5f, 0.5f, 0.5f}}}, {0.25f, 0.5f, 0.5f, 0}},
        {"max oD0, c4, c5", {{4, {0.25f, 1, 0.5f, 0}}, {5, {0.5f, 0.5f, 0.5f, 0.5f}}}, {0.5f, 1, 0.5f, 0.5f}},
        {"slt oD0, c4, c5", {{4, {0.25f, 1, 0.5f, 0}}, {5, {0.5f, 0.5f, 0.5f, 0.5f}}}, {1, 0, 0, 1}},
        {"sge oD0, c4, c5", {{4, {0.25f, 1, 0.5f, 0}}, {5, {0.5f, 0.5f, 0.5f, 0.5f}}}, {0, 1, 1, 0}},
        {"exp oD0, c4.x", {{4, {-1, 0, 0, 0}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"log oD0, c4.z", {{4, {0, 0, -1.41421356f, 0}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"expp oD0, c4.x", {{4, {-0.75f, 0, 0, 0}}}, {0.5f, 0.25f, 0.59460356f, 1}},
        {"logp r0, c4.x\nmul oD0, r0, c5", {{4, {3, 0, 0, 0}}, {5, {0.5f, 0.5f, 0.5f, 1}}}, {0.5f, 0.75f, 0.79248125f, 1}},
        {"lit oD0, c4", {{4, {0.5f, 0.25f, 0, 0.5f}}}, {1, 0.5f, 0.5f, 1}},
        {"lit oD0, c4", {{4, {-0.5f, 0.25f, 0, 0.5f}}}, {1, 0, 0, 1}},
        {"dst oD0, c4, c5", {{4, {9, 0.5f, 0.25f, 9}}, {5, {9, 0.5f, 9, 0.75f}}}, {1, 0.25f, 0.25f, 0.75f}},
        {"mov r0, c5\nfrc r0.xy, c4\nmov oD0, r0", {{4, {1.25f, -0.25f, 0, 0}}, {5, {0, 0, 0.5f, 1}}},
         {0.25f, 0.75f, 0.5f, 1}},
        {"m4x4 oD0, c4, c5",
         {{4, {1, 0.5f, 0.25f, 1}}, {5, {0.5f, 0, 0, 0}}, {6, {0, 1, 0, 0}}, {7, {0, 0, 1, 0}}, {8, {0, 0, 0, 1}}},
         {0.5f, 0.5f, 0.25f, 1}},
        {"mov oD0, c9\nm4x3 oD0, c4, c5",
         {{4, {1, 0.5f, 0.25f, 1}}, {5, {0.5f, 0, 0, 0}}, {6, {0, 1, 0, 0}}, {7, {0, 0, 0, 0.75f}}, {9, {0, 0, 0, 0.25f}}},
         {0.5f, 0.5f, 0.75f, 0.25f}},
        {"mov oD0, c9\nm3x3 oD0, c4, c5",
         {{4, {1, 0.5f, 0.25f, 9}}, {5, {0.5f, 0, 0, 9}}, {6, {0, 1, 0, 9}}, {7, {0, 0, 1, 9}}, {9, {0, 0, 0, 0.25f}}},
         {0.5f, 0.5f, 0.25f, 0.25f}},
        {"m3x4 oD0, c4, c5",
         {{4, {1, 0.5f, 0.25f, 9}}, {5, {0.5f, 0, 0, 9}}, {6, {0, 1, 0, 9}}, {7, {0, 0, 1, 9}}, {8, {0, 0, 0.5f, 9}}},
         {0.5f, 0.5f, 0.25f, 0.125f}},
        {"mov oD0, c9\nm3x2 oD0, c4, c5",
         {{4, {1, 0.5f, 0.25f, 9}}, {5, {0.5f, 0, 0, 9}}, {6, {0, 1, 0, 9}}, {9, {0, 0, 0.75f, 0.25f}}},
         {0.5f, 0.5f, 0.75f, 0.25f}},
        // relative addressing: mov into a0 rounds down
        {"mov a0.x, c4.x\nmov oD0, c[a0.x + 5]", {{4, {0.6f, 0, 0, 0}}, {5, {1, 0, 0, 1}}, {6, {0, 1, 0, 1}}}, {1, 0, 0, 1}},
        {"mov a0.x, c4.x\nmov oD0, c[a0.x + 5]", {{4, {1.99f, 0, 0, 0}}, {5, {1, 0, 0, 1}}, {6, {0, 1, 0, 1}}}, {0, 1, 0, 1}},
        {"mov a0.x, c4.y\nmov oD0, c8[a0.x]", {{4, {0, -2.2f, 0, 0}}, {5, {0.25f, 0.5f, 0.75f, 1}}, {6, {1, 0, 0, 1}}},
         {0.25f, 0.5f, 0.75f, 1}},
        {"mov a0.x, c4.x\nm4x4 oD0, c5, c[a0.x + 4]",
         {{4, {2, 0, 0, 0}}, {5, {1, 1, 1, 1}}, {6, {0.25f, 0, 0, 0}}, {7, {0, 0.5f, 0, 0}}, {8, {0, 0, 0.75f, 0}},
          {9, {0, 0, 0, 1}}},
         {0.25f, 0.5f, 0.75f, 1}},
        // relative reads outside c0..c95 give zero
        {"mov a0.x, c4.x\nadd oD0, c[a0.x + 90], c5", {{4, {10, 0, 0, 0}}, {5, {0.25f, 0.5f, 0.75f, 1}}},
         {0.25f, 0.5f, 0.75f, 1}},
        {"mov a0.x, c4.x\nadd oD0, c[a0.x + 5], c5", {{4, {-8, 0, 0, 0}}, {5, {0.25f, 0.5f, 0.75f, 1}}},
         {0.25f, 0.5f, 0.75f, 1}},
        // def replaces the application's constant, also through a0
        {"def c6, 0.25, 0.5, 0.75, 1\nmov oD0, c6", {{6, {1, 1, 1, 1}}}, {0.25f, 0.5f, 0.75f, 1}},
        {"def c6, 0.25, 0.5, 0.75, 1\nmov a0.x, c4.x\nmov oD0, c[a0.x + 5]", {{4, {1, 0, 0, 0}}, {6, {1, 1, 1, 1}}},
         {0.25f, 0.5f, 0.75f, 1}},
        // the vertex's own registers and the other outputs
        {"mov oD0, v2", {}, {0.25f, 0.5f, 0.75f, 1}},
        {"mov oD0, c4\nmov oD1, c5\nmov oT0, c6", {{4, {0.25f, 0.25f, 0.25f, 1}}, {5, {0.5f, 0.5f, 0.5f, 1}}, {6, {0, 0.5f, 0, 0}}},
         {0.75f, 1, 0.75f, 1}},
    };
    Vertex v = BaseVertex();
    // Three distinct colour values, so the row that copies v2 would show swapped channels.
    v.v[2] = {0.25f, 0.5f, 0.75f, 1};
    for (const Case& c : cases) {
        // The position is written before the body, so a row only has to produce its colour. Its
        // constants go to the vertex stage, and the pixel constants stay zero.
        Job job{std::string("vs.1.1\n") + kDecl + "mov oPos, v0\n" + c.body + "\n", kColorPs, FullRect(v), c.c, {}};
        // Chosen by searching the row's text, so a new row that mentions oT0 also gets this
        // program. The colours sum to 0.75, then t0 adds 0.5 to green, which clamps to 1. The
        // second add is limited to rgb because texcoord supplies an alpha of 1.
        if (std::string(c.body).find("oT0") != std::string::npos)  // second colour and coordinates reach the pixel
            job.ps = "ps.1.1\ntexcoord t0\nadd r0, v0, v1\nadd r0.rgb, r0, t0\n";
        const uint32_t expected = Argb(c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        EXPECT_TRUE(Near(Centre(job), expected)) << c.body;
    }
}

}  // namespace
