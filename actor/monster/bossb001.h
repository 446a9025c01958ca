#pragma once
// The swimming boss of two forms. The first circles the party around a
// swim centre, dashes, keeps its minions coming back, pulls the party with
// a current and leaves at half HP through a map event; the second stands at
// one of two anchors, picks one of eight weighted options with long
// cooldowns (bossTimers), grabs up to four members at its eye and throws
// them, and opens a map gimmick while it swoons.
#include "actor/monster/bossbase.h"

struct CObj;
class CPlayer;

class CMonsB001 : public CBossSAI {
public:
    static constexpr int32_t kMinionType = 0x10001A;
    static constexpr int kOptions = 8;
    static const Vector4 kSwimCentre, kAnchorGoal;

    int Update(int argument, int phase, int fieldObject) override;
    int Action() override;
    int IsExtraMoveAnime() override;
    int OnDefeat(int argument) override;
    void ForgetRefsTo(CArrangeBase* object) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;

    void PlayPartDamageClip(CObj* node, int32_t part, const char* a, const char* b);
    void SetGimmick(bool open);
    bool SecondForm();
    // The option weights of the second form's plan (before the draw).
    void OptionWeights(int32_t w[kOptions]);
    // The members of the active party slots, by slot (null where none).
    static void PartyBySlot(CCharMgr* out[4]);

    Vector4 cameraFocus;
    Vector4 anchors[2];
    float verticalSpeed = 0.0f;
    int32_t dashAnime = -1;
    int32_t atk1Anime = -1, atk2Anime = -1, atk4Anime = -1, atk4bAnime = -1, atk8Anime = -1, atk8_3Anime = -1;
    int32_t uniAnimes[4] = {-1, -1, -1, -1};
    int32_t lastOption = -1;
    int32_t eyePartIndex = -1, bodyPartIndex = -1, feelerPartIndex = -1;
    int32_t uni1Timer = 0;
    int32_t anchorSide = 0;
    int32_t grabState = 0;
    int32_t gimmickOpen = 0;
    float formHP = 0.0f;
    CObj* layer2Node = nullptr;
    CObj* feelerNode = nullptr;
    CObj* feelerRootNode = nullptr;
    CObj* eyeNode = nullptr;
    CCharMgr* held[4] = {};
    int32_t holding = 0;
    // Dashes, bites and grabs, counted for the trace.
    int32_t dashes = 0, bites = 0, grabs = 0;
    // Set once the half-HP event was asked for: the first form is over.
    uint8_t leftFirstForm = 0;

private:
    Vector4 EyePos();
    void SetVar34(int32_t v);
    void SecondFormCamera(CCharMgr* leader);
    void FirstFormCamera(CCharMgr* leader);
    void HoldMembers();
    void Swoon();
    void FirstFormDepth(CCharMgr* leader);
    void FirstFormMinions(CCharMgr* leader);
    void Current();
    void RewriteParts();
    void FindSecondFormParts();
};
