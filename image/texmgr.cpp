#include "image/texmgr.h"

namespace CTexMgr {

int LoadFromStream(const char*, int, TexStream&, size_t* consumed, int, int) {
    if (consumed) *consumed = 0;
    return -1;
}
int LoadTexture(const char*) { return -1; }
int FindByName(const char*) { return -1; }
void ReleaseTexture(int, int) {}
void RaiseKeepLevel(int, int) {}
void LowerKeepLevel(int, int) {}

}  // namespace CTexMgr
