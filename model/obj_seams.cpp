// Model passes the characters' set-up runs after a load.
#include "model/obj.h"

namespace {
constexpr int kBoxInset = 39;
}  // namespace

// Each call takes off another 39 units, so it must run once per load. With the stored margin of
// 40, a triangle corner at 100.7 has a minimum of 60, which becomes 99; a second run would give
// 138, past the corner itself.
void CObj::InsetBoxes() {
    if (CollisionBlock* b = m_vpackindexsp) {
        for (int p = 0; p < b->partCount; ++p) {
            CollisionPart& part = b->parts[p];
            for (int a = 0; a < 3; ++a) {
                part.min[a] += static_cast<float>(kBoxInset);
                part.max[a] -= static_cast<float>(kBoxInset);
            }
        }
        for (int t = 0; t < b->triangleCount; ++t) {
            CollisionTriangle& tri = b->triangles[t];
            for (int a = 0; a < 3; ++a) {
                tri.min[a] += kBoxInset;
                tri.max[a] -= kBoxInset;
            }
        }
    }
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->InsetBoxes();
}

void CObj::LinkChildren(CObj* root, int withBones, int inSkeleton, int nested) {
    BuildFlatLists(root, withBones, inSkeleton, nested);
}

// The leading :: is needed: inside the class the member's own name hides the free function.
void CObj::ShareSkinMatrices() { ::ShareSkinMatrices(this); }
