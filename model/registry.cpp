/*
 * Lets loaded meshes and motions be found again by a key of file name plus node name, and counts
 * their users. A request either returns the slot of a known key or reserves the first free slot
 * under it; later calls fill the entry, count references and empty it when the last one goes. An
 * entry's name doubles as its in-use mark, so names change together with the hash index beside
 * each table. Motion entries also count towards their file, which shows whether a file's entries
 * have lived on without a break. Bone block storage and the sharing of bone matrices follow at the
 * end.
 */
#include "model/registry.h"

#include <cstring>
#include <functional>
#include <new>

#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "model/it3read.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {
// A key (file name, then node name, pieces joined whole) built on the stack
// for the usual lengths; lookups then allocate nothing.
class KeyText {
public:
    // A null piece counts as empty text. The key has no terminator, so 128 characters still fit
    // the buffer and 129 go to long_.
    KeyText(const char* a, const char* b, const char* c = nullptr) {
        const char* parts[3] = {a, b, c};
        size_t lengths[3], total = 0;
        for (int i = 0; i < 3; ++i) total += lengths[i] = parts[i] ? std::strlen(parts[i]) : 0;
        if (total > sizeof(buf_)) {
            for (int i = 0; i < 3; ++i) long_.append(parts[i] ? parts[i] : "", lengths[i]);
            view_ = long_;
            return;
        }
        size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            if (lengths[i]) std::memcpy(buf_ + at, parts[i], lengths[i]);
            at += lengths[i];
        }
        view_ = std::string_view(buf_, at);
    }
    // view_ points into this object's own buffer or string, so a copy would look at the source's
    // text.
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    std::string_view View() const { return view_; }
    std::string Str() const { return std::string(view_); }

private:
    char buf_[128];
    std::string long_;
    std::string_view view_;
};

std::string Key(const char* file, const char* node) { return KeyText(file, node).Str(); }

using Index = RegistryIndex;

// Gives a slot a new key but leaves its other fields alone, so a rename keeps references and data.
template <typename E>
void Name(Index& index, E* table, int count, int slot, std::string key) {
    // Must come first: the index is given only the table and slot, so the entry has to hold its
    // old hash and name still.
    index.Remove(table, count, slot);
    E& e = table[slot];
    // The hash is taken before the move below empties key.
    e.hash = Index::HashOf(key);
    e.name = std::move(key);
    // An empty name marks a free slot and therefore stays out of the index.
    if (e.name.empty()) return;
    index.Add(table, slot);
}

template <typename E>
void Reset(Index& index, E* table, int count, int slot) {
    index.Remove(table, count, slot);
    table[slot] = E();
}

template <typename E>
int Lookup(const Index& index, const E* table, std::string_view key) {
    return index.Find(table, key, Index::HashOf(key));
}

template <typename E>
int FirstFree(E* table, int count) {
    for (int i = 0; i < count; ++i)
        if (table[i].name.empty()) {
            // Name does not touch refs, so the count is zeroed here for the slot's next user.
            table[i].refs = 0;
            return i;
        }
    return -1;
}
}  // namespace

namespace {

// The texture manager's set-up empties the registries (kept with its work
// area in the design): they ask for it once they exist.
bool ClearWithTheTextureManager() {
    SetTexMgrInitHook(&ClearModelRegistries);
    return true;
}

}  // namespace

ObjNameRegistry& ObjRegistry() {
    static ObjNameRegistry registry;
    // Runs once, on the first call, after the registry is built. MotionRegistry does the same, so
    // whichever is used first sets the hook and the other sets the same one again.
    static const bool cleared = ClearWithTheTextureManager();
    (void)cleared;
    return registry;
}

MotionNameRegistry& MotionRegistry() {
    static MotionNameRegistry registry;
    static const bool cleared = ClearWithTheTextureManager();
    (void)cleared;
    return registry;
}

void ClearModelRegistries() {
    ObjRegistry().Clear();
    MotionRegistry().Clear();
    it3::ForgetSaidFiles();
}

void ForgetDamagedModelFiles() { it3::ForgetSaidFiles(); }

// ---------------------------------------------------------------------------
// Object registry

void ObjNameRegistry::Clear() {
    for (Entry& e : slots) e = Entry();
    index.Clear();
}

void ObjNameRegistry::Forget(int slot) {
    if (slot >= 0 && slot < kSlots) Reset(index, slots, kSlots, slot);
}

// A hit in slot 7 returns 7 with *freeSlot -1; a miss with slot 3 free returns -1 with *freeSlot
// 3; a full table gives -1 for both. Bit 0 of flags skips the search, so a second entry with the
// same key can arise.
int ObjNameRegistry::FindOrReserve(const char* file, const char* node, int* freeSlot, int flags) {
    const KeyText key(file, node);
    if (!(flags & 1)) {
        const int hit = Lookup(index, slots, key.View());
        if (hit >= 0) {
            if (freeSlot) *freeSlot = -1;
            return hit;
        }
    }
    const int free = FirstFree(slots, kSlots);
    if (freeSlot) *freeSlot = free;
    if (free < 0) {
        plat::Alert("Obj aki nasi");
        return -1;
    }
    // The name goes in before any mesh exists, so the slot is taken at once and a hit before
    // Register finds an entry not yet filled. Forget gives the slot back.
    Name(index, slots, kSlots, free, key.Str());
    return -1;
}

void ObjNameRegistry::SetName(int slot, const char* file, const char* node) {
    if (Get(slot)) Name(index, slots, kSlots, slot, Key(file, node));
}

// Leaves refs alone: a reserved entry starts at 0 and counts users only through AddRef.
void ObjNameRegistry::Register(int slot, RenderMesh* mesh, CVPack* packs, IndexArray* indices, int packCount) {
    Entry* e = Get(slot);
    if (!e) return;
    e->mesh = mesh;
    e->packs = packs;
    e->indices = indices;
    e->packCount = packCount;
}

// With readOnly the count is returned unchanged. 0 can also mean a null mesh or one without an
// entry.
int ObjNameRegistry::AddRef(const RenderMesh* mesh, bool readOnly) {
    if (!mesh) return 0;
    Entry* e = Get(mesh->registrySlot);
    if (!e) return 0;
    if (!readOnly) ++e->refs;
    return e->refs;
}

int ObjNameRegistry::Release(const RenderMesh* mesh) {
    if (!mesh) return 0;
    Entry* e = Get(mesh->registrySlot);
    if (!e) return 0;
    --e->refs;
    // Below 1 rather than equal to 0, so an entry that was reserved but never referenced is
    // emptied too.
    if (e->refs < 1) {
        Reset(index, slots, kSlots, mesh->registrySlot);
        return 0;
    }
    return e->refs;
}

int ObjNameRegistry::UsedCount() const {
    int n = 0;
    // Counts reserved slots as well, whether or not a mesh has been registered.
    for (const Entry& e : slots) n += e.name.empty() ? 0 : 1;
    return n;
}

// ---------------------------------------------------------------------------
// Motion registry

void MotionNameRegistry::Clear() {
    for (MotionEntry& e : motions) e = MotionEntry();
    for (KeyEntry& e : keys) e = KeyEntry();
    motionIndex.Clear();
    keyIndex.Clear();
    ++keyNamesVersion;
    files_.clear();  // eras keep counting: nothing noted before stays good
    // lastLife_ points into files_, which was just emptied; null makes the next Hold look its
    // record up again.
    lastLife_ = nullptr;
    ForgetMotionFileNotes();
}

// The low bit is forced on so that no file's key is 0, the value Hold and Drop use for an entry
// without a file.
uint64_t MotionNameRegistry::FileKey(const char* file) {
    return RegistryIndex::HashOf(file ? std::string_view(file) : std::string_view()) | 1;
}

// Returns 0 while the file has no live entry. An unchanged non-zero era means at least one entry
// of the file has been held throughout.
uint64_t MotionNameRegistry::FileEra(const char* file) const {
    const auto it = files_.find(FileKey(file));
    return it != files_.end() && it->second.live > 0 ? it->second.era : 0;
}

// Moves an entry to a file, leaving its former one first. If the entry was that file's only one,
// naming it for the same file again ends the old era and starts a new one.
void MotionNameRegistry::Hold(uint64_t& entryFile, const char* file) {
    Drop(entryFile);
    if (!file) return;
    entryFile = FileKey(file);
    // A file's entries are named one after another: the last life found is
    // usually the one wanted.
    if (entryFile != lastFile_ || !lastLife_) {
        lastFile_ = entryFile;
        lastLife_ = &files_[entryFile];
    }
    // Only the step from 0 to 1 live entries starts an era; further entries join the current one.
    if (lastLife_->live++ == 0) lastLife_->era = ++nextEra_;
}

void MotionNameRegistry::Drop(uint64_t& entryFile) {
    if (!entryFile) return;
    const auto it = files_.find(entryFile);
    // Cleared only after the lookup, since entryFile is a reference to the key being searched. A
    // second Drop on the entry then does nothing.
    entryFile = 0;
    if (it == files_.end()) return;
    if (--it->second.live <= 0) {
        if (lastLife_ == &it->second) lastLife_ = nullptr;
        files_.erase(it);
    }
}

void MotionNameRegistry::ForgetMotion(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    // Drop comes before Reset, which wipes the file key; the other way round the file's live count
    // would never go down.
    Drop(motions[slot].file);
    Reset(motionIndex, motions, kSlots, slot);
}

void MotionNameRegistry::ForgetKey(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    Drop(keys[slot].file);
    Reset(keyIndex, keys, kSlots, slot);
    ++keyNamesVersion;
}

// Only looks, reserving nothing: repeated calls return the same slot until SetMotionName names it.
int MotionNameRegistry::FreeMotionSlot() {
    for (int i = 0; i < kSlots; ++i)
        if (motions[i].name.empty()) return i;
    plat::Alert("Mot aki nai");
    return -1;
}

int MotionNameRegistry::FreeKeySlot() {
    for (int i = 0; i < kSlots; ++i)
        if (keys[i].name.empty()) return i;
    plat::Alert("mot aki nasi");
    return -1;
}

void MotionNameRegistry::SetMotionName(int slot, const char* file, const char* node) {
    if (slot < 0 || slot >= kSlots) return;
    Name(motionIndex, motions, kSlots, slot, Key(file, node));
    Hold(motions[slot].file, file);
}

void MotionNameRegistry::SetKeyName(int slot, const char* file, const char* node) {
    if (slot < 0 || slot >= kSlots) return;
    Name(keyIndex, keys, kSlots, slot, Key(file, node));
    ++keyNamesVersion;
    Hold(keys[slot].file, file);
}

namespace {
template <typename E>
int FindOrReserveIn(MotionNameRegistry& reg, E* table, Index& index, const char* file, const char* node, int* freeSlot,
                    const CObj* model, const char* fullAlert) {
    const KeyText key(file, node);
    int hit = Lookup(index, table, key.View());
    // model serves only as a switch here and is not read. When set, a node missed under its own
    // name may match the same rest under another of the three prefixes.
    if (hit < 0 && model && node && std::strlen(node) >= 5 &&
        (std::strncmp(node, "Bone_", 5) == 0 || std::strncmp(node, "Mesh_", 5) == 0 ||
         std::strncmp(node, "Null_", 5) == 0)) {
        for (const char* prefix : {"Bone_", "Mesh_", "Null_"}) {
            const KeyText alt(file, prefix, node + 5);
            const int s = Lookup(index, table, alt.View());
            // The lowest slot wins: if Bone_arm is missing while Mesh_arm is in slot 12 and
            // Null_arm in slot 5, the result is 5.
            if (s >= 0 && (hit < 0 || s < hit)) hit = s;
        }
    }
    if (hit >= 0) {
        if (freeSlot) *freeSlot = -1;
        return hit;
    }
    const int free = FirstFree(table, MotionNameRegistry::kSlots);
    if (freeSlot) *freeSlot = free;
    if (free < 0) {
        plat::Alert(fullAlert);
        return -1;
    }
    Name(index, table, MotionNameRegistry::kSlots, free, key.Str());
    reg.Hold(table[free].file, file);
    return -1;
}
}  // namespace

int MotionNameRegistry::FindOrReserveMotion(const char* file, const char* node, int* freeSlot, const CObj* model) {
    return FindOrReserveIn(*this, motions, motionIndex, file, node, freeSlot, model, "Mot aki nasi");
}

int MotionNameRegistry::FindOrReserveKey(const char* file, const char* node, int* freeSlot, const CObj* model) {
    // A local slot number is used so that the names version moves on a reservation even when the
    // caller passes no freeSlot.
    int free = -1;
    const int found = FindOrReserveIn(*this, keys, keyIndex, file, node, &free, model, "MotK aki nasi");
    if (free >= 0) ++keyNamesVersion;
    if (freeSlot) *freeSlot = free;
    return found;
}

int MotionNameRegistry::AddRefMotion(const MotionBlock* b) {
    if (!b || b->slot < 0 || b->slot >= kSlots) return 0;
    return ++motions[b->slot].refs;
}

int MotionNameRegistry::AddRefKey(const KeyMatrix* k) {
    if (!k || k->slot < 0 || k->slot >= kSlots) return 0;
    return ++keys[k->slot].refs;
}

int MotionNameRegistry::ReleaseMotion(const MotionBlock* b) {
    if (!b || b->slot < 0 || b->slot >= kSlots) return 0;
    MotionEntry& e = motions[b->slot];
    if (--e.refs < 1) {
        Drop(e.file);
        Reset(motionIndex, motions, kSlots, b->slot);
        return 0;
    }
    return e.refs;
}

int MotionNameRegistry::ReleaseKey(const KeyMatrix* k) {
    if (!k || k->slot < 0 || k->slot >= kSlots) return 0;
    KeyEntry& e = keys[k->slot];
    if (--e.refs < 1) {
        Drop(e.file);
        Reset(keyIndex, keys, kSlots, k->slot);
        ++keyNamesVersion;
        return 0;
    }
    return e.refs;
}

// ---------------------------------------------------------------------------
// Bone blocks

void BoneBlock::Clear() {
    // Overwrites the storage pointer without freeing it, so a block that owns storage needs
    // FreeBones first.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    bindOffset.Identity();
}

// Carves everything from one allocation with four spare entries, and returns the entry count or 0
// on failure. With 8-byte pointers, c = 20 gives n = 24: bones starts at byte 1536, rootBones at
// 1728, names1 at 1920, names2 at 2112 and the text at 2304. Old contents are lost even on
// failure.
int BoneBlock::BoneCreate(int c) {
    FreeBones();
    // The limit keeps c + 4 within 16 bits; slotCount itself stores c, without the spare entries.
    if (c < 0 || c > 0x7FFF - 4) return 0;
    const size_t n = static_cast<size_t>(c) + 4;
    storage = new (std::nothrow) uint8_t[n * kEntrySize];
    if (!storage) return 0;
    std::memset(storage, 0, n * kEntrySize);
    slotCount = static_cast<int16_t>(c);
    uint8_t* p = storage + 64 * n;
    bones = reinterpret_cast<CObj**>(p);
    rootBones = reinterpret_cast<CObj**>(p + sizeof(void*) * n);
    names1 = reinterpret_cast<char**>(p + 2 * sizeof(void*) * n);
    names2 = reinterpret_cast<char**>(p + 3 * sizeof(void*) * n);
    char* text1 = reinterpret_cast<char*>(p + 4 * sizeof(void*) * n);
    char* text2 = text1 + kNameSize * n;
    for (size_t i = 0; i < n; ++i) {
        names1[i] = text1 + kNameSize * i;
        names2[i] = text2 + kNameSize * i;
    }
    return static_cast<int>(n);
}

void BoneBlock::FreeBones() {
    delete[] storage;
    storage = nullptr;
    // These all point into storage and must not outlive it; the nodes they list are not freed.
    bones = rootBones = nullptr;
    names1 = names2 = nullptr;
    slotCount = 0;
}

void BoneBlock::InitBonePart() {
    stretch[0] = stretch[1] = 0.0f;
    refNode = skinnedMesh = paletteSource = nullptr;
    // Keeps the block out of ShareSkinMatrices, which takes only blocks whose skip is 0.
    skip = 1;
    state = 0;
    setup = 0;
}

// Needs the root's flat update list, built beforehand and free of null entries, as each node is
// read unchecked.
void ShareSkinMatrices(CObj* root) {
    if (!root || !root->m_linked || !root->m_updatenodes) return;
    if (!RenderSkinningEnabled()) return;
    auto qualifies = [](const CObj* n) {
        const BoneBlock* b = n->m_bone;
        return b && b->skip == 0 && b->boneCount != 0 && b->rootBones && b->rootBones[0];
    };
    for (int i = 0; i < root->m_nupdate; ++i) {
        CObj* n = root->m_updatenodes[i];
        if (!qualifies(n)) continue;
        // Searching from the front makes the first node of a group the source for all later ones:
        // if nodes 2, 5 and 9 match, 5 and 9 both point to 2, so this pass builds no chains.
        for (int j = 0; j < i; ++j) {
            CObj* m = root->m_updatenodes[j];
            if (!qualifies(m)) continue;
            if (m->m_bone->boneCount == n->m_bone->boneCount && m->m_bone->bones && n->m_bone->bones &&
                m->m_bone->bones[0] == n->m_bone->bones[0]) {
                n->m_bone->paletteSource = m;
                break;
            }
        }
    }
}
