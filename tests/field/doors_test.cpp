/*
 * Drives a door through its states and checks what the player would notice: messages, sounds,
 * pending event labels and the recorded game flag. Door() sets one up and steps it once; the tests
 * then act on it by key, by direct calls or by moving the leader. State 1 is closed and 3 open,
 * while 4 and 6 are the steps in between that the next Action call completes. The state runs ahead
 * of the shown pose, which is why Settle exists for the test that toggles.
 */
#include <gtest/gtest.h>

#include <string>

#include "field/objects/objdoor.h"
#include "fieldobjects_support.h"

namespace {

using fieldobjtest::FieldObjectTest;

// In this flag word bit 0 means open and bit 1 means that a state has been recorded: 3 is recorded
// open, 2 recorded closed and 0 no record.
constexpr int kDoorFlag = 30;
const std::string kDoorLockedText = "#4C\xc9\xcf\xc1\xcb\xcb\xf8\xa1\xa3";

class Doors : public FieldObjectTest {
protected:
    void SetUp() override {
        FieldObjectTest::SetUp();
        Item(50, 131, "key");
    }
    // A key of -1 makes a door that needs none, and a flag of -1 one that records nothing. The
    // final 12 is the sound that the key test counts as "SE 12".
    CObjDoor* Door(int manual, int key, int flag = kDoorFlag, int open = 0) {
        auto* d = Make<CObjDoor>(Vector4(0, 0, 0, 1));
        CObjDoor::Setup(d, manual, key, flag, open, 12);
        d->Action();
        return d;
    }
    void Step(CObjDoor* d, int n = 1) {
        for (int i = 0; i < n; ++i) d->Action();
    }
    // The opening or closing motion ends in its stop pose (the motion script's work).
    void Settle(CObjDoor* d) { d->SetAnimeByName(d->state == 3 ? "ANI_STOP2" : "ANI_STOP1", -1, 1); }
};

TEST_F(Doors, LockedDoorStaysSilentUntilTheLeaderMovesAway) {
    CObjDoor* d = Door(0, 50);
    leader->SetPosVec(Vector4(1, 0, 0, 1));
    UseKeyOnDoor(d, 0);
    EXPECT_EQ(LastMessage(), kDoorLockedText);
    EXPECT_EQ(field.log.Count("SE 35"), 1u);
    // The field holds while the message is up, however long the windows step.
    for (int i = 0; i < 60; ++i)
        for (MessageWindowRecord& w : field.messageWindows) w.UpdateMessage();
    EXPECT_NE(game.fieldFlags & 0x8, 0u);
    struct Case {
        float x, y;
        size_t sounds;  // after the touch at that place
    } walk[] = {{1, 0, 1}, {3, 0, 1}, {1, -1, 1}, {3.5f, 0, 2}};
    // Measured from the first touch at (1, 0), the place (3, 0) is exactly 2 away and still
    // inside, and so is (1, -1). Only 3.5, which is 2.5 away, lets the locked sound play a second
    // time.
    for (const Case& c : walk) {
        leader->SetPosVec(Vector4(c.x, c.y, 0, 1));
        Step(d);  // the door forgets the place once the leader left the 2-unit square
        UseKeyOnDoor(d, 0);
        EXPECT_EQ(field.log.Count("SE 35"), c.sounds) << c.x << "," << c.y;
    }
    EXPECT_TRUE(CObjDoor::IsClosed(d));
}

TEST_F(Doors, KeyOpensOnceWithItsMessageAndRecordsTheDoor) {
    CObjDoor* d = Door(0, 50);
    field.inventory.counts[50] = 1;
    UseKeyOnDoor(d, 0);
    EXPECT_NE(LastMessage().find("key"), std::string::npos);
    EXPECT_EQ(d->state, 4);
    EXPECT_EQ(GameFlagRead(kDoorFlag) & 3, 3);
    Step(d);
    EXPECT_EQ(d->state, 3);
    EXPECT_EQ(field.log.Count("SE 12"), 1u);
    EXPECT_FALSE(CObjDoor::IsClosed(d));
    // Closed and opened again: the key's message shows only the first time.
    CObjDoor::CloseAtOnce(d, 1);
    EXPECT_TRUE(CObjDoor::IsClosed(d));
    // Clearing the old text lets the next check tell a repeated message from one left standing.
    // Opening does not use up the key either: the count stays 1.
    field.messageWindows[1].text[0] = 0;
    UseKeyOnDoor(d, 0);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(d->state, 4);
    EXPECT_EQ(field.GetItemCount(50), 1);
}

TEST_F(Doors, OpenDoorClosesWhenTheLeaderIsTenAwayButAManualOneNever) {
    // A distance of exactly 10 keeps the door open. At 10.5 the automatic door goes from 3 to 6
    // and on the next step to 1, while the manual one stays at 3.
    for (int manual : {0, 1}) {
        CObjDoor* d = Door(manual, -1, -1, 1);
        EXPECT_EQ(d->state, 3);
        leader->SetPosVec(Vector4(10, 0, 0, 1));
        Step(d);
        EXPECT_EQ(d->state, 3) << manual;
        leader->SetPosVec(Vector4(10.5f, 0, 0, 1));
        Step(d);
        EXPECT_EQ(d->state, manual ? 3 : 6) << manual;
        Step(d);
        EXPECT_EQ(d->state, manual ? 3 : 1) << manual;
    }
}

TEST_F(Doors, ForcedOpenOfALockedKeyDoorNeedsNoKeyAndRunsNoLabel) {
    CObjDoor* d = Door(0, 50);
    std::snprintf(d->eventLabel, sizeof d->eventLabel, "ev:door");
    // The last argument forces the door, so it opens although the inventory holds no key, and the
    // label stays unqueued.
    UseKeyOnDoor(d, 1);
    EXPECT_EQ(d->state, 4);
    EXPECT_EQ(LastMessage(), "");
    EXPECT_EQ(game.PendingLabels(), 0);
    CObjDoor::Close(d, 0);  // not silent: the label runs
    EXPECT_EQ(game.PendingLabels(), 1);
    EXPECT_EQ(GameFlagRead(kDoorFlag) & 3, 2);
}

TEST_F(Doors, LockWordBlocksEveryOperation) {
    CObjDoor* d = Door(0, -1);
    d->lock = 1;
    // Even a forced use is refused while lock is set. Once it is cleared, Open goes straight to
    // state 3 without passing through 4.
    UseKeyOnDoor(d, 1);
    CObjDoor::Open(d, 1);
    EXPECT_EQ(d->state, 1);
    d->lock = 0;
    CObjDoor::Open(d, 1);
    EXPECT_EQ(d->state, 3);
    d->lock = 1;
    CObjDoor::Close(d, 1);
    CObjDoor::CloseAtOnce(d, 1);
    EXPECT_EQ(d->state, 3);
}

TEST_F(Doors, RecordedStateWinsOverTheLineOnArrival) {
    // With word 0 the open argument decides. Words 2 and 3 override it: 2 stays closed although
    // open is 1, and 3 opens although it is 0.
    struct Case {
        int32_t word;
        int open;
        int state;
    } cases[] = {{0, 1, 3}, {0, 0, 1}, {2, 1, 1}, {3, 0, 3}};
    for (const Case& c : cases) {
        // The word must be written before Door(), because the record is taken into account while
        // the door is being set up.
        GameFlagWrite(kDoorFlag, c.word);
        CObjDoor* d = Door(0, -1, kDoorFlag, c.open);
        EXPECT_EQ(d->state, c.state) << c.word << " " << c.open;
        EXPECT_EQ(GameFlagRead(kDoorFlag) & 1, c.state == 3 ? 1 : 0);
    }
}

TEST_F(Doors, ToggleFollowsTheShownPose) {
    CObjDoor* d = Door(1, -1);
    CObjDoor::Toggle(d);
    EXPECT_EQ(d->state, 4);
    Step(d);
    CObjDoor::Toggle(d);  // still showing "ANI_OPEN": nothing
    EXPECT_EQ(d->state, 3);
    // State 3 is reached while "ANI_OPEN" is still shown, so the toggle above was ignored. With
    // the stop pose set, the next toggle starts closing.
    Settle(d);
    CObjDoor::Toggle(d);
    EXPECT_EQ(d->state, 6);
}

}  // namespace
