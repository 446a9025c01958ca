#pragma once
// Objects of the arrangement: the two factories (characters by class,
// template or monster name; trigger volumes by kind), the set-up every
// character placed from an arrangement line receives, the binding of an
// object's own script, the touch regions of placed objects and the placing
// of party characters.
//
// Names: an arranged object's name (line field 0, the name it was placed
// under) goes to placeName; its second name (field 1) goes through
// CCharMgr::SetName into name, which is what CGame::FindObjectByName reads.
#include <cstdint>

class CArrangeBase;
class CCharMgr;
class CEventChrMgr;
struct PartyEntry;

// Kind codes of the arrangement keywords that the set-ups test.
constexpr int32_t kArgKindPlayer = 0x1;
constexpr int32_t kArgKindNpc = 0x2;
constexpr int32_t kArgKindMonster = 0x4;
constexpr int32_t kArgKindObject = 0x8;
constexpr int32_t kArgKindEventNode = 0x8000;

// A character by class or template name: "----..." a plain character, else
// a registered template, else a monster of the status table. The name is
// looked up in lower case (the caller's text is not changed). Null when
// nothing matches or the arrange pool is full.
CCharMgr* MakeArgObject(const char* name);

// A trigger volume of the kind code (0x100 box, 0x200 circle, 0x400 item
// box, 0x800 box 2, 0x1000 party circle, 0x2000 enemy box, else the base
// class). Null when the arrange pool is full.
CEventChrMgr* CreateEventArea(int32_t code);

// Sets the position, takes it back as the home position and sets both
// facing fields from degrees (0 for kinds without a facing field).
void SetArgPlacement(CArrangeBase* object, float x, float y, float z, float facingDegrees);

// The set-up of a character line after its labels: the wait animation and,
// for monster lines (code 0x4), the HP scaling and the random size.
void SetupArgCharacterLine(CCharMgr* chr, int32_t code);

// The common set-up of every character object after its kind's fields:
// animation cache, stored kind, stats, colours, own script, hit entries.
void SetupArgCharacter(CCharMgr* chr, int32_t storedKind);

// Hit group and target mask of a character by its stored kind (party 1,
// NPC 2, monster 4, field objects 8), on every collision shape of its model.
void SetArgHitGroups(CCharMgr* chr, int32_t storedKind);

// Binds the function named by the script label ("script:function") as the
// object's own script: -1 no colon (nothing bound), 1 bound (or the script
// is missing: its negative id is kept), 0 the function is missing.
int BindObjectScript(CCharMgr* object);

// Gives the object the next touch-region number of counter (its arrangeId)
// and, for character kinds, registers its touch region (number + 2000).
// The number given.
int32_t AssignArgTouchRegion(CArrangeBase* object, int32_t& counter);

// The common end of every line that created an object: name, second name,
// stored kind, touch region, registration for the searches by name.
void FinishArgObject(CArrangeBase* object, const char* name, const char* secondName, int32_t storedKind,
                     int32_t& counter);

// Places the character of a party-table entry: made anew (reuse 0 and no
// actor yet) or the entry's actor set up again. Null for an entry without
// a class name or when nothing could be made.
CCharMgr* PlacePartyMember(PartyEntry* entry, int reuse);
