// The equipment menu's character preview.
#include "menu/charapreview.h"

#include <algorithm>
#include <cmath>

#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "model/draw.h"
#include "model/obj.h"
#include "core/math_view.h"
#include "platform/random.h"

CZumoCharaPreview::CZumoCharaPreview() {
    if (GameMain* gm = FindCurrentGameMain()) gm->lightVector = Vector4(0.0f, 0.5f, 0.0f, 0.0f);
}

CCharMgr* CZumoCharaPreview::Actor() const {
    const CGame* game = CurrentGame();
    return game && member >= 0 && member < kPartyCount ? game->tables.party[member].actor : nullptr;
}

int CZumoCharaPreview::FaceKey(int state) { return state == 1 || state == 3 ? 6 : state == 2 ? 8 : 5; }

void CZumoCharaPreview::ApplyFace() {
    faceKey = FaceKey(faceState);
    // The face entries of the object set go onto the "eye" and "mouth"
    // sub-meshes, as the motion order Face swaps them. No material is named
    // for the preview's swap: the face goes onto every material of the
    // sub-mesh.
    CCharMgr* actor = Actor();
    const ObjSetLibrary* sets = actor ? actor->ObjSets() : nullptr;
    if (!sets) return;
    actor->SetNodeTexture(sets->FindFace(actor->objSetId, faceKey), "eye", nullptr, 0);
    actor->SetNodeTexture(sets->FindFace(actor->objSetId, kMouthFaceKey), "mouth", nullptr, 0);
}

void CZumoCharaPreview::SetChara(int m, int force) {
    if (member >= 0 && (m != member || force)) {
        faceState = faceCounter = blinkWaits = 0;
        ApplyFace();
        settle = 1;
    }
    const bool changed = m != member && m >= 0 && m < kPartyCount;
    member = m;
    // For members 0..9 "one of the party actor's matrices" goes back to
    // identity; no matrix is named, so none is reset.
    if (changed) {
        faceState = faceCounter = blinkWaits = 0;
        ApplyFace();
    }
}

void CZumoCharaPreview::StepFace() {
    if (faceState > 3) faceState = 0;
    ++faceCounter;
    const int before = faceState;
    switch (faceState) {
    case 0:
        if (faceCounter >= 21) {
            faceCounter = 0;
            ++blinkWaits;
            // A blink comes at the latest after five waits.
            if (blinkWaits > 4 || plat::Rand() % 1000 < 330) {
                faceState = 1;
                blinkWaits = 0;
            }
        }
        break;
    case 1:
        if (faceCounter > 1) faceState = 2, faceCounter = 0;
        break;
    case 2:
        if (faceCounter > 2) faceState = 3, faceCounter = 0;
        break;
    case 3:
        if (faceCounter > 1) faceState = 4, faceCounter = 0;
        break;
    default: break;
    }
    if (faceState != before) ApplyFace();
}

int CZumoCharaPreview::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    StepFace();
    // 1.
    if (MenuPointerMode()) {
        const TouchInput* t = MenuTouch();
        float px = 0, py = 0;
        int kind = 0;
        if (t && t->GetPinchState()) {
            t->GetPinchStartCenter(&px, &py);
            kind = 1;
        } else if (t && t->GetDragState()) {
            t->GetDragStart(&px, &py);
            kind = 2;
        }
        if (kind) {
            px /= kTouchUnitsPerScreenUnit;
            py /= kTouchUnitsPerScreenUnit;
            const float left = rect[0] + info.hitLeft, top = rect[1] + info.hitTop;
            if (px > left && px < rect[0] + info.hitRight && py > top && py < rect[1] + info.hitBottom) {
                if (kind == 1) {
                    zoom += (t->GetPinchScale() - 1.0f) * 0.1f;
                } else {
                    float dx = 0, dy = 0;
                    t->GetDragDelta(&dx, &dy);
                    turnVelocity = turnVelocity * 0.1f + dx * 0.9f;
                    tiltVelocity = dy * 0.9f + tiltVelocity * 0.1f;
                }
            }
        }
        turnVelocity *= 0.9f;
        tiltVelocity *= 0.9f;
        if (std::fabs(turnVelocity) < 0.001f) turnVelocity = 0;
        if (std::fabs(tiltVelocity) < 0.001f) tiltVelocity = 0;
        pitch += tiltVelocity * 0.01f;
        yaw -= turnVelocity * 0.01f;
    }
    // 2.
    const CGame* g = MenuGame();
    if (IsOpen() && g && g->buttonMap.padState) {
        const int* axis = g->buttonMap.padState->axis;
        const float a = static_cast<float>(axis[1]), b = static_cast<float>(axis[2]), c = static_cast<float>(axis[3]);
        if (g->buttonMap.IsHeld(1, 0)) zoom += -a * 0.001f * 0.3f;
        else pitch += -c * 0.001f;
        yaw += b * 0.001f;
        turnVelocity = tiltVelocity = 0;
    }
    // 3.
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
    return 0;
}

void CZumoCharaPreview::Draw(MenuCanvas& canvas) {
    const bool drawn = updated != 0;
    CZumoWindowBase::Draw(canvas);
    if (!drawn || alpha <= 0.001f) return;
    CCharMgr* actor = Actor();
    if (!actor || !actor->modelRoot) return;
    // 1. The equipment shows: the hands' cached selection is dropped (the
    // field sets it again on its next step) and the hand models are shown.
    if (auto* player = dynamic_cast<CPlayer*>(actor)) {
        player->weaponShown = -1;
        for (CObj* hand : player->handNodes)
            if (hand) hand->ClearFlagsRecursive(NF_HIDDEN);
    }
    if (!TexMgr().Kernel()) return;
    // The model's own projection spans the whole screen: the clip transform
    // is the full screen's, not the 2D layout's scale to the window, so the
    // model keeps its share of the screen at any window size.
    C3DKV2* kernel = TexMgr().Kernel();
    const Matrix4 clip = kernel->clipMatrix;
    kernel->clipMatrix.Identity();
    DrawModel(*actor);
    kernel->clipMatrix = clip;
}

void CZumoCharaPreview::DrawModel(CCharMgr& actor) {
    C3DKV2* kernel = TexMgr().Kernel();
    const CGame* game = CurrentGame();
    // 2. The equipment pose, looping on the game's frame counter.
    int start = 0, end = 0;
    if (const ObjSetLibrary* sets = actor.ObjSets()) {
        const int motion = sets->FindMotion(actor.objSetId, "MOT_EQWAIT");
        if (motion < 0 || !sets->GetMotionRange(actor.objSetId, motion, &start, &end)) start = end = 0;
    }
    const uint32_t counter = game ? game->stepCounter : 0;
    const float frame = static_cast<float>(start + static_cast<int>(counter % static_cast<uint32_t>(std::max(end - start, 1))));
    // 3. Its own projection, camera and turn.
    Matrix4 projection, view, world, turn;  // no initialising constructor
    MatrixPerspectiveFov(projection, 0.2618f, 480.0f / 272.0f, 1.0f, 300.0f);
    projection.m[12] -= 8.5f;
    projection.m[13] -= zoom * 15.0f - 4.0f;
    const float ey = -16.0f * std::cos(pitch), ez = -16.0f * std::sin(pitch);
    MatrixLookAt(view, Vector4(0, ey, ez), Vector4(0, 0, 0), Vector4(0, 1, 0), 0);
    MatrixScaling(turn, zoom, zoom, zoom);
    MatrixMultiply(world, turn, MatrixRotationZ(yaw));
    // 4. Posed at the frame; the first draw after a change settles the springs.
    CObj* root = actor.modelRoot;
    root->Animate(&world, &view, nullptr, frame);
    if (settle) {
        root->ResetIkState();
        for (int i = 0; i < 11; ++i) root->Animate(&world, &view, nullptr, frame);
        settle = 0;
    }
    // 5. Drawn with the preview's states; everything changed is put back.
    kernel->SetDrawState(22, 0xFFFF);
    for (int s : {9, 7, 5}) kernel->SetDrawState(s, 1);
    GameMain* gm = FindCurrentGameMain();
    const int mode = gm && gm->camera ? gm->camera->SwapDrawMode(3) : 0;
    const Vector4 colour(1, 1, 1, alpha);
    ResetModelDrawQueue();
    root->Draw(nullptr, view, projection, nullptr, 0xFFFFFFFFu, &colour, nullptr, 0, 0, nullptr);
    for (int group = 0; group < 4; ++group) DrawQueuedModels(view, projection, nullptr, group);
    ResetModelDrawQueue();
    if (gm && gm->camera) gm->camera->SwapDrawMode(mode);
    for (int s : {0, 9, 7, 5}) kernel->SetDrawState(s, 0);
}
