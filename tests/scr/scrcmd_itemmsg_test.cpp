// Item messages, labelled sounds, effect and emotion stops, the kill task and
// event-effect packs, run from assembled scripts against a recording field,
// recording sound hooks and a real effect manager loading packs from disk.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "core/async.h"
#include "core/filesystem.h"
#include "core/path.h"
#include "core/module.h"
#include "field/gametables.h"
#include "field/ui/emotions.h"
#include "platform/alert.h"
#include "fixtures/ite_writer.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// A call with its numbers: "name 1 2 3".
std::string ItemMsgCall(const char* name, std::initializer_list<double> values) {
    // Values are appended with %g, so whole floats lose their fraction: 13 and 1.0f become " 13
    // 1". Expected strings in the tests have to be written in that form.
    std::string s = name;
    for (double v : values) s += Fmt(" %g", v);
    return s;
}

// Stands in for the field's balloon service and logs kind, lifetime and text. The character is
// dropped from the line, so a test can't tell from the log whose balloon it was, just that one was
// attached.
class ItemMsgBalloons : public RecordingFieldUi {
public:
    int AttachBalloon(int kind, CCharMgr*, const char* text, const char*, const char*, int lifetime) override {
        log.Add(Fmt("AttachBalloon %g %g ", kind, lifetime) + text);
        return 1;
    }
};

// GBK: "获得了。"
const std::string kItemMsgGot = "\xbb\xf1\xb5\xc3\xc1\xcb\xa1\xa3";

// An item table with a single row, code 5. Other codes return null, which is how the tests reach
// the branch for an item without data.
class ItemMsgField : public RecordingGameMain {
public:
    const void* GetItemData(int code) override {
        if (code != 5) return nullptr;
        // A function-local static keeps the row alive after the call, so the returned pointer
        // stays valid. The braces zero the fields that aren't set here.
        static ItemData herb = [] {
            ItemData d{};
            d.id = 5;
            d.name = "Herb";
            d.icon = 12;
            return d;
        }();
        return &herb;
    }
};

// Base for the script command tests. It puts a recording field, sound hooks and balloons behind
// the globals the commands use, then runs short assembled scripts through Run and compares the
// logged calls in order.
class ItemMessageTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetGameServices(nullptr);
        fixtures::SetUpScriptEngine();
        GameSound& s = game.sound;
        s.playSe = [this](int id, int volume) { log.Add(Fmt("playSe %g %g", id, volume)); };
        s.loadSe = [this](int id, int flag) { log.Add(Fmt("loadSe %g %g", id, flag)); };
        // Acts as a sound that finishes loading after a number of polls. With loadedAfter at 3 the
        // first two polls answer 0 and the third answers 2. The count isn't reset between scripts,
        // so later loads in the same test are ready on their first poll.
        s.isLoadedSe = [this](int) {
            ++polls;
            return polls >= loadedAfter ? 2 : 0;
        };
        s.playSeFull = [this](int id, int volume, int mode, int label, int voice) {
            log.Add(ItemMsgCall("playSeFull", {double(id), double(volume), double(mode), double(label), double(voice)}));
        };
        // The y coordinate is left out of the log line, so positions show up as x and z.
        s.playSe3DFull = [this](int id, float x, float, float z, int volume, int mode, int label, int voice) {
            log.Add(ItemMsgCall("playSe3DFull", {double(id), x, z, double(volume), double(mode), double(label), double(voice)}));
        };
        s.stopSeLabel = [this](int label) { log.Add(Fmt("stopSeLabel %g", label)); };
        s.fadeSeLabel = [this](int label, int a, int b, int c, int frames) {
            log.Add(ItemMsgCall("fadeSeLabel", {double(label), double(a), double(b), double(c), double(frames)}));
        };
        // Logs the duck value as it is at the moment of the call. This makes the order visible: a
        // duck changed after the fade would show its old value here.
        s.fadeBgm = [this](int percent, int frames) {
            log.Add(Fmt("fadeBgm %g %g duck %g", percent, frames, field.bgmDuck));
        };
        s.stopSeWith = [this](int id, int a, int b) { log.Add(Fmt("stopSeWith %g %g %g", id, a, b)); };
        s.playBgm = [this](int id, int a, int b, int c) {
            log.Add(ItemMsgCall("playBgm", {double(id), double(a), double(b), double(c)}));
        };
        SetFieldUiServices(&balloons);
    }
    // The hooks capture this, so they are dropped before the fixture goes away. The base teardown
    // comes last, mirroring the order in SetUp.
    void TearDown() override {
        game.sound = GameSound{};
        fixtures::TearDownScriptEngine();
        ActorTest::TearDown();
    }
    // Wraps the lines in a main function, loads it, runs it with a limit of 10 frames and releases
    // the script. The fatal checks leave just this helper, not the calling test, so a failed load
    // shows up there as further failed expectations.
    void Run(const std::string& body) {
        const int32_t id = scrtest::LoadAssembled("im", "function main\n" + body + " End\n");
        ASSERT_GT(id, 0);
        FrameRunner r;
        ASSERT_TRUE(r.Start(id, "main", nullptr));
        r.RunToEnd(10);
        ReleaseScript(id);
    }
    FieldMessageWindows& Talk() { return field.messageWindows[0]; }
    // Returns the first line of the window's text. Without a newline, find gives npos and substr
    // returns the whole text.
    std::string Shown() {
        std::string t = Talk().text;
        return t.substr(0, t.find('\n'));
    }
    ItemMsgField field;
    ItemMsgBalloons balloons;
    plat::AlertSink alerts;
    CallLog log;
    // polls counts the load queries and loadedAfter is the poll that first reports the sound as
    // ready; a test can raise it to simulate a load that doesn't finish.
    int polls = 0, loadedAfter = 3;
};

// Money codes show the count times a unit: 7 of 660 gives 7, 4 of 663 gives 200 (50 each) and 2 of
// 667 gives 10000 (5000 each). For an item, a count of 1 shows the name without a number, and 0
// leaves the plain ending.
TEST_F(ItemMessageTest, TextsOfItemsMoneyAndMemoryPointsInGbk) {
    struct Case {
        const char* command;
        // The expected bytes are split into separate literals where a digit follows a hex escape,
        // because "\xc13" would be read as one longer escape. In the Memory Point row, substr(0,
        // 6) keeps three two-byte characters and drops the full stop.
        std::string shown;
    } cases[] = {
        {"GetItemMessageEx 5, 3, 9", "#2C\xa1\xba#12IHerb\xa1\xc1" "3\xa1\xbb#0C" + kItemMsgGot},
        {"GetItemMessageEx 5, 1, 9", "#2C\xa1\xba#12IHerb\xa1\xbb#0C" + kItemMsgGot},
        {"GetItemMessageEx 5, 0, 9", kItemMsgGot},
        {"GetItemMessageEx 6, 2, 9", kItemMsgGot},  // no row: no name
        {"GetItemMessageEx -1, 2, 9", kItemMsgGot},
        {"GetItemMessageEx 660, 7, 9", "#3C\xa1\xba" "7 \xbd\xf0\xa1\xbb#0C" + kItemMsgGot},
        {"GetItemMessageEx 663, 4, 9", "#3C\xa1\xba" "200 \xbd\xf0\xa1\xbb#0C" + kItemMsgGot},
        {"GetItemMessageEx 667, 2, 9", "#3C\xa1\xba" "10000 \xbd\xf0\xa1\xbb#0C" + kItemMsgGot},
        {"GetItemMessageExPlus 5, 2, 9, \"!\", 0, 0", "#2C\xa1\xba#12IHerb\xa1\xc1" "2\xa1\xbb#0C!"},
        // Memory Points keep their own ending: the suffix is not used.
        {"GetItemMessageExPlus 10000, 30, 9, \"!\", 0, 0",
         "#0C" + kItemMsgGot.substr(0, 6) + "#2C\xa1\xbaMemory Point\xa1\xbb#0C \xa1\xc1 #2C" "30 \xb5\xe3\xa1\xa3"},
    };
    for (const Case& c : cases) {
        Run(std::string(" ") + c.command + "\n");
        EXPECT_EQ(Shown(), c.shown) << c.command;
        EXPECT_EQ(Talk().open, 1) << c.command;
        EXPECT_EQ(Talk().name[0], 0) << c.command;
        EXPECT_EQ(Talk().inputDelay, 0) << c.command;  // no jingle: nothing to wait for
    }
    EXPECT_TRUE(log.Calls().empty());  // sound mode 9 plays nothing
}

// The jingle path in full: load the sound, poll until it is ready, play it, set the duck and hold
// the window's input for 140.
TEST_F(ItemMessageTest, JingleWaitsForItsLoadDucksTheMusicAndHoldsTheWindow) {
    field.bgmDuck = 0;
    Run(" GetItemMessage 5, 1\n");
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"loadSe 37 0", "playSe 37 100"}));
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(field.bgmDuck, 1);
    EXPECT_EQ(Talk().inputDelay, 140);
    EXPECT_EQ(Talk().keepDuck, 0);
    // No-wait leaves the window skippable; keep-duck marks it; 255 and 2 keep their duck.
    for (int duck : {-1, 2}) {
        field.bgmDuck = static_cast<int8_t>(duck);
        Run(" GetItemMessageExPlus 5, 1, 0, \"\", 1, 1\n");
        EXPECT_EQ(field.bgmDuck, duck);
        EXPECT_EQ(Talk().inputDelay, 0);
        EXPECT_EQ(Talk().keepDuck, 1);
    }
    // The other sounds: no wait, no duck.
    log.Clear();
    field.bgmDuck = 0;
    Run(" GetItemMessageEx 5, 1, 1\n GetItemMessageEx 5, 1, 2\n");
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"playSe 36 100", "playSe 10 100"}));
    EXPECT_EQ(field.bgmDuck, 0);
}

TEST_F(ItemMessageTest, JingleGivesUpAfterFiveHundredPolls) {
    // A poll number that can't be reached, so the load seems never to finish and the limit of 500
    // has to end the wait. The sound is still played once after that.
    loadedAfter = 1 << 30;
    Run(" GetItemMessage 5, 1\n");
    EXPECT_EQ(polls, 500);
    EXPECT_EQ(log.Count("playSe 37 100"), 1u);
}

TEST_F(ItemMessageTest, SoundLabelsVoicesAndMusicPassTheirValues) {
    // Starting from 1 lets the fade's log line prove a change: it reads "duck 3", so the command
    // raised the duck before it called the hook.
    field.bgmDuck = 1;
    Run(" PlaySELabel 12, 80, 3, 7\n PlaySE3DLabel 13, 1.0, 2.0, 3.0, 90, 0, 8\n StopSELabel 7\n"
        " FadeSELabel 8, 1, 2, 3, 0\n FadeBGM 40, 0\n PlayVoice 5, 70\n PlayVoice3D 6, 4.0, 5.0, 6.0, 60\n"
        " StopVoice 6\n PlayBGMB 4, 30\n");
    // The last number of the playSeFull and playSe3DFull lines is the voice argument: 0 for the
    // labelled sounds, 1 for the voices. The second position value of the 3D commands is missing
    // because the hook doesn't log it.
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{
                                 "playSeFull 12 80 3 7 0",
                                 "playSe3DFull 13 1 3 90 0 8 0",
                                 "stopSeLabel 7",
                                 "fadeSeLabel 8 1 2 3 1",    // frames 0 fade over one
                                 "fadeBgm 40 1 duck 3",      // the fade holds the duck first
                                 "playSeFull 5 70 0 0 1",
                                 "playSe3DFull 6 4 6 60 0 0 1",
                                 "stopSeWith 6 1 1",
                                 "playBgm 4 0 1 30",
                             }));
}

TEST_F(ItemMessageTest, WeaponKillTaskAndStopsOfEffectsAndBalloons) {
    // Fills the label with a longer text first, so that characters left behind by the shorter new
    // one would be seen.
    std::snprintf(field.inventory.killTask.label, sizeof field.inventory.killTask.label, "%s",
                  "old:label_that_was_longer");
    Run(" SetWeaponKillScript 120, 33, 5, \"ev:kill\"\n");
    const WeaponKillTask& t = field.inventory.killTask;
    EXPECT_EQ(t.weapon, 120);
    EXPECT_EQ(t.monsterType, 33);
    EXPECT_EQ(t.remaining, 5);
    EXPECT_STREQ(t.label, "ev:kill");
    EXPECT_EQ(t.label[sizeof t.label - 1], 0);
    // "ev:kill" takes indexes 0 to 6 and its terminator 7, so from 8 on the rest of the buffer
    // must be zero, not remains of the old label.
    for (size_t i = 8; i < sizeof t.label; ++i) ASSERT_EQ(t.label[i], 0) << i;

    auto* hero = new RecordingChar(nullptr, 1);
    Named(hero, "Hero");
    hero->registered = 1;
    Run(" StopEffect -2, \"Hero\", 1\n StopEffect -2, \"Nobody\", 1\n");
    EXPECT_EQ(efx.log.Calls(), std::vector<std::string>{"StopByOwner 1"});  // nobody found stops nothing
    Run(" BtlPopup \"Hero\", \"hi\"\n BtlPopup \"Nobody\", \"hi\"\n");
    EXPECT_EQ(balloons.log.Calls(), std::vector<std::string>{"AttachBalloon 0 90 hi"});
}

TEST_F(ItemMessageTest, EmotionStopsByNameAndForAll) {
    auto* hero = new RecordingChar(nullptr, 1);
    Named(hero, "Hero");
    hero->registered = 1;
    auto* other = new RecordingChar(nullptr, 1);
    Named(other, "Other");
    other->registered = 1;
    EmotionMgr& e = field.emotions;
    auto add = [&](CCharMgr* owner) { e.AddIcon(owner, 0, 1.0f, 1, 2, 4, 3, 0, 1.0f, 1, 0); };
    // Looks up the state of the owner's first entry; -1 means the owner has no icon, which matches
    // neither state expected below.
    auto state = [&](CCharMgr* owner) {
        for (const auto& entry : e.entries)
            if (entry.owner == owner) return static_cast<int>(entry.state);
        return -1;
    };
    add(hero);
    add(other);
    Run(" StopEmotion \"Hero\"\n StopEmotion \"Nobody\"\n");
    EXPECT_EQ(state(hero), EmotionMgr::kFadingOut);
    EXPECT_EQ(state(other), EmotionMgr::kFadingIn);  // nobody found stops no one else
    // The second character is still fading in at this point, so its change can come from "ALL"
    // alone.
    Run(" StopEmotion \"ALL\"\n");
    EXPECT_EQ(state(other), EmotionMgr::kFadingOut);
}

// ---------------------------------------------------------------------------
// Event-effect packs

class EffectPackTest : public ItemMessageTest {
protected:
    void SetUp() override {
        ItemMessageTest::SetUp();
        FileSystemInit();
        // The process id in the folder name keeps test processes running at the same time out of
        // each other's files.
        dir = std::filesystem::temp_directory_path() / ("efxpack_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "data/efx");
        std::filesystem::create_directories(dir / "src");
        Game().SetDataRoot((dir / "data").string().c_str());
        manager.Init(nullptr, 0);
        game.efx = &manager;
    }
    // Undoes SetUp from the end: the manager is released while its files still exist, and the
    // global is pointed back at the recorder before the base teardown runs.
    void TearDown() override {
        manager.Release();
        game.efx = &efx;
        Game().SetDataRoot(".");
        std::filesystem::remove_all(dir);
        FileSystemEnd();
        ItemMessageTest::TearDown();
    }
    // A container "<folder>/<name>.ite" with one effect of that id.
    std::string WriteContainer(const std::filesystem::path& folder, const std::string& name, int id) {
        fixtures::IteRecord r;
        r.id = id;
        r.kind = 1;
        const std::filesystem::path ite = folder / (name + ".ite");
        const std::vector<uint8_t> bytes = fixtures::IteContainerOf({r});
        // Binary mode keeps the bytes from being translated. The stream is a temporary, so it is
        // flushed and closed at the end of this statement and the file is complete when the path
        // is returned.
        std::ofstream(ite, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
        return ite.string();
    }
    // A pack "efx/<name>.iep" holding "<name>.ite", made the way the pack
    // tool makes it; the container is not left loose.
    void MakePack(const std::string& name, int id) {
        const std::string ite = WriteContainer(dir / "src", name, id);
        RootPaths roots;
        roots.SetRoot1((dir / "src").string().c_str());
        roots.SetRoot2((dir / "src").string().c_str());
        const std::string pack = (dir / "data/efx" / (name + ".iep")).string();
        ASSERT_EQ(ExportItePack(ite.c_str(), pack.c_str(), (dir / "src/list.txt").string().c_str(), roots, 1), 1);
    }
    std::filesystem::path dir;
    CEfxMgr manager;
};

TEST_F(EffectPackTest, PackLoadedByItsFileNameAndReleasedByTheBareName) {
    MakePack("boss1", 4100);
    Run(" LoadEffect \"boss1.iep\"\n");
    EXPECT_TRUE(manager.HasDefinition(4100));
    // The slot holds the name without its extension, which is why the release below can use the
    // bare name.
    EXPECT_STREQ(field.mapChange.eventGroups[0], "boss1");
    EXPECT_FALSE(IsCCLmMounted(7));  // the pack is let go once the container is read
    Run(" ReleaseEffect \"boss1\"\n");
    EXPECT_FALSE(manager.HasDefinition(4100));
    EXPECT_EQ(field.mapChange.eventGroups[0][0], 0);
    EXPECT_TRUE(alerts.Messages().empty());
}

// The slot keeps "averyverylongpa", the first 15 of 21 characters. The release is given the full
// name plus an extension, so it has to reduce its argument the same way before comparing, or the
// slot would stay taken.
TEST_F(EffectPackTest, LongNamesKeepFifteenCharactersAndStillRelease) {
    // Too long for a pack member: the container lies loose in the effect folder.
    const std::string name = "averyverylongpackname";  // 21 characters
    WriteContainer(dir / "data/efx", name, 4200);
    Run(" LoadEffect \"" + name + "\"\n");
    EXPECT_TRUE(manager.HasDefinition(4200));
    EXPECT_STREQ(field.mapChange.eventGroups[0], name.substr(0, 15).c_str());
    Run(" ReleaseEffect \"" + name + ".iep\"\n");
    EXPECT_FALSE(manager.HasDefinition(4200));
    EXPECT_EQ(field.mapChange.eventGroups[0][0], 0);
}

TEST_F(EffectPackTest, NinthPackAlertsAndAMissingPackKeepsItsSlot) {
    // Missing packs still take their slots, so a release finds them.
    for (int i = 0; i < 8; ++i) Run(" LoadEffect \"none" + std::to_string(i) + "\"\n");
    EXPECT_STREQ(field.mapChange.eventGroups[7], "none7");
    // This pack does exist, so the missing definition below is down to the full table and not to a
    // failed read.
    MakePack("boss9", 4300);
    Run(" LoadEffect \"boss9\"\n");
    EXPECT_FALSE(manager.HasDefinition(4300));
    ASSERT_EQ(alerts.Messages().size(), 1u);
    EXPECT_EQ(alerts.Messages()[0], "イベントエフェクト読み込み数オーバー\n");
    // Releasing none3 empties slot 3, and the next load takes that gap although the slots after it
    // are still in use.
    Run(" ReleaseEffect \"none3\"\n LoadEffect \"boss9\"\n");
    EXPECT_STREQ(field.mapChange.eventGroups[3], "boss9");
    EXPECT_TRUE(manager.HasDefinition(4300));
}

}  // namespace

TEST_F(EffectPackTest, TextureReadStartsInThePoolAndItsWaitHoldsWhileThePoolCarriesIt) {
    ASSERT_EQ(CAsyncMgr::CreatePool(64), 1);
    std::filesystem::create_directories(dir / "data/tex");
    // 22 characters, ten digits and twelve letters, which is the capacity expected of the request
    // below.
    std::ofstream(dir / "data/tex/Pict7.itp") << "0123456789abcdefghijkl";
    Run(" LoadTexAsync \"tex/Pict7.itp\"\n");
    ASSERT_EQ(CAsyncMgr::Count(), 1);
    AsyncRequest* read = CAsyncMgr::At(0);
    // The request is titled with the bare file name in lower case. The wait further down spells it
    // "PICT7" and still finds it.
    EXPECT_STREQ(read->title, "pict7");
    EXPECT_EQ(read->userValue, 1);  // a texture read, taken up by the deferred loads
    EXPECT_EQ(read->state, AsyncRequest::kDone);
    EXPECT_EQ(read->capacity, 22);

    const int32_t id = scrtest::LoadAssembled("tw", "function main\n LoadTexWait \"tex/PICT7.itp\"\n End\n");
    FrameRunner r;
    ASSERT_TRUE(r.Start(id, "main", nullptr));
    // The read is already done, yet the script is held for both frames: the wait looks at whether
    // the pool still carries the request, not at its state. Deleting the request is what lets the
    // next frame end the script.
    EXPECT_TRUE(r.Frame());
    EXPECT_TRUE(r.Frame());
    read->Delete();
    EXPECT_FALSE(r.Frame());
    ReleaseScript(id);
    // The pool is reached through static calls and outlives the fixture unless released here.
    CAsyncMgr::ReleasePool();
}
