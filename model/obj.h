#pragma once
// The model node. A model is a tree of CObj; the caller owns the root, the
// loaders and the tree operations allocate every other node.
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"
#include "model/keymatrix.h"
#include "model/registry.h"

struct CVPack;
struct IndexArray;
struct FileMaterial;
struct RenderMesh;
class It3Stream;

// m_flags bits.
enum : uint32_t {
    NF_BILLBOARD = 0x1,
    NF_PRIVATE_MESH = 0x4,
    NF_BILLBOARD_UPRIGHT = 0x8,
    NF_BILLBOARD_SCALED = 0x10,
    NF_HIDDEN = 0x20,
    NF_SHAPE_MASK = 0xE00,
    NF_CYLINDER = 0x800,
    NF_SPRING = 0x1000,
    NF_IK_TWO_BONE = 0x2000,
    NF_SPRING_COLLIDER = 0x4000,
    NF_LIGHT = 0x10000,
    NF_BILLBOARD_KEEP_ROLL = 0x20000,
    NF_IK_AIM = 0x40000,
    NF_IK_END = 0x80000,
    NF_KEY_ANIM = 0x100000,
    NF_SPRING_NO_GRAVITY = 0x200000,
    NF_IK_LOOK = 0x400000,
    NF_NO_DEPTH_WRITE = 0x800000,
    NF_SPRING_STIFF = 0x2000000,
    NF_COLLISION_FIRST = 0x4000000,
};
// m_flags2 bits.
enum : uint32_t {
    NF2_MATRIX_DONE = 0x1,
    NF2_STRETCH_OWN = 0x4,
    NF2_IDENTITY_LOCAL = 0x8,
    NF2_STATIC_DONE = 0x10,
    NF2_STATIC = 0x20,
    NF2_NEVER_STATIC = 0x40,
    NF2_EXTRA_ABSOLUTE = 0x400,
    NF2_IK_FROZEN = 0x1000,
};

constexpr int kNodeNameSize = 44;   // 43 characters
constexpr int kNodeFileSize = 16;   // 15 characters
constexpr int kChildNameSize = 40;
constexpr int kPlugSlots = 16;
constexpr int kMaxChildrenAdded = 64;

// Collision triangle (76 bytes in the stored design).
struct CollisionTriangle {
    Vector4 corner[3];
    Plane plane;
    int32_t min[3];  // truncated corner minimum - 40 (wider than 16 bits: large maps do not wrap)
    int32_t max[3];  // truncated corner maximum + 40
};
struct CollisionPart {
    float reserved;
    int32_t triangleCount;
    float min[3];
    float max[3];
    CollisionTriangle* triangles;
};
// The node's collision triangle block: parts then triangles, one allocation.
struct CollisionBlock {
    int32_t partCount;
    CollisionPart* parts;
    CollisionTriangle* triangles;
    int32_t triangleCount;
};

// 20-byte vertex-pack tree record over one "CVPTree" block (ATRE chunk).
struct VPackTree {
    uint32_t leafCount;
    uint32_t nodeCount;
    uint8_t* nodes;   // nodeCount x 76 bytes
    uint8_t* leaves;  // leafCount x 32 bytes
    uint16_t* indices;
    uint32_t indexCount;
    uint8_t* block;
};

// Per-node draw callback: world matrix (of the node, or of an instance record
// whose first field is its world), view, projection, lights, flag mask, colour
// and offset.
using ModelDrawFunc = void (*)(const Matrix4* world, const Matrix4& view, const Matrix4& projection, void* lights,
                               uint32_t mask, const Vector4& colour, const Vector4& offset);

struct CObj {
    Matrix4 m_matrix;
    Matrix4 m_world;
    char m_name[kNodeNameSize];
    char m_file[kNodeFileSize];
    char m_motfile[kNodeFileSize];
    uint8_t m_cdlgroup;
    uint8_t m_element;
    uint8_t m_fade;
    uint8_t m_hitgroup;
    uint8_t m_hitmask;
    uint8_t m_shape;
    uint8_t m_ncolnode;
    uint8_t m_nmeshnode;
    uint8_t m_childcap;
    uint8_t m_numchild;
    uint8_t m_rtype;
    uint8_t m_savedrtype;
    uint8_t m_blendsteps;
    uint8_t m_renderbyte;
    uint8_t m_lightbyte;
    uint8_t m_camera[4];
    // Camera node state kept at run time (not in the file): clip planes
    // (below 1 = the camera's defaults) and the rail's height value.
    float m_camnear, m_camfar, m_camheight;
    uint8_t m_boneflags;
    uint8_t m_linked;
    uint8_t m_drawbyte;
    uint8_t m_isbone;
    uint8_t m_iscamera;
    uint16_t m_nmaterial;
    int16_t m_nvpack;
    int16_t m_ncolpart;
    int16_t m_nupdate;
    int16_t m_numframe;
    float m_frame;
    uint32_t m_flags;
    uint32_t m_flags2;
    float m_header;
    uint32_t m_attr;
    uint32_t m_savedflags;
    uint32_t m_renderword;
    CVPack* m_vpack;
    IndexArray* m_vpackindex;
    CollisionBlock* m_vpackindexsp;
    VPackTree* m_vptree;
    void* m_extralist;
    FileMaterial* m_material;
    const Vector4* m_iktarget;
    uint32_t m_word;
    float* m_frameptr;
    MotionBlock* m_motion;
    Matrix4* m_animat;
    Vector4 m_offset;
    KeyMatrix* m_keymat;
    Matrix4* m_extramat;
    Vector4 m_colmul;
    Vector4 m_coladd;
    uint8_t* m_ik;  // 240-byte block
    uint8_t* m_cdl; // 6,144-byte block
    int32_t m_blendto;
    float m_lightintensity;
    float m_lightcone[4];
    KeyPose m_blendpose;
    RenderMesh* m_mesh;
    uint32_t m_plugvalue[kPlugSlots];
    uint8_t* m_plugdata[kPlugSlots];  // each begins with its own size as a u32
    Matrix4* m_posehist;              // sixteen matrices
    Vector4 m_bsphere;
    BoundingBox m_bbox;
    BoneBlock* m_bone;
    Vector4 m_lightcol;
    uint32_t m_alpha;
    uint32_t m_zfnk;
    ModelDrawFunc m_drawfunc;
    CObj* m_parent;
    CObj** m_child;
    char (*m_childname)[kChildNameSize];
    CObj** m_colnodes;   // root only: one block holds the three lists
    CObj** m_meshnodes;
    CObj** m_updatenodes;
    int32_t m_listcap[3];  // capacity of each flat list

    // Record.
    int Reset();
    // Tree.
    bool ReserveChildren(int count, bool withNames);
    CObj* AddChild(const char* name, int index);
    void RemoveChild(CObj* child, bool keep = false);
    CObj* FindNode(const char* name, int n = 0);
    CObj* FindPrefix(const char* prefix, int* n);
    CObj* FindExact(const char* name, int* n);
    int RenameNode(const char* newName, const char* oldName);
    CObj* Release(bool withTextures = false);
    void ReleaseKeyAnimation();
    void ReleaseMatrixAnimation();
    void ReleasePlugData();
    void FreeChildNames();
    int Dup(const CObj* source, int newMotionSlots, int flags);
    void CopyMesh(const CObj* source, int flags);
    int SetMaterialTexture(const char* materialName, int slot, int stage);
    int CountNodes() const;
    void SetName(const char* name);  // cut to 43 characters
    KeyMatrix* EnsureKeySet();
    int SetFlags2Recursive(uint32_t bits, bool set = true);  // 1

    // Node kinds.
    const char* BaseName() const;
    bool CanHoldMesh() const;
    bool IsCollisionMesh() const;
    bool IsLight() const;
    bool IsCamera() const;

    // Loading.
    int Load(const char* path, int newMotionSlots = 0, int flags = 0, int reserved = 0, int buildOption = 0,
             int skipCollisionOption = 0, int onMemory = 1, int reserved2 = 0);
    int LoadMotion(const char* path, int newMotionSlots = 0, int altPrefixes = 0, int onMemory = 1, int retarget = 0);
    int ReadIt3(It3Stream& file, int newMotionSlots, int flags, uint32_t id0, uint32_t id1, int buildOption,
                int skipCollisionOption);
    int ReadMotion(It3Stream& file, int newMotionSlots, int altPrefixes, int retarget);
    int BindMotionTree(CObj* source, int newMotionSlots, int takeKeyFlag);
    int BindMotion(const CObj* source, int newMotionSlots, int takeKeyFlag);
    int ReleaseMotionsExcept(CObj* const* list, int count);
    void LoadMaterialTextures();
    Matrix4 CurrentPose() const;
    Matrix4 PoseAtFrame0() const;

    // Set-up.
    int BuildMeshes(int recursive, int force, int buildOption);
    void BuildCollisionTriangles(int loadFlags);
    void ComputeBounds();
    int SetupBones();
    void BindBones(CObj* root);
    void SetupBoneChains();
    void BuildFlatLists(CObj* root = nullptr, int withBones = 0, int inSkeleton = 0, int nested = 0);
    bool NeedsWorldMatrix();
    Matrix4 WorldAtFrame0() const;

    // Frame of the node's position path nearest to point; optional pose outputs.
    float NearestFrameOnPath(const Vector4& point, Vector4* position, Vector4* rotation, Vector4* scale) const;

    // Transforms and animation (model/animate.cpp).
    int Animate(const Matrix4* model, const Matrix4* view, void* context, float frame, const Matrix4* boneMarker = nullptr,
                int keepColors = 0);
    int AnimateIntFrame(const Matrix4* model, const Matrix4* view, void* context, int frame,
                        const Matrix4* boneMarker = nullptr, int keepColors = 0);
    int UpdateTree(const Matrix4& parentWorld, const Matrix4* view, void* context, float frame,
                   const Matrix4* boneMarker, int topCall);
    int ResetColors();
    int GetWorldMatrixAt(const Matrix4& start, float frame, Matrix4& out, int copyStart, int noRemap) const;
    int GetWorldMatrixAtInt(const Matrix4& start, int frame, Matrix4& out, int copyStart, int noRemap) const;
    int ShiftTranslation(float x, float y, float z, const Matrix4* reference = nullptr);
    CObj* GetRoot();
    int QueueAnimClip(const char* name, int start, int position);
    int GetClipAtFrame(float frame, const char** name) const;
    // The clip list of attachment place 0 or 1 (null when it holds none) and its size.
    uint8_t* ClipList(int place, size_t* size) const;
    int StartPoseBlend(int from, int to, int steps, const CObj* stop);
    int SetFlagsRecursive(uint32_t bits);
    int ClearFlagsRecursive(uint32_t bits);
    int SetFlags(uint32_t bits);
    int ClearFlags(uint32_t bits);
    int ClearFlags2Recursive(uint32_t bits);  // clearing NF2_IK_FROZEN puts IK blocks back to state 0
    // Hit group / hit-target mask of the collision-shape nodes (0xE00) of the
    // subtree whose m_flags share a bit with mask (all of them for -1); 0.
    int SetHitGroup(uint8_t value, uint32_t mask);
    int SetHitTargetMask(uint8_t value, uint32_t mask);
    int MakeUniqueName();
    // Drawing (model/draw.cpp): colour and offset may be null; 1, or 0 after a frame-check alert.
    int Draw(const Matrix4* parent, const Matrix4& view, const Matrix4& projection, void* lights, uint32_t mask,
             const Vector4* colour, const Vector4* offset, int arg1, int arg2, const Vector4* offsetOverride);
    int UpdateCdlVisibility();
    // Inverse kinematics and springs (model/ik.cpp).
    int SolveIk(const Matrix4& parentWorld, float frame);
    int ResetIkState();
    int EnsureIkBlock();
    CObj* GetSpringChainTop();
    void SpringStep();
    // Mesh collision queries (model/meshcollision.cpp).
    int HitSegment(uint32_t mask, const Vector4& p, const Vector4& q, struct CollisionHit* hit, int grouped,
                   int firstOnly) const;
    int HitSphere(uint32_t mask, const Vector4& centre, float radius, struct CollisionHit* hit, int32_t** keys,
                  int keyCount, int includeGrouped, int turn, int tilt) const;
    int NearestSphereHit(uint32_t mask, const Vector4& centre, float radius, float minNormalZ, struct CollisionHit* hit,
                         int32_t** keys, int keyCount) const;
    int HitSweptSphere(uint32_t mask, const Vector4& a, const Vector4& b, float radius, int wallsOnly,
                       struct CollisionHit* hit) const;
    int NearestSweptSphereHit(uint32_t mask, const Vector4& a, const Vector4& b, float radius, Vector4* point,
                              float* distance) const;

    // Memory and texture keep levels.
    uint32_t CalcMemorySize(bool withRenderData) const;
    int RaiseTextureKeepLevel(int level);
    int LowerTextureKeepLevel(int level);

    // Set-up passes of the characters' models (model/obj_seams.cpp).
    // Moves every collision box of this node and its children inwards by 39
    // units: the lower corner up, the upper corner down.
    void InsetBoxes();
    // The set-up's list pass on the root: builds the flat lists.
    void LinkChildren(CObj* root = nullptr, int withBones = 0, int inSkeleton = 0, int nested = 0);
    // Lets skinned nodes with the same bone list share bone matrices.
    void ShareSkinMatrices();
};

CObj* NewObj(const char* name = nullptr);
void DeleteObj(CObj* obj);  // Release, then free

int ModelSetupStub(void* unused);

// Model root: the loaders open files below root 2 of the graphics kernel
// (C3DKV2::SetRoot2). This sets that root, or the loaders' own root 2 while
// no kernel exists (tools, tests). An empty root opens names as given.
void SetModelRoot(const char* directory);

// One-entry model cache of the application's start and end.
void ClearModelCache();
void ReleaseModelCache();

// Statistics of the it3 readers, for tools and benchmarks.
struct It3ReadStats {
    uint64_t bytesRead;       // bytes taken from files (plain and packed)
    uint64_t vertexBytes;     // vertex and index bytes read or unpacked
    uint32_t meshesShared;    // mesh chunks served by the object registry
    uint32_t motionsShared;   // key or matrix motions served by the motion registry
    uint32_t motionFilesReplayed;  // motion files loaded from the reader's notes
};
It3ReadStats& ModelReadStats();
