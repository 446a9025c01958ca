/*
 * Makes the characters and trigger volumes of an arrangement and brings them to their starting
 * state. A factory gives the object, the set-up functions fill in placement, stats, script and hit
 * data, and FinishArgObject names, numbers and registers it. The set-ups return at once on a null
 * object, so a factory's null can be passed through them. SetupArgCharacter binds the script named
 * by the object's label, so labels must be set before it. PlacePartyMember is a separate path that
 * does the whole set-up of a party character itself.
 */
#include "field/map/argobject.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/monsterspawn.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/touchinput.h"
#include "core/math_util.h"
#include "core/path.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/map/fieldobj.h"
#include "image/texmgr.h"
#include "model/obj.h"
#include "scr/scrvm.h"

namespace {

constexpr float kDegToRadArgobject = 0.0174533f;
// Starts with '-', which SetupArgCharacterLine counts as no event, and holds no colon, so
// BindObjectScript finds nothing to bind in it.
constexpr const char* kNoLabel = "--------";

// At most size - 1 bytes of text, the rest of the field zeroed: the field
// always ends in a terminator whatever the source holds.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    // With a field of 32 bytes, n stops at 31 at the latest; a null text leaves it 0 and the whole
    // field is zeroed.
    size_t n = 0;
    if (text)
        while (n < N - 1 && text[n]) ++n;
    if (n) std::memcpy(field, text, n);
    std::memset(field + n, 0, N - n);
}

}  // namespace

CCharMgr* MakeArgObject(const char* name) {
    if (!name) return nullptr;
    char key[256];
    std::snprintf(key, sizeof key, "%s", name);
    NormalizePath(key, nullptr, nullptr);
    // Four dashes are enough, so the longer kNoLabel text also gives a plain character.
    if (std::strncmp(key, "----", 4) == 0) return new CCharMgr;
    // A registered template first, else the monster table: both through
    // SpawnMonsterByName, so that a monster made from its type's template
    // gets the defeat's item records as the first of its type did.
    return SpawnMonsterByName(key);
}

CEventChrMgr* CreateEventArea(int32_t code) {
    CEventChrMgr* v = nullptr;
    switch (code) {
    case 0x100: v = new CEventBox; break;
    case 0x200: v = new CEventCircle; break;
    case 0x400: v = new CEventItemBox; break;
    case 0x800: v = new CEventBox2; break;
    case 0x1000: v = new CEventPACircle; break;
    case 0x2000: v = new CEventEnemyBox; break;
    default: v = new CEventChrMgr; break;
    }
    if (v) v->Init();
    return v;
}

void SetArgPlacement(CArrangeBase* object, float x, float y, float z, float facingDegrees) {
    if (!object) return;
    object->SetPos(x, y, z);
    // The home is read back from the object, so it equals the position SetPos left rather than the
    // raw arguments.
    const Vector4 home = *object->GetPos();
    // The kind is stored only after the fields: a plain character has none yet.
    if (auto* chr = dynamic_cast<CCharMgr*>(object)) {
        chr->homePos = home;
        chr->facing = chr->targetFacing = facingDegrees * kDegToRadArgobject;
    }
}

void SetupArgCharacterLine(CCharMgr* chr, int32_t code) {
    if (!chr) return;
    if (const ObjSetLibrary* lib = chr->ObjSets(); lib && chr->objSetId >= 0) {
        // A set without a wait animation gives a negative index, and the character keeps the
        // animation it has.
        const int wait = lib->FindAnime(chr->objSetId, "ANI_WAIT");
        if (wait >= 0) chr->SetAnime(wait, -1, 1);
    }
    if (code != kArgKindMonster) return;
    chr->savedShadowSize = chr->shadowSize;
    chr->maxHp *= GetModeMonsterHPScale();
    // The floor keeps a low mode scale from producing a monster without life: 100 HP at a scale of
    // 0.005 gives 0.5, raised to 1. The current HP is copied afterwards, so the monster starts
    // full.
    if (chr->maxHp < 1.0f) chr->maxHp = 1.0f;
    chr->hp = chr->maxHp;
    // Plain monsters (no event of their own) vary in size; large ones never.
    if ((chr->eventLabel[0] == 0 || chr->eventLabel[0] == '-') && chr->sizeClass < 2) {
        const float r = RandomFloat();
        // A random value of 0 gives 0.75 and 0.5 gives 1.0, before the night bonus is added; both
        // scales get the same result, so proportions hold.
        chr->scaleXY = chr->scaleZ = 0.75f + 0.5f * r + ArrangeGameMain()->NightSizeBonus();
    }
}

void SetupArgCharacter(CCharMgr* chr, int32_t storedKind) {
    if (!chr) return;
    // The kind the class gave decides whether the party motions are looked up.
    chr->FillMotionCache();
    chr->kind = storedKind;
    if (chr->kind != 1) {
        ArrangeGameMain()->RefreshCharacterStats(chr);
        // The attributes are pairs of id and value: pair 2 sits at indices 4 and 5. The first pair
        // with id 23 wins; without one, attr23Value keeps its old content.
        for (int i = 0; i < 6; ++i)
            if (chr->attributes[2 * i] == 23) {
                chr->attr23Value = chr->attributes[2 * i + 1];
                break;
            }
    }
    chr->tintBase = chr->tint = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    chr->thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    BindObjectScript(chr);
    // Cleared before building, so that a character set up again does not gather entries twice.
    chr->ClearHitList();
    chr->BuildHitList(0x11);
}

void SetArgHitGroups(CCharMgr* chr, int32_t storedKind) {
    if (!chr || !chr->modelRoot) return;
    int group = 0;
    // Kinds 1, 2 and 4 must match exactly, while field objects are told by bit 0x8 alone: 0x18
    // also gets group 8. Other kinds keep the groups and mask they have.
    if (storedKind == 1 || storedKind == 2 || storedKind == 4) {
        group = storedKind;
    } else if (storedKind & 0x8) {
        chr->ClearAtaListFlags(ATA_MOVABLE);
        chr->SetAtaListFlags(ATA_ON | ATA_MOVABLE);
        group = 8;
    } else {
        return;
    }
    chr->modelRoot->SetHitGroup(static_cast<uint8_t>(group), 0xFFFFFFFFu);
    chr->modelRoot->SetHitTargetMask(0xF, 0xFFFFFFFFu);
}

int BindObjectScript(CCharMgr* object) {
    if (!object) return -1;
    const char* label = object->scriptLabel;
    const char* colon = static_cast<const char*>(std::memchr(label, ':', sizeof object->scriptLabel));
    if (!colon) return -1;
    char script[32], function[32];
    // "door:open" gives n = 4 and the names "door" and "open". Either part is cut to 31
    // characters, and strnlen keeps the second read inside the label field.
    const size_t n = std::min<size_t>(static_cast<size_t>(colon - label), sizeof script - 1);
    std::memcpy(script, label, n);
    script[n] = 0;
    const size_t rest = strnlen(colon + 1, sizeof object->scriptLabel - static_cast<size_t>(colon + 1 - label));
    const size_t m = std::min(rest, sizeof function - 1);
    std::memcpy(function, colon + 1, m);
    function[m] = 0;

    const int32_t id = LoadScript(script);
    object->ownScriptKey = id;
    if (id < 0) return 1;
    const int index = FindScriptFunction(id, function);
    ScrFuncContext* record = index >= 0 ? GetScriptFunc(id, index) : nullptr;
    if (!record) {
        // The script was loaded only for this function, so it is released again and the key reset,
        // leaving the object with no own script.
        ReleaseScript(id, -1);
        object->ownScriptKey = -1;
        return 0;
    }
    object->ownScriptPos = index;
    object->ownScriptMem = record;
    object->ownScriptCursor = record->code;
    return 1;
}

int32_t AssignArgTouchRegion(CArrangeBase* object, int32_t& counter) {
    if (!object) return -1;
    // The number is used up even when no region follows, so it counts all objects passed here. A
    // counter at 5 gives arrangeId 5 and, for a character, region 2005.
    const int32_t number = counter++;
    object->arrangeId = number;
    if (!object->IsCharacterKind()) return number;
    TouchInput* touch = ArrangeTouch();
    if (!touch) return number;
    const int id = number + CArrangeBase::kTouchRegionBase;
    if (!touch->AddRegion(id)) return number;
    // Off screen until the object's first projection; the owner is found
    // by the region id.
    TouchRegion record;
    record.dragGroup = -999;
    record.shape = 0;
    for (float& g : record.geometry) g = -100.0f;
    record.gestures = kTouchDrag;
    record.value = 0;
    touch->SetRegionRect(id, record);
    return number;
}

void FinishArgObject(CArrangeBase* object, const char* name, const char* secondName, int32_t storedKind,
                     int32_t& counter) {
    if (!object) return;
    CopyField(object->placeName, name);
    if (CCharMgr* chr = dynamic_cast<CCharMgr*>(object))
        chr->SetName(secondName);
    else
        CopyField(object->name, secondName);
    // The kind is in place before IsCharacterKind is asked, first in AssignArgTouchRegion and then
    // for registered.
    object->kind = storedKind;
    AssignArgTouchRegion(object, counter);
    // Only characters are found by name.
    object->registered = object->IsCharacterKind() ? 1 : 0;
}

CCharMgr* PlacePartyMember(PartyEntry* entry, int reuse) {
    if (!entry || !entry->className[0]) return nullptr;
    CGame* game = ArrangeGame();
    GameMain& gm = *ArrangeGameMain();

    // An existing actor is set up again whatever reuse says; a nonzero reuse without an actor
    // gives null. A new character is handed back by the return value and not stored in the entry
    // here.
    CCharMgr* chr = entry->actor;
    if (reuse == 0 && !chr) {
        // One byte longer than the table's field, so a name that fills the field without a
        // terminator is still copied whole.
        char className[sizeof entry->className + 1];
        CopyField(className, entry->className);
        chr = MakeArgObject(className);
        if (!chr) return nullptr;
        char root[260], path[300];
        if (Game().MakeRootPath("chr/pc", root, sizeof root)) {
            std::snprintf(path, sizeof path, "%s/f_c%03d.itp", root, chr->typeCode - 1);
            chr->faceTexture = TexMgr().LoadTexture(path);
            if (chr->faceTexture >= 0) TexMgr().RaiseKeepLevel(chr->faceTexture, 1);
        }
    }
    if (!chr) return nullptr;

    chr->kind = 1;
    {
        char text[sizeof entry->name + 1];
        CopyField(text, entry->name);
        CopyField(chr->placeName, text);
        char second[sizeof entry->charName + 1];
        CopyField(second, entry->charName);
        chr->SetName(second);
        char motion[sizeof entry->motionSet + 1];
        CopyField(motion, entry->motionSet);
        chr->BindMotionSet(motion, 1);
    }
    // With a nonzero reuse the actor keeps the labels it carries.
    if (reuse == 0) {
        chr->SetScriptLabel(kNoLabel);
        chr->SetEventLabel(kNoLabel);
        chr->SetTalkLabel(kNoLabel);
    }
    chr->tintBase = chr->tint = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    chr->thirdColor = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    chr->boostValue = 0.0f;  // the slow motion's boost starts anew
    const int slot = PartyIndexFromType(chr->typeCode);

    auto* player = dynamic_cast<CPlayer*>(chr);
    if (game && player) {
        // The entry's place in the party table picks the record, whereas the stored level below
        // goes by the slot of the character's type.
        const std::ptrdiff_t i = entry - game->tables.party;
        if (i >= 0 && i < GameMain::kPartySlots) {
            // A pointer into GameMain's own record, not a copy: changes made through it reach the
            // stored data.
            player->charData = &gm.charData[i];
            // The character wears what its record holds.
            for (int k = 0; k < 4; ++k) player->equipItems[k] = gm.charData[i].equipped[k];
        }
    }

    // The stored level with its stats.
    chr->level = 0;
    // A type without a party slot stays at level 0.
    if (slot >= 0 && slot < GameMain::kPartySlots) gm.SetCharacterLevel(chr, slot, gm.storedStatus[slot].level);

    chr->ClearHitList();
    chr->BuildHitList(0x11);
    if (chr->modelRoot) {
        chr->modelRoot->SetHitGroup(1, 0xFFFFFFFFu);
        // SetArgHitGroups would give 0xF; the bit left out here, 1, equals the party's own group
        // number.
        chr->modelRoot->SetHitTargetMask(0xE, 0xFFFFFFFFu);
        chr->onGround = 1;
        chr->airborne = 0;
        chr->SetAnimeByName("ANI_WAIT", -1, 1);
        chr->RunOrders(1.0f, 1.0f, -1);
    }
    gm.UpdatePartyOrder();
    return chr;
}
