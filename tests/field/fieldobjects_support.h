/*
 * Swaps the base fixture's game main for a recording one, so a test acts on an object and then
 * reads the log, the shown motion or the message text. Setup fills the item table and motion set
 * before any object is made, since each object takes that set's id. Teardown undoes the shared
 * state in time for the next test.
 */
#pragma once
// What the chest, door and harvest point tests share: the character fixture
// with a field whose sounds and spawns are recorded, item rows written into
// the game's tables, and an object set holding the motions the objects show.
#include <string>

#include "../actor/actor_support.h"
#include "actor/motion/objset.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "fixtures/mtd_writer.h"

namespace fieldobjtest {

class ObjectField : public actortest::RecordingGameMain {
public:
    void PlaySE3DAt(int id, const Vector4&) override { log.Add(actortest::Fmt("SE %g", id)); }
    // Answers 1 to every request; the log keeps the item and flags, while the position and the
    // float are dropped.
    int RequestSpawn(int item, const Vector4&, int flags, float) override {
        log.Add(actortest::Fmt("RequestSpawn %g %g", item, flags));
        return 1;
    }
};

class FieldObjectTest : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        // These flags are cleared here and again in TearDown, so no test sees another's.
        GameFlagsClear();
        game.tables.items.resize(kItemRowCount);
        for (ItemData& r : game.tables.items) ClearItemRow(r);
        game.objSets.Init(&game, nullptr);
        motionSet = game.objSets.CreateObjectSet("obj", "motions");
        // A name's place is its motion index, 0 to 8. The count comes from the array, so an added
        // name needs no other change.
        const char* names[] = {"ANI_STOP1", "ANI_STOP2", "ANI_OPEN",    "ANI_CLOSE",  "ANI_WAIT",
                               "ANI_DEAD",  "ANI_DEAD2", "ANI_DAMAGE", "ANI_RESURRECT"};
        game.objSets.CreateAnimationSet(motionSet, int(std::size(names)));
        fixtures::OrderBytes wait;
        // All motions share these order bytes, so only their names tell them apart.
        wait.Op(0xC001).Int(100000).End();
        for (int i = 0; i < int(std::size(names)); ++i)
            game.objSets.SetAnimeCompiled(motionSet, i, names[i], MotionNameSum(names[i]), 0, wait.bytes.data(),
                                          static_cast<int>(wait.Size()));
        game.objSets.PackAnimeOrders(motionSet);
        leader = new CCharMgr;
        leader->kind = 1;
        game.leader = leader;
    }
    void TearDown() override {
        game.leader = nullptr;
        game.tables.items.clear();
        GameFlagsClear();
        // The field member dies with this fixture, so the current game main must stop pointing at
        // it.
        SetCurrentGameMain(&gm);
        ActorTest::TearDown();
    }
    // An authored item row of that kind (kind 130 carries 99).
    ItemData& Item(int id, int kind, const char* name, int icon = 7) {
        // The id is also the row index, so it must be below kItemRowCount. The returned reference
        // holds until TearDown clears the table.
        ItemData& r = game.tables.items[size_t(id)];
        ClearItemRow(r);
        r.id = id;
        r.kind = static_cast<uint8_t>(kind);
        r.name = name;
        r.icon = static_cast<int16_t>(icon);
        for (int8_t& m : r.materials) m = 0;
        return r;
    }
    template <class T>
    T* Make(const Vector4& at) {
        auto* o = new T;
        // Init runs first, so the set, hp and position written after it are the ones that stay.
        o->Init();
        o->objSetId = motionSet;
        o->hp = o->maxHp = 1.0f;
        o->SetPosVec(at);
        return o;
    }
    bool Shows(CCharMgr* c, const char* motion) { return c->IsAnimeName(0, motion) != 0; }
    std::string LastMessage() { return field.messageWindows[1].text; }

    ObjectField field;
    CCharMgr* leader = nullptr;
    int motionSet = -1;
};

}  // namespace fieldobjtest
