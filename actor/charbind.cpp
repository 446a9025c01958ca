// Binding a character to an object set of a motion script: the standard
// motion ids, the layer nodes, the global timers, the light records and the
// sub-hit parts; and the set-up again of a character placed once more.
#include <algorithm>
#include <cstring>
#include <new>

#include "actor/charlight.h"
#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/map/fieldobj.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

// A "script:set" text is turned into a set id, and that id drives everything else: motion names
// become cached ids, model nodes are pointed at the character's own clocks, and light records and
// hit parts are built from the set's tables. BindMotionSet runs the full chain and must settle
// objSetId first, because its helpers read that field instead of taking an argument.
// SetupFromTemplate is the shorter path, which refreshes motions, named nodes, hand nodes and
// lights but leaves layer nodes and parts alone. Node lookups search modelRoot, so the model has
// to be in place beforehand.
constexpr int kNameMax = 15;  // script and set names of a set text

const char* const kPartyMotionNames[CPlayer::kPartyMotions] = {
    "ANI_BOM1",   "ANI_BOM2",   "ANI_BOM3",       "ANI_FEAR_S",     "ANI_FEAR",       "ANI_STEP_F",
    "ANI_STEP_B", "ANI_STAGGER", "ANI_GUARD",     "ANI_DASH_S",     "ANI_DASH_L",     "ANI_DASH_E",
    "ANI_SWIM_S", "ANI_SWIM_L", "ANI_SWIM_STEP",  "ANI_SWIMATK",    "ANI_SWIMTAMEATK", "ANI_MATTOCK",
    "ANI_DASH_ATK", "ANI_SLIDE", "ANI_SLIDE_L",   "ANI_SLIDE_R"};
constexpr int kFirstSlide = 19;

// Copies at most kNameMax bytes of [from, to) as a name.
void CopyName(char (&out)[kNameMax + 1], const char* from, size_t n) {
    // A longer name is cut without notice: 20 bytes become 15 plus the terminator, so two names
    // that differ only after the fifteenth byte look up the same entry.
    n = std::min(n, static_cast<size_t>(kNameMax));
    std::memcpy(out, from, n);
    out[n] = '\0';
}

CObj* FindIn(CObj* root, const char* name) { return root && name && name[0] ? root->FindNode(name) : nullptr; }

// The kind picks the bounds. Kind 1 is a box given by full edge lengths, so sizes 4, 2, 6 span
// -2..2, -1..1 and -3..3. Kind 3 takes size[1] as a half height, so it reaches h both up and down.
// Other kinds use only the radius. If no node can be made, part.modelRoot is left as it was, which
// is null for the caller here.
void BuildPartNode(CSubAtari& part, const SSubAtariSet& e) {
    CObj* node = NewObj();
    if (!node) {
        plat::Alert("---- tarin CSubAtari CNode");
        return;
    }
    node->m_flags &= ~NF_SHAPE_MASK;
    const float r = e.size[0];
    if (e.kind == 1) {
        node->m_bbox.min = Vector4(-e.size[0] * 0.5f, -e.size[1] * 0.5f, -e.size[2] * 0.5f, 0.0f);
        node->m_bbox.max = Vector4(e.size[0] * 0.5f, e.size[1] * 0.5f, e.size[2] * 0.5f, 0.0f);
        node->m_flags |= 0x200;
    } else if (e.kind == 3) {
        const float h = e.size[1];
        node->m_bbox.min = Vector4(-r, -r, -h, 0.0f);
        node->m_bbox.max = Vector4(r, r, h, 0.0f);
        node->m_bsphere.w = r / 0.578f;
        node->m_flags |= 0x800;
    } else {
        node->m_bsphere.w = r / 0.578f;
        node->m_flags |= 0x400;
    }
    if (e.flags & 0x1) node->m_flags |= 0x80;
    if (e.flags & 0x2) node->m_flags |= 0x100;
    if (e.option) node->m_flags2 |= 0x100;
    node->SetHitGroup(4, 0xFFFFFFFFu);
    node->SetHitTargetMask(15, 0xFFFFFFFFu);
    part.modelRoot = node;
}

}  // namespace

// Without a library or with a negative objSetId every lookup gives -1, so the same call also
// serves to empty the cache; BindMotionSet relies on this when a set is not found.
void CCharMgr::FillMotionCache() {
    const ObjSetLibrary* lib = ObjSets();
    auto find = [&](const char* name) { return lib && objSetId >= 0 ? lib->FindAnime(objSetId, name) : -1; };
    auto orElse = [](int id, int fallback) { return id >= 0 ? id : fallback; };
    aniDead = find("ANI_DEAD");
    aniDead2 = find("ANI_DEAD2");
    aniDeadWeak = find("ANI_DEAD_WEAK");
    aniDeadKnock = find("ANI_DEAD_KNOCK");
    aniRun = find("ANI_RUN");
    aniWalk = find("ANI_WALK");
    aniWait = find("ANI_WAIT");
    aniHagihagi = find("ANI_HAGIHAGI");
    aniTameAtk1 = find("ANI_TAMEATK1");
    aniSwoonS = find("ANI_SWOON_S");
    aniSwoon = find("ANI_SWOON");
    aniSwoonE = find("ANI_SWOON_E");
    aniJump = find("ANI_JUMP");
    // The fallback reads aniRun, so the run motion must already have been looked up above.
    aniRotateL = orElse(find("ANI_ROTATE_L"), aniRun);
    aniRotateR = orElse(find("ANI_ROTATE_R"), aniRun);
    static const char* const kDamage[4] = {"ANI_DAMAGE_F", "ANI_DAMAGE_R", "ANI_DAMAGE_L", "ANI_DAMAGE_B"};
    static const char* const kKnock[4] = {"ANI_KNOCKDOWN_F", "ANI_KNOCKDOWN_R", "ANI_KNOCKDOWN_L", "ANI_KNOCKDOWN_B"};
    const int damage = find("ANI_DAMAGE"), knock = find("ANI_KNOCKDOWN");
    for (int i = 0; i < 4; ++i) {
        // A set with only the plain ANI_DAMAGE gets that id in all four directions. The order
        // front, right, left, back must match the index that the hit reaction computes.
        aniDamage[i] = orElse(find(kDamage[i]), damage);
        aniKnockdown[i] = orElse(find(kKnock[i]), knock);
    }
    aniDisappear = find("ANI_DISAPPEAR");
    aniDisappear2 = find("ANI_DISAPPEAR2");
    if (kind & 1)
        if (auto* p = dynamic_cast<CPlayer*>(this))
            for (int i = 0; i < CPlayer::kPartyMotions; ++i) {
                const int id = find(kPartyMotionNames[i]);
                // The last three entries, the slides, fall back to the wait motion; earlier ones
                // keep -1 when the set lacks them.
                p->aniParty[i] = i >= kFirstSlide ? orElse(id, aniWait) : id;
            }
}

// The old block is released first and the fields emptied, so repeated calls are fine and each
// early return leaves a null list with a zero count.
void CCharMgr::BuildLightRecords() {
    if (lights) CoreFree(lights);
    lights = nullptr;
    lightCount = 0;
    ObjSetLibrary* lib = ObjSets();
    const ObjectSet* s = lib && objSetId >= 0 && objSetId < kObjectSetCount ? lib->GetSet(objSetId) : nullptr;
    if (!s || s->lights.empty()) return;
    const size_t n = s->lights.size();
    auto* records = static_cast<CharLight*>(CoreMalloc(static_cast<uint32_t>(n * sizeof(CharLight)), "lightsetcalc"));
    if (!records) return;
    for (size_t i = 0; i < n; ++i) {
        CharLight* r = new (&records[i]) CharLight{};
        // A record is built even when the node is not found and null is passed, which keeps record
        // i in step with light i of the set.
        r->Build(FindIn(modelRoot, s->lights[i].nodeName), s->lights[i]);
    }
    lights = records;
    lightCount = static_cast<int32_t>(n);
}

// The set names nodes of its own model, so each is looked up again by name in this character's
// model. Layer 0 falls back to the model root, while layer 1 keeps its earlier value if nothing
// matches.
void CCharMgr::BindSetNodes() {
    ObjSetLibrary* lib = ObjSets();
    const ObjectSet* s = lib && objSetId >= 0 && objSetId < kObjectSetCount ? lib->GetSet(objSetId) : nullptr;
    layerNode[0] = modelRoot;
    if (!s) return;
    for (int n = 0; n < 2; ++n) {
        CObj* named = s->layerNode[n];
        CObj* node = named ? FindIn(modelRoot, named->m_name) : nullptr;
        if (!node) continue;
        layerNode[n] = node;
        // The node keeps the address of a member of this character, so the character must outlive
        // the node's use of it.
        node->m_frameptr = &layers[n].frame;
    }
    // Index -1 asks for the number of timers; the loop then fetches them one by one.
    const int timers = lib->GetGlobalTimer(objSetId, -1, nullptr);
    for (int n = 0; n < timers; ++n) {
        CObj* t = nullptr;
        lib->GetGlobalTimer(objSetId, n, &t);
        if (CObj* node = t ? FindIn(modelRoot, t->m_name) : nullptr) node->m_frameptr = &globalTimer;
    }
}

void CCharMgr::BindNamedNodes() {
    CObj* root = modelRoot;
    auto first = [&](const char* a, const char* b) {
        CObj* n = FindIn(root, a);
        return n ? n : FindIn(root, b);
    };
    nodeHead = first("@Bone_head", "@Null_head");
    if (!nodeHead) nodeHead = root;
    nodePiyo = FindIn(root, "@Null_piyo");
    nodeCondition = FindIn(root, "@Null_condtion");
    if (!nodeCondition) nodeCondition = root;
    nodeEmotion = FindIn(root, "@Null_Emotion");
    nodeUpperBody = first("@Bone_upperbody", "@Null_all");
    if (!nodeUpperBody) nodeUpperBody = root;
    deathEffectNode = FindIn(root, deathEffectNodeName);
}

// Nodes that exist are packed from slot 0, so a slot does not tell which hand it is: a model
// without the first name has its second node in slot 0.
void CCharMgr::BindHandNodes() {
    auto* p = (kind & 1) ? dynamic_cast<CPlayer*>(this) : nullptr;
    if (!p) return;
    static const char* const kHands[3] = {"Null_tg_Rhand", "Null_tg_Lhand", "Null_shield"};
    int found = 0;
    for (CObj*& h : p->handNodes) h = nullptr;
    for (const char* name : kHands) {
        CObj* node = FindIn(modelRoot, name);
        if (!node) continue;
        p->handNodes[found++] = node;
        node->SetFlagsRecursive(NF_HIDDEN);
        if (p->weaponShown == -1) node->ClearFlagsRecursive(NF_HIDDEN);
    }
    // The nodes have just been hidden, so the state goes back to 0 to agree; -1 is kept and leaves
    // them visible.
    if (p->weaponShown != -1) p->weaponShown = 0;
}

// Returns 0 only when a named set cannot be found. Null or a leading "-" means no set by choice:
// the ids are cleared, cached motions, lights and parts stay, and the answer is 1.
int CCharMgr::BindMotionSet(const char* text, int modelFlag) {
    if (!text || text[0] == '-') {
        objSetId = motionScriptId = -1;
        return 1;
    }
    objSetId = motionScriptId = -1;
    // "script:set": each name cut to its field; without the colon there is
    // no set to find.
    if (const char* colon = std::strchr(text, ':')) {
        char script[kNameMax + 1], set[kNameMax + 1];
        CopyName(script, text, static_cast<size_t>(colon - text));
        CopyName(set, colon + 1, std::strlen(colon + 1));
        if (CGame* game = ArrangeGame()) {
            motionScriptId = game->FindMotionScr(script);
            objSetId = game->GetObjectSetId(motionScriptId, set);
        }
    }
    ObjSetLibrary* lib = ObjSets();
    ObjectSet* s = lib && objSetId >= 0 && objSetId < kObjectSetCount ? lib->GetSet(objSetId) : nullptr;
    if (!s) {
        // Every standard motion is gone but the rotations; the party cache
        // stays as it is.
        objSetId = -1;
        // The refill below runs with objSetId at -1 and would wipe these two, so they are saved
        // and put back.
        const int rotateL = aniRotateL, rotateR = aniRotateR;
        auto* player = (kind & 1) ? dynamic_cast<CPlayer*>(this) : nullptr;
        int32_t party[CPlayer::kPartyMotions];
        if (player) std::memcpy(party, player->aniParty, sizeof party);
        FillMotionCache();
        if (player) std::memcpy(player->aniParty, party, sizeof party);
        aniRotateL = rotateL;
        aniRotateR = rotateR;
        return 0;
    }
    FillMotionCache();
    if (modelFlag) SetupModelFrames(s->model);

    BindSetNodes();
    BuildLightRecords();

    if (partList) CoreFree(partList);
    partList = nullptr;
    // The count is stored in 16 bits, so it is capped before the cast and the loop uses the same
    // capped value.
    const int count = std::min(lib->GetSubAtari(objSetId, -1, nullptr), 32767);
    partCount = static_cast<int16_t>(count);
    if (count > 0) {
        partList = static_cast<CSubAtari**>(CoreMalloc(static_cast<uint32_t>(count * sizeof(CSubAtari*)), "salist"));
        // The set stays bound without parts, so this still counts as success.
        if (!partList) {
            partCount = 0;
            return 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        // Skipped entries stay null so that indices follow the set's table; readers of partList
        // must test each slot.
        partList[i] = nullptr;
        const SSubAtariSet* e = nullptr;
        lib->GetSubAtari(objSetId, i, &e);
        if (!e || e->kind == 0) continue;
        auto* part = new CSubAtari;
        if (!part) {
            plat::Alert("---- tarin CSubAtari");
            continue;
        }
        // The part starts at its owner's place; what the owner owns or
        // holds a reference to stays the owner's.
        static_cast<CharBodyBlock&>(*part) = static_cast<const CharBodyBlock&>(*this);
        // These resets have to come after the block copy, which would otherwise bring the owner's
        // values back.
        part->modelRoot = nullptr;
        // No node of the owner's model: the part may outlive that model.
        part->boundsNode = part->deathEffectNode = nullptr;
        part->lights = nullptr;
        part->lightCount = 0;
        part->partList = nullptr;
        part->partCount = 0;
        part->objSetId = part->motionScriptId = -1;
        part->offset = Vector4(e->position[0], e->position[1], e->position[2], 0.0f);
        // Order matters: this call fills modelRoot, which the next line copies into boundsNode
        // before the part is initialised.
        BuildPartNode(*part, *e);
        part->boundsNode = part->modelRoot;  // its touch corners are its own box's
        InitSubAtari(part, e, 1);
        partList[i] = part;
    }
    return 1;
}

// The template is copied before the lookups so that they work on the copied fields. Without a
// model, the death effect node is set to null so that no pointer into an earlier model is kept.
int CCharMgr::SetupFromTemplate() {
    CopyTemplateData(typeCode, this);
    FillMotionCache();
    if (modelRoot) {
        modelRoot->ResetColors();
        BindNamedNodes();
    } else {
        deathEffectNode = nullptr;
    }
    BindHandNodes();
    BuildLightRecords();
    return 1;
}
