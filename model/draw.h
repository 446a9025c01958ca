#pragma once
// Drawing a posed model tree through the model renderer: every visible node
// with a built render mesh, skinned meshes with their bone matrices.
#include <cstdint>

#include "core/mathlib.h"
#include "gfx/kernel.h"

struct CObj;
struct RenderMesh;
struct LightBlock;

// Shader id of a node's mesh as the renderer takes it: ids that model data
// keeps pass, others become 0 (skinned) or 8.
int ModelShaderId(int id, bool skinned);

// Records the opaque pass of the tree (hidden nodes and their subtrees are
// skipped). With a light block the meshes are shaded by its three coloured
// directions and ambient (shader 1). Returns the number of meshes drawn.
int DrawModelTree(CObj* root, const Matrix4& view, const Matrix4& projection, LightBlock* lights = nullptr);

// Loads the bone matrices of the tree's skinned meshes from their palettes
// (DrawModelTree does this itself).
void LoadSkinMatrices(CObj* root);

// The kernel's model-drawing words (a spare set while no kernel exists).
ModelDrawWords& ModelDraw();

// Frame check of model drawing: 1 when a frame is being recorded into a list
// the render thread is not replaying; else one of the alerts and 0.
int ModelFrameCheck();

// Translucent nodes wait in one queue per scene draw. The queue and its side
// tables grow (up to kModelQueueLimit entries); past that, new entries are
// dropped with one alert per scene.
constexpr int kModelQueueLimit = 4096;
int ResetModelDrawQueue();
int QueueModelDraw(CObj* node, const void* lightBlock128, const Matrix4* a, const Matrix4* b, const Vector4& colour,
                   const Vector4& offset, int group);
int ModelDrawQueueLength();
// Alpha factor of a node's fade counter (0..30).
float NodeFadeFactor(const CObj* node);
// Draws the queued entries of one group; render-type-2 entries without their
// own matrices draw with the given scene matrices.
int DrawQueuedModels(const Matrix4& view, const Matrix4& projection, void* lights, int group);
int SetFogParams(const Vector4& colour, float start, float end, float density);

// Render types the platform draws; others become 0 (skinned) or 8.
bool IsPcRenderType(int type);

// CPU skinning of one mesh vertex with the mesh's part palette (the two
// weighted bones the vertex programs read): for references and tools.
Vector4 SkinVertexCpu(const RenderMesh& mesh, int part, int vertex, const Matrix4& world);
