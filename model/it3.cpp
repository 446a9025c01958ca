// it3 model reader: a flat sequence of chunks, each INFO starting a node.
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <string>

#include "core/bytes.h"
#include "core/lz.h"
#include "core/path.h"
#include "core/saidonce.h"
#include "gfx/kernel.h"
#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "model/it3chunk.h"
#include "model/meshcollision.h"
#include "model/it3read.h"
#include "model/keycurve.h"
#include "model/material.h"
#include "model/obj.h"
#include "model/vpack.h"
#include "platform/alert.h"

namespace {

It3ReadStats g_stats{};

// Checked in ReadIt3 before each chunk is handled.
constexpr int kMaxNodes = 1024;
constexpr int kMaxPackVertices = 65536;  // indices address 16 bits within a pack
// Keeps the pack count well inside the 16-bit m_nvpack.
constexpr int kMaxPacks = 4096;

// Lets the texture loader read from a chunk as from a stream. Requests are cut to what the chunk
// still holds, so the loader cannot run into the next chunk. It refers to the cursor and must not
// outlive it.
class ChunkTexStream : public TexStream {
public:
    explicit ChunkTexStream(It3Cursor& c) : c_(c) {}
    size_t Read(void* destination, size_t bytes) override {
        const size_t n = bytes < Remaining() ? bytes : Remaining();
        return c_.Bytes(destination, n) ? n : 0;
    }
    size_t Remaining() const override { return static_cast<size_t>(c_.Remaining()); }

private:
    It3Cursor& c_;
};

}  // namespace

// One list for the whole process, built on first use. The reader appends the slot of each texture
// it loads from a TEXI chunk.
std::vector<int>& it3::PendingTextures() {
    static std::vector<int> pending;
    return pending;
}
It3ReadStats& ModelReadStats() { return g_stats; }

namespace it3 {

// Called once per INFO chunk, so a long load reports back node by node. Works without a kernel
// too.
void CallLoadingCallback() {
    if (g_kernel && g_kernel->loadingCallback) g_kernel->loadingCallback();
}

// Chunk alerts said on this thread; a file already said damaged is not said again.
thread_local int t_damagedSaid = 0;
// The stream being read on this thread (null between reads).
thread_local const It3Stream* t_reading = nullptr;

// Makes s the stream that Damaged names. The previous one is kept and put back by the destructor,
// so a read nested in another leaves the outer file's name in place.
ReadingFile::ReadingFile(const It3Stream& s) : previous_(t_reading) { t_reading = &s; }
ReadingFile::~ReadingFile() { t_reading = previous_; }

int DamagedCount() { return t_damagedSaid; }

// A damaged file is read again by every character and map that use it:
// it is said once a run (a file of another size is another file).
bool FirstSayOf(const std::string& file) { return FirstSayingOf(file, "it3"); }

void ForgetSaidFiles() { ForgetSayingsOf("it3"); }

// The count goes up even when the message is held back as already said; ReadIt3 compares it before
// and after to learn whether this read reported anything. The tag is split from its lowest byte,
// so it prints in file order.
void Damaged(const CObj* node, uint32_t tag) {
    ++t_damagedSaid;
    char t[5] = {static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(tag >> 16),
                 static_cast<char>(tag >> 24), 0};
    // The whole path of the file read (its name alone for a block in memory),
    // else the node's own file name.
    std::string file = node ? node->m_file : "";
    if (t_reading) file = t_reading->path.empty() ? t_reading->fileName : t_reading->path;
    if (!FirstSayOf(file)) return;
    const std::string text = "it3 chunk damaged: " + file + " [" + (node ? node->m_name : "") + "] " + t;
    plat::Alert(text.c_str());
}

// Tells the user in Japanese which file and node use matrix animation, that it takes a great deal
// of memory, and that it should be corrected at once.
void MatrixAnimationAlert(const CObj* node) {
    char text[512];
    std::snprintf(text, sizeof(text),
                  "ファイル[%s.it3]　ノード[%s]\n\nマトリクスアニメーションを使っているノードがいます。\nメモリを非常に"
                  "圧迫するので直ちに修正して下さい。\n",
                  node->m_file, node->m_name);
    plat::Alert(text);
}

// Reads f matrices (compressed or plain) into a new array.
Matrix4* ReadFrames(It3Cursor& c, uint32_t f, bool compressed) {
    // The frame count ends up in a 16-bit signed field, hence the limit of 32767. It also bounds
    // the buffer of a compressed run to about 2 MB.
    if (f == 0 || f > 0x7FFF) return nullptr;
    // A plain run must lie in the chunk in full, 64 bytes a matrix, before memory is taken for it.
    if (!compressed && static_cast<uint64_t>(f) * 64 > c.Remaining()) return nullptr;
    std::vector<uint8_t> raw(static_cast<size_t>(f) * 64);
    if (compressed ? !c.Compressed(raw.data(), raw.size()) : !c.Bytes(raw.data(), raw.size())) return nullptr;
    Matrix4* frames = new (std::nothrow) Matrix4[f];
    if (!frames) return nullptr;
    for (uint32_t i = 0; i < f; ++i)
        for (int j = 0; j < 16; ++j) {
            // Floats are put together from little-endian bytes and copied as bits, so neither
            // alignment nor the host's byte order matters.
            const uint32_t u = ReadU32LE(raw.data() + 64 * i + 4 * j);
            std::memcpy(&frames[i].m[j], &u, 4);
        }
    return frames;
}

// Tracks of a key chunk into km; flag bytes 1..5 into flags.
bool ReadKeyTracks(It3Cursor& c, uint32_t tag, KeyMatrix& km, uint8_t flags[5], bool motionFile) {
    // Tracks are position, rotation, scale, colour and generic, in that order; only track 1 is
    // built as a rotation.
    const bool rotation[5] = {false, true, false, false, false};
    if (tag == It3Tag("KAN4")) {
        auto readTrack = [&](int t) -> bool {
            uint32_t k;
            // A key takes 21 bytes: a 4-byte frame, four floats and a mode byte. Ten keys need 210
            // bytes, and a count the chunk cannot hold is refused before anything is reserved.
            if (!c.U32(k) || static_cast<uint64_t>(k) * 21 > c.Remaining()) return false;
            KeyList list;
            if (k > 0 && !list.ReserveTo(static_cast<int>(k))) return false;
            for (uint32_t i = 0; i < k; ++i) {
                int32_t fr;
                if (!c.I32(fr) || !c.F32(list.values[i][0]) || !c.F32(list.values[i][1]) ||
                    !c.F32(list.values[i][2]) || !c.F32(list.values[i][3]) || !c.U8(list.modes[i]))
                    return false;
                list.frames[i] = fr;
            }
            list.count = static_cast<int16_t>(k);
            if (motionFile && t == 4 && k == 1) return true;  // a lone colour-offset key is dropped
            if (!km.track[t].BuildFromKeyList(list, rotation[t])) return false;
            // In this form the first key's mode byte also goes into the track's flags.
            if (k > 0) km.track[t].flags |= list.modes[0];
            return true;
        };
        uint32_t w[5];
        // KAN4 mixes the flag words in between the tracks, so this chain of reads is the file
        // order and must not be rearranged.
        if (!readTrack(0) || !readTrack(1) || !readTrack(2) || !c.U32(w[0]) || !c.U32(w[1]) || !readTrack(3) ||
            !c.U32(w[2]) || !c.U32(w[3]) || !readTrack(4) || !c.U32(w[4]))
            return false;
        for (int i = 0; i < 5; ++i) flags[i] = static_cast<uint8_t>(w[i]);
        return true;
    }
    // The later forms start with five key counts and five flag words; the tracks follow, and empty
    // ones take no space.
    uint32_t counts[5], words[5];
    for (uint32_t& n : counts)
        if (!c.U32(n)) return false;
    for (int i = 0; i < 5; ++i) {
        if (!c.U32(words[i])) return false;
        flags[i] = static_cast<uint8_t>(words[i]);
    }
    for (int t = 0; t < 5; ++t) {
        const uint32_t k = counts[t];
        if (k == 0) continue;
        if (tag == It3Tag("KAN5")) {
            // The same 21 bytes a key as in KAN4, but stored by column: first the frames, then the
            // values, then the modes.
            if (k > 0x7FFF || static_cast<uint64_t>(k) * 21 > c.Remaining()) return false;
            KeyList list;  // code words start at 0: the file carries none
            if (!list.ReserveTo(static_cast<int>(k))) return false;
            for (uint32_t i = 0; i < k; ++i)
                if (!c.I32(list.frames[i])) return false;
            for (uint32_t i = 0; i < k; ++i)
                for (int j = 0; j < 4; ++j)
                    if (!c.F32(list.values[i][j])) return false;
            if (!c.Bytes(list.modes, k)) return false;
            list.count = static_cast<int16_t>(k);
            if (!km.track[t].BuildFromKeyList(list, rotation[t])) return false;
        } else if (tag == It3Tag("KAN6")) {
            // Again 21 bytes a key: 16 of values, 2 of frame, 2 of code and 1 of mode. The frames
            // follow the values here.
            if (k > 0x7FFE || static_cast<uint64_t>(k) * 21 > c.Remaining()) return false;
            CKeyAnime2s set;
            set.ReserveTo(static_cast<int>(k));
            // The capacity is tested after the request, since the loops below write k entries.
            if (set.capacity < static_cast<int>(k)) return false;
            for (uint32_t i = 0; i < k; ++i)
                for (int j = 0; j < 4; ++j)
                    if (!c.F32(set.values[i][j])) return false;
            for (uint32_t i = 0; i < k; ++i) {
                uint16_t f;
                if (!c.U16(f)) return false;
                set.frames[i] = static_cast<int16_t>(f);
            }
            for (uint32_t i = 0; i < k; ++i)
                if (!c.U16(set.codes[i])) return false;
            if (!c.Bytes(set.modes, k)) return false;
            set.count = static_cast<int16_t>(k);
            if (!km.track[t].BuildFromKeys(set, rotation[t])) return false;
        } else {  // KAN7
            // b is the unpacked size of a block that carries the track's keys. The buffer has at
            // least one byte, so its pointer is valid for an empty block as well.
            uint32_t b;
            if (!c.U32(b) || b > kLzMaxUnpacked) return false;
            std::vector<uint8_t> block(b ? b : 1);
            if (!c.Compressed(block.data(), b)) return false;
            if (!km.track[t].LoadKA3(block.data(), b)) return false;
        }
    }
    return true;
}

}  // namespace it3

using namespace it3;

namespace {

// State of one model read. Chunks fill cur, the node that the latest INFO opened; nodes holds them
// in file order with the root first. bbox tells that the file gave cur its bounds. ReadIt3
// initialises the members by position, so their order matters.
struct Reader {
    It3Stream& s;
    CObj* root;
    int newMotionSlots;
    int flags;
    int buildOption;
    int skipCollision;
    std::vector<CObj*> nodes;
    CObj* cur = nullptr;
    bool bbox = false;
    std::vector<int>* pending;

    // Builds what needs a node's chunks to be complete, so it runs when the next INFO arrives or
    // the file ends. Collision is left out only when both skipCollision and bit 0 of flags are
    // set. Cameras keep their constant tracks.
    void Finish(CObj* n) {
        if (!n) return;
        n->BuildMeshes(0, 0, buildOption);
        if (!(skipCollision && (flags & 1))) n->BuildCollisionTriangles(flags);
        if (n->m_keymat && !n->IsCamera()) n->m_keymat->FoldConstantTracks();
    }

    void Info(It3Cursor& c);
    void Chid(It3Cursor& c);
    void Mesh(It3Cursor& c, uint32_t tag);
    void Materials(It3Cursor& c, uint32_t tag);
    void MatrixAnim(It3Cursor& c, uint32_t tag);
    void KeyAnim(It3Cursor& c, uint32_t tag);
    void Bones(It3Cursor& c, uint32_t tag);
    void Plug(It3Cursor& c, uint32_t tag, CObj* node);
    void Texture(It3Cursor& c);
    void Tree(It3Cursor& c);
    bool Chunk(uint32_t tag, It3Cursor& c);
    void Link();
};

void Reader::Info(It3Cursor& c) {
    CallLoadingCallback();
    CObj* n = root;
    // The first INFO fills the object the caller passed in; each later one finishes the node
    // before it and opens a new one.
    if (!nodes.empty()) {
        Finish(cur);
        n = NewObj();
        if (!n) return;
    }
    // The node is listed before its data is read, so a damaged INFO still leaves a node that Link
    // can place or free.
    nodes.push_back(n);
    cur = n;
    bbox = false;
    It3Info info;
    if (!ReadInfo(c, info)) return;
    n->SetName(info.name);  // cut to 43 characters
    // File names longer than the 15-character fields are cut.
    CopyText(n->m_file, s.fileName, sizeof(n->m_file));
    CopyText(n->m_motfile, s.fileName, sizeof(n->m_motfile));
    // A short INFO gives the names only; matrix, flags and the rest keep their earlier values.
    if (!info.complete) return;
    n->m_matrix = info.matrix;
    n->m_flags = info.flags;
    n->m_header = info.header;
    n->m_attr = info.attr;
}

// Stores the names of the node's children. Their pointers stay null until Link finds the nodes, as
// children may come later in the file.
void Reader::Chid(It3Cursor& c) {
    uint32_t count;
    if (!c.Skip(64) || !c.U32(count)) return Damaged(cur, It3Tag("CHID"));
    // Only the low byte counts, and it is signed: 5 stays 5, while 200 reads as -56 and becomes 0.
    // A node so has at most 127 children.
    int n = static_cast<int8_t>(count & 0xFF);
    if (n < 0) n = 0;
    // Only as many entries as the chunk holds.
    const uint64_t fits = c.Remaining() / 64;
    // An entry takes 64 bytes, so 200 remaining bytes hold 3. A larger count is reported and cut,
    // and the entries present are still used.
    if (static_cast<uint64_t>(n) > fits) {
        Damaged(cur, It3Tag("CHID"));
        n = static_cast<int>(fits);
    }
    cur->ReserveChildren(0, false);
    if (n == 0) return;
    if (!cur->ReserveChildren(n, true) || !cur->m_childname) return;
    for (int i = 0; i < n; ++i) {
        c.Bytes(cur->m_childname[i], kChildNameSize);
        cur->m_childname[i][kChildNameSize - 1] = 0;
        c.Skip(24);
        cur->m_child[i] = nullptr;
    }
    cur->m_numchild = static_cast<uint8_t>(n);
}

// Reads a collision tree of a nodes (76 bytes), b leaves (32 bytes) and n 16-bit indices. The
// three parts share one allocation, so freeing block frees them together.
void Reader::Tree(It3Cursor& c) {
    uint32_t a, b, n;
    if (!c.U32(a) || !c.U32(b) || !c.U32(n)) return Damaged(cur, It3Tag("ATRE"));
    const uint64_t bytes = static_cast<uint64_t>(a) * 76 + static_cast<uint64_t>(b) * 32 + static_cast<uint64_t>(n) * 2;
    // Each part is held to the unpacking limit on its own, which also bounds the allocation.
    if (static_cast<uint64_t>(a) * 76 > kLzMaxUnpacked || static_cast<uint64_t>(b) * 32 > kLzMaxUnpacked ||
        static_cast<uint64_t>(n) * 2 > kLzMaxUnpacked)
        return Damaged(cur, It3Tag("ATRE"));
    // The initialiser takes the leaf count b before the node count a.
    auto* t = new VPackTree{b, a, nullptr, nullptr, nullptr, n, new uint8_t[bytes ? bytes : 1]};
    t->nodes = t->block;
    t->leaves = t->block + static_cast<size_t>(a) * 76;
    t->indices = reinterpret_cast<uint16_t*>(t->leaves + static_cast<size_t>(b) * 32);
    // The parts are three separate compressed runs. The tree is attached only after
    // ValidateCollisionTree accepts it; until then the node's old tree stays.
    if (!c.Compressed(t->nodes, static_cast<size_t>(a) * 76) || !c.Compressed(t->leaves, static_cast<size_t>(b) * 32) ||
        !c.Compressed(t->indices, static_cast<size_t>(n) * 2) || !ValidateCollisionTree(*t)) {
        delete[] t->block;
        delete t;
        return Damaged(cur, It3Tag("ATRE"));
    }
    if (cur->m_vptree) {
        delete[] cur->m_vptree->block;
        delete cur->m_vptree;
    }
    cur->m_vptree = t;
}

// Reads m records of r bytes. Only MAT5 stores its record size; the other forms use the fixed
// legacy size.
void Reader::Materials(It3Cursor& c, uint32_t tag) {
    uint32_t m, r = kLegacyMaterialSize;
    if (!c.U32(m)) return Damaged(cur, tag);
    const bool stored = tag == It3Tag("MAT5");
    if (stored && !c.U32(r)) return Damaged(cur, tag);
    const bool compressed = tag == It3Tag("MAT2") || tag == It3Tag("MAT4") || stored;
    // The count must fit the 16-bit m_nmaterial, and plain records must lie in the chunk.
    // Compressed ones can only be held to the unpacking limit.
    if (m == 0 || m > 0xFFFF || r == 0 || static_cast<uint64_t>(m) * r > kLzMaxUnpacked ||
        (!compressed && static_cast<uint64_t>(m) * r > c.Remaining()))
        return Damaged(cur, tag);
    std::vector<uint8_t> raw(static_cast<size_t>(m) * r);
    if (compressed ? !c.Compressed(raw.data(), raw.size()) : !c.Bytes(raw.data(), raw.size()))
        return Damaged(cur, tag);
    if (!stored && r != kLegacyMaterialSize) return Damaged(cur, tag);
    // The old materials go only now that the new records are unpacked, so a damaged chunk leaves
    // them in place.
    delete[] cur->m_material;
    cur->m_material = new FileMaterial[m];
    cur->m_nmaterial = static_cast<uint16_t>(m);
    for (uint32_t i = 0; i < m; ++i) {
        FileMaterial& f = cur->m_material[i];
        f.Init();
        const uint8_t* rec = raw.data() + static_cast<size_t>(i) * r;
        // MAT2 and MATE take the default alpha, MAT5 is loaded by its stored record size, and MAT3
        // and MAT4 use the legacy layout as it is.
        if (tag == It3Tag("MAT2") || tag == It3Tag("MATE"))
            f.FromLegacyDefaultAlpha(rec);
        else if (stored)
            CMaterialLoadBuffer::Load(f, rec, r);
        else
            f.FromLegacy(rec);
    }
}

// Vertex and index runs are unpacked into buffers the loading thread keeps,
// so a later model reuses their pages instead of mapping fresh ones.
struct MeshRunBuffers {
    std::vector<uint8_t> verts, raw;
};
// One pair per thread. A pointer into a buffer holds only until the next Run into it; VPA9 refills
// the same two for each pack.
MeshRunBuffers& RunBuffers() {
    thread_local MeshRunBuffers buffers;
    return buffers;
}

// Gives the current node its mesh. A mesh registered under the same file and node name is shared;
// otherwise the packs and indices are unpacked by the layout of the tag, all or nothing, and the
// result is registered. Any failure leaves the node's present mesh untouched.
void Reader::Mesh(It3Cursor& c, uint32_t tag) {
    CObj* n = cur;
    ObjNameRegistry& reg = ObjRegistry();
    const bool newForm = tag == It3Tag("VPA8") || tag == It3Tag("VPA9");
    int slot = -1;
    const int found = reg.FindOrReserve(n->m_file, n->m_name, &slot, newForm ? 0 : flags);
    const ObjNameRegistry::Entry* e = reg.Get(found);
    // A node marked NF_PRIVATE_MESH gets its own mesh instead of the shared one, but only when bit
    // 1 of flags asks for it.
    if (e && e->mesh && !((flags & 2) && (n->m_flags & NF_PRIVATE_MESH))) {
        if (n->m_mesh) return;  // the node already holds a mesh; keep it
        n->m_mesh = e->mesh;
        n->m_vpack = e->packs;
        n->m_vpackindex = e->indices;
        n->m_nvpack = static_cast<int16_t>(e->packCount);
        reg.AddRef(n->m_mesh, false);
        ++g_stats.meshesShared;
        return;
    }
    CVPack* packs = nullptr;
    IndexArray* indices = nullptr;
    uint32_t count = 0;
    bool ok = false;
    const bool floatVertices = tag == It3Tag("VPA2") || tag == It3Tag("VPAC") || tag == It3Tag("VPA4");
    const size_t vsize = floatVertices ? kExportFloatVertexSize : kExportPackedVertexSize;
    const bool idx16 = !(tag == It3Tag("VPA2") || tag == It3Tag("VPAC") || tag == It3Tag("VPA4"));
    auto alloc = [&](uint32_t k) {
        count = k;
        packs = new CVPack[k];
        indices = new IndexArray[k];
        // Index arrays are initialised together up front, because the failure path releases all of
        // them, including those never reached.
        for (uint32_t i = 0; i < k; ++i) indices[i].Init();
    };
    // Indices of pack i from raw (16 or 32 bits each), each below the pack's vertex count.
    auto fillIndices = [&](uint32_t i, const uint8_t* raw, uint32_t ic, bool sixteen, int vcount) -> bool {
        if (!indices[i].Alloc(static_cast<int>(ic), false)) return false;
        auto* out = static_cast<uint32_t*>(indices[i].indices);
        for (uint32_t j = 0; j < ic; ++j) {
            const uint32_t v = sixteen ? ReadU16LE(raw + 2 * j) : ReadU32LE(raw + 4 * j);
            // The indices come from the file, so each is checked: with 100 vertices 99 passes and
            // 100 damages the chunk. Both source widths are stored as 32 bits.
            if (v >= static_cast<uint32_t>(vcount)) return false;
            out[j] = v;
        }
        return true;
    };
    // False when a vertex is damaged (a bone index outside the palette).
    auto build = [&](uint32_t i, ExportMesh& em, const uint8_t* verts) {
        // The vertices are only borrowed: owner is 0 and the pointer is cleared after the build,
        // so em keeps no hold on the caller's buffer.
        em.vertices = const_cast<uint8_t*>(verts);
        em.owner = 0;
        packs[i].Reset();
        // A pack without vertices counts as built and stays empty.
        const bool built = em.vertexCount <= 0 || packs[i].BuildFromExport(em, kVPackModelMask, 1, floatVertices);
        em.vertices = nullptr;
        return built;
    };
    // Runs once. A break anywhere leaves ok false and leads to the common clean-up below.
    do {
        uint32_t k;
        if (!c.U32(k) || k == 0 || k > kMaxPacks) break;
        if (tag == It3Tag("VPA2") || tag == It3Tag("VPAC")) {
            // The least a pack can take: a 4-byte vertex count, a 112-byte header and two 4-byte
            // words. Ten packs need 1240 bytes, so a false count is refused before the arrays are
            // allocated.
            if (static_cast<uint64_t>(k) * (4 + 112 + 8) > c.Remaining()) break;
            alloc(k);
            bool good = true;
            for (uint32_t i = 0; i < k && good; ++i) {
                uint32_t v, ic, kind;
                uint8_t hdr[112];
                good = c.U32(v) && v <= kMaxPackVertices && c.Bytes(hdr, 112) &&
                       static_cast<uint64_t>(v) * vsize <= c.Remaining();
                if (!good) break;
                std::vector<uint8_t> verts(static_cast<size_t>(v) * vsize);
                // The index count is known only after the vertices, so its run is checked against
                // the chunk here.
                good = c.Bytes(verts.data(), verts.size()) && c.U32(ic) && c.U32(kind) &&
                       static_cast<uint64_t>(ic) * 4 <= c.Remaining();
                if (!good) break;
                std::vector<uint8_t> raw(static_cast<size_t>(ic) * 4);
                good = c.Bytes(raw.data(), raw.size());
                c.vertexBytes += verts.size() + raw.size();
                ExportMesh em;
                em.Init();
                em.ReadHeader(hdr);
                em.vertexCount = static_cast<int32_t>(v);
                good = good && build(i, em, verts.data()) && fillIndices(i, raw.data(), ic, false, static_cast<int>(v));
            }
            ok = good;
        } else if (tag == It3Tag("VPA4") || tag == It3Tag("VPA5") || tag == It3Tag("VPA6") || tag == It3Tag("VPA7")) {
            // These forms gather like with like: a table of counts and headers (116 bytes a pack),
            // one vertex run, the index counts, then one index run. The totals are summed in 64
            // bits and may not exceed the stored byte sizes.
            uint32_t vbytes, ibytes;
            if (!c.U32(vbytes) || static_cast<uint64_t>(k) * 116 > c.Remaining()) break;
            alloc(k);
            std::vector<ExportMesh> ems(k);
            std::vector<uint32_t> vc(k), ic(k);
            uint64_t vtotal = 0, itotal = 0;
            bool good = true;
            for (uint32_t i = 0; i < k && good; ++i) {
                uint8_t hdr[112];
                good = c.U32(vc[i]) && vc[i] <= kMaxPackVertices && c.Bytes(hdr, 112);
                ems[i].Init();
                ems[i].ReadHeader(hdr);
                ems[i].vertexCount = static_cast<int32_t>(vc[i]);
                vtotal += vc[i];
            }
            if (!good || vtotal * vsize > vbytes) break;
            std::vector<uint8_t>& verts = RunBuffers().verts;
            if (!c.Run(verts, vtotal * vsize) || !c.U32(ibytes) || static_cast<uint64_t>(k) * 4 > c.Remaining()) break;
            for (uint32_t i = 0; i < k && good; ++i) {
                good = c.U32(ic[i]);
                itotal += ic[i];
            }
            const bool generated = tag == It3Tag("VPA6");
            const size_t isize = idx16 ? 2 : 4;
            if (!good || itotal * isize > ibytes) break;
            std::vector<uint8_t>& raw = RunBuffers().raw;
            if (!generated && !c.Run(raw, itotal * isize)) break;
            // Byte offsets into the shared runs. If the first pack has 100 vertices, the second
            // starts at 100 x vsize.
            size_t vo = 0, io = 0;
            for (uint32_t i = 0; i < k && good; ++i) {
                good = build(i, ems[i], verts.data() + vo);
                vo += static_cast<size_t>(vc[i]) * vsize;
                if (!good) break;
                if (generated) {
                    // The old exporter's strips are not kept: a plain list over the pack.
                    // Nothing backs these counts: a list over v vertices needs at most 3v indices.
                    good = (vc[i] > 0 || ic[i] == 0) && static_cast<uint64_t>(ic[i]) <= 3ull * vc[i];
                    if (good && indices[i].Alloc(static_cast<int>(ic[i]), false))
                        for (uint32_t j = 0; j < ic[i]; ++j)
                            static_cast<uint32_t*>(indices[i].indices)[j] = j % (vc[i] ? vc[i] : 1);
                } else {
                    good = fillIndices(i, raw.data() + io, ic[i], idx16, static_cast<int>(vc[i]));
                    io += static_cast<size_t>(ic[i]) * isize;
                }
            }
            ok = good;
        } else if (tag == It3Tag("VPA8")) {
            // VPA8 compresses the tables too: 116-byte pack records first and, after the vertex
            // run, 12-byte index records.
            uint32_t vbytes, ibytes;
            if (!c.U32(vbytes) || !c.U32(ibytes) || static_cast<uint64_t>(k) * 116 > kLzMaxUnpacked) break;
            std::vector<uint8_t> recs(static_cast<size_t>(k) * 116);
            if (!c.Compressed(recs.data(), recs.size())) break;
            alloc(k);
            std::vector<ExportMesh> ems(k);
            uint64_t vtotal = 0, itotal = 0;
            bool good = true;
            for (uint32_t i = 0; i < k; ++i) {
                ems[i].Init();
                ems[i].ReadHeader(recs.data() + 116 * i);
                // The count comes from the unpacked header and may be negative. good is tested
                // after the loop, before the sum is used.
                if (ems[i].vertexCount < 0 || ems[i].vertexCount > kMaxPackVertices) good = false;
                vtotal += static_cast<uint32_t>(ems[i].vertexCount);
            }
            std::vector<uint8_t> irecs(static_cast<size_t>(k) * 12);
            std::vector<uint8_t>& verts = RunBuffers().verts;
            std::vector<uint8_t>& raw = RunBuffers().raw;
            if (!good || vtotal * vsize > vbytes || !c.Run(verts, vtotal * vsize) ||
                !c.Compressed(irecs.data(), irecs.size()))
                break;
            std::vector<uint32_t> ic(k);
            for (uint32_t i = 0; i < k; ++i) {
                // The index count is the second word of the 12-byte record.
                ic[i] = ReadU32LE(irecs.data() + 12 * i + 4);
                itotal += ic[i];
            }
            if (itotal * 2 > ibytes || !c.Run(raw, itotal * 2)) break;
            size_t vo = 0, io = 0;
            for (uint32_t i = 0; i < k && good; ++i) {
                good = build(i, ems[i], verts.data() + vo);
                vo += static_cast<size_t>(ems[i].vertexCount) * vsize;
                good = good && fillIndices(i, raw.data() + io, ic[i], true, ems[i].vertexCount);
                io += static_cast<size_t>(ic[i]) * 2;
            }
            ok = good;
        } else {  // VPA9
            // A pack needs at least two words here, its block size and its index count. All vertex
            // blocks come first, then all index runs.
            if (static_cast<uint64_t>(k) * 8 > c.Remaining()) break;
            alloc(k);
            bool good = true;
            for (uint32_t i = 0; i < k && good; ++i) {
                uint32_t b;
                std::vector<uint8_t>& block = RunBuffers().verts;
                good = c.U32(b) && c.Run(block, b);
                if (good) CVPackLoadBuffer(packs[i], block.data(), block.size(), true, 1);
            }
            for (uint32_t i = 0; i < k && good; ++i) {
                uint32_t ic;
                std::vector<uint8_t>& raw = RunBuffers().raw;
                // The limit for the indices is the vertex count of the pack just loaded, as no
                // separate count is stored.
                good = c.U32(ic) && c.Run(raw, static_cast<uint64_t>(ic) * 2) &&
                       fillIndices(i, raw.data(), ic, true, packs[i].vertexCount);
            }
            ok = good;
        }
    } while (false);
    g_stats.vertexBytes += c.vertexBytes;
    if (!ok) {
        if (packs) {
            for (uint32_t i = 0; i < count; ++i) packs[i].Release();
            delete[] packs;
        }
        if (indices) {
            for (uint32_t i = 0; i < count; ++i) indices[i].Release();
            delete[] indices;
        }
        // A slot reserved for this mesh is given up, or the name would stay taken with no mesh
        // behind it.
        if (ObjNameRegistry::Entry* r = reg.Get(slot); r && !r->mesh) reg.Forget(slot);
        return Damaged(n, tag);
    }
    // The node already had a mesh, for instance from an earlier mesh chunk. Its reference is
    // returned, and with the last one gone the mesh, packs and index arrays are freed. This has to
    // come before the fields are overwritten, because the loops use the old m_nvpack.
    if (n->m_mesh) {
        plat::Alert(tag == It3Tag("VPA2") ? "load2 obj2" : (tag == It3Tag("VPAC") ? "load2obj" : "load2 obj3"));
        const int left = reg.Release(n->m_mesh);
        if (left == 0) {
            n->m_mesh->Release();
            delete n->m_mesh;
            if (n->m_vpack) {
                for (int i = 0; i < n->m_nvpack; ++i) n->m_vpack[i].Release();
                delete[] n->m_vpack;
            }
            if (n->m_vpackindex) {
                for (int i = 0; i < n->m_nvpack; ++i) n->m_vpackindex[i].Release();
                delete[] n->m_vpackindex;
            }
        }
    }
    n->m_vpack = packs;
    n->m_vpackindex = indices;
    n->m_nvpack = static_cast<int16_t>(count);
    n->m_mesh = new RenderMesh;
    n->m_mesh->Clear();
    n->m_mesh->registrySlot = slot;
    // With no slot the mesh belongs to this node alone and later nodes cannot find it.
    if (slot >= 0) reg.Register(slot, n->m_mesh, packs, indices, static_cast<int>(count));
    reg.AddRef(n->m_mesh, false);
    // Needed only when no BBOX chunk has come yet; one that follows overwrites these bounds.
    if (!bbox) n->ComputeBounds();
}

// Gives the node an array of world-line frames, shared by motion file and node name. With
// newMotionSlots set nothing is looked up: the motion goes into a free slot of its own.
void Reader::MatrixAnim(It3Cursor& c, uint32_t tag) {
    CObj* n = cur;
    if (n->IsCamera()) return;
    uint32_t f;
    if (!c.U32(f)) return Damaged(n, tag);
    MotionNameRegistry& reg = MotionRegistry();
    int slot = -1;
    if (newMotionSlots) {
        slot = reg.FreeMotionSlot();
        if (slot >= 0) reg.SetMotionName(slot, n->m_motfile, n->m_name);
    } else {
        const int found = reg.FindOrReserveMotion(n->m_motfile, n->m_name, &slot, nullptr);
        // A name can be known without data, so the block is tested before the motion is shared.
        // The node's old animation goes first, then the reference is taken.
        if (found >= 0 && reg.motions[found].block) {
            n->ReleaseMatrixAnimation();
            const auto& e = reg.motions[found];
            n->m_motion = e.block;
            n->m_animat = e.frames;
            n->m_numframe = e.frameCount;
            reg.AddRefMotion(n->m_motion);
            ++g_stats.motionsShared;
            return;
        }
    }
    // Gives a reserved slot back when reading fails, but never one that already holds a motion.
    auto dropSlot = [&] {
        if (slot >= 0 && !reg.motions[slot].block) reg.ForgetMotion(slot);
    };
    MatrixAnimationAlert(n);
    // The frames are read before the old animation is released, so a damaged chunk leaves the node
    // as it was.
    Matrix4* frames = ReadFrames(c, f, tag == It3Tag("MAN2"));
    if (!frames) {
        dropSlot();
        return Damaged(n, tag);
    }
    n->ReleaseMatrixAnimation();
    n->m_motion = new MotionBlock{slot};
    n->m_animat = frames;
    n->m_numframe = static_cast<int16_t>(f);
    // Without a slot the frames still play on this node; they are just not offered to others.
    if (slot >= 0) {
        auto& e = reg.motions[slot];
        e.block = n->m_motion;
        e.frames = frames;
        e.frameCount = static_cast<int16_t>(f);
        reg.AddRefMotion(n->m_motion);
    }
}

// Gives the node its key tracks, shared by name as in MatrixAnim. The tracks are read straight
// into the node's own key set, so the old set is released first and a damaged chunk leaves the
// node without keys.
void Reader::KeyAnim(It3Cursor& c, uint32_t tag) {
    CObj* n = cur;
    MotionNameRegistry& reg = MotionRegistry();
    int slot = -1;
    if (newMotionSlots) {
        slot = reg.FreeKeySlot();
        if (slot >= 0) reg.SetKeyName(slot, n->m_motfile, n->m_name);
    } else {
        const int found = reg.FindOrReserveKey(n->m_motfile, n->m_name, &slot, nullptr);
        if (found >= 0 && reg.keys[found].keys) {
            n->ReleaseKeyAnimation();
            n->m_keymat = reg.keys[found].keys;
            reg.AddRefKey(n->m_keymat);
            ++g_stats.motionsShared;
            return;
        }
    }
    n->ReleaseKeyAnimation();
    KeyMatrix* km = n->EnsureKeySet();
    uint8_t fl[5] = {};
    if (!km || !ReadKeyTracks(c, tag, *km, fl, false)) {
        if (slot >= 0 && !reg.keys[slot].keys) reg.ForgetKey(slot);
        n->ReleaseKeyAnimation();
        return Damaged(n, tag);
    }
    km->colorFlag = fl[0];
    km->colorOption = fl[1];
    km->genericFlag = fl[2];
    km->genericOption = fl[3];
    km->vectorRotation = fl[4];
    if (tag == It3Tag("KAN5") || tag == It3Tag("KAN6")) {
        static const char* kTrackNames[5] = {"位置", "回転", "拡縮", "色", "汎用"};
        const bool keyed = (n->m_flags & NF_KEY_ANIM) != 0;
        // A keyed node should have position and rotation keys, and scale keys unless it is a
        // camera. Colour and generic keys are expected only when their flag is set. A missing
        // track is reported and loading goes on.
        const bool required[5] = {keyed, keyed, keyed && !n->IsCamera(), km->colorFlag != 0, km->genericFlag != 0};
        for (int t = 0; t < 5; ++t) {
            if (!required[t] || km->track[t].count > 0) continue;
            char text[256];
            std::snprintf(text, sizeof(text), "[%s.it3]:[%s] ノードモーションキーフレーム　%sキーが存在しない\n",
                          n->m_file, n->m_name, kTrackNames[t]);
            plat::Alert(text);
        }
    }
    km->slot = slot;
    if (slot >= 0) {
        reg.keys[slot].keys = km;
        reg.AddRefKey(km);
    }
    // With at most one key a track, and neither colour nor generic in use, nothing moves, so the
    // set is dropped. Cameras keep theirs.
    if (!n->IsCamera() && km->colorFlag == 0 && km->genericFlag == 0 && km->MaxKeyCount() <= 1)
        n->ReleaseKeyAnimation();
}

// Reads the bone names into a new block, which replaces the node's old one only when it is
// complete.
void Reader::Bones(It3Cursor& c, uint32_t tag) {
    CObj* n = cur;
    auto* b = new BoneBlock;
    b->Clear();
    b->skip = 0;
    bool ok = false;
    do {
        uint32_t count, s = 0;
        // BON3 states the size of its second list, s, and makes room for count bones. The older
        // forms have a 40-byte root name with 24 bytes after it and a fixed 64 entries.
        if (tag == It3Tag("BON3")) {
            char root[64];
            if (!c.U32(s) || !c.Bytes(root, 64) || !c.U32(count)) break;
            std::memcpy(b->rootName, root, 39);
            if (count > 4096 || s > 4096) break;
            if (b->BoneCreate(static_cast<int>(count)) == 0) break;
        } else {
            if (!c.Bytes(b->rootName, 40) || !c.Skip(24) || !c.U32(count)) break;
            if (b->BoneCreate(64) == 0) break;
        }
        // Names are copied as 39 characters; the last byte of the field ends the string.
        b->rootName[39] = 0;
        const uint32_t cap = static_cast<uint32_t>(b->Capacity());
        // Names beyond the block's entries are not kept.
        const uint32_t kept = count < cap ? count : cap;
        b->boneCount = static_cast<int16_t>(kept);
        if (tag == It3Tag("BONE")) {
            // 68 entries of 192 bytes follow the first list, so the chunk must still hold 13056
            // bytes beyond the names.
            if (static_cast<uint64_t>(count) * 64 + 68u * 192 > c.Remaining()) break;
            for (uint32_t i = 0; i < count; ++i) {
                char name[64];
                c.Bytes(name, 64);
                if (i < kept) std::memcpy(b->names1[i], name, 39);
            }
            for (uint32_t i = 0; i < 68; ++i) {
                char entry[192];
                c.Bytes(entry, 192);
                if (i < cap) std::memcpy(b->names2[i], entry, 39);
            }
            ok = true;
            break;
        }
        const uint32_t second = tag == It3Tag("BON3") ? s + 4 : 68;
        if (static_cast<uint64_t>(count) * 64 > kLzMaxUnpacked) break;
        // The extra byte gives the buffer a valid pointer even for a count of 0.
        std::vector<uint8_t> first(static_cast<size_t>(count) * 64 + 1), other(static_cast<size_t>(second) * 64);
        if (!c.Compressed(first.data(), static_cast<size_t>(count) * 64) || !c.Compressed(other.data(), other.size()))
            break;
        for (uint32_t i = 0; i < kept; ++i) std::memcpy(b->names1[i], first.data() + 64 * i, 39);
        // BON3 lists take their first c names; the second list holds only s + 4.
        const uint32_t take = tag == It3Tag("BON3") ? (kept < second ? kept : second) : (second < cap ? second : cap);
        for (uint32_t i = 0; i < take; ++i) std::memcpy(b->names2[i], other.data() + 64 * i, 39);
        ok = true;
    } while (false);
    if (!ok) {
        b->FreeBones();
        delete b;
        return Damaged(n, tag);
    }
    if (n->m_bone) {
        n->m_bone->FreeBones();
        delete n->m_bone;
    }
    n->m_bone = b;
}

}  // namespace

namespace it3 {

// Plug chunks into node; used by the model and the motion readers.
bool ReadPlug(It3Cursor& c, uint32_t tag, CObj* node) {
    // Takes over the data of one slot. Data under 4 bytes has no room for its size word, so it is
    // ignored and the slot keeps what it had.
    auto store = [&](int g, std::vector<uint8_t>& data, uint32_t value) {
        if (data.size() < 4 || data.size() > 0x7FFFFFFF) return;
        // The block's first word is its size: make it the size really held.
        WriteU32LE(data.data(), static_cast<uint32_t>(data.size()));
        // Slots 6 and 7 may hold a clip list, which is validated here. If that fails the bytes are
        // kept, but the value becomes 0, so they are not taken for one.
        if ((g == 6 || g == 7) && value == AnimClipQueue::kPlugValue &&
            !AnimClipQueue::Validate(data.data(), data.size()))
            value = 0;  // not usable as a clip list
        delete[] node->m_plugdata[g];
        node->m_plugdata[g] = new uint8_t[data.size()];
        std::memcpy(node->m_plugdata[g], data.data(), data.size());
        node->m_plugvalue[g] = value;
    };
    auto clear = [&](int g) {
        delete[] node->m_plugdata[g];
        node->m_plugdata[g] = nullptr;
        node->m_plugvalue[g] = 0;
    };
    // PLUG and PLU2 store slot after slot: a present word, then size, data and value. PLG2 and
    // PLU3 store the present words together first and put the value before the data.
    const bool perSlot = tag == It3Tag("PLUG") || tag == It3Tag("PLU2");
    if (perSlot) {
        // Slots are written as they are read, so those before a damaged one keep their new data.
        for (int g = 0; g < kPlugSlots; ++g) {
            uint32_t present, size, value;
            if (!c.U32(present)) return false;
            if (!present) {
                clear(g);
                continue;
            }
            if (!c.U32(size) || size > kLzMaxUnpacked) return false;
            std::vector<uint8_t> data(size);
            // PLUG is plain and PLU2 compressed; below, PLG2 is plain and PLU3 compressed.
            if (tag == It3Tag("PLUG") ? !c.Bytes(data.data(), size) : !c.Compressed(data.data(), size)) return false;
            if (!c.U32(value)) return false;
            store(g, data, value);
        }
        return true;
    }
    uint32_t present[kPlugSlots];
    for (uint32_t& p : present)
        if (!c.U32(p)) return false;
    for (int g = 0; g < kPlugSlots; ++g) {
        if (!present[g]) {
            clear(g);
            continue;
        }
        uint32_t size, value;
        if (!c.U32(size) || !c.U32(value) || size > kLzMaxUnpacked) return false;
        std::vector<uint8_t> data(size);
        if (tag == It3Tag("PLG2") ? !c.Bytes(data.data(), size) : !c.Compressed(data.data(), size)) return false;
        store(g, data, value);
    }
    return true;
}

}  // namespace it3

namespace {

void Reader::Plug(It3Cursor& c, uint32_t tag, CObj* node) {
    if (!ReadPlug(c, tag, node)) Damaged(node, tag);
}

void Reader::Texture(It3Cursor& c) {
    // One byte more than the file's 36-byte field, so the name is always ended by a zero.
    char name[37] = {};
    if (!c.Bytes(name, 36)) return Damaged(cur, It3Tag("TEXI"));
    ChunkTexStream stream(c);
    size_t consumed = 0;
    const int slot = TexMgr().LoadFromStream(name, 0, stream, &consumed);
    if (slot >= 0) pending->push_back(slot);  // the list grows: no reference is lost
}

// Sends a chunk to its handler by tag; an unknown tag does nothing. A handler need not read to the
// end of the chunk, as ReadIt3 seeks to the next one itself.
bool Reader::Chunk(uint32_t tag, It3Cursor& c) {
    CObj* n = cur;
    auto is = [tag](const char* t) { return tag == It3Tag(t); };
    if (is("CHID")) Chid(c);
    else if (is("INFS")) n->m_flags2 = 0;
    else if (is("INFZ")) {
        uint32_t w[4];
        // Only the fourth word is kept, and only when all four are there.
        if (c.U32(w[0]) && c.U32(w[1]) && c.U32(w[2]) && c.U32(w[3])) n->m_flags2 = w[3];
    } else if (is("BBOX")) {
        // bbox is set only after all three vectors were read; Mesh then leaves the bounds alone.
        if (c.Vec4(n->m_bbox.min) && c.Vec4(n->m_bbox.max) && c.Vec4(n->m_bsphere)) bbox = true;
    } else if (is("RTYP") || is("RTY2")) {
        uint32_t a, b;
        // RTY2 has one byte more between its two words.
        if (c.U32(a) && (is("RTYP") || c.Skip(1)) && c.U32(b)) {
            n->m_rtype = static_cast<uint8_t>(a);
            n->m_renderbyte = static_cast<uint8_t>(b);
        }
    } else if (is("ZFNK")) c.U32(n->m_zfnk);
    else if (is("ALTT")) {
        uint32_t a;
        // Values above 255 become 0, which drawing takes as no alpha word of the node's own.
        if (c.U32(a)) n->m_alpha = a > 255 ? 0 : a;
    } else if (is("CDLO")) {
        // Read into a new block first, so a short chunk leaves the old data in place.
        auto* block = new uint8_t[6144];
        if (c.Bytes(block, 6144)) {
            delete[] n->m_cdl;
            n->m_cdl = block;
        } else {
            delete[] block;
            Damaged(n, tag);
        }
    } else if (is("ATRE")) Tree(c);
    else if (is("LIGT") || is("LIG2") || is("LIG3")) {
        Vector4 col;
        uint8_t byte;
        if (!c.Vec4(col) || !c.U8(byte)) return true;
        n->m_lightcol = col;
        n->m_lightbyte = byte;
        // Defaults for what the older forms lack. LIG2 adds the intensity and LIG3 the four cone
        // values as well; with LIGT the last cone value comes from the colour's w.
        n->m_lightintensity = 1.0f;
        n->m_lightcone[0] = 0.0f;
        n->m_lightcone[1] = 45.0f;
        n->m_lightcone[2] = 0.0f;
        n->m_lightcone[3] = col.w;
        if (!is("LIGT")) c.F32(n->m_lightintensity);
        if (is("LIG3"))
            for (float& f : n->m_lightcone) c.F32(f);
    } else if (is("CAME")) {
        uint8_t b[5];
        if (c.Bytes(b, 5)) {
            n->m_iscamera = b[0];
            n->m_camera[0] = b[1];
            n->m_camera[1] = b[2];
            n->m_camera[2] = b[3];
            n->m_camera[3] = b[4];
        }
    } else if (is("VPA2") || is("VPA4") || is("VPA5") || is("VPA6") || is("VPA7") || is("VPA8") || is("VPA9") ||
               is("VPAC")) {
        if (n->CanHoldMesh()) Mesh(c, tag);
    } else if (is("MAT2") || is("MAT3") || is("MAT4") || is("MAT5") || is("MATE")) {
        if (n->CanHoldMesh()) Materials(c, tag);
    } else if (is("MAN2") || is("MANI")) MatrixAnim(c, tag);
    else if (is("KAN4") || is("KAN5") || is("KAN6") || is("KAN7")) KeyAnim(c, tag);
    else if (is("KAN2") || is("KAN3") || is("KANI"))
        plat::Alert("古いデータです。\n最新のヴェルクマックスで再出力してください。\n");
    else if (is("BONE") || is("BON2") || is("BON3")) Bones(c, tag);
    else if (is("IKPW") || is("IKNG")) {
        // The two chunks fill adjoining parts of the block, bytes 0..19 and 20..51. The start of
        // IkBlock must therefore keep the file's layout.
        n->EnsureIkBlock();
        if (is("IKPW")) c.Bytes(n->m_ik, 20);
        else c.Bytes(n->m_ik + 20, 32);
    } else if (is("PLUG") || is("PLU2") || is("PLU3") || is("PLG2")) Plug(c, tag, n);
    else if (is("TEXI")) Texture(c);
    return true;
}

// Turns the child names into pointers. A node is given to the first parent that names it, and
// linked keeps it from getting a second one, which would free it twice.
void Reader::Link() {
    const size_t count = nodes.size();
    if (count == 0) return;
    std::vector<uint8_t> linked(count, 0);
    linked[0] = 1;  // the root is never anybody's child
    for (size_t i = 0; i < count; ++i) {
        CObj* p = nodes[i];
        for (int k = 0; k < p->m_numchild; ++k) {
            if (!p->m_childname) break;
            p->m_child[k] = nullptr;
            for (size_t j = 1; j < count; ++j) {
                // Two children of the same name take two different nodes: the first match is
                // marked, so the second search goes past it.
                if (linked[j] || j == i || std::strcmp(nodes[j]->m_name, p->m_childname[k]) != 0) continue;
                p->m_child[k] = nodes[j];
                nodes[j]->m_parent = p;
                linked[j] = 1;
                break;
            }
        }
    }
    // Nodes that cannot be reached from the root (orphans and closed loops) are freed.
    std::vector<uint8_t> reach(count, 0);
    // Walks down from the root with its own stack, so a deep tree does not use up the call stack.
    std::vector<size_t> stack{0};
    reach[0] = 1;
    auto indexOf = [&](const CObj* o) -> size_t {
        for (size_t j = 0; j < count; ++j)
            if (nodes[j] == o) return j;
        return count;
    };
    while (!stack.empty()) {
        CObj* p = nodes[stack.back()];
        stack.pop_back();
        for (int k = 0; k < p->m_numchild; ++k) {
            if (!p->m_child[k]) continue;
            const size_t j = indexOf(p->m_child[k]);
            if (j < count && !reach[j]) {
                reach[j] = 1;
                stack.push_back(j);
            }
        }
    }
    // Two nodes that name each other are both linked, yet no path leads to them from the root.
    // Index 0 is left out because the root belongs to the caller.
    for (size_t j = 1; j < count; ++j) {
        if (reach[j]) continue;
        CObj* o = nodes[j];
        for (int k = 0; k < o->m_numchild; ++k) o->m_child[k] = nullptr;  // freed on their own
        o->m_parent = nullptr;
        DeleteObj(o);
    }
}

}  // namespace

// Reads a whole model into this node and the children it makes. Returns 0 only when there are too
// many nodes; a damaged file is reported but still gives 1, with whatever could be read.
int CObj::ReadIt3(It3Stream& s, int newMotionSlots, int flags, uint32_t, uint32_t, int buildOption,
                  int skipCollisionOption) {
    Reader r{s, this, newMotionSlots, flags, buildOption, skipCollisionOption, {}, nullptr, false, &PendingTextures()};
    bool headless = false;  // a chunk came before the first INFO
    bool cut = false;       // the file ends inside a chunk
    const int saidBefore = it3::t_damagedSaid;
    const it3::ReadingFile reading(s);
    for (;;) {
        uint8_t head[8];
        const uint64_t at = s.Tell();
        if (at + 8 > s.Size() || s.Read(head, 8) != 8) {
            // Ending exactly at the file size is a proper end. In a file of 1000 bytes, stopping
            // at 996 means that part of a chunk header is left over.
            cut = at < s.Size();
            break;
        }
        const uint32_t tag = ReadU32LE(head);
        const uint64_t size = ReadU32LE(head + 4);
        // Tested before the tag is looked at, so any chunk after the INFO of node 1024 ends the
        // read.
        if (static_cast<int>(r.nodes.size()) >= kMaxNodes) {
            plat::Alert("node over");
            plat::Alert(m_file);
            // Nothing read is linked; the nodes other than the root are freed.
            r.Finish(r.cur);
            for (size_t j = 1; j < r.nodes.size(); ++j) DeleteObj(r.nodes[j]);
            // The child names read so far point to nodes that were just freed or never made, so
            // the root's list is emptied.
            ReserveChildren(0, false);
            return 0;
        }
        // Worked out in 64 bits, so a size close to 4 GB cannot wrap round to a place earlier in
        // the file.
        const uint64_t end = at + 8 + size;
        if (tag == It3Tag("INFO")) {
            It3Cursor c(s, end);
            r.Info(c);
        } else if (r.cur) {
            It3Cursor c(s, end);
            r.Chunk(tag, c);
        } else {
            headless = true;
        }
        // The chunk was still handled above, so what the file does hold of it is used before the
        // loop stops.
        if (end > s.Size()) {  // the chunk runs past the file
            cut = true;
            break;
        }
        // Goes to the stated end however much the handler consumed, which keeps one badly read
        // chunk from shifting the rest.
        s.Seek(end);
    }
    // A model file starts with its root's INFO and ends with a whole chunk:
    // chunks before any node have none to fill, and one cut short would be
    // read past its end; either is damaged (what it holds is read all the
    // same). An empty file is a root with nothing in it; one line says so.
    const char* name = s.path.empty() ? s.fileName : s.path.c_str();
    // Said only when no chunk of this read was reported, so one fault does not bring two alerts.
    if ((headless || cut) && it3::t_damagedSaid == saidBefore && it3::FirstSayOf(name))
        plat::AlertFile("damaged model file\n", name);
    else if (r.nodes.empty() && !headless && !cut)
        std::fprintf(stderr, "%s: empty model file (a root with nothing in it)\n", name);
    // No INFO follows the last node, so it is finished here. Link has to come afterwards, because
    // it may free that very node.
    r.Finish(r.cur);
    r.Link();
    return 1;
}
