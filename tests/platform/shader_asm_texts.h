/*
 * Holds shader assembly as string constants that tests pass to the parser and translator. The
 * vertex texts share one declaration block and differ in how they reach oPos, while the pixel
 * texts range from plain texture and colour products to lrp blends weighted by computed values.
 * Tabs, doubled blanks, semicolons after declarations and number suffixes such as 0.33f are part
 * of the input, so tidying them would weaken what the tests cover.
 */
#pragma once
// The engine's shader program texts, byte for byte as it stores them (vertex
// programs 0, 5 and 76 and the eight pixel programs): test and fuzz inputs.
namespace shader_texts {
// Transforms the position by two sets of three rows, picked through v5.x and v5.y, and blends the
// results with the weights v6.x and v6.y. With v5.x = 3 the first set is c11, c12 and c13.
inline constexpr const char* kVs0 =
    "vs.1.1 \ndcl_position0 v0;\ndcl_position1 v1;\ndcl_position2 v2;\ndcl_position3 v3;\ndcl_position4 v4;\n"
    "dcl_position5 v5;\ndcl_position6 v6;\nmov   a0.x, v5.x \ndp4   r1.x, v0, c[ a0.x + 8] \n"
    "dp4   r1.y, v0, c[ a0.x + 9] \ndp4   r1.z, v0, c[ a0.x + 10] \nmov   a0.x, v5.y \n"
    "dp4   r2.x, v0, c[a0.x + 8] \ndp4   r2.y, v0, c[a0.x + 9] \ndp4   r2.z, v0, c[a0.x + 10] \n"
    "mul r0.xyz,r1.xyz,v6.x \nmad r0.xyz,r2.xyz,v6.y,r0.xyz \nmov r0.w,v0.w \nm4x4 oPos,r0,c[0] \n"
    "mul oD0,v2,c[95] \nmov oD1,v4 \nmov oT0.xy,v3.xy \n";
// Applies only the matrix in c0 to c3, so v5 and v6 are declared but not read.
inline constexpr const char* kVs5 =
    "vs.1.1 \ndcl_position0 v0;\ndcl_position1 v1;\ndcl_position2 v2;\ndcl_position3 v3;\ndcl_position4 v4;\n"
    "dcl_position5 v5;\ndcl_position6 v6;\nm4x4 oPos,v0,c[0] \nmul oD0,v2,c[95] \nmov oD1,v4 \n"
    "mov oT0.xy,v3.xy \n";
// Writes depth as colour: the transformed z is scaled by c4.x, offset by c4.y and multiplied by
// 1/w. Only v2.w reaches the output alpha.
inline constexpr const char* kVs76 =
    "vs.1.1 \ndcl_position0 v0;\ndcl_position1 v1;\ndcl_position2 v2;\ndcl_position3 v3;\ndcl_position4 v4;\n"
    "dcl_position5 v5;\ndcl_position6 v6;\nmov oT0,\tv3\t\ndp4   r0.x, v0, c[8] \ndp4   r0.y, v0, c[9] \n"
    "dp4   r0.z, v0, c[10] \nmov r0.w,v0.w \nm4x4 oPos,r0,c[0] \nmov r1,\tr0 \ndp4 r0.z,\tr1,\tc[2] \n"
    "dp4 r0.w,\tr1,\tc[3] \nmad r0.z,\tr0.z,\tc[4].x,\tc[4].y \nrcp r0.w,\tr0.w \nmul oD0.xyz,\tr0.z,\tr0.w \n"
    "mul oD0.w,\tv2.w, c[95].w \n";
// The first text turns alpha into 1 or 0 through cnd, which tests r0.a against 0.5. With v0.a *
// t0.a = 0.6 and c0.a = 0.4 the tested value is 0.70001 and gives 1; a product of 0.3 leaves
// 0.40001 and gives 0. Equal values give 0.50001, which still passes.
inline constexpr const char* kPs[8] = {
    "ps.1.1 \ndef c1, 0.50001f, 0.50001f, 0.50001f, 0.50001f \ndef c2, 1.0f, 1.0f, 1.0f, 1.0f \n"
    "def c3, 0.0f, 0.0f, 0.0f, 0.0f \ntex t0 \nmov r0,v0 \nmul r1.a, v0.a, t0.a \nsub r1.a, r1.a, c0.a \n"
    "add r0.a, r1.a, c1.a \ncnd r0.a, r0.a, c2.a,c3.a \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \ntex t3 \nmul r0,t0,v0 \nmov r1,v1 \nadd r0.rgb,r0,r1 \nadd r0.rgb,r0,c0 \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \ntex t3 \nmul r0,t0,v0 \nmov r1,v1 \nadd r0,r0,r1 \nadd r0.rgb,r0,c0 \n"
    "mul r1,t1,v0 \nmul r1.a,r1.a,t0.a \nadd r0,r0,r1 \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \ntex t3 \nmov r0,v0 \nmov r1,v1 \nadd r0.rgb,r0,r1 \n",
    "ps.1.1 \ndef c0, 0.33f, 0.33f, 0.33f, 0.00f   \ndef c2, 0.90f, 0.90f, 0.99f, 0.00f   \n"
    "def c1, 0.19f, 0.19f, 0.55, 1.00f   \ntex t0 \ndp3 r1,c0,t0 \nmov r1.a,t0.a \nlrp r0, r1 , c1 , c2  \n"
    "mov r1,c3 \nlrp r0, r1 , r0 , t0  \nmov     r0.a, v0.a  \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \nsub_x4     r1, t0,   t1  \ndp3_x2\t r0,r1,r1 \nmov_x2_sat     r1, r0  \n"
    "mul     r0, 1-r1 ,t0  \nmov r1,c3 \nlrp r0, r1 , r0 , t0  \nmov     r0.a, v0.a  \n",
    "ps.1.1 \ntex t0 \ntex t1 \ntex t2 \nsub_x4     r1, t0,   t1  \ndp3_x4\t r0,r1,r1 \nsub_x4     r1, t0,   t2  \n"
    "dp3_x4\t r1,r1,r1 \nadd_sat     r0, r0,   r1  \nmov r1,c3 \nlrp r0, r1 , 1-r0 , t0  \nmov     r0.a, v0.a  \n",
    "ps.1.1 \ndef c2, 0.50f, 0.50f, 0.50, 0.00f   \ntex t0 \ntex t1 \ntex t2 \nsub_x4     r1, t0,   t1  \n"
    "dp3_x4\t r0,r1,r1 \nsub_x4     r1, t0,   t2  \ndp3_x4\t r1,r1,r1 \nadd_sat     r0, r0,   r1  \nmov r1,c3 \n"
    "lrp r0, r1 , r0 , t0  \nmov     r0.a, v0.a  \n",
};
}  // namespace shader_texts
