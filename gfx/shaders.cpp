// The program texts. Most vertex programs are combinations of a few blocks
// (transform, skinning, lighting, fog, masks, texture-coordinate makers);
// each text is put together once from its blocks.
//
// Temporaries: r0 world position, r1 r2 r4 r5 skinning and lighting work,
// r3 the transformed normal, r6 the diffuse colour, r7 fog, r8 r9 work,
// r10 the mask factor, r11 = (1, 0, -, -).
#include "gfx/shaders.h"

#include <array>
#include <string>

namespace {

using S = std::string;

// Declares the inputs v0 to v6 in the order of the seven MeshVertex registers. Every vertex
// program begins with it, so a change of the vertex layout has to be made here as well.
const char* kHead =
    "vs.1.1 \ndcl_position0 v0;\ndcl_position1 v1;\ndcl_position2 v2;\ndcl_position3 v3;\n"
    "dcl_position4 v4;\ndcl_position5 v5;\ndcl_position6 v6;\n";

// Spells a constant register, so C(88) gives "c[88]".
S C(int n) { return "c[" + std::to_string(n) + "]"; }

// r11.x = 1, r11.y = 0 (v0.w is 1 for every vertex).
S Ones() { return "sge r11.x, v0.w, v0.w \nslt r11.y, v0.w, v0.w \n"; }

// E: the position moved along v1 by a constant (outline and halo passes); into r8.
S Extrude(const S& by) { return "mov r8, v0 \nmad r8.xyz, v1.xyz, " + by + ", v0.xyz \n"; }

// T: rigid world position by c8..c10 (T4: by c4..c6); normal by the same rows.
S Rigid(const S& p = "v0", int base = 8, bool normals = false) {
    // One dp4 per matrix row, with the translation in the fourth component, which counts because
    // the position's w is 1. The rows take three registers from base, and w is copied over since
    // no fourth row exists.
    S s = "dp4 r0.x, " + p + ", " + C(base) + " \ndp4 r0.y, " + p + ", " + C(base + 1) + " \ndp4 r0.z, " + p +
          ", " + C(base + 2) + " \nmov r0.w, v0.w \n";
    // dp3 leaves out the fourth component, so the normal is turned but not moved. Blocks that read
    // r3 need this part, or another block that writes r3.
    if (normals)
        s += "dp3 r3.x, v1, " + C(base) + " \ndp3 r3.y, v1, " + C(base + 1) + " \ndp3 r3.z, v1, " + C(base + 2) +
             " \n";
    return s;
}
// T0: already in world space.
S World(const S& p = "v0") { return "mov r0, " + p + " \nmov r3.xyz, v1.xyz \n"; }

// S2 / S4: skinning with palette indices v5 and weights v6 (index = register offset).
S Skin(int bones, const S& p = "v0", bool normals = false) {
    static const char* comp = "xyzw";
    S s;
    for (int b = 0; b < bones; ++b) {
        // The vertex stores the bone number times 3, since a bone takes three registers. Bone 2 is
        // stored as 6 and reads c[14], c[15] and c[16]. a0.x is the only address register of
        // vs.1.1, so it is loaded again for each bone.
        const S idx = S("v5.") + comp[b];
        s += "mov a0.x, " + idx + " \n";
        s += "dp4 r1.x, " + p + ", c[a0.x + 8] \ndp4 r1.y, " + p + ", c[a0.x + 9] \ndp4 r1.z, " + p +
             ", c[a0.x + 10] \n";
        if (normals) s += "dp3 r4.x, v1, c[a0.x + 8] \ndp3 r4.y, v1, c[a0.x + 9] \ndp3 r4.z, v1, c[a0.x + 10] \n";
        const S w = S("v6.") + comp[b];
        // The first bone writes the sum with mul and later ones add to it with mad, so r0 and r3
        // need no clearing. The weights are used as they come: they must add up to 1, or the
        // position shrinks or grows.
        if (b == 0) {
            s += "mul r0.xyz, r1.xyz, " + w + " \n";
            if (normals) s += "mul r3.xyz, r4.xyz, " + w + " \n";
        } else {
            s += "mad r0.xyz, r1.xyz, " + w + ", r0.xyz \n";
            if (normals) s += "mad r3.xyz, r4.xyz, " + w + ", r3.xyz \n";
        }
    }
    // The weighted sum covers xyz only, so w is set once at the end for the projection.
    return s + "mov r0.w, v0.w \n";
}

// Normal skinned with two bones over a rigid position (programs 58, 62, 63).
S SkinNormal2() {
    // Writes r3 and uses only a0 and r4 besides, so the rigid position in r0 survives. The blend
    // leaves the normal unnormalised.
    return "mov a0.x, v5.x \ndp3 r4.x, v1, c[a0.x + 8] \ndp3 r4.y, v1, c[a0.x + 9] \ndp3 r4.z, v1, c[a0.x + 10] \n"
           "mul r3.xyz, r4.xyz, v6.x \nmov a0.x, v5.y \ndp3 r4.x, v1, c[a0.x + 8] \ndp3 r4.y, v1, c[a0.x + 9] \n"
           "dp3 r4.z, v1, c[a0.x + 10] \nmad r3.xyz, r4.xyz, v6.y, r3.xyz \n";
}

// Works in place and uses the w component of the same register for the length, so any value kept
// there is lost. r must be a bare register name, because the swizzles are appended to it.
S Normalize(const S& r) { return "dp3 " + r + ".w, " + r + ", " + r + " \nrsq " + r + ".w, " + r + ".w \nmul " + r + ".xyz, " + r + ".xyz, " + r + ".w \n"; }

// Clip position by c0..c3 (into oPos, or into r9 when something follows).
S Project(const S& out = "oPos") { return "m4x4 " + out + ", r0, c[0] \n"; }

// K: vertices near c88 are pushed away from it.
S Push(int params = 87, int centre = 88) {
    // The strength is params.x minus the squared distance, times params.z, and it is dropped when
    // the difference is below params.y. With x 100, y 0 and z 0.02, a vertex 6 units away moves
    // outward by (100 - 36) x 0.02 = 1.28, and one 12 units away stays. It must come before
    // Project, which reads the moved r0.
    return "add r8.xyz, r0.xyz, -" + C(centre) + ".xyz \ndp3 r8.w, r8, r8 \nadd r9.x, " + C(params) +
           ".x, -r8.w \nsge r9.y, r9.x, " + C(params) + ".y \nrsq r8.w, r8.w \nmul r8.xyz, r8.xyz, r8.w \nmul r9.x, r9.x, " +
           C(params) + ".z \nmul r9.x, r9.x, r9.y \nmad r0.xyz, r8.xyz, r9.x, r0.xyz \n";
}

// F: fog factor from the distance to the eye; F' with other registers, fog output only.
S Fog(int eye = 80, int params = 81, bool toSecondAlpha = true) {
    // The result is 1 minus the scaled distance beyond params.x, held between 1 - params.z and
    // params.w. With x 100, y 0.01, z 0 and w 0.2, a distance of 50 gives 1, 150 gives 0.5 and 300
    // gives 0.2. It reads r11.x, so Ones has to come earlier in the text.
    S s = "add r7.xyz, r0.xyz, -" + C(eye) + ".xyz \ndp3 r7.w, r7, r7 \nrsq r7.w, r7.w \nrcp r7.w, r7.w \nadd r7.w, r7.w, -" +
          C(params) + ".x \nmul r7.w, r7.w, " + C(params) + ".y \nmax r7.w, r7.w, " + C(params) +
          ".z \nadd r7.w, r11.x, -r7.w \nmax r7.w, r7.w, " + C(params) + ".w \nmov oFog, r7.w \n";
    // Programs using this write only oD1.xyz themselves. Programs that fill all of oD1 pass false,
    // so that their alpha is not replaced by fog.
    if (toSecondAlpha) s += "mov oD1.w, r7.w \n";
    return s;
}

// M: mask factor (colour rgb, 1 above the height else 0) into r10.
S Mask(const S& colour, const S& height, bool below = false) {
    // Multiplying a colour by r10 tints it and sets its alpha to 0 on the masked side. A vertex
    // exactly at the height passes sge and fails slt, so programs 32 and 43, which differ only in
    // this choice, share the surface without a gap or an overlap.
    return S(below ? "slt" : "sge") + " r10.w, r0.z, " + height + " \nmov r10.xyz, " + colour + ".xyz \n";
}

// L3: coloured directional lights (c90/c91, c92/c93, c94/c95), ambient c7.xyz,
// lower bound c7.w, the vertex colour as the upper limit. Result in r6.
S Lights3() {
    // The limit keeps ambient and light from brightening a vertex beyond its own colour: colour
    // 0.5, light 1.2 and ambient 0.1 give 0.6 + 0.1 = 0.7, cut to 0.5. r3 is used as it comes, so
    // the length of a blended normal affects the light.
    return "dp3 r5.x, r3, c[90] \nmax r5.x, r5.x, c[7].w \ndp3 r5.y, r3, c[92] \nmax r5.y, r5.y, c[7].w \n"
           "dp3 r5.z, r3, c[94] \nmax r5.z, r5.z, c[7].w \nmul r4.xyz, r5.x, c[91].xyz \nmad r4.xyz, r5.y, c[93].xyz, r4.xyz \n"
           "mad r4.xyz, r5.z, c[95].xyz, r4.xyz \nmad r6.xyz, v2.xyz, r4.xyz, c[7].xyz \nmin r6.xyz, r6.xyz, v2.xyz \n"
           "mov r6.w, v2.w \n";
}
// L4: one direction c6 on the normalised normal.
S Light1() {
    // Normalises r3 in place, so later blocks see the unit normal. The light is held between c7.w
    // and 1, and alpha comes from the position's w, which is 1, not from the vertex colour.
    return Normalize("r3") +
           "dp3 r5.x, r3, c[6] \nmax r5.x, r5.x, c[7].w \nmin r5.x, r5.x, r11.x \nmad r6.xyz, v2.xyz, r5.x, c[7].xyz \n"
           "min r6.xyz, r6.xyz, v2.xyz \nmov r6.w, v0.w \n";
}
// L3': plain directional lights c90, c91, c93.
S LightsPlain() {
    // The lower bound is applied to each light before the sum, so a vertex turned away from all
    // three still gets 3 x c7.w. Alpha is 1, taken from v0.w.
    return "dp3 r5.x, r3, c[90] \nmax r5.x, r5.x, c[7].w \ndp3 r5.y, r3, c[91] \nmax r5.y, r5.y, c[7].w \n"
           "dp3 r5.z, r3, c[93] \nmax r5.z, r5.z, c[7].w \nadd r5.x, r5.x, r5.y \nadd r5.x, r5.x, r5.z \n"
           "mad r6.xyz, v2.xyz, r5.x, c[7].xyz \nmin r6.xyz, r6.xyz, v2.xyz \nmov r6.w, v0.w \n";
}
// R: ramp coordinate from the three lights, limited to c5.x..c5.y.
S Ramp(const S& out) {
    // Only the first component of the summed light is used, so the red parts of the light colours
    // and of the ambient decide the shade. Both texture coordinates get that value, which reads
    // the ramp along its diagonal. It also overwrites r4 and r5.
    return "dp3 r5.x, r3, c[90] \nmax r5.x, r5.x, c[7].w \ndp3 r5.y, r3, c[92] \nmax r5.y, r5.y, c[7].w \n"
           "dp3 r5.z, r3, c[94] \nmax r5.z, r5.z, c[7].w \nmul r4.xyz, r5.x, c[91].xyz \nmad r4.xyz, r5.y, c[93].xyz, r4.xyz \n"
           "mad r4.xyz, r5.z, c[95].xyz, r4.xyz \nadd r4.x, r4.x, c[7].x \nmax r4.x, r4.x, c[5].x \nmin r4.x, r4.x, c[5].y \n"
           "mov " + out + ".xy, r4.x \n";
}
// P6: six point lights (c84/c85 .. c94/c95), material c83. Result in r6.
S PointLights6() {
    // Starts from the vertex colour and adds the lights to it, so an unlit vertex keeps its own
    // colour before the final multiplication by c83.
    S s = "mov r6, v2 \n";
    for (int k = 0; k < 6; ++k) {
        const int p = 84 + 2 * k;
        // rsq of the squared distance gives 1 / distance, so light falls off linearly with
        // distance and is capped at 1: with w 10 it is full up to 10 units and half at 20. The
        // last pair, for k = 5, is c94 and c95.
        s += "add r5.xyz, r0.xyz, -" + C(p) + ".xyz \ndp3 r5.w, r5, r5 \nrsq r5.w, r5.w \nmul r5.w, r5.w, " + C(p) +
             ".w \nmin r5.w, r5.w, r11.x \nmad r6.xyz, " + C(p + 1) + ".xyz, r5.w, r6.xyz \n";
    }
    return s + "mul r6, r6, c[83] \n";
}
// B: constant screen-size offset along v1.xy (scaled by `scale`), r9 the clip position.
S ScreenOffset(const S& scale = "c[6].w") {
    // Expects the clip position in r9, so the program has to project into r9 first. This block
    // writes oPos itself, after the offset.
    return "add r8.x, r9.w, -r9.z \nmul r8.x, r8.x, " + scale + " \nmad r9.xy, v1.xy, r8.x, r9.xy \nmov oPos, r9 \n";
}
// Q: screen-space texture coordinates from the clip position in r9.
S ScreenTex(bool limits = true) {
    // Divides by w, then scales by c4.xy and shifts by c5.xy. With scale (0.5, -0.5) and shift
    // (0.5, 0.5), a clip position of x 1, y 1 and w 2 becomes (0.75, 0.25).
    S s = "rcp r8.w, r9.w \nmul r8.xy, r9.xy, r8.w \nmad r8.xy, r8.xy, c[4].xy, c[5].xy \n";
    // Keeps the coordinates between c5.w and c4.zw. Program 60 leaves the limits out.
    if (limits) s += "max r8.xy, r8.xy, c[5].w \nmin r8.xy, r8.xy, c[4].zw \n";
    return s + "mov oT0.xy, r8.xy \n";
}
// X: reflection coordinates (eye c5, size c6) into `out`.
S Reflect(const S& out) {
    // Mirrors the unit vector to the eye about the normal, adds 1 to y and divides by the
    // resulting length, as for a sphere map. With c6.x and c6.z at 0.5, a mirrored vector along +y
    // lands in the centre, (0.5, 0.5). The normal is copied to r4 first, so r3 stays unchanged;
    // the block needs r3 and r11.x set.
    return "add r8.xyz, c[5].xyz, -r0.xyz \n" + Normalize("r8") + "mov r4.xyz, r3.xyz \n" + Normalize("r4") +
           "dp3 r9.w, r8, r4 \nadd r9.w, r9.w, r9.w \nmul r9.xyz, r4.xyz, r9.w \nadd r9.xyz, r8.xyz, -r9.xyz \n" +
           Normalize("r9") + "add r9.y, r9.y, r11.x \ndp3 r9.w, r9, r9 \nrsq r9.w, r9.w \nmul r9.w, r9.w, c[6].x \n" +
           "mad " + out + ".x, r9.x, r9.w, c[6].x \nmad " + out + ".y, r9.z, r9.w, c[6].z \n";
}
// V: view-basis coordinates into oT1.
S ViewBasis() {
    // Each output is a dot product of the normal with one column of c91 to c93, scaled and shifted
    // by c6.x, with y flipped. At c6.x 0.5 the range -1 to 1 becomes 0 to 1. The limits catch
    // normals that are longer than 1.
    return "mul r8.x, r3.x, c[91].x \nmad r8.x, r3.y, c[92].x, r8.x \nmad r8.x, r3.z, c[93].x, r8.x \n"
           "mul r8.y, r3.x, c[91].y \nmad r8.y, r3.y, c[92].y, r8.y \nmad r8.y, r3.z, c[93].y, r8.y \n"
           "mad r8.x, r8.x, c[6].x, c[6].x \nmad r8.y, -r8.y, c[6].x, c[6].x \nmax r8.xy, r8.xy, r11.y \n"
           "min r8.xy, r8.xy, r11.x \nmov oT1.xy, r8.xy \nmov oT1.zw, r11.x \n";
}
// W: sway around the anchor (v5.z, v5.w, v6.z); r10.x the sway amount.
S Sway() {
    // Gives 1 minus the scaled squared distance from the anchor to the centre, with the scaled
    // part held between c6.y and 1. At c6.x 0.01 and c6.y 0, 5 units give 1 - 0.25 = 0.75, and 10
    // or more give 0.
    auto term = [](int centre) {
        return "add r9.xyz, r8.xyz, -" + C(centre) + ".xyz \ndp3 r9.w, r9, r9 \nmul r9.w, r9.w, c[6].x \n"
               "max r9.w, r9.w, c[6].y \nmin r9.w, r9.w, r11.x \nadd r9.w, r11.x, -r9.w \n";
    };
    // The anchor lies in index and weight components that two-bone skinning leaves unread, so this
    // block cannot share a vertex with four-bone skinning. v6.w scales the sway per vertex. r10.x
    // stays set because programs 18 and 49 use it again for the second colour.
    return "mov r8.x, v5.z \nmov r8.y, v5.w \nmov r8.z, v6.z \n" + term(5) + "mul r10.x, r9.w, c[5].w \n" + term(95) +
           "mad r10.x, r9.w, c[95].w, r10.x \nadd r10.x, r10.x, c[6].w \nmul r10.x, r10.x, v6.w \n"
           "mad r0.xyz, c[7].xyz, r10.x, r0.xyz \n";
}
// Glow of programs 22 and 23 on the world position.
S Glow() {
    // Squares the difference between c90.w and the distance, subtracts c91.w, then applies the
    // lower bound c91.x, the factor c91.y, the vertex alpha and the upper bound c91.z. With c90.w
    // 10 and a distance of 4 the square is 36. It writes oD0 completely, so programs using it add
    // no diffuse block.
    return "add r8.xyz, r0.xyz, -c[90].xyz \ndp3 r8.w, r8, r8 \nrsq r8.w, r8.w \nrcp r8.w, r8.w \n"
           "add r8.w, c[90].w, -r8.w \nmul r8.w, r8.w, r8.w \nadd r8.w, r8.w, -c[91].w \nmax r8.w, r8.w, c[91].x \n"
           "mul r8.w, r8.w, c[91].y \nmul r8.w, r8.w, v2.w \nmin r8.w, r8.w, c[91].z \nmov oD0.xyz, r8.w \nmov oD0.w, v2.w \n";
}
// D: depth as colour (z' x c4.x + c4.y) / w' with alpha v2.w x c95.w.
S DepthColour() {
    // Computes just z and w of the clip position again, because oPos cannot be read back. With c4
    // as (1, 0), z 50 and w 100 give a grey of 0.5.
    return "dp4 r8.z, r0, c[2] \ndp4 r8.w, r0, c[3] \nmad r8.z, r8.z, c[4].x, c[4].y \nrcp r8.w, r8.w \n"
           "mul oD0.xyz, r8.z, r8.w \nmul oD0.w, v2.w, c[95].w \n";
}
// Projected texture and shadow term of programs 1 and 7 (p = rigid world position in r8).
S ProjectedTex() {
    // The row c94 is skipped because only x, y and w are needed for the lookup. Two results are
    // left for the caller: r9.xyz, the vector from the vertex to c6, which program 1 compares with
    // the normal, and r4.x, a term that grows with its squared length.
    return "dp4 r9.x, r8, c[92] \ndp4 r9.y, r8, c[93] \ndp4 r9.w, r8, c[95] \nrcp r9.w, r9.w \nmul oT0.xy, r9.xy, r9.w \n"
           "add r9.xyz, c[6].xyz, -r8.xyz \ndp3 r9.w, r9, r9 \nmad r4.x, r9.w, c[5].y, c[5].x \n";
}

const S kDiffuse = "mul oD0, v2, c[95] \n";
const S kSecond = "mov oD1, v4 \n";
const S kTex = "mov oT0.xy, v3.xy \n";
// Built from the three strings above, so it has to stay below them: namespace constants are
// initialised in the order they are written.
const S kStd = kDiffuse + kSecond + kTex;

// Slots that are not assigned stay empty strings, which VertexProgramText reports as null.
std::array<S, 81> BuildVertexPrograms() {
    std::array<S, 81> v;
    // Adds the header and the r11 constants, so a body may use r11.x and r11.y at once. The order
    // of blocks inside a body matters: position first, then the blocks that read r0, r3 or r9.
    auto set = [&](int slot, const S& body) { v[slot] = kHead + Ones() + body; };
    const S rigidN = Rigid("v0", 8, true);

    set(0, Skin(2) + Project() + kStd);
    set(1, Skin(2, "v0", true) + Project("r9") + "mad r9.z, r9.w, -c[6].w, r9.z \nmov oPos, r9 \n" + Rigid() +
               "mov r8, r0 \n" + ProjectedTex() +
               "dp3 r9.w, r3, r9 \nslt r4.y, r9.w, c[5].z \nadd oD1.xyz, r4.x, r4.y \nadd r4.z, c[6].w, c[5].x \n"
               "add oD1.w, r4.z, r4.y \nmov oD0, c[4] \n");
    set(2, Skin(2, "v0", true) + Project() + Lights3() + "mov oD0, r6 \n" + kSecond + kTex);
    set(3, Skin(2, "v0", true) + Project() + Light1() + "mov oD0, r6 \n" + kSecond + kTex);
    set(4, Extrude("c[6].xyz") + Skin(2, "r8") + Project() + "mul oD0, v2, c[7] \nmov oD1, c[5] \n" + kTex);
    set(5, "m4x4 oPos,v0,c[0] \n" + kStd);
    set(6, Extrude("c[6].xyz") + World("r8") + Project() + "mov oD0, c[7] \nmov oD1, c[5] \n" + kTex);
    set(7, Rigid() + "mov r8, r0 \nm4x4 oPos, v0, c[12] \n" + ProjectedTex() +
               "sge r4.y, r8.z, c[6].z \nadd r4.x, r4.x, r4.y \nadd oD1.xyz, r4.x, c[91].xyz \nadd r4.z, c[6].w, c[5].x \n"
               "add r4.z, r4.z, r4.y \nadd oD1.w, r4.z, c[91].w \nmov oD0.xyz, c[4].xyz \nmov oD0.w, v2.w \n");
    set(8, World() + Project("r9") + ScreenOffset() + kStd);
    set(9, Rigid("v0", 4) + Push() + Project("r9") + "add oPos, r9, c[94] \n" + kDiffuse + kSecond +
               "add oT0.xy, v3.xy, c[93].xy \n");
    set(10, World() + Project() + "mov oD0, v2 \nmov oD1, v4 \n" + kTex);
    set(12, "add r0, v0, v1 \nmov r0.w, v0.w \n" + Project("r9") + "mov oPos, r9 \n" +
                "mad r8, v1, -c[5].z, v0 \nm4x4 r9, r8, c[0] \n" + ScreenTex() + "mov oD0, v2 \n" + kSecond);
    set(13, Extrude("c[5].w") + Skin(2, "r8", true) + Project() + Light1() + "mov oD0, r6 \nmov oD1, c[5] \n" + kTex);
    // Each of the centres c86 to c89 gives a factor from the xy offset, scaled by its own
    // component of c85 and shifted by its w. The smallest factor wins and darkens r6, so this has
    // to follow the lighting; alpha is untouched.
    auto fourMasks = [] {
        S s;
        for (int k = 0; k < 4; ++k) {
            const char c = "xyzw"[k];
            s += "add r8.xy, r0.xy, -" + C(86 + k) + ".xy \nmul r8.z, r8.y, r8.y \nmad r8.z, r8.x, r8.x, r8.z \n"
                 "mad r8.z, r8.y, r8.y, r8.z \nmad r8.z, r8.z, c[85]." + S(1, c) + ", " + C(86 + k) + ".w \nmin r8.z, r8.z, r11.x \n";
            s += k == 0 ? S("mov r10.x, r8.z \n") : S("min r10.x, r10.x, r8.z \n");
        }
        return s + "mul r6.xyz, r6.xyz, r10.x \n";
    };
    set(14, Skin(2, "v0", true) + Project() + Light1() + fourMasks() + "mov oD0, r6 \n" + kSecond + kTex);
    set(15, Extrude("c[5].w") + Skin(2, "r8", true) + Project() + Light1() + fourMasks() + "mov oD0, r6 \nmov oD1, c[5] \n" + kTex);
    set(16, Skin(2) + Project("r9") + ScreenOffset() + kStd);
    set(17, Skin(2, "v0", true) + Project() + Reflect("oT0") + kDiffuse + kSecond);
    set(18, Rigid() + Sway() + Project() + "mov oD0, v2 \nmad oD1, c[94], r10.x, v4 \n" + kTex);
    set(19, Skin(2, "v0", true) + Project() + kDiffuse + "mov oD1.xyz, v4.xyz \n" + Fog() + ViewBasis() + kTex);
    set(20, Skin(2) + Project() + "mov oD0, c[4] \nmov oD1, c[5] \n" + kTex);
    set(21, Rigid() + Project() + PointLights6() + "mov oD0, r6 \n" + kSecond + kTex);
    set(22, World() + Project() + Glow() + kSecond + kTex);
    set(23, Extrude("c[4].xyz") + Skin(2, "r8") + Project() + Glow() + kSecond + kTex);
    set(24, Rigid() + Project() + "mul oD0, c[94], c[95] \nmov oD1, c[94] \n" + kTex);
    set(25, Skin(4, "v0", true) + Project() + LightsPlain() + "mov oD0, r6 \n" + kSecond + kTex);
    set(26, Rigid() + Project() + kDiffuse + "mov oD1.xyz, v4.xyz \n" + Fog() + kTex);
    set(27, Rigid() + Project() + PointLights6() + "mov oD0, r6 \nmov oD1.xyz, v4.xyz \n" + Fog() + kTex);
    set(28, Rigid("v0", 4) + Push() + Project("r9") + "add oPos, r9, c[94] \n" + kStd);
    set(29, Skin(2, "v0", true) + Project() + Ramp("oT0") + "mul oD0, v2, c[6] \nadd oD1, v4, c[89] \n");
    set(30, Skin(2, "v0", true) + Push() + Project() + "mov r8.xyz, c[90].xyz \n" + Normalize("r8") +
                "dp3 r4.x, r3, r8 \nmad r4.x, r4.x, c[7].y, c[7].y \nmax r4.x, r4.x, c[5].x \nmin r4.x, r4.x, c[5].y \n"
                "mul oT1.xy, r4.x, c[90].w \nmul oD0, v2, c[6] \nadd oD1, v4, c[89] \n" + kTex);
    set(31, Rigid("v0", 4) + "m4x4 oPos, v0, c[0] \n" + Mask("c[9]", "c[8].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" + kSecond + kTex);
    set(32, Skin(2, "v0", true) + Project() + Ramp("oT1") + Mask("c[4]", "c[4].w") +
                "mul r6, v2, r10 \nmul oD0, r6, c[6] \n" + kSecond + kTex);
    set(33, Rigid("v0", 4) + Push() + Project("r9") + "add oPos, r9, c[94] \n" + Mask("c[8]", "c[8].w") +
                "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" + kSecond + kTex);
    {
        // Unlike PointLights6 this starts from black, so without light the colour is 0 and only
        // the alpha of the vertex colour is used.
        S five = "mov r6.xyz, r11.y \n";
        for (int k = 0; k < 5; ++k) {
            // Position and colour pairs run from c85/c86 to c93/c94, which is why program 34 gives
            // Push the registers 83 and 84 instead of its defaults. Distances are taken in xy from
            // the unskinned v0.
            const int p = 85 + 2 * k;
            five += "add r5.xy, v0.xy, -" + C(p) + ".xy \nmov r5.z, r11.y \ndp3 r5.w, r5, r5 \nrsq r5.w, r5.w \nmul r5.w, r5.w, " +
                    C(p + 1) + ".w \nmin r5.w, r5.w, r11.x \nmad r6.xyz, " + C(p + 1) + ".xyz, r5.w, r6.xyz \n";
        }
        set(34, Skin(2, "v0", true) + five + Push(83, 84) + Project() + "mov r6.w, v2.w \nmul oD0, r6, c[95] \n" + kSecond + kTex);
    }
    set(35, rigidN + Project() + Light1() + "mul oD0, r6, c[84] \n" + kSecond + kTex);
    set(36, World() + Project("r9") + "mov oPos, r9 \nm3x3 r8.xyz, v1, c[0] \nmad r9.xy, r8.xy, c[6].xy, r9.xy \n" +
                ScreenTex() + kDiffuse + kSecond);
    set(37, Rigid() + Project() + Mask("c[17]", "c[16].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" +
                "mov oD1.xyz, v4.xyz \n" + Fog() + kTex);
    set(38, Rigid() + Project() +
                "add r8.x, r0.z, -c[80].z \nmul r8.x, r8.x, r8.x \nmad r8.y, -r8.x, c[80].w, c[80].x \nmax r8.y, r8.y, c[80].y \n"
                "mad r8.z, -r8.x, c[82].w, c[80].x \nmax r8.z, r8.z, c[80].y \nmul r6.xyz, c[81].xyz, c[83].xyz \n"
                "mul r6.xy, r6.xy, r8.z \nmul r6.w, c[83].w, r8.y \nmul oD0, r6, v2 \n" + kSecond + kTex);
    set(39, "add r0, v0, v1 \nmov r0.w, v0.w \n" + Project() + "mov oD0, v2 \n" + kSecond + kTex);
    set(40, Skin(2) + Project() + kDiffuse + kSecond + Fog(93, 94, false) + "add oT0.xy, v3.xy, c[89].xy \n");
    set(41, Skin(2) + Project() + kDiffuse + kSecond + "add oT0.xy, v3.xy, c[89].xy \n");
    set(42, "mov r8, v0 \nmov r9.x, v6.z \nmov r9.y, v6.w \nmov r9.z, v5.z \nmad r8.xyz, r9.xyz, c[93].xyz, r8.xyz \n" +
                Skin(2, "r8") + "add r0.xyz, r0.xyz, c[94].xyz \n" + "mov r8, r0 \n" + Rigid("r8") + Project("r9") +
                "add r8.x, r9.w, -r9.z \nmul r8.zw, v1.xy, c[92].xy \nmad r9.xy, r8.zw, r8.x, r9.xy \nmov oPos, r9 \n" + kStd);
    set(43, Skin(2, "v0", true) + Project() + Ramp("oT1") + Mask("c[4]", "c[4].w", true) +
                "mul r6, v2, r10 \nmul oD0, r6, c[6] \n" + kSecond + kTex);
    set(44, Rigid("v0", 4) + Project("r9") + "add oPos, r9, c[94] \n" + Mask("c[8]", "c[8].w", true) +
                "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" + kSecond + kTex);
    set(45, Rigid() + Project() + kDiffuse + kSecond + "add oT0.xy, v3.xy, c[93].xy \n");
    set(46, Rigid("v0", 4) + "m4x4 oPos, v0, c[0] \n" + Mask("c[9]", "c[8].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" + kSecond +
                "add oT0.xy, v3.xy, c[94].xy \n");
    set(47, Rigid() + Project() + kDiffuse + "mov oD1.xyz, v4.xyz \n" + Fog() + "add oT0.xy, v3.xy, c[93].xy \n");
    set(48, Rigid() + Project() + Mask("c[17]", "c[16].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" +
                "mov oD1.xyz, v4.xyz \n" + Fog() + "add oT0.xy, v3.xy, c[93].xy \n");
    set(49, Rigid() + Sway() + Project() + "mul oD0, v2, c[93] \nmad oD1.xyz, c[94].xyz, r10.x, v4.xyz \n" + Fog() + kTex);
    set(50, Rigid() + Project() + PointLights6() + Mask("c[17]", "c[16].z") + "mul oD0, r6, r10 \n" +
                "mov oD1.xyz, v4.xyz \n" + Fog() + kTex);
    set(51, Skin(2) + Project() + kDiffuse + "add oD1, v4, c[89] \n" + Fog(93, 94, false) + kTex);
    set(52, Skin(2) + Project() + Mask("c[91]", "c[92].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" + kSecond +
                Fog(93, 94, false) + kTex);
    set(53, World() + Project() + kDiffuse + "add oD1, v4, c[94] \n" + kTex);
    set(54, Rigid("v0", 4) + "m4x4 oPos, v0, c[0] \n" + Mask("c[9]", "c[8].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" +
                "add oD1, v4, c[94] \n" + kTex);
    set(55, rigidN + Project() + kDiffuse + "mov oD1.xyz, v4.xyz \n" + Fog() + ViewBasis() + kTex);
    set(56, Rigid() + Project() + kDiffuse + "add oD1.xyz, v4.xyz, c[93].xyz \n" + Fog() + kTex);
    set(57, Rigid() + Project() + Mask("c[17]", "c[16].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" + Fog() +
                "add r8.x, r11.x, -r7.w \nmad oD1.xyz, c[93].xyz, r8.x, v4.xyz \n" + kTex);
    set(58, Rigid() + SkinNormal2() + Project() + Mask("c[91]", "c[92].z") + "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" +
                kSecond + kTex + Reflect("oT1"));
    set(59, Skin(2) + Push() + Project() + kStd);
    set(60, "mov r8, v0 \nmad r8, v1, c[6], v0 \n" + Skin(2, "r8") + Project("r9") + "mov oPos, r9 \n" + ScreenTex(false) +
                "mul oD0, v2, c[95].xxxy \n" + kSecond);
    set(61, Skin(2, "v0", true) + Push() + Project() + "mov oT1.xy, c[87].y \nmul oD0, v2, c[6] \nadd oD1, v4, c[89] \n" + kTex);
    set(62, Rigid() + Push() + SkinNormal2() + Project() + Reflect("oT1") + kStd);
    set(63, Rigid() + Push() + SkinNormal2() + Project() + Reflect("oT1") + Mask("c[91]", "c[92].z") +
                "mul r6, v2, c[95] \nmul oD0, r6, r10 \n" + kSecond + kTex);
    set(74, Skin(2) + Project() + kDiffuse + "add r8, v4, c[94] \nmin oD1, r8, r11.x \n" + kTex);
    set(75, Skin(2) + Project() + DepthColour() + "mov oT0, v3 \nmov oT1, v3 \nmov oT2, v3 \nmov oT3, v3 \n");
    // Programs 0, 5 and 76 are kept exactly as the renderer has always had them.
    v[0] = S(kHead) +
           "mov   a0.x, v5.x \ndp4   r1.x, v0, c[ a0.x + 8] \ndp4   r1.y, v0, c[ a0.x + 9] \ndp4   r1.z, v0, c[ a0.x + 10] \n"
           "mov   a0.x, v5.y \ndp4   r2.x, v0, c[a0.x + 8] \ndp4   r2.y, v0, c[a0.x + 9] \ndp4   r2.z, v0, c[a0.x + 10] \n"
           "mul r0.xyz,r1.xyz,v6.x \nmad r0.xyz,r2.xyz,v6.y,r0.xyz \nmov r0.w,v0.w \nm4x4 oPos,r0,c[0] \nmul oD0,v2,c[95] \n"
           "mov oD1,v4 \nmov oT0.xy,v3.xy \n";
    // Replaces the text assigned to this slot above. It lacks the r11 lines, which it does not
    // need, and takes v0 straight to clip space without a world matrix.
    v[5] = S(kHead) + "m4x4 oPos,v0,c[0] \nmul oD0,v2,c[95] \nmov oD1,v4 \nmov oT0.xy,v3.xy \n";
    // The position is copied to r1 because r0.z is overwritten before the w row is computed;
    // reading r0 there would use the new z.
    v[76] = S(kHead) +
            "mov oT0,\tv3\t\ndp4   r0.x, v0, c[8] \ndp4   r0.y, v0, c[9] \ndp4   r0.z, v0, c[10] \nmov r0.w,v0.w \n"
            "m4x4 oPos,r0,c[0] \nmov r1,\tr0 \ndp4 r0.z,\tr1,\tc[2] \ndp4 r0.w,\tr1,\tc[3] \nmad r0.z,\tr0.z,\tc[4].x,\tc[4].y \n"
            "rcp r0.w,\tr0.w \nmul oD0.xyz,\tr0.z,\tr0.w \nmul oD0.w,\tv2.w, c[95].w \n";
    return v;
}

// Program 0 is an alpha test: vertex alpha times texture alpha, minus c0.a, plus 0.50001, is
// compared with 0.5. A product of 0.6 against a limit of 0.6 gives 0.50001 and passes as 1, while
// 0.5 gives 0.40001 and becomes 0. Programs 4 to 7 blend their effect with the plain texture by
// c3, which they do not define, so it has to be set before drawing: 0 shows the texture alone, 1
// the full effect.
const char* const kPixelPrograms[8] = {
    "ps.1.1 \ndef c1, 0.50001f, 0.50001f, 0.50001f, 0.50001f \ndef c2, 1.0f, 1.0f, 1.0f, 1.0f \ndef c3, 0.0f, 0.0f, 0.0f, 0.0f \ntex t0 \nmov r0,v0 \nmul r1.a, v0.a, t0.a \nsub r1.a, r1.a, c0.a \nadd r0.a, r1.a, c1.a \ncnd r0.a, r0.a, c2.a,c3.a \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \ntex t3 \nmul r0,t0,v0 \nmov r1,v1 \nadd r0.rgb,r0,r1 \nadd r0.rgb,r0,c0 \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \ntex t3 \nmul r0,t0,v0 \nmov r1,v1 \nadd r0,r0,r1 \nadd r0.rgb,r0,c0 \nmul r1,t1,v0 \nmul r1.a,r1.a,t0.a \nadd r0,r0,r1 \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \ntex t3 \nmov r0,v0 \nmov r1,v1 \nadd r0.rgb,r0,r1 \n",
    "ps.1.1 \ndef c0, 0.33f, 0.33f, 0.33f, 0.00f   \ndef c2, 0.90f, 0.90f, 0.99f, 0.00f   \ndef c1, 0.19f, 0.19f, 0.55, 1.00f   \ntex t0 \ndp3 r1,c0,t0 \nmov r1.a,t0.a \nlrp r0, r1 , c1 , c2  \nmov r1,c3 \nlrp r0, r1 , r0 , t0  \nmov     r0.a, v0.a  \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \nsub_x4     r1, t0,   t1  \ndp3_x2\t r0,r1,r1 \nmov_x2_sat     r1, r0  \nmul     r0, 1-r1 ,t0  \nmov r1,c3 \nlrp r0, r1 , r0 , t0  \nmov     r0.a, v0.a  \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \nsub_x4     r1, t0,   t1  \ndp3_x4\t r0,r1,r1 \nsub_x4     r1, t0,   t2  \ndp3_x4\t r1,r1,r1 \nadd_sat     r0, r0,   r1  \nmov r1,c3 \nlrp r0, r1 , 1-r0 , t0  \nmov     r0.a, v0.a  \n",
    "ps.1.1 \ndef c2, 0.50f, 0.50f, 0.50, 0.00f   \ntex t0 \ntex t1 \ntex t2 \nsub_x4     r1, t0,   t1  \ndp3_x4\t r0,r1,r1 \nsub_x4     r1, t0,   t2  \ndp3_x4\t r1,r1,r1 \nadd_sat     r0, r0,   r1  \nmov r1,c3 \nlrp r0, r1 , r0 , t0  \nmov     r0.a, v0.a  \n",
};

const std::array<S, 81>& VertexPrograms() {
    // Built at the first request and kept until the program ends, so pointers into the strings
    // stay valid. The blocks use namespace constants of this file, so no static initialiser
    // elsewhere may ask for a text.
    static const std::array<S, 81> programs = BuildVertexPrograms();
    return programs;
}

}  // namespace

// Lists the slots that have a text; 11, 64 to 73 and 77 to 80 are empty. A new program needs an
// entry here as well as its assignment, and the count must match: too few entries would leave
// zeros at the end, which name slot 0.
const int kVertexProgramSlots[kVertexProgramCount] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 74, 75, 76};

// Null for a number outside 0 to 80 and for a slot without a text, such as 11. The caller must not
// free the result.
const char* VertexProgramText(int slot) {
    if (slot < 0 || slot >= 81) return nullptr;
    const S& s = VertexPrograms()[static_cast<size_t>(slot)];
    return s.empty() ? nullptr : s.c_str();
}

// The bound has to follow the size of the table; any other slot gives null.
const char* PixelProgramText(int slot) { return (slot >= 0 && slot < 8) ? kPixelPrograms[slot] : nullptr; }
