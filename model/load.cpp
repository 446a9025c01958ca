// Model and motion loading, motion binding and motion-only reading.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bytes.h"
#include "core/filecache.h"
#include "core/path.h"
#include "core/safefile.h"
#include "gfx/kernel.h"
#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/it3chunk.h"
#include "model/it3read.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

// The kernel's roots while one runs; tools and tests without a kernel keep
// their own set.
RootPaths& ModelRoots() {
    static RootPaths standalone;
    return g_kernel ? g_kernel->roots : standalone;
}

struct ModelCache {
    CObj* root = nullptr;
    char name[64] = {};
} g_cache;

uint32_t TitleHash(const char* title, uint32_t seed) {
    uint32_t h = seed;
    for (const char* p = title; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return h;
}

// Opens path below the model root; makes a memory image when asked and it fits.
struct OpenedFile {
    CSafeFile file;
    char full[kPathMax] = {};
    char name[64] = {};
    bool image = false;

    bool Open(const char* path, int onMemory) {
        Resolve(path);
        return OpenResolved(onMemory);
    }
    // full and name from path, below the model root.
    void Resolve(const char* path) {
        char lower[kPathMax];
        CopyText(lower, path, sizeof(lower));
        int ext = 0, at = 0;
        NormalizePath(lower, &ext, &at);
        RootPaths& roots = ModelRoots();
        const char* built = roots.root2[0] ? roots.MakePathRoot2(lower) : lower;
        CopyText(full, built, sizeof(full));
        GetFileName(name, lower, sizeof(name));
    }
    bool OpenResolved(int onMemory) {
        if (!file.Open(full, "rb")) return false;
        if (onMemory && !file.IsMemoryResident() && CoreIsSetUp()) {
            const uint32_t size = static_cast<uint32_t>(file.GetSize());
            MemHeap& heap = CoreHeap();
            const uint32_t largest = static_cast<uint32_t>(heap.LargestFree());
            const uint32_t third = static_cast<uint32_t>(heap.FreeTotal()) / 3;
            if (size > 0 && size <= largest && size <= third) {
                void* block = CoreMallocBack(size);
                if (block) {
                    const int got = file.Read(block, 1, static_cast<int>(size));
                    file.Close();
                    if (got == static_cast<int>(size) && AddLoadCC(full, block, size) == 0) {
                        image = true;
                    } else {
                        CoreFree(block);
                    }
                    if (!file.Open(full, "rb")) {
                        if (image) DeleteLoadCC(full);
                        image = false;
                        return false;
                    }
                }
            }
        }
        return true;
    }
    void Close() {
        file.Close();
        if (image) DeleteLoadCC(full);
        image = false;
    }
};

// What the motion reader met in a file read whole: its INFO records and the
// chunks it acts on, in file order. While the registry holds entries of the
// file, a later load replays this and goes to the file only for chunk data
// the registry does not already share.
struct MotionFileNote {
    struct Chunk {
        uint32_t tag;
        uint32_t length;
        uint64_t at;   // the chunk's header
        int32_t info;  // INFO: its record in infos
        bool read;     // INFO: the record parsed
    };
    // The key slot a replayed key chunk last found, while the registry's
    // key names stay as they were then.
    struct KeyLookup {
        uint64_t version = 0;
        int32_t slot = -1;
        bool alt = false;
        char node[kNodeNameSize] = {};
    };
    std::string path;
    uint64_t size = 0;
    uint64_t era = 0;  // the registry's era of the file when noted
    bool whole = false;
    std::vector<It3Info> infos;
    std::vector<Chunk> chunks;
    mutable std::vector<KeyLookup> keyLookups;  // by chunk
};

// Notes by full path; the oldest go first past the cap. Kept on the loading
// thread, as the registries are.
class MotionFileNoteStore {
public:
    const MotionFileNote* Find(const char* full, const char* motfile) {
        const auto it = notes_.find(RegistryIndex::HashOf(full));
        if (it == notes_.end()) return nullptr;
        const MotionFileNote& n = it->second;
        if (n.path != full || n.era == 0 || n.era != MotionRegistry().FileEra(motfile)) return nullptr;
        return &n;
    }
    void Put(MotionFileNote&& note) {
        const size_t key = RegistryIndex::HashOf(note.path);
        const auto it = notes_.find(key);
        if (it != notes_.end()) {
            it->second = std::move(note);
            return;
        }
        if (order_.size() >= kCap) {
            notes_.erase(order_.front());
            order_.pop_front();
        }
        notes_.emplace(key, std::move(note));
        order_.push_back(key);
    }
    void Clear() {
        notes_.clear();
        order_.clear();
    }

private:
    static constexpr size_t kCap = 256;
    std::unordered_map<size_t, MotionFileNote> notes_;
    std::deque<size_t> order_;
};

MotionFileNoteStore& MotionFileNotes() {
    static MotionFileNoteStore store;
    return store;
}

int ReadMotionChunks(CObj* root, It3Stream& s, int newMotionSlots, int altPrefixes, int retarget,
                     const MotionFileNote* replay, MotionFileNote* record);

}  // namespace

void ForgetMotionFileNotes() { MotionFileNotes().Clear(); }

void SetModelRoot(const char* directory) { ModelRoots().SetRoot2(directory ? directory : ""); }

// ---------------------------------------------------------------------------
// Loading

void CObj::LoadMaterialTextures() {
    if (m_mesh && m_nvpack != 0 && m_material) m_mesh->LoadMaterialTextures(m_material, m_nmaterial, 0);
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->LoadMaterialTextures();
}

int CObj::Load(const char* path, int newMotionSlots, int flags, int, int buildOption, int skipCollisionOption,
               int onMemory, int) {
    Release(false);
    if (!path) return 0;
    OpenedFile f;
    if (!f.Open(path, onMemory)) return 0;
    char title[kPathMax];
    GetFileTitle(title, f.name, sizeof(title));
    const uint32_t id0 = TitleHash(title, 2166136261u), id1 = TitleHash(title, 0x9E3779B9u);
    std::vector<int>& pending = it3::PendingTextures();
    pending.clear();
    It3FileStream stream(f.file, f.name, f.full);
    const int result = ReadIt3(stream, newMotionSlots, flags, id0, id1, buildOption, skipCollisionOption);
    ModelReadStats().bytesRead += stream.bytesRead;
    FreeChildNames();
    f.Close();
    LoadMaterialTextures();
    for (int slot : pending) TexMgr().ReleaseTexture(slot, 0);
    pending.clear();
    return result;
}

int CObj::LoadMotion(const char* path, int newMotionSlots, int altPrefixes, int onMemory, int retarget) {
    if (!path) return 0;
    OpenedFile f;
    f.Resolve(path);
    char motfile[kNodeFileSize];
    CopyText(motfile, f.name, sizeof(motfile));
    const MotionFileNote* note = MotionFileNotes().Find(f.full, motfile);
    // A noted file is read only where its chunks are not shared: no memory image.
    if (!f.OpenResolved(note ? 0 : onMemory)) return 0;
    It3FileStream stream(f.file, f.name, f.full);
    if (note && note->size != stream.Size()) note = nullptr;
    MotionFileNote fresh;
    if (!note) {
        fresh.path = f.full;
        fresh.size = stream.Size();
    }
    const int result =
        ReadMotionChunks(this, stream, newMotionSlots, altPrefixes, retarget, note, note ? nullptr : &fresh);
    if (note) ++ModelReadStats().motionFilesReplayed;
    ModelReadStats().bytesRead += stream.bytesRead;
    f.Close();
    if (!note && fresh.whole) {
        fresh.era = MotionRegistry().FileEra(motfile);
        if (fresh.era) MotionFileNotes().Put(std::move(fresh));
    }
    return result;
}

// ---------------------------------------------------------------------------
// Poses

Matrix4 CObj::PoseAtFrame0() const {
    Matrix4 m;
    if (m_keymat)
        m_keymat->Evaluate(m, 0.0f);
    else if (m_animat && m_numframe > 0)
        m = m_animat[0];
    else
        m = m_matrix;
    return m;
}

Matrix4 CObj::CurrentPose() const {
    Matrix4 m;
    const float f = m_frame;
    if (f < 0.0f) {
        const int step = static_cast<int>(-std::trunc(f)) - 1;
        if (m_keymat)
            m_keymat->EvaluateTransition(m, m_blendto, static_cast<float>(step), m_blendsteps & 31, m_blendpose);
        else if (m_posehist)
            m = m_posehist[step < 15 ? step : 15];
        else
            m = m_matrix;
        return m;
    }
    if (m_keymat) {
        m_keymat->Evaluate(m, f);
    } else if (m_animat && m_numframe > 0) {
        int i = static_cast<int>(std::floor(f));
        if (i > m_numframe - 1) i = m_numframe - 1;
        m = m_animat[i];
    } else {
        m = m_matrix;
    }
    return m;
}

// ---------------------------------------------------------------------------
// Binding

int CObj::BindMotion(const CObj* s, int newMotionSlots, int takeKeyFlag) {
    const Matrix4 pose = CurrentPose();
    ReleasePlugData();
    ReleaseMatrixAnimation();
    std::memcpy(m_motfile, s->m_motfile, sizeof(m_motfile));
    for (int g = 0; g < kPlugSlots; ++g) {
        if (!s->m_plugdata[g]) continue;
        const uint32_t size = ReadU32LE(s->m_plugdata[g]);
        if (size < 4) continue;
        m_plugdata[g] = new uint8_t[size];
        std::memcpy(m_plugdata[g], s->m_plugdata[g], size);
        m_plugvalue[g] = s->m_plugvalue[g];
    }
    MotionNameRegistry& reg = MotionRegistry();
    if (s->m_keymat) {
        int slot = -1;
        bool shared = false;
        if (newMotionSlots) {
            slot = reg.FreeKeySlot();
            if (slot >= 0) reg.SetKeyName(slot, m_motfile, m_name);
        } else {
            const int found = reg.FindOrReserveKey(m_motfile, m_name, &slot, nullptr);
            if (found >= 0 && reg.keys[found].keys) {
                if (m_keymat != reg.keys[found].keys) {
                    ReleaseKeyAnimation();
                    m_keymat = reg.keys[found].keys;
                    reg.AddRefKey(m_keymat);
                }
                shared = true;
            }
        }
        if (!shared) {
            ReleaseKeyAnimation();
            KeyMatrix* km = EnsureKeySet();
            const KeyMatrix* sk = s->m_keymat;
            for (int t = 0; t < 5; ++t) km->track[t].CopyFrom(sk->track[t]);
            // Folded tracks live in the constants: they travel with the tracks.
            km->constPosition = sk->constPosition;
            km->constRotation = sk->constRotation;
            km->constScale = sk->constScale;
            km->constFlags = sk->constFlags;
            km->colorFlag = sk->colorFlag;
            km->colorOption = sk->colorOption;
            km->genericFlag = sk->genericFlag;
            km->genericOption = sk->genericOption;
            km->slot = slot;
            if (slot >= 0) {
                reg.keys[slot].keys = km;
                reg.AddRefKey(km);
            }
        }
        if (takeKeyFlag && (s->m_flags & NF_KEY_ANIM)) m_flags |= NF_KEY_ANIM;
    }
    m_matrix = s->m_matrix;
    if (s->m_motion && s->m_numframe > 0 && s->m_animat) {
        int slot = -1;
        if (newMotionSlots) {
            slot = reg.FreeMotionSlot();
            if (slot >= 0) reg.SetMotionName(slot, m_motfile, m_name);
        } else {
            const int found = reg.FindOrReserveMotion(m_motfile, m_name, &slot, nullptr);
            if (found >= 0 && reg.motions[found].block) {
                m_motion = reg.motions[found].block;
                m_animat = reg.motions[found].frames;
                m_numframe = reg.motions[found].frameCount;
                reg.AddRefMotion(m_motion);
                if (m_posehist) m_posehist[15] = pose;
                return 0;
            }
        }
        it3::MatrixAnimationAlert(this);
        m_motion = new MotionBlock{slot};
        m_animat = new Matrix4[static_cast<size_t>(s->m_numframe)];
        std::memcpy(m_animat, s->m_animat, sizeof(Matrix4) * static_cast<size_t>(s->m_numframe));
        m_numframe = s->m_numframe;
        if (slot >= 0) {
            reg.motions[slot].block = m_motion;
            reg.motions[slot].frames = m_animat;
            reg.motions[slot].frameCount = m_numframe;
            reg.AddRefMotion(m_motion);
        }
    }
    if (m_posehist) m_posehist[15] = pose;
    return 0;
}

int CObj::BindMotionTree(CObj* source, int newMotionSlots, int takeKeyFlag) {
    if (!source) return 1;
    if (CObj* s = source->FindNode(m_name, 0)) BindMotion(s, newMotionSlots, takeKeyFlag);
    for (int i = 0; i < m_numchild; ++i)
        if (m_child[i]) m_child[i]->BindMotionTree(source, newMotionSlots, takeKeyFlag);
    return 1;
}

namespace {
void ReleaseIfUnnamed(CObj* n) {
    if (n->m_motion || n->m_animat) n->ReleaseMatrixAnimation();
    n->m_numframe = 0;
}

void ReleaseUnnamed(CObj* n, const std::vector<const CObj*>& sorted) {
    if (!std::binary_search(sorted.begin(), sorted.end(), n)) ReleaseIfUnnamed(n);
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) ReleaseUnnamed(n->m_child[i], sorted);
}
}  // namespace

int CObj::ReleaseMotionsExcept(CObj* const* list, int count) {
    std::vector<const CObj*> sorted(list, list + (count > 0 ? count : 0));
    std::sort(sorted.begin(), sorted.end());
    ReleaseUnnamed(this, sorted);
    return 1;
}

// ---------------------------------------------------------------------------
// Motion-only reading

namespace {

// ASCII letters folded to lower case, every other byte as it is.
struct LowerTable {
    uint8_t to[256];
    constexpr LowerTable() : to() {
        for (int c = 0; c < 256; ++c) to[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
constexpr LowerTable kLowerAscii{};

struct MotionReader {
    CObj* root = nullptr;
    int newMotionSlots = 0;
    int altPrefixes = 0;
    int retarget = 0;
    const char* fileName = "";
    CObj* cur = nullptr;
    bool gotMatrix = false;
    bool readData = false;
    Matrix4 infoMatrix;
    uint32_t infoFlags = 0;
    Vector4 before;
    // The file name as every found node's m_motfile takes it, made once.
    char motfile[kNodeFileSize] = {};
    // Nodes the file named: pre-order marks for those found through the
    // index, a list for the others ('@' paths).
    std::vector<uint8_t> marked;
    std::vector<CObj*> named;

    // Whole-name lookups of the target tree (case-insensitive, first in
    // pre-order), built once: the tree does not change while a file is read.
    // An open-addressed table of (hash of the lower-case name, node); a name
    // met again later in pre-order is not entered.
    struct NameSlot {
        uint32_t hash;
        int32_t order;  // position in pre-order
        CObj* node;
    };
    std::vector<NameSlot> byName;
    size_t nameMask = 0;
    bool indexed = false;
    // Replays: where the chunk being replayed keeps its key look-up.
    MotionFileNote::KeyLookup* keyLookup = nullptr;
    // INFO chunks met: a motion file without one holds nothing.
    int infos = 0;

    static uint8_t Lower(char c) { return kLowerAscii.to[static_cast<uint8_t>(c)]; }
    static uint32_t NameHash(const char* s) {
        uint32_t h = 2166136261u;
        for (; *s; ++s) h = (h ^ Lower(*s)) * 16777619u;
        return h;
    }
    static bool SameName(const char* a, const char* b) {
        for (; *a && Lower(*a) == Lower(*b); ++a, ++b) {
        }
        return Lower(*a) == Lower(*b);
    }
    static void PreOrder(CObj* n, std::vector<CObj*>& out) {
        out.push_back(n);
        for (int i = 0; i < n->m_numchild; ++i)
            if (n->m_child[i]) PreOrder(n->m_child[i], out);
    }
    // The slot holding name, or the empty slot where it would go.
    NameSlot& Probe(const char* name, uint32_t h) {
        for (size_t i = h & nameMask;; i = (i + 1) & nameMask) {
            NameSlot& e = byName[i];
            if (!e.node || (e.hash == h && SameName(e.node->m_name, name))) return e;
        }
    }
    // The target tree in pre-order, made with the index.
    std::vector<CObj*> nodes;
    void IndexTree() {
        nodes.reserve(128);
        PreOrder(root, nodes);
        size_t size = 16;
        while (size < 2 * nodes.size()) size *= 2;
        byName.assign(size, NameSlot{0, -1, nullptr});
        nameMask = size - 1;
        for (size_t i = 0; i < nodes.size(); ++i) {
            CObj* n = nodes[i];
            const uint32_t h = NameHash(n->m_name);
            NameSlot& e = Probe(n->m_name, h);
            if (!e.node) e = NameSlot{h, static_cast<int32_t>(i), n};
        }
        marked.assign(nodes.size(), 0);
    }
    // order: the node's pre-order position, -1 when found otherwise.
    CObj* Find(const char* name, int32_t& order) {
        order = -1;
        if (name[0] == '@') return root->FindNode(name, 0);
        if (!indexed) {
            IndexTree();
            indexed = true;
        }
        const NameSlot& e = Probe(name, NameHash(name));
        order = e.order;
        return e.node;
    }

    void UpdateBoneLength(CObj* n) {
        if (!n || !n->m_bone) return;
        const Matrix4 p = n->PoseAtFrame0();
        n->m_bone->stretch[1] = p.CopyTranslation().Length3();
        if (std::fabs(n->m_bone->stretch[1] - n->m_bone->stretch[0]) < 0.001f)
            n->m_boneflags |= 1;
        else
            n->m_boneflags &= static_cast<uint8_t>(~1u);
    }

    void Retarget(CObj* n) {
        if (!n || !retarget || !newMotionSlots || !readData) return;
        const Vector4 T = before;
        const Vector4 T2 = n->PoseAtFrame0().CopyTranslation();
        const float L = T.Length3(), L2 = T2.Length3();
        const float u = L2 < 0.001f ? 1.0f : L / L2;
        auto axis = [](float a, float b) { return std::fabs(b) < 0.001f ? 1.0f : a / b; };
        const float f[3] = {axis(T.x, T2.x), axis(T.y, T2.y), axis(T.z, T2.z)};
        if (retarget & 0x8) return;
        auto scale = [&](float* v) {
            for (int i = 0; i < 3; ++i) v[i] *= (retarget & 0x4) ? f[i] : u;
        };
        Vector4 offset;
        if (n->m_keymat && n->m_keymat->track[0].count > 0) {
            AnimTrack& t = n->m_keymat->track[0];
            for (int i = 0; i < t.count; ++i) scale(t.keys[i].value);
            offset = Vector4(T.x - t.keys[0].value[0], T.y - t.keys[0].value[1], T.z - t.keys[0].value[2]);
            if (retarget & 0x2)
                for (int i = 0; i < t.count; ++i) {
                    t.keys[i].value[0] += offset.x;
                    t.keys[i].value[1] += offset.y;
                    t.keys[i].value[2] += offset.z;
                }
        } else if (n->m_animat && n->m_numframe > 0) {
            for (int i = 0; i < n->m_numframe; ++i) scale(&n->m_animat[i].m[12]);
            offset = Vector4(T.x - n->m_animat[0].m[12], T.y - n->m_animat[0].m[13], T.z - n->m_animat[0].m[14]);
            if (retarget & 0x2)
                for (int i = 0; i < n->m_numframe; ++i) n->m_animat[i].Translate(offset.x, offset.y, offset.z);
        } else {
            scale(&n->m_matrix.m[12]);
        }
    }

    // The node read last is closed by the next INFO, or by the file's end
    // (atEnd): only the next INFO drops a matrix animation the file did not
    // replace, so the file's last node keeps its own.
    void EndNode(bool atEnd) {
        if (!atEnd && cur && !gotMatrix && (cur->m_motion || cur->m_animat)) {
            cur->ReleaseMatrixAnimation();
            cur->m_matrix = infoMatrix;
        }
        Retarget(cur);
        UpdateBoneLength(cur);
    }

    void Info(const It3Info& info, bool read) {
        ++infos;
        EndNode(false);
        it3::CallLoadingCallback();
        cur = nullptr;
        gotMatrix = false;
        readData = false;
        const char* name = info.name;
        CObj* found = nullptr;
        int32_t order = -1;
        if (read && !SameName(name, "root")) {
            found = Find(name, order);
            if (!found && altPrefixes && std::strlen(name) >= 5) {
                const char* pre[3] = {"Bone_", "Mesh_", "Null_"};
                for (int p = 0; p < 3 && !found; ++p) {
                    if (std::strncmp(name, pre[p], 5) != 0) continue;
                    for (int q = 0; q < 3 && !found; ++q) {
                        if (q == p) continue;
                        char alt[160];
                        std::snprintf(alt, sizeof(alt), "%s%s", pre[q], name + 5);
                        found = Find(alt, order);
                    }
                }
            }
        }
        if (found) {
            if (order >= 0)
                marked[static_cast<size_t>(order)] = 1;
            else
                named.push_back(found);  // grows with the file: no fixed list to overrun
            static_assert(sizeof(found->m_motfile) == sizeof(motfile), "one file-name field");
            std::memcpy(found->m_motfile, motfile, sizeof(motfile));
            found->ReleasePlugData();
            delete[] found->m_posehist;
            found->m_posehist = nullptr;
            if (retarget && newMotionSlots) before = found->PoseAtFrame0().CopyTranslation();
        }
        infoMatrix = info.matrix;
        infoFlags = info.flags;
        if (found) found->m_flags &= ~NF_KEY_ANIM;
        cur = found;
    }

    void DropSingleKeys(CObj* n) {
        if (n->m_keymat && n->m_keymat->MaxKeyCount() <= 1) {
            n->ReleaseKeyAnimation();
            n->m_flags &= ~NF_KEY_ANIM;
        }
    }

    void Matrix(It3Cursor& c, uint32_t tag) {
        CObj* n = cur;
        if (n->m_flags & NF_KEY_ANIM) return;
        // The frame count is read only when the frames are: a shared motion
        // takes nothing from the chunk.
        if (c.Remaining() < 4) return it3::Damaged(n, tag);
        n->ReleaseMatrixAnimation();
        gotMatrix = true;
        MotionNameRegistry& reg = MotionRegistry();
        int slot = -1;
        if (newMotionSlots) {
            slot = reg.FreeMotionSlot();
            if (slot >= 0) reg.SetMotionName(slot, n->m_motfile, n->m_name);
        } else {
            const int found = reg.FindOrReserveMotion(n->m_motfile, n->m_name, &slot, altPrefixes ? root : nullptr);
            if (found >= 0 && reg.motions[found].block) {
                n->m_motion = reg.motions[found].block;
                n->m_animat = reg.motions[found].frames;
                n->m_numframe = reg.motions[found].frameCount;
                reg.AddRefMotion(n->m_motion);
                ++ModelReadStats().motionsShared;
                return;
            }
        }
        uint32_t f = 0;
        Matrix4* frames = c.U32(f) ? it3::ReadFrames(c, f, tag == It3Tag("MAN2")) : nullptr;
        if (!frames) {
            if (slot >= 0 && !reg.motions[slot].block) reg.ForgetMotion(slot);
            return it3::Damaged(n, tag);
        }
        it3::MatrixAnimationAlert(n);
        n->m_motion = new MotionBlock{slot};
        n->m_animat = frames;
        n->m_numframe = static_cast<int16_t>(f);
        readData = true;
        if (slot >= 0) {
            reg.motions[slot].block = n->m_motion;
            reg.motions[slot].frames = frames;
            reg.motions[slot].frameCount = static_cast<int16_t>(f);
            reg.AddRefMotion(n->m_motion);
        }
    }

    void Keys(It3Cursor& c, uint32_t tag) {
        CObj* n = cur;
        n->ReleaseKeyAnimation();
        MotionNameRegistry& reg = MotionRegistry();
        int slot = -1;
        auto takeFlag = [&] {
            if (infoFlags & NF_KEY_ANIM) {
                n->m_flags |= NF_KEY_ANIM;
                n->ReleaseMatrixAnimation();
            }
        };
        if (newMotionSlots) {
            slot = reg.FreeKeySlot();
            if (slot >= 0) reg.SetKeyName(slot, n->m_motfile, n->m_name);
        } else {
            MotionFileNote::KeyLookup* memo = keyLookup;
            const bool alt = altPrefixes != 0;
            int found;
            if (memo && memo->version == reg.keyNamesVersion && memo->alt == alt &&
                std::strcmp(memo->node, n->m_name) == 0) {
                found = memo->slot;
            } else {
                found = reg.FindOrReserveKey(n->m_motfile, n->m_name, &slot, alt ? root : nullptr);
                if (memo && found >= 0) {
                    memo->version = reg.keyNamesVersion;
                    memo->slot = found;
                    memo->alt = alt;
                    CopyText(memo->node, n->m_name, sizeof(memo->node));
                }
            }
            if (found >= 0 && reg.keys[found].keys) {
                n->m_keymat = reg.keys[found].keys;
                // The entry holds its set under its own slot: counted there
                // without reading the set.
                ++reg.keys[found].refs;
                ++ModelReadStats().motionsShared;
                takeFlag();
                DropSingleKeys(n);
                return;
            }
        }
        KeyMatrix* km = n->EnsureKeySet();
        uint8_t fl[5] = {};
        if (!km || !it3::ReadKeyTracks(c, tag, *km, fl, true)) {
            if (slot >= 0 && !reg.keys[slot].keys) reg.ForgetKey(slot);
            n->ReleaseKeyAnimation();
            return it3::Damaged(n, tag);
        }
        km->colorFlag = fl[0];
        km->colorOption = fl[1];
        km->genericFlag = fl[2];
        km->genericOption = fl[3];
        km->vectorRotation = fl[4];
        takeFlag();
        km->slot = slot;
        if (slot >= 0) {
            reg.keys[slot].keys = km;
            reg.AddRefKey(km);
        }
        readData = true;
        DropSingleKeys(n);
        if (n->m_keymat) n->m_keymat->FoldConstantTracks();
    }
};

int FinishMotionRead(CObj* root, MotionReader& r);

// The stream under a replay: moves to a chunk only when its bytes are wanted.
class LazySeekStream : public It3Stream {
public:
    explicit LazySeekStream(It3Stream& s) : s_(s), pos_(0), real_(s.Tell()) {}
    size_t Read(void* destination, size_t bytes) override {
        if (real_ != pos_) {
            s_.Seek(pos_);
            real_ = pos_;
        }
        const size_t n = s_.Read(destination, bytes);
        pos_ += n;
        real_ = pos_;
        return n;
    }
    bool Seek(uint64_t position) override {
        if (position > s_.Size()) return false;
        pos_ = position;
        return true;
    }
    uint64_t Tell() const override { return pos_; }
    uint64_t Size() const override { return s_.Size(); }

private:
    It3Stream& s_;
    uint64_t pos_, real_;
};

bool IsMotionDataTag(uint32_t tag) {
    for (const char* t : {"MAN2", "MANI", "KAN4", "KAN5", "KAN6", "KAN7", "PLUG", "PLU2", "PLU3", "PLG2"})
        if (tag == It3Tag(t)) return true;
    return false;
}

void MotionDataChunk(MotionReader& r, It3Cursor& c, uint32_t tag) {
    auto is = [tag](const char* t) { return tag == It3Tag(t); };
    if (is("MAN2") || is("MANI"))
        r.Matrix(c, tag);
    else if (is("KAN4") || is("KAN5") || is("KAN6") || is("KAN7"))
        r.Keys(c, tag);
    else if (is("PLUG") || is("PLU2") || is("PLU3") || is("PLG2")) {
        if (!it3::ReadPlug(c, tag, r.cur)) it3::Damaged(r.cur, tag);
    }
}

int ReadMotionChunks(CObj* root, It3Stream& s, int newMotionSlots, int altPrefixes, int retarget,
                     const MotionFileNote* replay, MotionFileNote* record) {
    MotionReader r;
    r.root = root;
    r.newMotionSlots = newMotionSlots;
    r.altPrefixes = altPrefixes;
    r.retarget = retarget;
    r.fileName = s.fileName;
    r.infoMatrix.Identity();
    CopyText(r.motfile, s.fileName, sizeof(r.motfile));
    const it3::ReadingFile reading(s);
    const int saidBefore = it3::DamagedCount();
    if (replay) {
        LazySeekStream lazy(s);
        replay->keyLookups.resize(replay->chunks.size());
        for (size_t i = 0; i < replay->chunks.size(); ++i) {
            const MotionFileNote::Chunk& ch = replay->chunks[i];
            if (ch.info >= 0) {
                r.Info(replay->infos[static_cast<size_t>(ch.info)], ch.read);
            } else if (r.cur) {
                lazy.Seek(ch.at + 8);
                It3Cursor c(lazy, ch.at + 8 + ch.length);
                r.keyLookup = &replay->keyLookups[i];
                MotionDataChunk(r, c, ch.tag);
                r.keyLookup = nullptr;
            }
        }
        return FinishMotionRead(root, r);
    }
    auto noteInfo = [&](const It3Info& parsed, bool read) {
        if (!record) return;
        record->chunks.push_back({It3Tag("INFO"), 0, 0, static_cast<int32_t>(record->infos.size()), read});
        record->infos.push_back(parsed);
    };
    bool whole = true;  // every chunk met was read to its end
    bool motionData = false;  // a key, matrix or plug chunk came after a node
    // A header is read with a look-ahead that holds an INFO payload and the
    // header after it; what the look-ahead does not use is given back, so
    // the file yields the same bytes in fewer reads.
    constexpr uint32_t kInfoBytes = kIt3InfoBytes;
    uint8_t buf[8 + kInfoBytes + 8];
    bool headAhead = false;  // buf starts with the next header
    const uint64_t size = s.Size();
    auto info = [&](const uint8_t* payload, uint32_t length) {
        It3Info parsed;
        const bool read = ParseInfo(payload, length, parsed);
        noteInfo(parsed, read);
        r.Info(parsed, read);
    };
    // Where the stream stands, kept here: every move below is a read, a
    // give-back or a seek of this loop.
    uint64_t pos = s.Tell();
    auto unread = [&](uint64_t n) {
        if (n == 0 || n > s.bytesRead) return;
        pos -= n;
        s.Seek(pos);
        s.bytesRead -= n;
    };
    for (;;) {
        uint8_t head[8];
        const uint64_t at = pos - (headAhead ? 8 : 0);
        if (headAhead) {
            std::memcpy(head, buf, 8);
            headAhead = false;
        } else {
            if (at + 8 > size) {
                if (at < size) whole = false;  // a chunk head cut off
                break;
            }
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(buf), size - at));
            const size_t got = s.Read(buf, want);
            pos += got;
            if (got < 8) {
                whole = false;
                break;
            }
            const uint32_t length = ReadU32LE(buf + 4);
            if (ReadU32LE(buf) == It3Tag("INFO") && length <= kInfoBytes && 16 + length <= got) {
                unread(got - (16 + length));
                info(buf + 8, length);
                std::memmove(buf, buf + 8 + length, 8);
                headAhead = true;
                continue;
            }
            unread(got - 8);
            std::memcpy(head, buf, 8);
        }
        const uint32_t tag = ReadU32LE(head);
        const uint32_t length = ReadU32LE(head + 4);
        const uint64_t end = at + 8 + length;
        It3Cursor c(s, end);
        auto is = [tag](const char* t) { return tag == It3Tag(t); };
        if (is("INFO") && length <= kInfoBytes && end + 8 <= size) {
            const size_t got = s.Read(buf, length + 8);
            pos += got;
            if (got != length + 8) {
                whole = false;
                break;
            }
            info(buf, length);
            std::memmove(buf, buf + length, 8);
            headAhead = true;
            continue;
        }
        if (is("INFO")) {
            It3Info parsed;
            const bool read = ReadInfo(c, parsed);
            noteInfo(parsed, read);
            r.Info(parsed, read);
        } else if (IsMotionDataTag(tag)) {
            motionData |= r.infos > 0;
            if (record) record->chunks.push_back({tag, length, at, -1, false});
            if (r.cur) MotionDataChunk(r, c, tag);
        }
        if (end > s.Size()) {
            whole = false;
            break;
        }
        s.Seek(end);
        pos = end;
    }
    // A file cut inside a chunk would be read past its end: what it holds
    // is used all the same, and it is said once, naming the file. Chunks
    // with no node current are stepped over (before the first node, or in a
    // file that names none, an empty one included, which then leaves every
    // node of the tree without matrix animation); a file of nodes alone (a
    // model, say) is a pose: the nodes it names stop their key motion, and
    // one with matrix animation (but the last, see EndNode) takes the matrix
    // of its INFO instead. Neither is damage; one line tells the file's maker.
    const char* name = s.path.empty() ? s.fileName : s.path.c_str();
    const bool damaged = !whole;
    if (record) record->whole = !damaged;
    if (damaged && it3::DamagedCount() == saidBefore && it3::FirstSayOf(name))
        plat::AlertFile("damaged motion file\n", name);
    if (!damaged && size == 0)
        std::fprintf(stderr, "%s: empty motion file (no node named)\n", name);
    else if (!damaged && r.infos == 0)
        std::fprintf(stderr, "%s: motion file that names no node (its chunks stepped over)\n", name);
    else if (!damaged && !motionData)
        std::fprintf(stderr, "%s: motion file of nodes alone (no key, matrix or plug chunk after a node), read as a pose\n",
                     name);
    return FinishMotionRead(root, r);
}

int FinishMotionRead(CObj* root, MotionReader& r) {
    r.EndNode(true);
    // As ReleaseMotionsExcept with the nodes the file named.
    if (!r.indexed) {
        std::vector<const CObj*> sorted(r.named.begin(), r.named.end());
        std::sort(sorted.begin(), sorted.end());
        ReleaseUnnamed(root, sorted);
        return 1;
    }
    // The same walk over the pre-order list the index was made from.
    for (CObj* n : r.named) {
        const auto it = std::find(r.nodes.begin(), r.nodes.end(), n);
        if (it != r.nodes.end()) r.marked[static_cast<size_t>(it - r.nodes.begin())] = 1;
    }
    for (size_t i = 0; i < r.nodes.size(); ++i)
        if (!r.marked[i]) ReleaseIfUnnamed(r.nodes[i]);
    return 1;
}

}  // namespace

int CObj::ReadMotion(It3Stream& s, int newMotionSlots, int altPrefixes, int retarget) {
    return ReadMotionChunks(this, s, newMotionSlots, altPrefixes, retarget, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Model cache

void ClearModelCache() {
    g_cache.root = nullptr;
    g_cache.name[0] = 0;
}

void ReleaseModelCache() {
    if (g_cache.root) DeleteObj(g_cache.root);
    ClearModelCache();
}
