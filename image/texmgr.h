#pragma once
// What the model loaders need of the texture manager. Until the manager is
// built these calls hold no texture: loads give slot -1 and read nothing.
#include <cstddef>
#include <cstdint>

// The bytes of an embedded texture, as far as the chunk that carries it goes.
class TexStream {
public:
    virtual ~TexStream() = default;
    virtual size_t Read(void* destination, size_t bytes) = 0;
    virtual size_t Remaining() const = 0;
};

namespace CTexMgr {
constexpr int kSlots = 1024;
// Texture from a stream into a free slot; a name already loaded gets one more
// reference and nothing is read (consumed stays 0). -1: empty name or no slot.
int LoadFromStream(const char* name, int reload, TexStream& stream, size_t* consumed, int unused1 = 0,
                   int unused2 = 0);
// Texture by path, reusing a loaded one of the same name.
int LoadTexture(const char* path);
int FindByName(const char* title);
void ReleaseTexture(int slot, int unused = 0);
void RaiseKeepLevel(int slot, int level);
void LowerKeepLevel(int slot, int level);
}  // namespace CTexMgr
