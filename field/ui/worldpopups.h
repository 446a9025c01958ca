#pragma once
// The field interface as the characters call it: text popups, balloons,
// emotion icons and prompt marks, the field log and the skill table look-up.
// The free functions go to the installed services; the default object has
// the least bodies (nothing is shown). Tests install recording services the
// same way; any thread may call.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;

class FieldUiServices {
public:
    virtual ~FieldUiServices();
    virtual int AddTextPopup(const char* text, uint32_t colour, float size, CCharMgr* owner, float height);
    virtual void RemoveTextPopupsOf(CCharMgr* owner);
    virtual void EmotionAdd(CCharMgr* owner, int firstFrame, int lastFrame, int stepsPerFrame, int mode, float scale,
                            int noSound, int refresh);
    // Drops the owner's icons and prompt marks.
    virtual void EmotionRemoveByOwner(CCharMgr* owner);
    // Fades out the icons of a key (0: every icon).
    virtual void EmotionStop(int key);
    virtual void EmotionSetPromptMarks(CCharMgr* owner, CCharMgr* second, int firstFrame, int lastFrame,
                                       int stepsPerFrame, int disabled, float scale, int noSound);
    virtual void AttachBalloon(CCharMgr* actor, const char* text);
    virtual void RemoveBalloon(CCharMgr* actor);
    virtual void EndByKey(int key, CCharMgr* owner);
    virtual void FieldLogAddLine(int a, const char* text, int b);
    virtual const void* FindSkillEntry(const void* table, int key);
};

FieldUiServices& FieldUi();
// Installs services (not owned); nullptr restores the default object.
void SetFieldUiServices(FieldUiServices* services);

// A floating text over a character, letters bouncing in (at most 8).
int AddTextPopup(const char* text, uint32_t colour, float size, CCharMgr* owner, float height);
void RemoveTextPopupsOf(CCharMgr* owner);
// The emotion icons and prompt marks; the field mode holds the one table.
class CSema;
class EmotionMgr {
public:
    static void Add(CCharMgr* owner, int a, float height, int firstFrame, int lastFrame, int stepsPerFrame, int mode,
                    int c, float scale, int noSound, int refresh);
    static void RemoveByOwner(CCharMgr* owner);
    static void Stop(int key);
    static void SetPromptMarks(CCharMgr* owner, CCharMgr* second, int firstFrame, int lastFrame, int stepsPerFrame,
                               int disabled, float scale, int noSound);
    void Init();
    void Clear();
    void Draw();

    CSema* sema = nullptr;  // "EmoSema"
    int32_t count = 0;
};
namespace WorldPopups {
void AttachBalloon(CCharMgr* actor, const char* text);
void RemoveBalloon(CCharMgr* actor);
// Every balloon of the key (and of the owner, when not null) ends at its next update.
void EndByKey(int key, CCharMgr* owner);
void UpdateBalloons();
void RemoveAllBalloons();
void DrawDropLabels(int countdown);
// A map popup; the flag is stored inverted.
void AddMinipop(int value, const Vector4& position, const char* text, int value2, uint32_t colour, int flag);
void ClearMinipops();
// Shows or hides the minipops of the key.
void ShowMinipop(int key, int show);
}  // namespace WorldPopups

// The 100-line field log; the field mode holds it.
class FieldLog {
public:
    static constexpr int kLines = 8;
    static void AddLine(int a, const char* text, int b);
    void Update();
    void Draw();

    char lines[kLines][64] = {};
    int32_t count = 0;
};

void UpdateTextPopups();
void DrawTextPopups();
void ClearTextPopups();

// Map marks of the arrangement: added unless the explored-area map already
// has the marker.
void AddArgMark(int key, int value, float a, float b, float c, float d, int value2);
void PollArgMarks();
// Deletes the arrangement marks with that key.
void RemoveArgMark(int key);
void ClearArgMarks();

// Time-shift zones: rectangles that move the clock while the leader is near.
// UpdateTimeShiftZones publishes each step what CurrentTimeShift answers:
// whether a zone is active, the squared distance to the nearest active zone
// within its hour window (only below 3,600) and that zone's hour.
struct TimeShiftStatus {
    int32_t active = 0;
    float distanceSq = 0.0f;
    int32_t hour = 0;
};
void AddTimeShiftZone(int key, float x1, float y1, float x2, float y2, int fromHour, int toHour);
void UpdateTimeShiftZones(float hour, const Vector4& position);
void ClearTimeShiftZones();
// Sets the active value of the zones with that key.
void SetTimeShiftZoneActive(int key, int active);
const TimeShiftStatus& CurrentTimeShift();
// The 188-byte entry of the key among the 199 skill entries, or null.
const void* FindSkillEntry(const void* table, int key);
