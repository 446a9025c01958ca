// The map scene: loading the map's models, sorting the main model's nodes
// into the category lists, the sun, the release by name, the scene draw,
// the fog block and the finishing pass that poses the scene once.
#include "field/mapscene.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "actor/charmgr.h"
#include "app/game.h"
#include "gfx/kernel.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "model/draw.h"
#include "model/obj.h"

const char* const kMapCategoryPattern[kMapCategoryCount] = {
    "@SHADE_", "@CL_", "@CA_", "@CM_", "@CT_", "@CH_",  "@CHS_", "@CE_", "@DM_",
    "@FA_",    "@CI_", "@WL_", "@CC_", "@CD_", "@LA_", "@MNA_", "@MSA_", "@MC_",
};

void FreeMapNodeSet(MapNodeSet& set) {
    delete[] set.nodes;
    delete[] set.bytes;
    set = MapNodeSet{};
}

void AllocMapNodeSet(MapNodeSet& set, int n) {
    FreeMapNodeSet(set);
    if (n <= 0) return;
    set.nodes = new (std::nothrow) CObj*[static_cast<size_t>(n)]();
    set.bytes = new (std::nothrow) uint8_t[static_cast<size_t>(n) * 4]();
    if (!set.nodes || !set.bytes) {
        FreeMapNodeSet(set);
        return;
    }
    set.count = n;
}

void CopySceneName(char (&field)[16], const std::string& name) {
    const size_t n = std::min(name.size(), sizeof field - 1);
    std::memcpy(field, name.data(), n);
    std::memset(field + n, 0, sizeof field - n);
}

std::string SceneBaseName(const char* path) {
    if (!path) return {};
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::string name(base);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return name;
}

namespace {

constexpr uint32_t kCollisionMesh = 0x4;
constexpr uint32_t kHidden = 0x20;

// Matches of a prefix in the order CObj::FindNode counts them (the node,
// then its children in turn).
void CollectMatches(CObj* n, const char* prefix, bool collisionOnly, std::vector<CObj*>& out) {
    if (strncasecmp(n->m_name, prefix, std::strlen(prefix)) == 0 && (!collisionOnly || (n->m_flags & kCollisionMesh)))
        out.push_back(n);
    for (int i = 0; i < n->m_numchild; ++i)
        if (n->m_child[i]) CollectMatches(n->m_child[i], prefix, collisionOnly, out);
}

// A node of that exact name (ignoring case) in the subtree, the root included.
bool HasNamed(CObj* subtree, const char* name) {
    int n = 0;
    return subtree->FindExact(name, &n) != nullptr;
}

// One category list: the matches less nested duplicates (a node named like
// one in another match's subtree goes; the ancestor stays).
void BuildList(MapScene& s, CObj* model, MapCategory c) {
    const bool collisionOnly = c != kCatShade;
    std::vector<CObj*> found;
    CollectMatches(model, kMapCategoryPattern[c] + 1, collisionOnly, found);
    std::vector<char> present(found.size(), 1);
    for (size_t i = 0; i < found.size(); ++i) {
        if (!present[i]) continue;
        for (size_t j = i + 1; j < found.size(); ++j) {
            if (!present[j]) continue;
            if (HasNamed(found[i], found[j]->m_name)) {
                present[j] = 0;
            } else if (HasNamed(found[j], found[i]->m_name)) {
                present[i] = 0;
                break;
            }
        }
    }
    const int kept = static_cast<int>(std::count(present.begin(), present.end(), 1));
    if (kept == 0) return;
    CObj** list = new (std::nothrow) CObj*[static_cast<size_t>(kept)];
    if (!list) return;
    int k = 0;
    for (size_t i = 0; i < found.size(); ++i)
        if (present[i]) list[k++] = found[i];
    s.lists[c] = list;
    s.counts[c] = kept;
}

// The damage list the leader's body is tested against: one entry per "@DM_"
// mesh. The model keeps no damage value or rate for a node (its one integer,
// the group key, takes a node out of the sphere test), so both are 0 and a
// floor takes the least hurt, 1 HP a hit.
void BuildDamageFloors(MapScene& s) {
    const int n = s.counts[kCatDM];
    if (n <= 0) return;
    s.damageFloors = new (std::nothrow) DamageFloorMesh[static_cast<size_t>(n)];
    if (!s.damageFloors) return;
    for (int i = 0; i < n; ++i) {
        CObj* node = s.lists[kCatDM][i];
        s.damageFloors[i] = {node, 0, 0};
    }
    s.damageFloorCount = n;
}

void BuildCollisionLists(MapScene& s, CObj* model) {
    for (int c = kCatCL; c < kMapCategoryCount; ++c) {
        BuildList(s, model, static_cast<MapCategory>(c));
        for (int i = 0; i < s.counts[c]; ++i) s.lists[c][i]->LinkChildren();
    }
    BuildDamageFloors(s);
}

void FinishModel(CObj* model) {
    model->SetupBones();
    model->BuildMeshes(1, 0, 0);
    model->LinkChildren();
}

void SetShadeHidden(const MapScene& s, bool hidden) {
    for (int i = 0; i < s.counts[kCatShade]; ++i)
        if (CObj* n = s.lists[kCatShade][i]) hidden ? n->SetFlagsRecursive(kHidden) : n->ClearFlagsRecursive(kHidden);
}


}  // namespace

int GameMain::LoadMapScene(const Vector4& position, const char* mainPath, const char* secondPath) {
    // 1. The one record; callers release the previous scene first.
    MapScene& s = sceneRecord;
    if (s.mainModel) ReleaseMapScene(s.sceneName.c_str());
    s.position = Vector4(position.x, position.y, position.z, 0.0f);
    // 2.
    s.mainModel = NewObj("MAP0");
    s.sceneName = SceneBaseName(mainPath);
    if (!s.mainModel || !mainPath || !s.mainModel->Load(mainPath, 0, 2)) {
        // Released by the name just stored, so that the record ends empty.
        if (!s.mainModel) s.mainModel = NewObj();
        ReleaseMapScene(s.sceneName.c_str());
        return 0;
    }
    CObj* main = s.mainModel;
    s.modelSlots[0] = main;
    s.models = s.modelSlots;
    s.modelCount = 1;
    mapScene = &s;
    // 3.
    s.mapNode = main->FindNode("MAP");
    if (s.mapNode) s.mapNode->ClearFlagsRecursive(kHidden);
    s.mapViewModel = s.mapNode;
    // 4.
    BuildList(s, main, kCatShade);
    SetShadeHidden(s, false);
    // 5.
    FinishModel(main);
    if (s.mapNode) s.mapNode->LinkChildren();
    // 6.
    for (int i = 0; i < main->m_nmeshnode; ++i)
        if (CObj* n = main->m_meshnodes[i]; n && (n->m_flags & 0x20000) && !(n->m_flags & 0x1)) n->m_flags |= kHidden;
    // 7.
    if (secondPath && secondPath[0] && secondPath[0] != '-') {
        s.secondModel = NewObj("MAP1");
        s.secondName = SceneBaseName(secondPath);
        if (!s.secondModel || !s.secondModel->Load(secondPath, 0, 0)) {
            ReleaseMapScene(s.sceneName.c_str());
            return 0;
        }
        FinishModel(s.secondModel);
        s.modelSlots[1] = s.secondModel;
        s.modelCount = 2;
    }
    // 8. The sun.
    if (CObj* light = main->FindNode("DLight")) {
        sceneLightColor = Vector4(light->m_lightcol.x, light->m_lightcol.y, light->m_lightcol.z, 1.0f);
        Matrix4 identity, world;
        identity.Identity();
        world.Identity();
        light->GetWorldMatrixAtInt(identity, 0, world, 1, 0);
        Vector4 dir;
        TransformNormal(dir, Vector4(0.0f, 1.0f, 0.0f, 0.0f), world);
        dir.w = 0.0f;
        dir.Normalize3();
        sunDirection = dir;
    } else {
        sunDirection = Vector4(0.541674f, -0.454519f, -0.707106f, 0.0f);
        sceneLightColor = Vector4(0.5f, 0.5f, 0.5f, 1.0f);
    }
    lightVector = sunDirection;
    dayClock.workingDirection = sunDirection;
    lightColor = sceneLightColor;
    // 9.
    BuildCollisionLists(s, main);
    return 1;
}

void BuildMapSceneLists(MapScene& s, CObj* model) {
    FreeMapSceneLists(s);
    if (!model) return;
    BuildList(s, model, kCatShade);
    BuildCollisionLists(s, model);
}

void AddToMapSceneList(MapScene& s, MapCategory c, CObj* node) {
    CObj** list = new (std::nothrow) CObj*[static_cast<size_t>(s.counts[c] + 1)];
    if (!list) return;
    std::copy(s.lists[c], s.lists[c] + s.counts[c], list);
    list[s.counts[c]] = node;
    delete[] s.lists[c];
    s.lists[c] = list;
    ++s.counts[c];
}

void FreeMapSceneLists(MapScene& s) {
    delete[] s.damageFloors;
    s.damageFloors = nullptr;
    s.damageFloorCount = 0;
    for (int c = 0; c < kMapCategoryCount; ++c) {
        delete[] s.lists[c];
        s.lists[c] = nullptr;
        s.counts[c] = 0;
    }
}

int GameMain::ReleaseMapScene(const char* name) {
    MapScene& s = sceneRecord;
    if (!s.mainModel || !name || strcasecmp(s.sceneName.c_str(), name) != 0) return 1;
    DeleteObj(s.mainModel);
    if (s.secondModel) DeleteObj(s.secondModel);
    FreeMapSceneLists(s);
    FreeMapNodeSet(s.nodeSet);
    s = MapScene{};
    if (mapScene == &s) mapScene = nullptr;
    return 1;
}

// Whatever scene is loaded (the field's shutdown).
void GameMain::ReleaseMapScene() {
    if (sceneRecord.mainModel) {
        const std::string name = sceneRecord.sceneName;
        ReleaseMapScene(name.c_str());
    }
    // An arrangement may have read its node sets for a scene that failed to load.
    FreeMapNodeSet(sceneRecord.nodeSet);
    sceneRecord = MapScene{};
    mapScene = nullptr;
}

int GameMain::DrawMapScene(int index) {
    if (index > 0) return 1;  // one record
    MapScene& s = sceneRecord;
    // 1. The camera: the twin views' own while they draw.
    const Matrix4& projection = GetViewBlockB();
    const Matrix4& view = GetViewBlockA();
    const uint32_t mask = twinViewActive ? (1u << 30) : 0xFFFFFFFFu;
    // 2. The colour: the screen tint's scene colour by the time-of-day light.
    // The light table's blended colour is left out: the table keeps only the
    // dark zone's base colour, not a blend of it.
    const uint8_t* scene = screenFx.SceneColor;
    Vector4 colour(scene[0] / 255.0f, scene[1] / 255.0f, scene[2] / 255.0f, scene[3] / 255.0f);
    colour.x *= lightColor.x;
    colour.y *= lightColor.y;
    colour.z *= lightColor.z;
    // 3.
    if (s.mainModel) {
        if (!twinViewActive) SetShadeHidden(s, true);
        s.mainModel->Draw(nullptr, view, projection, nullptr, mask, &colour, nullptr, 0, 0, nullptr);
        if (!twinViewActive) SetShadeHidden(s, false);
    }
    if (s.secondModel) {
        s.secondModel->Draw(nullptr, view, projection, nullptr, mask, &colour, nullptr, 0, 0, nullptr);
        for (int group = 0; group < 4; ++group) DrawQueuedModels(view, projection, nullptr, group);
        ResetModelDrawQueue();
    }
    // 4.
    DrawGroupObjects(*this);
    return 1;
}

void GameMain::DrawTwinViews() {
    if (!BeginTwinViews(*this)) return;
    twinViewActive = 1;
    for (int v = 0; v < 2; ++v) {
        SetTwinView(*this, v);
        DrawMapScene(-1);
        DrawTwinViewActors(*this, v);
    }
    EndTwinViews(*this);
    twinViewActive = 0;
}

int GameMain::ResetFogBlock() {
    SetFogParams(Vector4(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, 100000.0f, 1.0f);
    lightBlend = LightBlend{};
    return 1;
}

int GameMain::ApplyMapFogSet() {
    MapScene& s = sceneRecord;
    // 1, 2. Posed once so that node matrices hold before the first frame.
    s.matrix = fieldMatrix;
    const Matrix4* view = camera ? &camera->view : nullptr;
    if (s.mainModel) s.mainModel->Animate(&s.matrix, view, &s, stepTimeAccum);
    if (s.secondModel) s.secondModel->Animate(&s.matrix, view, &s, stepTimeAccum);
    // 3.
    if (owner && owner->kernel) owner->kernel->scenePosedWord = 1;
    // 4. The explored extent from the "MAP" node's children, on a 50-unit grid.
    if (CObj* map = s.mapNode) {
        float lo[3] = {999999.0f, 999999.0f, 999999.0f}, hi[3] = {-999999.0f, -999999.0f, -999999.0f};
        for (int i = 0; i < map->m_numchild; ++i) {
            const CObj* c = map->m_child[i];
            if (!c) continue;
            const Vector4 p = c->m_world.CopyTranslation();
            lo[0] = std::min(lo[0], p.x + c->m_bbox.min.x - 10.0f);
            lo[1] = std::min(lo[1], p.y + c->m_bbox.min.y - 10.0f);
            lo[2] = std::min(lo[2], p.z + c->m_bbox.min.z - 1.0f);
            hi[0] = std::max(hi[0], p.x + c->m_bbox.max.x + 10.0f);
            hi[1] = std::max(hi[1], p.y + c->m_bbox.max.y + 10.0f);
            hi[2] = std::max(hi[2], p.z + c->m_bbox.max.z + 1.0f);
        }
        s.extent[0] = lo[0];
        s.extent[1] = lo[1];
        s.extent[2] = hi[0];
        s.extent[3] = hi[1];
        const float ox = std::floor(lo[0] / 50.0f) * 50.0f, oy = std::floor(lo[1] / 50.0f) * 50.0f;
        s.exploredField[2] = static_cast<int32_t>(ox);
        s.exploredField[3] = static_cast<int32_t>(oy);
        s.exploredField[0] = static_cast<int32_t>(std::floor((hi[0] - ox) / 50.0f + 0.9999f) * 50.0f);
        s.exploredField[1] = static_cast<int32_t>(std::floor((hi[1] - oy) / 50.0f + 0.9999f) * 50.0f);
        s.viewHeightLow = static_cast<int32_t>(std::floor(lo[2]));
        s.viewHeightHigh = static_cast<int32_t>(std::ceil(hi[2]));
        s.worldMapArea = -1;
        s.mapSetValue = 0;
        map->SetFlagsRecursive(32);
    }
    // 5. The party at the focus point (a warp or a kept place: the leader's).
    CGame* game = owner ? owner : CurrentGame();
    Vector4 focus = s.position;
    if (GetFlag(406) == 102 || GetFlag(562) != 0)
        if (CCharMgr* leader = GetLeader()) focus = *leader->GetPos();
    if (game)
        for (int k = 0; k < kPartySlots; ++k) {
            CCharMgr* a = game->tables.party[k].actor;
            if (!a || a->GetPos()->x < -50000.0f) continue;
            a->SetPosVec(Vector4(focus.x + 0.1f * static_cast<float>(k), focus.y, focus.z, 0.0f));
        }
    // 6. The fog set's colour.
    if (s.mainModel && std::strcmp(s.mainModel->m_name, "fogset") == 0)
        std::memcpy(lightBlend.current, s.fogColour, sizeof lightBlend.current);
    // 7. The name key: the first eight characters, byte j of the key.
    s.nameKey[0] = s.nameKey[1] = 0;
    for (size_t j = 0; j < 8 && j < s.sceneName.size(); ++j)
        s.nameKey[j / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(s.sceneName[j])) << (8 * (j % 4));
    return 1;
}

Vector4 SceneLightDirection() {
    const GameMain* gm = FindCurrentGameMain();
    return gm ? gm->sunDirection : Vector4(0.541674f, -0.454519f, -0.707106f, 0.0f);
}
