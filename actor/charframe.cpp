// The character's own model (its character frame) and the named nodes it
// offers, re-binding after the model or object set changed, the detach from
// every world service, and the small operations scripts, motion orders and
// the field mode call.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "effect/effectseams.h"
#include "effect/efxmgr.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"
#include "field/ui/worldpopups.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

CPlayer* AsPlayerCharframe(CCharMgr* c) { return (c->kind & 1) ? dynamic_cast<CPlayer*>(c) : nullptr; }

// What the duplicate of a tree leaves out comes over node by node: the
// pivots, the hit bytes, and the mark that a shared mesh is drawn (the copy
// never builds the mesh it shares, so it would not draw otherwise).
void CopyNodeState(CObj* copy, const CObj* source) {
    if (!copy || !source) return;
    copy->m_offset = source->m_offset;
    copy->m_drawbyte = source->m_drawbyte;
    copy->m_hitgroup = source->m_hitgroup;
    copy->m_hitmask = source->m_hitmask;
    copy->m_shape = source->m_shape;
    for (int i = 0, j = 0; i < source->m_numchild && j < copy->m_numchild; ++i) {
        if (!source->m_child[i]) continue;
        CopyNodeState(copy->m_child[j++], source->m_child[i]);
    }
}

// A sphere whose pivot is off its node gets a child at the pivot that takes
// over its shape; an off-centre cylinder box is centred. Children first.
void SplitPivots(CObj* node) {
    if (!node) return;
    const int children = node->m_numchild;  // the new child needs no split
    for (int i = 0; i < children; ++i) SplitPivots(node->m_child[i]);
    const Vector4 pivot = node->m_offset;
    if ((node->m_flags & 0x400) && (pivot.x != 0.0f || pivot.y != 0.0f || pivot.z != 0.0f)) {
        char name[kNodeNameSize];
        std::snprintf(name, sizeof name, "%.36scsp", node->m_name);
        if (CObj* c = node->AddChild(name, -1)) {
            c->m_flags = (c->m_flags & ~0x580u) | (node->m_flags & 0x580u);
            node->m_flags = (node->m_flags & ~0x580u) | 0x20u;
            c->m_shape = node->m_shape;
            c->m_bbox = node->m_bbox;
            c->m_bsphere = node->m_bsphere;
            c->m_header = node->m_header;
            c->m_hitgroup = node->m_hitgroup;
            c->m_hitmask = node->m_hitmask;
            c->m_offset = Vector4();
            c->m_matrix.Identity();
            c->m_matrix.SetTranslation(pivot);
        }
    }
    if (node->m_flags & 0x800) {
        BoundingBox& b = node->m_bbox;
        const float cx = (b.min.x + b.max.x) * 0.5f, cy = (b.min.y + b.max.y) * 0.5f;
        if (std::fabs(cx) + std::fabs(cy) > 0.001f) {
            const float hx = (b.max.x - b.min.x) * 0.5f, hy = (b.max.y - b.min.y) * 0.5f;
            b.min.x = -hx, b.max.x = hx;
            b.min.y = -hy, b.max.y = hy;
            node->m_offset = Vector4();
        }
    }
}

bool InPartyTableByName(const CCharMgr& c) {
    const CGame* game = ArrangeGame();
    if (!game || !c.placeName[0]) return false;
    for (const PartyEntry& e : game->tables.party)
        if (e.name[0] && std::strncmp(e.name, c.placeName, sizeof e.name) == 0) return true;
    return false;
}

CEfxMgr* Efx() {
    CGame* game = ArrangeGame();
    return game ? game->efx : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Model frame

void CCharMgr::SetupModelFrames(CObj* source) {
    CPlayer* player = AsPlayerCharframe(this);
    if (modelRoot) {
        if (player)
            for (ModelInst& m : player->afterImages) m.Release();
        modelRoot->LowerTextureKeepLevel(1);
        modelRoot->Release(true);
        delete modelRoot;
        modelRoot = nullptr;
        ForgetModelNodes();
    }
    boundsNode = deathEffectNode = nullptr;
    nodeHead = nodePiyo = nodeCondition = nodeEmotion = nodeUpperBody = nullptr;
    if (!source) return;

    CObj* root = NewObj("chrfrm");
    if (!root) return;
    root->Reset();
    // A party member is dressed from the equipment table: its body model,
    // add-on parts and sparkle nodes. Without a body row it keeps a copy of
    // its set's model, as every other character does.
    const bool partyMember = player && InPartyTableByName(*this);
    modelRoot = root;
    bool bodyLoaded = false;
    if (partyMember) {
        if (CEfxMgr* efx = Efx()) efx->StopByOwner(this, 1, 0);
        GameMain& gm = CurrentGameMain();
        const int member = gm.GetPartyIndexOfActor(this);
        player->ApplyBodyModel(member);
        bodyLoaded = root->m_numchild > 0;
        if (!bodyLoaded) {
            root->Dup(source, 0, 0);
            CopyNodeState(root, source);
        }
        player->AttachAddonParts(member);
        player->AttachAccessoryParts(member, 0);
        player->AttachAccessoryParts(member, 1);
        player->BindSparkleNodes(member);
        root->RaiseTextureKeepLevel(1);
        if (ObjSetLibrary* lib = ObjSets()) lib->KeepFaceTextures(objSetId);
        if (bodyLoaded && !(gm.mapNo == 735 && gm.specialArea)) root->BindMotionTree(source, 0, 0);
    } else {
        root->Dup(source, 0, 0);
        CopyNodeState(root, source);
    }

    SplitPivots(root);
    root->SetupBones();
    root->BuildMeshes(1, 0, 0);
    // One list pass: a second one would skip the subtrees the first marked.
    root->LinkChildren();
    root->ShareSkinMatrices();
    root->ResetColors();
    root->ClearFlags2Recursive(0x20);
    root->SetFlags2Recursive(0x40);

    BindNamedNodes();
    boundsNode = root->FindNode("_RBB");
    if (!boundsNode) boundsNode = root->m_numchild > 0 && root->m_child[0] ? root->m_child[0] : root;

    if (partyMember) BindHandNodes();
    if (player) {
        for (ModelInst& m : player->afterImages) {
            m.BuildSubMeshes(root, 0);
            m.CopyMatrices();
        }
        player->afterNext = 0;
    }
}

int CCharMgr::RebindModel() {
    if (CEfxMgr* efx = Efx()) efx->StopByOwner(this, 1, 0);
    DetachFromWorld();
    ObjSetLibrary* lib = ObjSets();
    const ObjectSet* set = lib && objSetId >= 0 && objSetId < kObjectSetCount ? lib->GetSet(objSetId) : nullptr;
    SetupModelFrames(set ? set->model : nullptr);
    BindSetNodes();
    BuildLightRecords();

    BuildKindHitList();
    for (int i = 0; i < 2; ++i)
        if (layers[i].reqAnime >= 0) SetAnime(layers[i].reqAnime, i, 1);
    return 1;
}

void CCharMgr::BuildKindHitList() {
    if (!modelRoot) return;
    if (kind == 1) {
        modelRoot->SetHitGroup(1, 0xFFFFFFFFu);
        modelRoot->SetHitTargetMask(14, 0xFFFFFFFFu);
    } else if (kind == 2 || kind == 4) {
        modelRoot->SetHitGroup(static_cast<uint8_t>(kind), 0xFFFFFFFFu);
        modelRoot->SetHitTargetMask(15, 0xFFFFFFFFu);
    } else if (kind & 0x8) {
        modelRoot->SetHitGroup(8, 0xFFFFFFFFu);
        modelRoot->SetHitTargetMask(15, 0xFFFFFFFFu);
    }
    BuildHitList(0x11);
    if (kind & 0x8) {
        ClearAtaListFlags(ATA_MOVABLE);
        SetAtaListFlags(ATA_ON | ATA_MOVABLE);
    }
}

void CCharMgr::DetachFromWorld() {
    UnbindFollowPoints(this);
    GameMain& gm = *ArrangeGameMain();
    {
        std::lock_guard<std::mutex> lock(GameCameraLock());
        gm.camera->ReleasePathOf(this);
        if (gm.camera->zoomActor == this) gm.camera->ResetZoomFOV();
    }
    CGame* game = ArrangeGame();
    if (game) {
        game->DetachEffects(this);
        for (void* owner : effectOwners)
            if (owner) game->DetachEffects(owner);
    }
    WorldPopups::RemoveBalloon(this);
    TrackedActors::Forget(this);
    EmotionMgr::RemoveByOwner(this);
    RemoveSEContinues(this);
    RemoveEffectContinues(this);
    RemoveTextPopupsOf(this);
    if (gm.actorRef == this) gm.actorRef = nullptr;
    ClearHitList();
    ForgetRefsToAll(this);
    if (game) {
        if (game->leaderFoe == this) game->leaderFoe = nullptr;
        if (game->secondCharRef == this) game->secondCharRef = nullptr;
        // A party member deleted by any path (a defeat's deferred delete
        // among them) leaves no member, leader or slot pointing at it.
        for (PartyEntry& e : game->tables.party)
            if (e.actor == this) e.actor = nullptr;
        for (CArrangeBase*& a : game->activeParty)
            if (a == this) a = nullptr;
        if (game->leader == this) game->leader = nullptr;
    }
    if (gm.lockOnTarget == this) gm.lockOnTarget = nullptr;
}

// ---------------------------------------------------------------------------
// Small operations

void CCharMgr::ResetToWait() {
    for (float& t : conditionTimers) t = 0.0f;
    stunTime = stunTimeStep = 0.0f;
    stunValue = 0;
    const int cur = GetAnime(-1);
    if (cur >= 0 && (cur == aniSwoonS || cur == aniSwoon || cur == aniSwoonE)) SetAnimeByName("ANI_WAIT", -1, 1);
}

void CCharMgr::ChangeToIdleAnime(int force) {
    CPlayer* player = AsPlayerCharframe(this);
    const bool swimming = player && (condFlags & 0x80000);
    if (!force && weaponDrawn) {
        SetAnimeByName(swimming ? "ANI_SWIM_S" : "ANI_DISARM", -1, 1);
        return;
    }
    if (player) weaponDrawn = 0;
    SetAnimeByName(swimming ? "ANI_SWIM_S" : "ANI_WAIT", -1, 1);
}

void CCharMgr::ResetMoveVec(int) {
    walkVec = velocityVec = pushVec = forceVec = motionVec5 = Vector4();
    speed = 0.0f;
    if (aimActive) facing = aimFacing;
    aimActive = 0;
    targetFacing = aimFacing = facing;
    vertSpeed = 0.0f;
}

void CCharMgr::SetPos(float x, float y, float z) {
    Vector4& p = Position();
    p.x = x, p.y = y, p.z = z;
    PublishPosition();
    // One alert per coordinate that is not a number; it stays set after Yes.
    for (float v : {x, y, z})
        if (v != v) CoreAlert("nan_setpos");
}

int CCharMgr::Control(int) { return 1; }

int CCharMgr::SetNodeTexture(int texture, const char* nodeName, const char* materialName, int lock) {
    if (texture < 0) {
        textureLock = 0;
        return 0;
    }
    if (textureLock && !lock) return 0;
    if (CObj* node = modelRoot && nodeName ? modelRoot->FindNode(nodeName) : nullptr)
        node->SetMaterialTexture(materialName, texture, 0);
    textureLock = static_cast<uint8_t>(lock);
    return 1;
}

void CCharMgr::ForgetRefsTo(CArrangeBase* object) {
    if (!object) return;
    if (lockTarget == object) lockTarget = nullptr;
    if (talkTarget == object) talkTarget = nullptr;
    if (ownerChar == object) ownerChar = nullptr, ownerNode = nullptr;
    if (lookAtTarget == object) lookAtTarget = nullptr, lookAtPoint = nullptr;
    // A part deleted on its own (its defeat) leaves no dangling entry for the body collision to mask.
    for (int i = 0; partList && i < partCount; ++i)
        if (partList[i] == object) partList[i] = nullptr;
}

int CCharMgr::RollBodyItemEvade(CCharMgr*, CCharMgr* target) {
    CPlayer* p = target ? AsPlayerCharframe(target) : nullptr;
    if (!p) return 0;
    const int chance = ArrangeGameMain()->GetMatCriChance2(p->equipItems[1]);
    return plat::Rand() % 1000 < chance ? 1 : 0;
}
