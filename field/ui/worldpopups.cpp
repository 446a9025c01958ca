#include "field/ui/worldpopups.h"

#include <atomic>

FieldUiServices::~FieldUiServices() = default;

// The field interface is not built: nothing is shown, nothing found.
int FieldUiServices::AddTextPopup(const char*, uint32_t, float, CCharMgr*, float) { return 0; }
void FieldUiServices::RemoveTextPopupsOf(CCharMgr*) {}
void FieldUiServices::EmotionAdd(CCharMgr*, int, int, int, int, float, int, int) {}
void FieldUiServices::EmotionRemoveByOwner(CCharMgr*) {}
void FieldUiServices::EmotionStop(int) {}
void FieldUiServices::EmotionSetPromptMarks(CCharMgr*, CCharMgr*, int, int, int, int, float, int) {}
void FieldUiServices::AttachBalloon(CCharMgr*, const char*) {}
void FieldUiServices::RemoveBalloon(CCharMgr*) {}
void FieldUiServices::EndByKey(int, CCharMgr*) {}
void FieldUiServices::FieldLogAddLine(int, const char*, int) {}
const void* FieldUiServices::FindSkillEntry(const void*, int) { return nullptr; }

namespace {
FieldUiServices g_defaultWorldpopups;
std::atomic<FieldUiServices*> g_currentWorldpopups{nullptr};
}  // namespace

FieldUiServices& FieldUi() {
    FieldUiServices* s = g_currentWorldpopups.load(std::memory_order_acquire);
    return s ? *s : g_defaultWorldpopups;
}
void SetFieldUiServices(FieldUiServices* services) { g_currentWorldpopups.store(services, std::memory_order_release); }

int AddTextPopup(const char* text, uint32_t colour, float size, CCharMgr* owner, float height) {
    return FieldUi().AddTextPopup(text, colour, size, owner, height);
}
void RemoveTextPopupsOf(CCharMgr* owner) { FieldUi().RemoveTextPopupsOf(owner); }

void EmotionMgr::Add(CCharMgr* owner, int, float, int firstFrame, int lastFrame, int stepsPerFrame, int mode, int,
                     float scale, int noSound, int refresh) {
    FieldUi().EmotionAdd(owner, firstFrame, lastFrame, stepsPerFrame, mode, scale, noSound, refresh);
}
void EmotionMgr::RemoveByOwner(CCharMgr* owner) { FieldUi().EmotionRemoveByOwner(owner); }
void EmotionMgr::Stop(int key) { FieldUi().EmotionStop(key); }
void EmotionMgr::SetPromptMarks(CCharMgr* owner, CCharMgr* second, int firstFrame, int lastFrame, int stepsPerFrame,
                                int disabled, float scale, int noSound) {
    FieldUi().EmotionSetPromptMarks(owner, second, firstFrame, lastFrame, stepsPerFrame, disabled, scale, noSound);
}

void WorldPopups::AttachBalloon(CCharMgr* actor, const char* text) { FieldUi().AttachBalloon(actor, text); }
void WorldPopups::RemoveBalloon(CCharMgr* actor) { FieldUi().RemoveBalloon(actor); }
void WorldPopups::EndByKey(int key, CCharMgr* owner) { FieldUi().EndByKey(key, owner); }

void FieldLog::AddLine(int a, const char* text, int b) { FieldUi().FieldLogAddLine(a, text, b); }

const void* FindSkillEntry(const void* table, int key) { return FieldUi().FindSkillEntry(table, key); }

// The field interface is not built: no balloon, popup, label, mark, zone or
// icon exists, so the steps, draws and clears have nothing to do.
void WorldPopups::UpdateBalloons() {}
void WorldPopups::RemoveAllBalloons() {}
void WorldPopups::DrawDropLabels(int) {}
void WorldPopups::AddMinipop(int, const Vector4&, const char*, int, uint32_t, int) {}
void WorldPopups::ClearMinipops() {}
void WorldPopups::ShowMinipop(int, int) {}

void EmotionMgr::Init() { count = 0; }
void EmotionMgr::Clear() { count = 0; }
void EmotionMgr::Draw() {}

void FieldLog::Update() {}
void FieldLog::Draw() {}

void UpdateTextPopups() {}
void DrawTextPopups() {}
void ClearTextPopups() {}

void AddArgMark(int, int, float, float, float, float, int) {}
void PollArgMarks() {}
void RemoveArgMark(int) {}
void ClearArgMarks() {}

namespace {
const TimeShiftStatus g_noTimeShift;
}
void AddTimeShiftZone(int, float, float, float, float, int, int) {}
void UpdateTimeShiftZones(float, const Vector4&) {}
void ClearTimeShiftZones() {}
void SetTimeShiftZoneActive(int, int) {}
const TimeShiftStatus& CurrentTimeShift() { return g_noTimeShift; }
