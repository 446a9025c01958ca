// The map commands on the frame-stepping harness: leaving through an entry,
// entry switches, check points, the ambient colour, placing the party at an
// exit, the warp marker and the leader's trail.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "field/gamemain.h"
#include "fixtures/placement_writer.h"
#include "model/obj.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

constexpr float kHalfPi = 1.5707964f;

// A field whose ground lies at z 0 and whose yes/no box answers as told.
class EntryField : public RecordingGameMain {
public:
    int HitCheck(const Vector4& start, const Vector4& d, Vector4* contact, Vector4*, uint32_t, void*) override {
        if (start.z < 0.0f || start.z + d.z > 0.0f) return 0;
        if (contact) *contact = Vector4(start.x, start.y, 0.0f, 1.0f);
        return 1;
    }
    int OpenYesNo(const char* text, const char* yes, const char* no, int defaultResult, int dim, int mode, int,
                  int fade, int, int) override {
        // The default answer, dimming, mode and fade the command asks for.
        asked.push_back(std::string(text) + "|" + std::to_string(defaultResult) + "," + std::to_string(dim) + "," +
                        std::to_string(mode) + "," + std::to_string(fade) + (yes || no ? " labels" : ""));
        return answer;
    }
    std::vector<std::string> asked;
    int answer = 0;
};

class ScriptEntryTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetGameServices(nullptr);
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
    }
    void TearDown() override {
        for (int32_t id : scripts_) ReleaseScript(id);
        fixtures::TearDownScriptEngine();
        for (auto& p : game.tables.party) p.actor = nullptr;
        field.entBase.Clear();
        game.leader = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    // Runs "main" with these lines to its end; the frames it took.
    int Run(const std::string& lines) {
        const int32_t id = scrtest::LoadAssembled("en" + std::to_string(scripts_.size()),
                                                   "function main\n" + lines + "\n End\n");
        EXPECT_GT(id, 0);
        scripts_.push_back(id);
        FrameRunner r;
        if (!r.Start(id, "main")) return -1;
        return r.RunToEnd(10);
    }
    // Party character `member` in active slot `slot`, standing at p.
    CCharMgr* Member(int slot, int member, const Vector4& p) {
        auto* c = new CCharMgr;
        c->kind = 1;
        c->collR = 0.5f;
        c->SetPos(p.x, p.y, p.z);
        c->walkVec = c->pushVec = Vector4(1, 1, 0, 0);
        field.activeSlots[slot] = member;
        game.tables.party[member].actor = c;
        return c;
    }

    EntryField field;
    plat::AlertSink alerts;

private:
    std::vector<int32_t> scripts_;
};

TEST_F(ScriptEntryTest, EntryLeavesAtTheNextUpdateAndDropsQueuedEvents) {
    game.stepCounter = 100;
    game.RunEventByLabel("queued:one", nullptr);
    std::vector<EntRecord> areas(3, EntRecord{});
    areas[2].active = 1;
    field.entBase.Assign(areas.data(), 3);
    Run(" Entry 9\n EntryOn 1, 5\n EntryOn 7, 1\n EntryOn 2, 0");
    EXPECT_EQ(field.entryNumber, 9);  // no such area: still pending
    EXPECT_EQ(field.GetFlag(406), 1);
    EXPECT_EQ(field.entryStartFrame, 88u);
    EXPECT_EQ(game.PendingLabels(), 0);
    EXPECT_EQ(field.entBase.GetEntry(1)->active, 1);
    EXPECT_EQ(field.entBase.GetEntry(2)->active, 0);
}

TEST_F(ScriptEntryTest, CheckPointsColourAndTrail) {
    field.mapMarkers[5][0] = 12;
    Run(" SetCheckPoint 40\n GetCheckPoint 20, 40\n GetCheckPoint 21, 41\n MapColor 300, -1, 7\n ResetTracks");
    EXPECT_EQ(field.GetFlag(20), 1);
    EXPECT_EQ(field.GetFlag(21), 0);
    // Each value keeps its low byte: 300 gives red 44.
    EXPECT_EQ(field.objectAmbient[2], 44);
    EXPECT_EQ(field.objectAmbient[1], 255);
    EXPECT_EQ(field.objectAmbient[0], 7);
    EXPECT_EQ(field.objectAmbient[3], 255);
    for (const auto& p : field.mapMarkers) {
        EXPECT_EQ(p[0], 0x8000);
        EXPECT_EQ(p[1], 0x8000);
    }
}

// Members go 2.0 and 1.5 beyond the exit point along the exit direction; a
// member out of the field stays out.
TEST_F(ScriptEntryTest, PartyPlacedInFrontOfTheExit) {
    const EntRecord area = fixtures::MakeEntry("gate", 0, 0, 0, 2, 3, 2, kHalfPi);
    field.entBase.Assign(&area, 1);
    CCharMgr* leader = Member(0, 0, Vector4(0.5f, 0.5f, 0.0f));
    CCharMgr* second = Member(1, 3, Vector4(1.0f, -1.0f, 0.0f));
    CCharMgr* parked = Member(2, 5, Vector4(-100000.0f, 0.0f, 0.0f));
    game.leader = leader;
    Run(" SetPartyPosEntryOut");
    // Exit point: (0, 3) turned by pi - pi/2 gives (-3, 0).
    EXPECT_NEAR(leader->Position().x, -5.0f, 1e-4f);
    EXPECT_NEAR(second->Position().x, -4.5f, 1e-4f);
    EXPECT_NEAR(leader->Position().y, 0.0f, 1e-4f);
    EXPECT_EQ(leader->Position().z, 0.0f);  // dropped onto the ground
    EXPECT_EQ(parked->Position().x, -100000.0f);
    for (CCharMgr* c : {leader, second}) {
        EXPECT_EQ(c->facing, kHalfPi);
        EXPECT_EQ(c->targetFacing, kHalfPi);
        EXPECT_EQ(c->walkVec.x, 0.0f);
        EXPECT_EQ(c->pushVec.y, 0.0f);
        EXPECT_EQ(c->homePos.x, c->Position().x);
    }
    EXPECT_NEAR(field.camera->GetTarget().x, -5.0f, 1e-4f);
    EXPECT_EQ(alerts.Count(), 0u);

    // Standing outside every area: the alert, and nobody moves.
    leader->SetPos(50, 50, 0);
    Run(" SetPartyPosEntryOut");
    EXPECT_EQ(alerts.CountOf("not found Entry\n"), 1u);
    EXPECT_EQ(second->Position().x, -4.5f);
}

TEST_F(ScriptEntryTest, PortalAsksBeforeOverwritingAndCutsLongNames) {
    CCharMgr* leader = Member(0, 0, Vector4(1, 2, 3));
    game.leader = leader;
    std::vector<int> sounds;
    game.sound.playSe = [&](int id, int volume) { sounds.push_back(id * 1000 + volume); };
    const std::string longName(63, 'p');
    std::snprintf(field.currentMap.mapName, sizeof field.currentMap.mapName, "%s", std::string(31, 'm').c_str());
    std::snprintf(field.placeName, sizeof field.placeName, "%s", longName.c_str());
    field.mapScreenWords[0] = 4, field.mapScreenWords[1] = 5;
    Run(" SetPortal 0");  // no marker yet: nothing asked
    WarpMarker& m = field.warpMarker;
    EXPECT_EQ(std::string(m.mapName), std::string(15, 'm'));
    EXPECT_EQ(std::string(m.placeName), std::string(31, 'p'));
    EXPECT_NEAR(m.position.z, 3.1f, 1e-5f);
    EXPECT_EQ(m.words[1], 5);
    EXPECT_EQ(sounds, std::vector<int>{16100});
    ASSERT_EQ(field.asked.size(), 1u);  // only the notice: closed by a button or a tap
    EXPECT_EQ(field.asked[0].substr(field.asked[0].find('|')), "|1,0,1,10");

    // With a marker: "no" keeps it, silent overwrites without asking.
    leader->SetPos(7, 8, 9);
    Run(" SetPortal 0");
    ASSERT_EQ(field.asked.size(), 2u);
    EXPECT_EQ(field.asked[1].substr(field.asked[1].find('|')), "|0,5,0,10");  // a question over the dimmed field
    EXPECT_EQ(m.position.x, 1.0f);
    Run(" SetPortal 1");
    EXPECT_EQ(field.asked.size(), 3u);  // the notice only
    EXPECT_EQ(m.position.x, 7.0f);
    EXPECT_EQ(sounds.size(), 2u);
}

// Every node of the name in the map model, with its descendants.
TEST_F(ScriptEntryTest, MapPropsReachEveryNodeOfTheName) {
    CObj* root = NewObj();
    CObj* doors[2] = {root->AddChild("door", -1), root->AddChild("door", -1)};
    CObj* leaf = doors[1]->AddChild("leaf", -1);
    CObj* wall = root->AddChild("wall", -1);
    CObj* models[1] = {root};
    field.sceneRecord.models = models;
    field.sceneRecord.modelCount = 1;
    field.mapScene = &field.sceneRecord;
    Run(" MapSetProp \"door\", 768");
    EXPECT_EQ(doors[0]->m_flags & 0x300, 0x300u);
    EXPECT_EQ(leaf->m_flags & 0x300, 0x300u);
    EXPECT_EQ(wall->m_flags & 0x300, 0u);
    Run(" MapDelProp \"door\", 576");
    EXPECT_EQ(doors[1]->m_flags & 0x340, 0x100u);
    EXPECT_EQ(leaf->m_flags & 0x340, 0x100u);
    EXPECT_EQ(wall->m_flags & 0x40, 0x40u);
    field.mapScene = nullptr;
    field.sceneRecord.models = nullptr;
    field.sceneRecord.modelCount = 0;
    DeleteObj(root);
}

}  // namespace
