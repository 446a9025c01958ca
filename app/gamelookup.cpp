// The game object's look-ups and services to the other subsystems: event
// functions, motion scripts and object sets, placed objects by name, the
// party table, the effect list and effect starts, the textures of finished
// reads, and the culling test.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/motion/motionscr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/gamesetup.h"
#include "app/global.h"
#include "app/pools.h"
#include "core/async.h"
#include "core/filecache.h"
#include "core/safefile.h"
#include "field/deferredtask.h"
#include "field/attacks.h"
#include "field/efxhooks.h"
#include "field/gameservices.h"
#include "field/ui/msgwindows.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"
#include "scr/scrvm.h"

namespace {

// Case-insensitive on single-byte characters; a double-byte pair compares as is.
bool SameNameMb(const char* a, const char* b) {
    while (*a && *b) {
        const unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca & 0x80) {
            if (ca != cb || a[1] != b[1]) return false;
            if (!a[1]) return true;
            a += 2;
            b += 2;
            continue;
        }
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(ca) != lower(cb)) return false;
        ++a;
        ++b;
    }
    return *a == *b;
}

// Splits "script:function": up to 31 characters of script name before the
// first ':', the rest the function. False when there is no ':'.
bool SplitLabel(const char* label, char (&script)[33], const char*& function) {
    const char* colon = label ? std::strchr(label, ':') : nullptr;
    if (!colon) return false;
    size_t n = static_cast<size_t>(colon - label);
    if (n > 32) n = 32;
    std::memcpy(script, label, n);
    script[n] = 0;
    function = colon + 1;
    return true;
}

}  // namespace

RootPaths& CGame::Roots() { return kernel ? kernel->roots : ownRoots_; }

int CGame::LoadEventFunction(const char* label, void* object) {
    char script[33];
    const char* function = nullptr;
    if (!SplitLabel(label, script, function)) return 0;
    if (eventScript >= 0) {
        ReleaseScript(eventScript, -1);
        eventScript = -1;
        ScrMemFree(eventFunc);
        eventFunc = nullptr;
        eventCode = nullptr;
    }
    eventScript = LoadScript(script);
    if (eventScript < 0) {
        eventScript = -1;
        return 0;
    }
    eventFunction = FindScriptFunction(eventScript, function);
    if (eventFunction >= 0) {
        eventOwner = object;
        ScrMemFree(eventFunc);
        eventFunc = GetScriptFunc(eventScript, eventFunction);
        if (eventFunc) {
            eventCode = eventFunc->code;
            return 1;
        }
    }
    ReleaseScript(eventScript, -1);
    eventScript = -1;
    eventFunction = -1;
    return 0;
}

int ScriptFunctionExists(const char* label) {
    char script[33];
    const char* function = nullptr;
    if (!SplitLabel(label, script, function)) return 0;
    const int32_t id = LoadScript(script);
    if (id < 0) return 0;
    const int found = FindScriptFunction(id, function) >= 0 ? 1 : 0;
    ReleaseScript(id, -1);
    return found;
}

int CGame::FindMotionScr(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < g_motScrMgr.count; ++i)
        if (const CMotionScr* m = g_motScrMgr.items[i]; m && SameNameMb(m->name, name)) return i;
    return -1;
}

int CGame::GetObjectSetId(int script, const char* setName) {
    if (script < 0 || script >= g_motScrMgr.count || !g_motScrMgr.items[script]) return -1;
    return g_motScrMgr.items[script]->CreateSets(setName);
}

int CGame::ReleaseObjectSet(int script, int set) {
    if (script < 0 || script >= g_motScrMgr.count || !g_motScrMgr.items[script]) return -1;
    ObjSetLibrary* library = g_motScrMgr.items[script]->objSets;
    return library ? library->ReleaseSet(set) : -1;
}

int CGame::FindObjectIndexByTypeName(const char* code) const {
    if (!code) return -1;
    for (int i = 0; i < g_argBsMgr.count; ++i) {
        const CArrangeBase* a = g_argBsMgr.items[i];
        // The type name is the second name (CCharMgr::SetName), e.g. "b003".
        if (a && std::strncmp(a->name, code, CArrangeBase::kNameSize) == 0) return i;
    }
    return -1;
}

CArrangeBase* CGame::FindObjectByTypeName(const char* code) const {
    const int i = FindObjectIndexByTypeName(code);
    return i >= 0 ? g_argBsMgr.items[i] : nullptr;
}

CArrangeBase* CGame::FindObjectByName(const char* name, CArrangeBase* caller, int n) const {
    if (!name) return nullptr;
    if (n == 0) {
        if (std::strcmp(name, "this") == 0) return caller;
        if (std::strncmp(name, "PLAYER", 6) == 0 && name[6] >= '1' && name[6] <= '4' && name[7] == 0)
            return activeParty[name[6] - '1'];
    }
    int seen = 0;
    for (int i = 0; i < g_argBsMgr.count; ++i) {
        CArrangeBase* a = g_argBsMgr.items[i];
        // The name the object was placed under.
        if (!a || !a->registered || std::strncmp(a->placeName, name, CArrangeBase::kNameSize) != 0) continue;
        if (seen++ == n) return a;
    }
    return nullptr;
}

CArrangeBase* CGame::GetArrangeObject(int i, int* registered) const {
    if (i < 0 || i >= g_argBsMgr.count || !g_argBsMgr.items[i]) {
        if (registered) *registered = 0;
        return nullptr;
    }
    if (registered) *registered = g_argBsMgr.items[i]->registered;
    return g_argBsMgr.items[i];
}

int CGame::FindPartyCharIndex(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < kPartyCount; ++i) {
        const char* entry = tables.party[i].name;
        if (entry[0] && std::strncmp(entry, name, sizeof tables.party[i].name) == 0) return i;
    }
    return -1;
}

int CGame::LoadEfxList() {
    ScrOperatorBase& ops = ScrText();
    int normal = -1;
    ops.FindPunctSet("NORMAL", &normal);
    const int32_t source = ops.LoadSource(Roots().MakePath("efx/efxlist.txt"), normal, 1);
    if (source < 0) {
        std::fprintf(stderr, "efx/efxlist.txt not found: no effects\n");
        return 0;
    }
    return ReadEfxList(source);
}

int CGame::ReadEfxList(int32_t source) {
    ScrOperatorBase& ops = ScrText();
    RootPaths& roots = Roots();
    int loaded = 0, entries = 0;
    bool damaged = false;
    char line[512], container[128], textures[128], models[128];
    for (int n = 0;; ++n) {
        container[0] = textures[0] = models[0] = 0;
        const int fields = ops.ReadLineV(source, line, n, sizeof line, 1, 128, container, textures, models);
        if (line[0] == 0) break;  // an empty line (or the end) ends the list
        if (line[0] == '#' || line[0] == '\r') continue;
        if (fields != -1 && fields < 3) {
            damaged = true;  // a line cut short (or run together): its effect is lost
            continue;
        }
        ++entries;
        // The folders come from the list: the root paths keep them inside the data root.
        roots.SetRoot1(roots.MakePath(textures));
        roots.SetRoot2(roots.MakePath(models));
        if (efx->LoadEfxFile(container) > 0) {
            ++loaded;
        } else {
            // A damaged container says so itself; one that is not there at
            // all is a name the list got wrong.
            CSafeFile f;
            if (!f.Open(roots.MakePath(container), "rb")) damaged = true;
        }
    }
    efx->LoadEffectModels(0, 0);
    ops.Release(source, 1);
    const char* dataRoot = roots.Root(4);
    roots.SetRoot2(dataRoot);
    roots.SetRoot1(dataRoot);
    // The list's grammar passes over a line of fewer than three fields, and
    // an empty list loads nothing: no damage. A line cut short, a container
    // that is not there or a list naming no effect (emptied or cut) loses
    // effects, which one line on the error stream says.
    if (damaged || entries == 0)
        std::fprintf(stderr, "%s: %s\n", roots.MakePath("efx/efxlist.txt"),
                     entries == 0 ? "effect list naming no effect"
                                  : "effect list with lines of fewer than three fields or containers not there");
    return loaded;
}

CPad* CGame::PadDevice() const { return global ? &global->pad : nullptr; }
CTexMgr* CGame::TextureManager() const { return &TexMgr(); }
CFontMgr_V* CGame::FontManager() const { return global ? global->fontMgr.get() : nullptr; }

EfxInstance* StartEffect(CGame& game, const EfxStart& s) {
    if (s.block || !game.gameMain) return game.efx->StartInstance(s);
    EfxStart withDefault = s;
    withDefault.block = DefaultEffectParams(game);
    return game.efx->StartInstance(withDefault);
}

int CGame::DetachEffects(void* object) {
    efx->DetachOwner(object);
    return 0;
}

int CGame::DetachEffects(CCharMgr* character) {
    efx->DetachOwner(character, sizeof(CCharMgr));
    return 0;
}

void CGame::ProcessDeferredLoads() {
    // A request is queued for release once: "spare" remembers where it stands.
    enum : int32_t { kFresh = 0, kConsumed = 1, kReleaseQueued = 2 };
    const int count = CAsyncMgr::Count() < 64 ? CAsyncMgr::Count() : 64;
    for (int i = 0; i < count; ++i) {
        AsyncRequest* r = CAsyncMgr::At(i);
        if (!r || r->spare == kReleaseQueued) continue;
        if (!r->buffer) {
            r->spare = kReleaseQueued;
            SetAtode(kTaskReleaseAsyncRequest, reinterpret_cast<uintptr_t>(r), 1);
            continue;
        }
        if (r->state == AsyncRequest::kDone && r->userValue == 1 && r->spare == kFresh) {
            char name[32];
            std::snprintf(name, sizeof name, "%s.itp", r->title);
            const uint32_t size = static_cast<uint32_t>(r->capacity);
            if (SetLoadCCSlot(name, size, r->buffer, 1) == 0) {
                TexMgr().LoadTexture(name);
                ClearLoadCCSlot(1);
            }
            r->spare = kConsumed;
        }
        if (r->spare == kConsumed && r->state == AsyncRequest::kDone) {
            r->Clear();
            r->spare = kReleaseQueued;
            SetAtode(kTaskReleaseAsyncRequest, reinterpret_cast<uintptr_t>(r), 1);
        }
    }
}

namespace {

// The script engine's view of the running shell: WORK entries, event labels
// and data paths come from the game object and the global object.
class ShellGameServices final : public GameServices {
public:
    explicit ShellGameServices(CGame& game) : game_(game) {}
    int GetWorkValue(ScrValue& out, int n) override {
        int32_t i = 0;
        float f = 0;
        bool isFloat = false;
        if (!game_.GetWorkValue(i, f, isFloat, n)) return 0;
        if (isFloat)
            out.SetFloat(f);
        else
            out.SetInt(i);
        return 1;
    }
    int RunEventByLabel(const char* label, CCharMgr* object) override { return game_.RunEventByLabel(label, object); }
    int IsFadeActive() override { return game_.screenFade.IsActive(); }
    int IsSelectMenuActive() override { return FieldMessageWindows::IsSelectMenuActive(); }
    const char* MakeRootPath(const char* relative, char* out, size_t capacity) override {
        CGlobal* g = game_.Global();
        if (!g) return GameServices::MakeRootPath(relative, out, capacity);
        if (!relative || !out || capacity == 0) return nullptr;
        const char* p = g->MakeRootPath(relative);
        if (!p || std::strlen(p) >= capacity) return nullptr;
        std::memcpy(out, p, std::strlen(p) + 1);
        return out;
    }

    const CGame* Owner() const { return &game_; }

private:
    CGame& game_;
};

ShellGameServices* g_shellServices = nullptr;

}  // namespace

void InstallShellServices(CGame& game) {
    RemoveShellServices();
    g_shellServices = new ShellGameServices(game);
    if (game.Global()) g_shellServices->SetDataRoot(game.Global()->dataRoot);
    SetGameServices(g_shellServices);
}

void RemoveShellServices(const CGame* owner) {
    if (!g_shellServices || (owner && g_shellServices->Owner() != owner)) return;
    if (&Game() == g_shellServices) SetGameServices(nullptr);
    delete g_shellServices;
    g_shellServices = nullptr;
}
