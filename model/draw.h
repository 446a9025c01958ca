#pragma once
// Drawing a posed model tree through the model renderer: every visible node
// with a built render mesh, skinned meshes with their bone matrices.
#include "core/mathlib.h"

struct CObj;
struct RenderMesh;

// Shader id of a node's mesh as the renderer takes it: ids that model data
// keeps pass, others become 0 (skinned) or 8.
int ModelShaderId(int id, bool skinned);

// Records the opaque pass of the tree (hidden nodes and their subtrees are
// skipped). Returns the number of meshes drawn.
int DrawModelTree(CObj* root, const Matrix4& view, const Matrix4& projection);

// Loads the bone matrices of the tree's skinned meshes from their palettes
// (DrawModelTree does this itself).
void LoadSkinMatrices(CObj* root);

// CPU skinning of one mesh vertex with the mesh's part palette (the two
// weighted bones the vertex programs read): for references and tools.
Vector4 SkinVertexCpu(const RenderMesh& mesh, int part, int vertex, const Matrix4& world);
