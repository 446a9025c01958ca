#pragma once
// A field for the overlay tests: the game and the field mode wired to each
// other, the real field interface (not the recording one), game flags
// cleared, the marker lock and the explored bitmap made, and party members
// placed in the party table.
#include <memory>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/player.h"
#include "core/bytes.h"
#include "field/fieldrecords.h"
#include "field/gameservices.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"
#include "field/ui/hud.h"

namespace hudtest {

using namespace actortest;

class FieldUiTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetFieldUiServices(nullptr);
        GameFlagsClear();
        game.gameMain = &gm;
        gm.owner = &game;
        gm.interfaceFade[0] = 1.0f;
        images = std::make_unique<FieldImages>();
        gm.images = images.get();
        gm.markerLock.Init("rwlockMapMarker");
        scene.sceneName = "smp01";
        scene.nameKey[0] = 0x31706d73, scene.nameKey[1] = 0;
        scene.worldMapArea = 0;
        scene.exploredField[0] = 2300, scene.exploredField[1] = 1300;
        scene.exploredField[2] = -1150, scene.exploredField[3] = -650;
        gm.mapScene = &scene;
        gm.currentMap.minimapFlag = 1;
        gm.fieldLog.Init(&gm);
        WriteI32LE(gm.interfaceBlocks.exploredHeader + 8, -2);  // no navigation target
    }
    void TearDown() override {
        for (int i = 0; i < GameMain::kPartySlots; ++i) game.tables.party[i].actor = nullptr;
        game.leader = nullptr;
        game.currentBoss = nullptr;
        gm.mapScene = nullptr;
        gm.images = nullptr;
        game.gameMain = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    // Party character `index` in active slot `slot`.
    CPlayer* Member(int index, int slot, int type, float hp, float maxHp) {
        auto* m = new CPlayer;
        m->kind = 1;
        m->typeCode = type;
        m->hp = hp;
        m->maxHp = maxHp;
        m->level = 5;
        game.tables.party[index].actor = m;
        if (slot >= 0) gm.activeSlots[slot] = index;
        return m;
    }

    std::unique_ptr<FieldImages> images;
    MapScene scene;
};

}  // namespace hudtest
