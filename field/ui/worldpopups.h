#pragma once
// The field interface as the characters call it: text popups, balloons,
// emotion icons and prompt marks, the field log and the skill table look-up.
// The free functions go to the installed services; the default object has
// the least bodies (nothing is shown). Tests install recording services the
// same way; any thread may call.
#include <cstdint>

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
namespace EmotionMgr {
void Add(CCharMgr* owner, int a, float height, int firstFrame, int lastFrame, int stepsPerFrame, int mode, int c,
         float scale, int noSound, int refresh);
void RemoveByOwner(CCharMgr* owner);
void SetPromptMarks(CCharMgr* owner, CCharMgr* second, int firstFrame, int lastFrame, int stepsPerFrame,
                    int disabled, float scale, int noSound);
}  // namespace EmotionMgr
namespace WorldPopups {
void AttachBalloon(CCharMgr* actor, const char* text);
void RemoveBalloon(CCharMgr* actor);
// Every balloon of the key (and of the owner, when not null) ends at its next update.
void EndByKey(int key, CCharMgr* owner);
}  // namespace WorldPopups
namespace FieldLog {
void AddLine(int a, const char* text, int b);
}
// The 188-byte entry of the key among the 199 skill entries, or null.
const void* FindSkillEntry(const void* table, int key);
