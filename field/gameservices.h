#pragma once
// The game state as the script engine reads and drives it: the flag block,
// work values, item counts, object lookup, the event queue, the screen fade
// and select menu, the field flags word, and the character queries of the
// expression evaluator. This base object answers from the running game, its
// field and the characters, and holds the flag block; the shell installs its
// own object (work values, events, paths) with SetGameServices.
#include <atomic>
#include <cstddef>
#include <cstdint>

struct ScrValue;
class CCharMgr;  // a character or placed object; opaque to the script engine

constexpr int kGameFlagCount = 5000;

class GameServices {
public:
    virtual ~GameServices();

    // CGame::GetWorkValue: game-state value n; the default writes integer 0.
    virtual int GetWorkValue(ScrValue& out, int n);
    // GameMain::GetItemCount / GetItemTotalCount of the running field; 0 outside it.
    virtual int GetItemCount(int id);
    virtual int GetItemTotalCount(int id, int flag);
    // GameMain::FindObjectByName: "this" gives self, else the running
    // game's CGame::FindObjectByName (name, self, 0) when it is a character.
    virtual CCharMgr* FindObjectByName(const char* name, CCharMgr* self);
    // The n-th character of that name (n = 0 as above): the commands that
    // change every object of a name count n up until none is found.
    virtual CCharMgr* FindObjectByNameN(const char* name, CCharMgr* self, int n);
    // Party queries of the evaluator (IsPartyIn, IsGuestOK, GetPlayerType)
    // from the running field's active slots and the leader.
    virtual int IsPartyMemberActive(int member);
    virtual int IsGuestOK();
    virtual int GetPlayerType();
    // CGame's step counter (SETFLAG_TIME).
    virtual uint32_t FrameCounter();
    // CGame::RunEventByLabel: queues an event label; the default drops it.
    virtual int RunEventByLabel(const char* label, CCharMgr* object);
    // ScreenFade::IsActive, FieldMessageWindows::IsSelectMenuActive and
    // GameMain's screen kind (1 = map screen), read by WaitFade and WaitMenu.
    virtual int IsFadeActive();
    virtual int IsSelectMenuActive();
    virtual int ScreenKind();
    // CGlobal::MakeRootPath: "%s/%s" of the data root and the relative path,
    // written into out (capacity bytes); null when it does not fit.
    virtual const char* MakeRootPath(const char* relative, char* out, size_t capacity);

    // Character reads of the expression evaluator. The defaults ask the
    // character (GetChrVar, GetLayerFlags, the anime number and IsKey of the
    // layer being evaluated, IsMoving, IsWalking, the move speed and its
    // ratio) and the game (IsLeader). Anime entries keep no next or previous
    // anime, so those two answer -1.
    virtual int GetChrVar(CCharMgr* chr, ScrValue& out, int n);
    virtual uint32_t GetLayerFlags(CCharMgr* chr);
    virtual float GetMoveSpeed(CCharMgr* chr);
    virtual int GetAnimeNo(CCharMgr* chr);
    virtual int GetNextAnime(CCharMgr* chr);
    virtual int GetPrevAnime(CCharMgr* chr);
    virtual int IsKey(CCharMgr* chr);
    virtual int IsMoving(CCharMgr* chr);
    virtual int IsWalking(CCharMgr* chr);
    virtual int IsLeader(CCharMgr* chr);
    virtual int IsEquipped(CCharMgr* chr, int item);
    virtual int GetSpdRatio(CCharMgr* chr);
    // Move speed repair when a thread is stopped inside a moving command:
    // sets the current move speed back to the base one.
    virtual void RestoreBaseMoveSpeed(CCharMgr* chr);

    // The data root used by the default MakeRootPath (at most 259 characters).
    void SetDataRoot(const char* root);
    const char* DataRoot() const { return dataRoot_; }

private:
    char dataRoot_[260] = ".";
};

// The installed services (the default object when none is installed).
GameServices& Game();
// Installs services (not owned); nullptr restores the default object.
void SetGameServices(GameServices* services);

// The CGame flag block: 5,000 signed integers (FLAG[n], CSOC_GetFlag).
// Worker threads read it while the main thread writes it, so every access
// goes through these relaxed atomic helpers.
int32_t GameFlagRead(int n);
void GameFlagWrite(int n, int32_t value);
// Adds to a flag in one atomic step (counters that workers raise together);
// the new value.
int32_t GameFlagAdd(int n, int32_t delta);
void GameFlagsClear();
// The CGame field flags word (bit 0x2000: WaitMenu is waiting).
std::atomic<uint32_t>& GameFieldFlags();
