#pragma once
// What the equipment, growth and skill tests share: the character fixture
// with a field mode whose growth and inventory are the real ones (the
// inventory can be told to refuse), item, status and skill rows written
// straight into the game's tables, and party characters made by hand.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "../actor/actor_support.h"
#include "actor/player.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/growth.h"
#include "field/skills.h"

namespace growthtest {

class GrowthField : public actortest::RecordingGameMain {
public:
    void LevelUp(void* record, int notify, int who) override { GameMain::LevelUp(record, notify, who); }
};

// Notices and text popups recorded.
class NoticeEffects : public actortest::RecordingEffects {
public:
    void PushNotice(int kind, int party, int slot, int grade) override {
        log.Add(actortest::Fmt("PushNotice %g %g %g", kind, party, slot) + actortest::Fmt(" %g", grade));
    }
};
class PopupUi : public actortest::RecordingFieldUi {
public:
    int AddTextPopup(const char* text, uint32_t colour, float, CCharMgr*, float height) override {
        log.Add(std::string("AddTextPopup ") + text + actortest::Fmt(" %g %g", colour, height));
        return 1;
    }
};

class GrowthTest : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetEffectServices(&notices);
        SetFieldUiServices(&popups);
        GameFlagsClear();
        GameFlagWrite(404, 0);
        game.tables.items.resize(kItemRowCount);
        for (ItemData& r : game.tables.items) ClearItemRow(r);
    }
    void TearDown() override {
        for (PartyEntry& e : game.tables.party) e.actor = nullptr;
        game.tables.items.clear();
        game.tables.status.clear();
        game.tables.skills.clear();
        field.FreeAttackSkillList();
        GameFlagsClear();
        ActorTest::TearDown();
    }

    ItemData& Item(int id, int kind, int strBase = 0, int defBase = 0,
                   std::initializer_list<std::pair<int, int>> attrs = {}) {
        ItemData& r = game.tables.items[size_t(id)];
        ClearItemRow(r);
        r.id = id;
        r.kind = static_cast<uint8_t>(kind);
        r.strBase = static_cast<int16_t>(strBase);
        r.defBase = static_cast<int16_t>(defBase);
        r.cost = 10;
        int i = 0;
        for (ItemAttr& a : r.attrs) a = ItemAttr{0, 0};
        for (const auto& [type, value] : attrs) r.attrs[i++] = ItemAttr{int16_t(type), int16_t(value)};
        return r;
    }
    // A status row with the six growth columns and experience range.
    StatusRow& Status(int chrId, float hp0, float hp1, float str0, float str1, float def0, float def1, float exp0,
                      float exp1) {
        StatusRow r{};
        r.chrId = chrId;
        r.hpMin = hp0, r.hpMax = hp1, r.strMin = str0, r.strMax = str1, r.defMin = def0, r.defMax = def1;
        r.expMin = exp0, r.expMax = exp1;
        r.dRange = 1.0f;
        game.tables.status.push_back(r);
        return game.tables.status.back();
    }
    // Party character c on the field at a level, in an active slot when slot >= 0.
    CPlayer* Member(int c, int level, int slot = -1) {
        auto* p = new CPlayer();
        p->kind = 1;
        p->typeCode = c < 6 ? c + 1 : c;
        p->level = static_cast<int16_t>(level);
        p->maxHp = p->hp = 100.0f;
        game.tables.party[c].actor = p;
        if (slot >= 0) {
            field.activeSlots[slot] = c;
            field.partyState[c] = slot == 0 ? kPartyLeader : kPartyMember;
        }
        return p;
    }
    SkillRecord& Skill(int id, int level2 = -1, int level3 = -1, int cost = 0, const char* name = "") {
        SkillRecord r{};
        r.id = id;
        r.level2Form = level2;
        r.level3Form = level3;
        r.spCost = cost;
        r.icon = id + 1000;
        std::snprintf(r.name, sizeof r.name, "%s", name);
        game.tables.skills.push_back(r);
        return game.tables.skills.back();
    }

    GrowthField field;
    NoticeEffects notices;
    PopupUi popups;
};

}  // namespace growthtest
