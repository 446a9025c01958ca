#pragma once
// The field interface as the characters call it (text popups, emotion icons
// and prompt marks, balloons, the field log, the skill table look-up), and
// the small world-anchored registries: balloons and drop labels, minipops,
// arrangement map marks and time-shift zones.
//
// The free functions go to the installed services; the default object is
// the field interface itself (on the current field mode; nothing happens
// without one). Tests install recording services the same way; any thread
// may call.
#include <cstdint>

#include "core/mathlib.h"
#include "field/ui/emotions.h"
#include "field/ui/fieldlog.h"
#include "field/ui/textpopups.h"

class CCharMgr;

class FieldUiServices {
public:
    virtual ~FieldUiServices();
    // style 0 letters leave upward, else they sink (ailments).
    virtual int AddTextPopup(const char* text, uint32_t colour, float size, CCharMgr* owner, float height, int style);
    virtual void RemoveTextPopupsOf(CCharMgr* owner);
    virtual void EmotionAdd(CCharMgr* owner, float offsetX, float height, int firstFrame, int lastFrame,
                            int stepsPerFrame, int cycleLimit, int badge, float size, int quiet, int restart);
    // Drops the owner's icons and prompt marks.
    virtual void EmotionRemoveByOwner(CCharMgr* owner);
    // Fades out the icons of a key (0: every icon and mark).
    virtual void EmotionStop(int key);
    virtual void EmotionSetPromptMarks(CCharMgr* target1, CCharMgr* target2, int firstFrame, int lastFrame,
                                       int stepsPerFrame, int badge, float size, int quiet);
    // kind 0 speech balloon, 1 notification bar, 4 drop label; second,
    // third (or a code text) may be null. 1 when made or refreshed.
    virtual int AttachBalloon(int kind, CCharMgr* owner, const char* text, const char* second, const char* third,
                              int lifetime);
    virtual void RemoveBalloon(CCharMgr* owner);
    virtual void EndByKey(int key, CCharMgr* owner);
    virtual void FieldLogAddLine(int skip, const char* text, int colour);
    virtual const void* FindSkillEntry(const void* table, int key);
};

FieldUiServices& FieldUi();
// Installs services (not owned); nullptr restores the default object.
void SetFieldUiServices(FieldUiServices* services);

// A floating text over a character, letters bouncing in (at most 8).
int AddTextPopup(const char* text, uint32_t colour, float size, CCharMgr* owner, float height, int style = 0);
void RemoveTextPopupsOf(CCharMgr* owner);
// The skill entry of the id (the field's skill table), or null.
const void* FindSkillEntry(const void* table, int key);

// ---- balloons, drop labels, minipops ----

// One balloon ("CBattlePopup"): a speech balloon over a head (kind 0), a
// notification bar at the top (1; 2 and 3 drawn alike) or a drop label
// rising from the leader (4).
struct CBattlePopup {
    CCharMgr* owner;
    void* anchorNode;  // CObj of the owner's model, or null
    char text[64], second[64], third[64];
    int32_t lifetime;
    float age;
    int32_t cleared;
    int32_t removing;
    int32_t width, height;  // half-scale units; a drop label's height is its rise
    float alpha;
    int32_t kind;
    float x, y;
    float brightness;
    int32_t barHeight;
    int32_t layout[4];
    int32_t code;  // kind 1: icon and expiry code, -1 none
};

// One minipop ("MMapPopup"): a named point the minimap shows.
struct MMapPopup {
    Vector4 position;
    Vector4 screen;
    char label[64];
    int32_t visible;  // this frame
    int32_t hidden;
    int32_t key;
    int32_t shape;  // 0 none, 1 octagon, 2 diamond, 3 triangle, 4 upside down, else a square
    uint32_t colour;
};

namespace WorldPopups {
// The seams the characters and scripts call (FieldUi()).
int AttachBalloon(int kind, CCharMgr* owner, const char* text, const char* second = nullptr,
                  const char* third = nullptr, int lifetime = 90);
void RemoveBalloon(CCharMgr* owner);
void EndByKey(int key, CCharMgr* owner);
// The registry itself: no owner, no balloon; a full pool alerts.
int MakeBalloon(int kind, CCharMgr* owner, const char* text, const char* second, const char* third, int lifetime);
// The owner's balloons go at once (removal queued).
void RemoveBalloonsOf(CCharMgr* owner);
// Every balloon of the code (and of the owner, when not null) fades out.
void ExpireByCode(int code, CCharMgr* owner);
int BalloonCount();
CBattlePopup* BalloonAt(int i);
void UpdateBalloons();
void RemoveAllBalloons();
// Every balloon; the dim level (the overlay's drop-label countdown) greys
// the speech balloons. The drop labels are balloons of kind 4.
void DrawBalloons(int dimLevel);
// Deferred task 24: the balloon leaves its pool.
void ReleaseBalloon(CBattlePopup* balloon);

// A minipop of the arrangement; shown: not hidden.
void AddMinipop(int key, const Vector4& position, const char* label, int shape, uint32_t colour, int shown);
void ClearMinipops();
// Shows or hides the minipops of the key.
void ShowMinipop(int key, int show);
// Projects the minipops for the view layout (1..4) and draws them; the HUD
// calls both once a frame.
void ProjectMinipops(int layout, int minimapOff);
void DrawMinipops(int layout, int minimapOff, float fade, int labels);
// The bounds a projected minipop must lie strictly inside: in layout 1 the
// minimap's offset viewport (406..478, 2..74), else the window.
bool MinipopInBounds(int layout, float x, float y);
}  // namespace WorldPopups

// ---- arrangement map marks ----

// A point that becomes a map marker once the leader comes within its radius ("ArgMark").
struct ArgMark {
    Vector4 position;  // x, y shifted by the map shift, z the height, w the squared radius
    int32_t key;
    int32_t mapX, mapY;
    int32_t type;
    int32_t value;
};
// Added unless the explored-area map already has that marker.
void AddArgMark(int type, int key, float x, float y, float height, float radius, int value);
void PollArgMarks();
// Deletes the arrangement marks with that key.
void RemoveArgMark(int key);
void ClearArgMarks();

// ---- time-shift zones ----

// A segment of the map with an hour range that pulls the day clock toward
// its target hour while the leader is within 60 units ("EvTimeShift").
struct EvTimeShift {
    Vector4 a, b;
    float fromHour, toHour;
    int32_t key;
    int32_t active;
};
// What UpdateTimeShiftZones publishes each step.
struct TimeShiftStatus {
    int32_t active = 0;  // found
    float distanceSq = 0.0f;
    float hour = 0.0f;
};
void AddTimeShiftZone(int key, float x1, float y1, float x2, float y2, float fromHour, float toHour);
void UpdateTimeShiftZones(float hour, const Vector4& position);
void ClearTimeShiftZones();
// Sets the active value of the zones with that key.
void SetTimeShiftZoneActive(int key, int active);
const TimeShiftStatus& CurrentTimeShift();
