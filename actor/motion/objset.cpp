/*
 * Keeps a fixed table of object sets: claims or shares one by script and set name, fills it,
 * answers lookups on it and frees it when its last reference goes. A build sizes each table with a
 * Create call, which also drops its old entries, and then fills it entry by entry. The model has
 * to come before the layer motions and global timers, because those point into its node tree.
 * Animation streams wait in pending_ or in the caller's bytes until PackAnimeOrders gathers them
 * into memory the set owns. With a recorder attached, requests for models, motions, faces and
 * timer nodes go to it instead of the loaders, while the plain tables are still filled.
 */
#include "actor/motion/objset.h"

#include <cstdio>
#include <cstring>

#include "actor/motion/motionorder.h"
#include "actor/motion/motionscr.h"
#include "app/atode.h"
#include "core/path.h"
#include "field/gameservices.h"
#include "image/texmgr.h"
#include "model/obj.h"
#include "model/registry.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

// Texture id of a data file, -1 when it cannot be loaded.
int LoadDataTexture(const char* path) {
    if (!path || !path[0]) return -1;
    char full[kPathMax];
    if (!Game().MakeRootPath(path, full, sizeof full)) return -1;
    return TexMgr().LoadByName(full);
}

}  // namespace

// Serves as a cheap first test before a string compare, so different names may share a sum. The
// sum wraps at 256: "zzz" is 3 * 122 = 366, stored as 110. A null or empty name gives 0, the same
// as a zeroed free entry.
uint8_t MotionNameSum(const char* name) {
    uint8_t sum = 0;
    if (name)
        for (const char* p = name; *p; ++p) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(*p));
    return sum;
}

ObjSetLibrary::ObjSetLibrary() {
    // The two name arrays have no default initialiser, and an empty setName is what marks a set as
    // free, so both are emptied before anything can search the table.
    for (ObjectSet& s : sets_) {
        s.scriptName[0] = '\0';
        s.setName[0] = '\0';
    }
}

ObjSetLibrary::~ObjSetLibrary() = default;

// Overwrites the sets without releasing what they hold: models and face textures of an earlier use
// must go through ReleaseAll first. The recorder is left as it was.
int ObjSetLibrary::Init(CGame* game, ScrOperatorBase* engine, PtrArray<CMotionScr>* scripts) {
    game_ = game;
    engine_ = engine;
    scripts_ = scripts;
    for (int i = 0; i < kObjectSetCount; ++i) {
        sets_[i] = ObjectSet{};
        sets_[i].scriptName[0] = '\0';
        sets_[i].setName[0] = '\0';
        pending_[i].clear();
    }
    return 1;
}

// Used by the builders, where a bad id is worth an alert; the queries and release calls check the
// id silently through Valid and Set.
ObjectSet* ObjSetLibrary::GetSet(int id) {
    if (id < 0 || id >= kObjectSetCount) {
        plat::Alert("GetObjSet id hen");
        return nullptr;
    }
    return &sets_[id];
}

// A hit also takes a reference, so this is not a plain query: each successful call needs its own
// ReleaseSet. An empty set name is refused because it would stand for a free set.
int ObjSetLibrary::FindSet(const char* scriptName, const char* setName) {
    if (!scriptName || !setName || !setName[0]) return -1;
    // Compared as stored: names longer than their fields are cut the same way.
    char script[16], name[32];
    CopyText(script, scriptName, sizeof script);
    CopyText(name, setName, sizeof name);
    for (int i = 0; i < kObjectSetCount; ++i) {
        ObjectSet& s = sets_[i];
        if (s.setName[0] && std::strcmp(s.setName, name) == 0 && std::strcmp(s.scriptName, script) == 0) {
            ++s.references;
            return i;
        }
    }
    return -1;
}

// Returns an existing set with one more reference, or claims the first free one with a count of 1.
// The id alone does not tell the two cases apart, and a shared set is already filled. Gives -1
// when all 128 are taken.
int ObjSetLibrary::CreateObjectSet(const char* scriptName, const char* setName) {
    if (!scriptName || !setName || !setName[0]) return -1;
    const int found = FindSet(scriptName, setName);
    if (found >= 0) return found;
    for (int i = 0; i < kObjectSetCount; ++i) {
        ObjectSet& s = sets_[i];
        if (s.setName[0]) continue;
        // Writing setName is what claims the slot; the tables are filled later by the builders.
        CopyText(s.scriptName, scriptName, sizeof s.scriptName);
        CopyText(s.setName, setName, sizeof s.setName);
        s.references = 1;
        return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Models

void ObjSetLibrary::SetupModel(CObj* model, bool withStub) {
    if (withStub) {
        model->SetupBones();
        model->BuildMeshes(1, 0, 0);
        ModelSetupStub(nullptr);
    }
    model->BuildFlatLists();
    ShareSkinMatrices(model);
    // One inset only: the loader pads each box by 40, and a second pass
    // would turn the smaller boxes inside out.
    model->InsetBoxes();
    model->RaiseTextureKeepLevel(1);
}

// Lowers the keep level that SetupModel raised, then releases and deletes the tree. Does nothing
// to the model when there is none, but still clears the node pointers.
void ObjSetLibrary::FreeModel(ObjectSet& s, bool withTextures) {
    if (s.model) {
        s.model->LowerTextureKeepLevel(1);
        s.model->Release(withTextures);
        DeleteObj(s.model);
        s.model = nullptr;
    }
    // Nodes of the old tree are gone with it.
    s.layerNode[0] = s.layerNode[1] = nullptr;
    // The timer table keeps its size and only its entries become null, so AddGlobalTimer can fill
    // them again from the next model.
    for (CObj*& t : s.timers) t = nullptr;
}

// Replaces the set's model. The old one is freed before the new file is read, so a failed load
// leaves the set without a model, and AddObject and LoadLayerMotion then return 0.
int ObjSetLibrary::LoadObject(int set, const char* path) {
    ObjectSet* s = GetSet(set);
    if (!s || !path) return 0;
    // Recording returns before FreeModel, so the set's own model is not touched.
    if (recorder_) {
        recorder_->Object(set, path);
        return 1;
    }
    FreeModel(*s, false);
    CObj* model = NewObj();
    if (!model) return 0;
    if (!model->Load(path, 0, 0, 0, 0, 0, 1, 0)) {
        // The object is not yet attached to the set here, so it has to be deleted on this path.
        DeleteObj(model);
        return 0;
    }
    SetupModel(model, true);
    s->model = model;
    return 1;
}

// Hangs another model file under a named node of the set's model. Needs LoadObject to have
// succeeded first; returns 0 if the node is not found.
int ObjSetLibrary::AddObject(int set, const char* nodeName, const char* path) {
    ObjectSet* s = GetSet(set);
    if (!s || !nodeName || !path) return 0;
    if (recorder_) {
        recorder_->AddObject(set, nodeName, path);
        return 1;
    }
    if (!s->model) return 0;
    CObj* node = s->model->FindNode(nodeName, 0);
    if (!node) return 0;
    // Cuts the path to its last component; both slash styles count as separators.
    const char* file = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') file = p + 1;
    char name[kNodeNameSize];
    // Builds a name from the parent node, the set, a running number and the file. For node file
    // "body", set 5, a root with 2 children and "obj/sword.x" it gives
    // "body_addon_005_03_sword.x", cut to the buffer if longer. The number comes from the root's
    // child count even when the part hangs deeper in the tree.
    std::snprintf(name, sizeof name, "%.8s_addon_%03d_%02d_%.16s", node->m_file, set, s->model->m_numchild + 1, file);
    CObj* child = node->AddChild(nullptr, -1);
    if (!child) return 0;
    if (!child->Load(path, 0, 0, 0, 0, 0, 1, 0)) {
        // Takes the empty child out again, so a failed load does not leave a nameless node in the
        // tree.
        node->RemoveChild(child, false);
        return 0;
    }
    child->RenameNode(name, nullptr);
    // The parent keeps its own copy of its children's names, which must agree with the renamed
    // node. The index relies on the new child being the last one.
    if (node->m_childname) CopyText(node->m_childname[node->m_numchild - 1], name, kChildNameSize);
    child->SetupBones();
    child->BuildMeshes(1, 0, 0);
    // The whole tree is rebuilt after the part itself, because its set of nodes has changed;
    // SetupModel then refreshes the flat lists and shared matrices built from the old tree.
    s->model->SetupBones();
    s->model->BuildMeshes(1, 0, 0);
    SetupModel(s->model, false);
    return 1;
}

int ObjSetLibrary::LoadLayerMotion(int set, int layer, const char* nodeName, const char* path) {
    ObjectSet* s = GetSet(set);
    if (!s || !path) return 0;
    // Checked before recording as well, so a recorder is not handed a layer other than 0 or 1.
    if (layer < 0 || layer > 1) {
        char text[64];
        std::snprintf(text, sizeof text, "LoadLayerMotion layer hen %d", layer);
        plat::Alert(text);
        return 0;
    }
    if (recorder_) {
        recorder_->LayerMotion(set, layer, nodeName ? nodeName : "", path);
        return 1;
    }
    if (!s->model) return 0;
    CObj* node = nodeName ? s->model->FindNode(nodeName, 0) : nullptr;
    // A missing or unknown node name means the motion is loaded on the root, not that the call
    // fails.
    if (!node) node = s->model;
    node->LoadMotion(path, 0, 0, 1, 0);
    s->layerNode[layer] = node;
    return 1;
}

// ---------------------------------------------------------------------------
// Tables

int ObjSetLibrary::CreateMotionSet(int set, int n) {
    ObjectSet* s = GetSet(set);
    if (!s) return 0;
    s->motions.assign(n > 0 ? static_cast<size_t>(n) : 0, SMotionSet{});
    return 1;
}

// Fills the first free entry, so clip indices follow the order of the calls. Returns 0 once the
// table is full. Frame numbers are stored in 16 bits.
int ObjSetLibrary::AddMotion(int set, const char* name, int start, int end) {
    ObjectSet* s = GetSet(set);
    if (!s || !name) return 0;
    for (SMotionSet& m : s->motions) {
        if (m.name[0]) continue;
        CopyText(m.name, name, sizeof m.name);
        // Summed over the stored name, after any cut, so that the sum and the text of an entry
        // agree.
        m.nameSum = MotionNameSum(m.name);
        m.start = static_cast<int16_t>(start);
        m.end = static_cast<int16_t>(end);
        return 1;
    }
    return 0;
}

int ObjSetLibrary::CreateAnimationSet(int set, int n) {
    ObjectSet* s = GetSet(set);
    if (!s) return 0;
    s->animes.assign(n > 0 ? static_cast<size_t>(n) : 0, SAnimeSet{});
    // The old entries that pointed into this block are gone, so its memory is returned too.
    std::vector<uint8_t>().swap(s->orderBlock);
    // One waiting stream per entry, at the same index; AddAnime depends on the two lists having
    // equal length.
    pending_[set].assign(s->animes.size(), std::vector<uint8_t>());
    return 1;
}

// Without a script the order text is compiled with default symbol links.
int ObjSetLibrary::CompileAnimeOrders(CMotionScr* script, int punct, std::vector<uint8_t>& out, const char* text,
                                      int length) {
    OrderSymbolSource symbols;
    if (script) {
        symbols.engine = script->engine;
        symbols.source = script->source;
    }
    return CompileMotionOrders(symbols, punct, text, length, out);
}

// Compiles the orders into the stream waiting beside the first free entry. Belongs between
// CreateAnimationSet and PackAnimeOrders, since packing empties the list of streams indexed here.
int ObjSetLibrary::AddAnime(CMotionScr* script, int punct, int set, const char* name, int priority,
                            const char* orderText, int length) {
    ObjectSet* s = GetSet(set);
    if (!s || !name) return 0;
    for (size_t i = 0; i < s->animes.size(); ++i) {
        SAnimeSet& a = s->animes[i];
        if (a.name[0]) continue;
        CopyText(a.name, name, sizeof a.name);
        a.nameSum = MotionNameSum(a.name);
        a.priority = priority;
        std::vector<uint8_t>& stream = pending_[set][i];
        a.ordersSize = CompileAnimeOrders(script, punct, stream, orderText, length);
        // Valid until packing: the outer list is not resized meanwhile, and each stream is written
        // once, for its own entry.
        a.orders = stream.data();
        return 1;
    }
    return 0;
}

// Writes the entry at a given index instead of the first free one, which keeps the numbering of
// the compiled file. nameSum is stored as given and has to equal MotionNameSum of the name, or
// FindAnime will pass over the entry.
int ObjSetLibrary::SetAnimeCompiled(int set, int index, const char* name, uint8_t nameSum, int priority,
                                    const uint8_t* stream, int size) {
    ObjectSet* s = GetSet(set);
    if (!s || !name || index < 0 || index >= static_cast<int>(s->animes.size())) return 0;
    SAnimeSet& a = s->animes[static_cast<size_t>(index)];
    CopyText(a.name, name, sizeof a.name);
    a.nameSum = nameSum;
    a.priority = priority;
    // Read from the caller's bytes until PackAnimeOrders copies it.
    a.orders = stream && size > 0 ? stream : nullptr;
    a.ordersSize = a.orders ? size : 0;
    return 1;
}

// Ends an animation build. Call it once per CreateAnimationSet, while the source streams still
// exist: a second call would refill the very block its entries point into.
void ObjSetLibrary::PackAnimeOrders(int set) {
    ObjectSet* s = Set(set);
    if (!s) return;
    size_t total = 0;
    for (const SAnimeSet& a : s->animes)
        if (a.orders && a.ordersSize > 0) total += static_cast<size_t>(a.ordersSize);
    // Sized in one step before any pointer is taken, because later growth could move the bytes.
    // Streams of 12, 0 and 20 bytes make a block of 32, with the first at offset 0, the second
    // null and the third at 12.
    s->orderBlock.assign(total, 0);
    size_t at = 0;
    for (SAnimeSet& a : s->animes) {
        if (!a.orders || a.ordersSize <= 0) {
            a.orders = nullptr;
            continue;
        }
        std::memcpy(s->orderBlock.data() + at, a.orders, static_cast<size_t>(a.ordersSize));
        a.orders = s->orderBlock.data() + at;
        at += static_cast<size_t>(a.ordersSize);
    }
    pending_[set].clear();
}

// Lowers each texture's keep level and gives up its reference, at once or through the delayed
// queue. Entries without a texture are skipped, then the table is emptied.
void ObjSetLibrary::FreeFaces(ObjectSet& s, bool deferred) {
    CTexMgr& tex = TexMgr();
    for (const SFaceSet& f : s.faces) {
        if (f.texture < 0) continue;
        tex.LowerKeepLevel(f.texture, 0);
        if (!deferred) {
            tex.ReleaseTexture(f.texture, 0);
            continue;
        }
        // The alert reports a protected texture that is about to lose its last reference; the
        // release goes on all the same.
        if (tex.ProtectMark(f.texture) && tex.RefCount(f.texture) <= 1) {
            char text[64];
            std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", f.texture);
            plat::Alert(text);
        }
        // The render thread may still draw with it: released three frames
        // later. The id travels by value; a record in the frame's temporary
        // pool would be gone by then.
        if (GlobalAtode())
            SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(f.texture)), 1);
        else
            tex.ReleaseTexture(f.texture, 0);
    }
    s.faces.clear();
}

int ObjSetLibrary::CreateFaceSet(int set, int n) {
    ObjectSet* s = GetSet(set);
    if (!s) return 0;
    // Releases the textures of the old faces first, because their ids are stored nowhere else in
    // the set.
    FreeFaces(*s, false);
    // Free entries need -1 spelled out: a zeroed entry would look like a face with key 0.
    s->faces.assign(n > 0 ? static_cast<size_t>(n) : 0, SFaceSet{-1, -1});
    return 1;
}

int ObjSetLibrary::AddFace(int set, int key, const char* path) {
    ObjectSet* s = GetSet(set);
    if (!s || !path) return 0;
    for (SFaceSet& f : s->faces) {
        if (f.key >= 0) continue;
        // The key is taken even if the texture then fails to load. FindFace gives -1 for such a
        // face, just as for an unknown key.
        f.key = key;
        if (recorder_) {
            recorder_->Face(set, key, path);
            f.texture = -1;
            return 1;
        }
        f.texture = LoadDataTexture(path);
        if (f.texture >= 0) TexMgr().RaiseKeepLevel(f.texture, 1);
        return 1;
    }
    return 0;
}

int ObjSetLibrary::CreateGlobalTimerSet(int set, int n) {
    ObjectSet* s = GetSet(set);
    if (!s) return 0;
    s->timers.assign(n > 0 ? static_cast<size_t>(n) : 0, nullptr);
    return 1;
}

// Puts the node in the first null slot. If the name is not found the slot stays null, so the next
// call uses it and no gap is left.
int ObjSetLibrary::AddGlobalTimer(int set, const char* nodeName) {
    ObjectSet* s = GetSet(set);
    if (!s || !nodeName) return 0;
    if (recorder_) {
        recorder_->GlobalTimer(set, nodeName);
        return 1;
    }
    for (CObj*& t : s->timers) {
        if (t) continue;
        t = s->model ? s->model->FindNode(nodeName, 0) : nullptr;
        return t ? 1 : 0;
    }
    return 0;
}

int ObjSetLibrary::CreateSubAtariSet(int set, int n) {
    ObjectSet* s = GetSet(set);
    if (!s) return 0;
    s->subAtari.assign(n > 0 ? static_cast<size_t>(n) : 0, SSubAtariSet{});
    return 1;
}

// Reads the block line by line, each line giving one group of fields of entry n. Fields without a
// line keep their value, zero after CreateSubAtariSet.
int ObjSetLibrary::SetSubAtariSet(int punct, int32_t source, int set, int n, const char* text, int length) {
    ObjectSet* s = GetSet(set);
    if (!s || !engine_ || !text || n < 0 || n >= static_cast<int>(s->subAtari.size())) return 0;
    SSubAtariSet& e = s->subAtari[static_cast<size_t>(n)];
    ScrOperatorBase& engine = *engine_;
    const char* end = text + (length > 0 ? length : 0);
    while (end > text && end[-1] == '\0') --end;
    auto toInt = [&](const char* f) { return engine.GetInt(source, f, nullptr); };
    auto toFloat = [&](const char* f) { return engine.GetFloat(source, f, nullptr); };
    for (const char* line = text; line < end;) {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* lineEnd = eol ? eol : end;
        const char* next = eol ? eol + 1 : end;
        char key[64];
        key[0] = '\0';
        const char* rest = engine.GetFields(punct, line, static_cast<int>(lineEnd - line), 1, key, sizeof key, 1, 0,
                                            0, 1, 0, nullptr);
        if (!rest) rest = lineEnd;
        // Skips the 9 characters of "SUBATARI_". The word is used only once the prefix has been
        // matched below.
        const char* word = key + 9;
        // Number of fields to read for the line: -1 is an unknown keyword, reported and skipped; 0
        // is a known one with nothing to store here. With the key SUBATARI_HP and fields 1 and
        // 300, want is 2, hpMode becomes 1 and hp 300.
        int want = -1;
        if (key[0] && std::strncmp(key, "SUBATARI_", 9) == 0) {
            if (std::strcmp(word, "TYPE") == 0) want = 6;
            else if (std::strcmp(word, "POS") == 0) want = 4;
            else if (std::strcmp(word, "HP") == 0 || std::strcmp(word, "ZOKU") == 0) want = 2;
            else if (std::strcmp(word, "PARAM") == 0) want = 3;
            else if (std::strcmp(word, "FACENAME") == 0) want = 0;
        }
        if (!key[0] || want == 0) {
            line = next;
            continue;
        }
        if (want < 0) {
            plat::Alert("---- SetSubAtariSet hen");
            line = next;
            continue;
        }
        char f[6][64];
        SplitItemFields(engine, punct, rest, static_cast<int>(lineEnd - rest), f[0], 64, want);
        if (std::strcmp(word, "TYPE") == 0) {
            e.kind = toInt(f[0]);
            // The text gives option before flags, the reverse of their order in the structure.
            e.option = toInt(f[1]);
            e.flags = toInt(f[2]);
            for (int k = 0; k < 3; ++k) e.size[k] = toFloat(f[3 + k]);
        } else if (std::strcmp(word, "POS") == 0) {
            CopyText(e.nodeName, f[0], sizeof e.nodeName);
            for (int k = 0; k < 3; ++k) e.position[k] = toFloat(f[1 + k]);
        } else if (std::strcmp(word, "HP") == 0) {
            e.hpMode = toInt(f[0]);
            e.hp = toInt(f[1]);
        } else if (std::strcmp(word, "ZOKU") == 0) {
            // The first field picks the attribute, the second is its value kept as one byte, so
            // each line sets one of the 68. An index outside 0..67 is reported and not stored.
            const int32_t a = toInt(f[0]);
            if (a < 0 || a >= kSubAtariAttributes) {
                char t[64];
                std::snprintf(t, sizeof t, "---- SetSubAtariSet ZOKU hen %d", a);
                plat::Alert(t);
            } else {
                e.attributes[a] = static_cast<uint8_t>(toInt(f[1]));
            }
        } else {
            // The first field is the parameter number, 0..6, and the other two its pair of values.
            // Other numbers are dropped without an alert.
            const int32_t p = toInt(f[0]);
            if (p >= 0 && p < kSubAtariParams) {
                e.paramA[p] = toInt(f[1]);
                e.paramB[p] = toInt(f[2]);
            }
        }
        line = next;
    }
    return 1;
}

int ObjSetLibrary::CreateLightSet(int set, int n) {
    ObjectSet* s = GetSet(set);
    if (!s) return 0;
    s->lights.assign(n > 0 ? static_cast<size_t>(n) : 0, SLightSet{});
    return 1;
}

// A light with the same key is overwritten; otherwise the first free entry is taken. Returns 0 if
// neither exists.
int ObjSetLibrary::AddLight(int set, int key, const char* nodeName, float radius, float attenuation,
                            float brightness, int red, int green, int blue, int alwaysLit) {
    ObjectSet* s = GetSet(set);
    if (!s || !nodeName) return 0;
    SLightSet* e = nullptr;
    for (SLightSet& l : s->lights)
        if (l.nodeName[0] && l.key == key) {
            e = &l;
            break;
        }
    if (!e)
        for (SLightSet& l : s->lights)
            if (!l.nodeName[0]) {
                e = &l;
                break;
            }
    if (!e) return 0;
    e->key = key;
    CopyText(e->nodeName, nodeName, sizeof e->nodeName);
    e->state = 0;
    e->radius = radius;
    e->attenuation = attenuation;
    e->brightness = brightness;
    e->color[0] = static_cast<uint8_t>(red);
    e->color[1] = static_cast<uint8_t>(green);
    e->color[2] = static_cast<uint8_t>(blue);
    constexpr float kByte = 0.0039215698f;
    // Scales each byte to about 0..0.5: 255 gives about 0.5 and 128 about 0.25. The fourth
    // component is fixed at 1.
    e->colorVec = Vector4(e->color[0] * kByte * 0.5f, e->color[1] * kByte * 0.5f, e->color[2] * kByte * 0.5f, 1.0f);
    e->alwaysLit = alwaysLit;
    // Starts the light without shake, also when it replaces an older one, so SetLightShake has to
    // come after AddLight.
    for (int k = 0; k < 3; ++k) {
        e->amplitude[k] = 0.0f;
        e->frequency[k] = 1.0f;
    }
    return 1;
}

// Changes only a light already added under this key; returns 0 if there is none.
int ObjSetLibrary::SetLightShake(int set, int key, float radiusAmp, float radiusFreq, float attenuationAmp,
                                 float attenuationFreq, float brightnessAmp, float brightnessFreq) {
    ObjectSet* s = GetSet(set);
    if (!s) return 0;
    for (SLightSet& l : s->lights) {
        if (!l.nodeName[0] || l.key != key) continue;
        l.amplitude[0] = radiusAmp;
        l.frequency[0] = radiusFreq;
        l.amplitude[1] = attenuationAmp;
        l.frequency[1] = attenuationFreq;
        l.amplitude[2] = brightnessAmp;
        l.frequency[2] = brightnessFreq;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Queries

int ObjSetLibrary::FindMotion(int set, const char* name) const {
    const ObjectSet* s = Valid(set);
    if (!s || !name) return -1;
    const uint8_t sum = MotionNameSum(name);
    for (size_t i = 0; i < s->motions.size(); ++i) {
        const SMotionSet& m = s->motions[i];
        // The sum rejects most entries before the text is compared. The last test keeps an empty
        // search name from matching a free entry, whose sum is 0 as well. The compare is bounded
        // by the field, so it does not need a closing NUL.
        if (m.nameSum == sum && std::strncmp(m.name, name, sizeof m.name) == 0 && m.name[0]) return static_cast<int>(i);
    }
    return -1;
}

int ObjSetLibrary::GetMotionRange(int set, int index, int* start, int* end) const {
    const ObjectSet* s = Valid(set);
    if (!s || index < 0 || index >= static_cast<int>(s->motions.size())) return 0;
    const SMotionSet& m = s->motions[static_cast<size_t>(index)];
    if (start) *start = m.start;
    if (end) *end = m.end;
    return 1;
}

int ObjSetLibrary::FindAnime(int set, const char* name) const {
    const ObjectSet* s = Valid(set);
    if (!s || !name) return -1;
    const uint8_t sum = MotionNameSum(name);
    for (size_t i = 0; i < s->animes.size(); ++i) {
        const SAnimeSet& a = s->animes[i];
        if (a.nameSum == sum && a.name[0] && std::strncmp(a.name, name, sizeof a.name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The pointer leads into the set's table and holds until that table is rebuilt or the set is
// freed.
const SAnimeSet* ObjSetLibrary::GetAnime(int set, int index) const {
    const ObjectSet* s = Valid(set);
    if (!s || index < 0 || index >= static_cast<int>(s->animes.size())) return nullptr;
    return &s->animes[static_cast<size_t>(index)];
}

int ObjSetLibrary::FindFace(int set, int key) const {
    const ObjectSet* s = Valid(set);
    if (!s) return -1;
    for (const SFaceSet& f : s->faces)
        if (f.key == key) return f.texture;
    return -1;
}

// Returns the table size for -1 and for any valid n, so a nonzero result does not mean a node was
// found: an unfilled slot gives null. A bad index gives 0 and a null node.
int ObjSetLibrary::GetGlobalTimer(int set, int n, CObj** node) const {
    const ObjectSet* s = Valid(set);
    if (!s) return 0;
    const int count = static_cast<int>(s->timers.size());
    if (n == -1) return count;
    if (n < 0 || n >= count) {
        if (node) *node = nullptr;
        return 0;
    }
    if (node) *node = s->timers[static_cast<size_t>(n)];
    return count;
}

// Same convention as GetGlobalTimer: -1 asks for the count alone, and a bad index gives 0 with a
// null entry.
int ObjSetLibrary::GetSubAtari(int set, int n, const SSubAtariSet** entry) const {
    const ObjectSet* s = Valid(set);
    if (!s) return 0;
    const int count = static_cast<int>(s->subAtari.size());
    if (n == -1) return count;
    if (n < 0 || n >= count) {
        if (entry) *entry = nullptr;
        return 0;
    }
    if (entry) *entry = &s->subAtari[static_cast<size_t>(n)];
    return count;
}

// Raises the keep level of the loaded faces again, as AddFace did when it loaded them.
void ObjSetLibrary::KeepFaceTextures(int set) {
    ObjectSet* s = Set(set);
    if (!s) return;
    for (const SFaceSet& f : s->faces)
        if (f.key >= 0 && f.texture >= 0) TexMgr().RaiseKeepLevel(f.texture, 1);
}

// ---------------------------------------------------------------------------
// Release

void ObjSetLibrary::FreeSet(ObjectSet& s, bool deferredTextures) {
    FreeModel(s, deferredTextures);
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity in
    // a free set.
    std::vector<SMotionSet>().swap(s.motions);
    std::vector<SAnimeSet>().swap(s.animes);
    std::vector<uint8_t>().swap(s.orderBlock);
    // The index is worked out from the address, so s must be an element of sets_ and not a copy.
    pending_[&s - sets_].clear();
    // Has to run before the face vector is dropped, since it reads the texture ids from there.
    FreeFaces(s, deferredTextures);
    std::vector<SFaceSet>().swap(s.faces);
    std::vector<CObj*>().swap(s.timers);
    std::vector<SSubAtariSet>().swap(s.subAtari);
    std::vector<SLightSet>().swap(s.lights);
    s.scriptName[0] = '\0';
    s.setName[0] = '\0';
}

// Undoes one CreateObjectSet or successful FindSet. With 3 references, the calls return 1, 1 and
// 2, and the last one frees the set with its face textures queued for later release. A further
// call returns 0.
int ObjSetLibrary::ReleaseSet(int id) {
    ObjectSet* s = Set(id);
    if (!s || s->references <= 0) return 0;
    if (s->references > 1) {
        --s->references;
        return 1;
    }
    s->references = 0;
    if (!s->setName[0]) return 2;
    FreeSet(*s, true);
    return 2;
}

// Releases face textures at once instead of queueing them, so nothing may still be drawing with
// them.
int ObjSetLibrary::ReleaseAll() {
    for (ObjectSet& s : sets_) {
        if (s.setName[0]) FreeSet(s, false);
        s.references = 0;
    }
    return 1;
}
