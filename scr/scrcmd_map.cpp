// Map, item, event-box, texture and movie commands: the map change, nodes of
// the map model hidden, tagged or animated, the inventory, the shop, texture
// loads and releases and the two palette movies shown over the field.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/filecache.h"
#include "core/math_util.h"
#include "core/path.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/stepservices.h"
#include "field/ui/worldpopups.h"
#include "image/mmv3.h"
#include "image/texmgr.h"
#include "model/keycurve.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

constexpr int kAtodeChangeMap = 12;
// The most any item can be carried (GameMain::GetItemMaxCount).
constexpr int kMaxAddsPerGet = 1000;
constexpr int kKeyItemKind = 127;
constexpr int kKeyItemParam = 45;

// The root node of the active map record; null without a map.
CObj* MapModel() {
    GameMain& gm = CurrentGameMain();
    return gm.mapScene ? gm.mapScene->mainModel : nullptr;
}

// Every node of the map model with that name ('@' a prefix), in order.
template <class F>
void ForEachMapNodeScrcmdMap(const char* name, F f) {
    CObj* root = MapModel();
    if (!root || !name || !*name) return;
    for (int k = 0;; ++k) {
        CObj* n = root->FindNode(name, k);
        if (!n) return;
        f(n);
    }
}

float MapClock() { return CurrentGameMain().stepTimeAccum; }

// A texture the render thread may still draw with goes three frames later;
// releasing a protected one that only this owner holds is reported first.
void QueueTextureRelease(int slot) {
    CTexMgr& tex = TexMgr();
    if (tex.ProtectMark(slot) && tex.RefCount(slot) <= 1) {
        char text[64];
        std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", slot);
        plat::Alert(text);
    }
    if (GlobalAtode())
        SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(slot)), 1);
    else
        tex.ReleaseTexture(slot, 0);
}

uint32_t PaletteTextureSide(uint32_t size) {
    uint32_t s = 1;
    while (s < size && s < 512) s <<= 1;
    return s;
}

// MapAnimeIndex and MapAnimeLast: each clip list of the node whose entry at
// the compared position is missing or another clip queues the clip.
void QueueClipAt(CObj* node, const char* clip, int compared, int position) {
    for (int place = 0; place < 2; ++place) {
        size_t size = 0;
        const uint8_t* list = node->ClipList(place, &size);
        if (!list) continue;
        const char* at = AnimClipQueue::QueuedClipName(list, size, compared);
        if (!at || std::strcmp(at, clip) != 0) node->QueueAnimClip(clip, RoundToInt(MapClock()), position);
    }
}

// text with its first "#NAME" replaced by name, at most 127 characters.
void ReplaceName(char (&out)[128], const char* text, const char* name) {
    const char* mark = std::strstr(text, "#NAME");
    if (!mark) {
        std::snprintf(out, sizeof out, "%s", text);
        return;
    }
    std::snprintf(out, sizeof out, "%.*s%s%s", static_cast<int>(mark - text), text, name, mark + 5);
}

}  // namespace

SCR_HANDLER(LoadArg) {
    (void)func, (void)self;
    // The change runs between frames: the name travels in the frame's pool.
    if (auto* block = static_cast<char*>(AtodeTempAlloc(260, 2))) {
        std::snprintf(block, 260, "%s", args[0].text);
        SetAtode(kAtodeChangeMap, reinterpret_cast<uintptr_t>(block), 2);
    }
    *done = 1;
    state->goOn = 0;
    return next;
}

SCR_HANDLER(LoadTex) {
    (void)func, (void)self;
    char path[600];
    if (const char* p = Game().MakeRootPath(args[0].text, path, sizeof path)) TexMgr().LoadTexture(p);
    return Finish(done, state, next);
}

SCR_HANDLER(ReleaseTex) {
    (void)func, (void)self;
    char title[kPathMax];
    GetFileTitle(title, args[0].text, sizeof title);
    const int slot = TexMgr().FindByName(title);
    if (slot >= 0) QueueTextureRelease(slot);
    return Finish(done, state, next);
}

SCR_HANDLER(MapHide) {
    (void)func, (void)self;
    const bool show = Int(args[1]) != 0;
    ForEachMapNodeScrcmdMap(args[0].text, [show](CObj* n) {
        if (show)
            n->ClearFlagsRecursive(NF_HIDDEN);
        else
            n->SetFlagsRecursive(NF_HIDDEN);
    });
    return Finish(done, state, next);
}

SCR_HANDLER(MapNodeEvent) {
    (void)func, (void)self;
    const uint32_t value = static_cast<uint32_t>(Int(args[1]));
    ForEachMapNodeScrcmdMap(args[0].text, [value](CObj* n) { n->m_attr = value; });
    return Finish(done, state, next);
}

SCR_HANDLER(MapAnime) {
    (void)func, (void)self;
    const char* clip = args[1].text;
    ForEachMapNodeScrcmdMap(args[0].text, [clip](CObj* n) {
        // A node with its own controller plays at its own frame.
        const float frame = n->m_frameptr ? *n->m_frameptr : MapClock();
        const char* playing = nullptr;
        n->GetClipAtFrame(frame, &playing);
        if (!playing || std::strcmp(playing, clip) != 0) n->QueueAnimClip(clip, RoundToInt(MapClock()), 0);
    });
    return Finish(done, state, next);
}

SCR_HANDLER(MapAnimeIndex) {
    (void)func, (void)self;
    const char* clip = args[1].text;
    const int position = Int(args[2]);
    ForEachMapNodeScrcmdMap(args[0].text, [clip, position](CObj* n) { QueueClipAt(n, clip, position, position); });
    return Finish(done, state, next);
}

SCR_HANDLER(MapAnimeLast) {
    (void)func, (void)self;
    const char* clip = args[1].text;
    ForEachMapNodeScrcmdMap(args[0].text, [clip](CObj* n) { QueueClipAt(n, clip, 0, -1); });
    return Finish(done, state, next);
}

SCR_HANDLER(ShopOpen) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    gm.SelectShop(Int(args[0]));
    // The shop's windows over the captured field.
    gm.OpenMenuScreen("SHOPTOPMENU", 1);
    return Finish(done, state, next);
}

SCR_HANDLER(ShowMinipop) {
    (void)func, (void)self;
    WorldPopups::ShowMinipop(Int(args[0]), Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(ChangeItemState) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int id = Int(args[0]);
    gm.specialItemMismatch = 0;
    if (id < 0 || id == gm.specialItem) {
        gm.specialItem = -1;
        return Finish(done, state, next);
    }
    gm.specialItem = static_cast<int16_t>(id);
    // An owned key item that stands for this one under another id.
    for (int n = 0; n < kAuthoredItemCount; ++n) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(n);
        if (!e) break;
        int value = 0;
        if (e->row && e->row->kind == kKeyItemKind && gm.FindItemParam(e->id, kKeyItemParam, &value) &&
            value == id && e->id != id) {
            gm.specialItemMismatch = 1;
            break;
        }
    }
    return Finish(done, state, next);
}

SCR_HANDLER(EventBox) {
    (void)func, (void)self;
    CurrentGameMain().evBox.SetEnabled(Int(args[0]), Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(EventBox2) {
    (void)func, (void)self;
    CurrentGameMain().evBox.SetEnabledByName(args[0].text, Int(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(ChangeItemSlot) {
    (void)func, (void)self, (void)args;
    return Finish(done, state, next);
}

SCR_HANDLER(DeleteItem) {
    (void)func, (void)self;
    const int count = Int(args[1]);
    CurrentGameMain().ConsumeItem(Int(args[0]), count == -1 ? 99999 : count);
    return Finish(done, state, next);
}

SCR_HANDLER(GetItem) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    const int id = Int(args[0]);
    // One at a time: each add applies its own cap and first-seen mark. No
    // item holds more than kMaxAddsPerGet, so a larger count from a damaged
    // script adds no more than that many (it once spun for minutes).
    for (int i = std::min(Int(args[1]), kMaxAddsPerGet); i > 0; --i) gm.AddItem(id);
    return Finish(done, state, next);
}

SCR_HANDLER(AddItemLog) {
    (void)func, (void)self;
    CCharMgr* leader = CurrentGameMain().GetLeader();
    const char* name = leader ? leader->displayName : "";
    for (int k = 1; k <= 2; ++k) {
        if (!args[k].text[0]) continue;
        char line[128];
        ReplaceName(line, args[k].text, name);
        FieldLog::AddLine(0, line, -1);
    }
    return Finish(done, state, next);
}

SCR_HANDLER(PlayMMV) {
    (void)func, (void)self;
    OverlayMovies& om = CurrentGameMain().overlayMovies;
    const int8_t mode = static_cast<int8_t>(Int(args[2]));
    om.both = mode > 2 ? 1 : 0;
    om.layout = static_cast<uint8_t>(mode > 2 ? mode - 3 : mode);
    for (int i = 0; i < 2; ++i) {
        char path[600];
        const char* p = Game().MakeRootPath(args[i].text, path, sizeof path);
        if (!p || !args[i].text[0] || GetFileSizeByName(p) == 0) continue;
        delete om.movie[i];  // releases it
        om.movie[i] = nullptr;
        if (om.textureSlot[i] >= 0) QueueTextureRelease(om.textureSlot[i]);
        om.textureSlot[i] = -1;
        auto* movie = new Mmv3Movie;
        movie->Init();
        LoadMmv3(*movie, p, &TexMgr(), true);
        if (!movie->IsActive()) {
            delete movie;
            continue;
        }
        char name[16];
        std::snprintf(name, sizeof name, "___mmv%d", i);
        const int slot =
            movie->CreateTexture(PaletteTextureSide(movie->GetWidth()), PaletteTextureSide(movie->GetHeight()), name);
        if (slot >= 0) movie->UploadFrame(slot);
        om.movie[i] = movie;
        om.textureSlot[i] = slot;
    }
    return Finish(done, state, next);
}
