// The map, item, movie and light commands, run from assembled scripts on the
// frame-stepping harness against a small map model and a watching field.
#include <cstring>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/charlight.h"
#include "app/atode.h"
#include "libmisc/libcpu.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "fixtures/placement_writer.h"
#include "image/texmgr.h"
#include "model/keycurve.h"
#include "model/lighttable.h"
#include "model/obj.h"
#include "scr_support.h"

namespace {

using namespace actortest;
using scrtest::FrameRunner;

// A field that writes down each inventory and menu call as text, in the order made, so a test can
// compare the whole sequence at once, such as "AddItem 10" three times over.
class ItemField : public RecordingGameMain {
public:
    int AddItem(int id) override {
        calls.push_back("AddItem " + std::to_string(id));
        return 1;
    }
    int ConsumeItem(int id, int count) override {
        calls.push_back("ConsumeItem " + std::to_string(id) + " " + std::to_string(count));
        return 0;
    }
    void* OpenMenu(const char* name, float, float, int, int, int) override {
        calls.push_back(std::string("OpenMenu ") + name);
        // The field itself is handed back as the opened menu, so there is no separate object to
        // allocate or free.
        return this;
    }
    std::vector<std::string> calls;
};

class LogUi : public RecordingFieldUi {
public:
    // Joins the three arguments with spaces, so a test sees the line number argument, the text and
    // the last argument together, as in "0 plain -1".
    void FieldLogAddLine(int a, const char* text, int b) override {
        lines.push_back(std::to_string(a) + " " + text + " " + std::to_string(b));
    }
    std::vector<std::string> lines;
};

// One task handed over by the deferred queue. The name is a copy of its own, so it stays readable
// whatever becomes of the task's data after the handler returns.
struct Deferred {
    int32_t kind;
    std::string name;
};
// Global because RecordTask is a plain function with no object to write to. SetUp empties it, or
// tasks of an earlier test would be counted in the next.
std::vector<Deferred> g_deferred;
// Reads the data word as the address of a zero-terminated string, with 0 giving an empty name. A
// task whose data is anything else must not reach this handler.
void RecordTask(int32_t kind, uintptr_t data) {
    g_deferred.push_back({kind, data ? reinterpret_cast<const char*>(data) : ""});
}

class ScriptMapTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        SetFieldUiServices(&logUi);
        SetGameServices(nullptr);
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
        // The queue gets its step counter and its handler before it becomes the global one, so
        // commands can't reach it half set up.
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(RecordTask);
        SetGlobalAtode(&atode);
        g_deferred.clear();
    }
    void TearDown() override {
        // The global pointer goes first, so nothing can reach the queue once it is released.
        SetGlobalAtode(nullptr);
        atode.Release();
        fixtures::TearDownScriptEngine();
        // The field lets go of the map before the map is deleted. Tests that never call MakeMap
        // leave the pointer null and skip the deletion.
        field.mapScene = nullptr;
        if (map) DeleteObj(map);
        ActorTest::TearDown();
    }

    // Runs "main" of the script text to its end; the frames it took.
    int Run(const std::string& body, CCharMgr* self = nullptr) {
        // Every run loads under the same script name, which is why the script is released again
        // before returning: a test may call Run many times.
        const int32_t id = scrtest::LoadAssembled("mapcmds", "function main\n" + body + " End\n");
        EXPECT_GT(id, 0);
        FrameRunner r;
        EXPECT_TRUE(r.Start(id, "main", self));
        const int frames = r.RunToEnd(100);
        ReleaseScript(id);
        return frames;
    }

    // The map: two "door" nodes with clip lists ("open", "close"), a lamp
    // under the first, and a "wall" node.
    void MakeMap() {
        // The children are door, wall, door in that order, so the wall is m_child[1], doors[0] is
        // the first child and doors[1] the third.
        map = NewObj("map");
        for (const char* n : {"door", "wall", "door"}) {
            CObj* c = map->AddChild(n, -1);
            if (std::strcmp(n, "door") != 0) continue;
            doors.push_back(c);
            // Each door gets a block of its own, so the two queues are independent and a command
            // has to visit both nodes to change both.
            auto* block = new uint8_t[AnimClipQueue::kBlockSize];
            AnimClipQueue::Init(block, AnimClipQueue::kBlockSize);
            // The clips cover separate frame ranges, 0 to 30 and 30 to 60, so a local frame tells
            // which clip is playing as well as how far it has run.
            AnimClipQueue::AddClip(block, AnimClipQueue::kBlockSize, "open", 0, 30, 0);
            AnimClipQueue::AddClip(block, AnimClipQueue::kBlockSize, "close", 30, 60, 0);
            // The value tells what kind of data the slot holds and the pointer gives the block;
            // both must sit at the same index for the clip list to be found.
            c->m_plugvalue[6] = AnimClipQueue::kPlugValue;
            c->m_plugdata[6] = block;
        }
        doors[0]->AddChild("lamp", -1);
        // Commands find the map through mapScene, then mainModel. Until both are set the field has
        // no map, the state that MapCommandsWithoutAMapDoNothing runs in.
        field.sceneRecord.mainModel = map;
        field.mapScene = &field.sceneRecord;
    }
    // Lists the queued clip names in play order, reading from position 0 until the null that marks
    // the end. An empty queue gives an empty vector.
    static std::vector<std::string> Queue(CObj* n) {
        size_t size = 0;
        const uint8_t* list = n->ClipList(0, &size);
        std::vector<std::string> q;
        for (int i = 0; const char* c = AnimClipQueue::QueuedClipName(list, size, i); ++i) q.push_back(c);
        return q;
    }
    // The local frame the node's list maps the clock value to.
    static float LocalFrame(CObj* n, float clock) {
        size_t size = 0;
        const uint8_t* list = n->ClipList(0, &size);
        return AnimClipQueue::MapFrame(list, size, clock);
    }

    ItemField field;
    LogUi logUi;
    Atode atode;
    CObj* map = nullptr;
    // Pointers into the map's tree, not owned here; they are valid only as long as map is.
    std::vector<CObj*> doors;
    plat::AlertSink alerts;
};

// == Map nodes ==

TEST_F(ScriptMapTest, MapAnimeQueuesOnEveryNodeOfTheNameAndDoesNotRestartAPlayingClip) {
    MakeMap();
    field.stepTimeAccum = 0.0f;
    Run(" MapAnime \"door\", \"open\"\n");
    for (CObj* d : doors) EXPECT_EQ(Queue(d), std::vector<std::string>{"open"});

    // Ten frames on, the same clip keeps its start; another clip starts anew.
    field.stepTimeAccum = 10.0f;
    Run(" MapAnime \"door\", \"open\"\n");
    // The clip was queued at clock 0, so clock 10 maps to local frame 10. Had the second command
    // restarted it, the result would be 0.
    EXPECT_FLOAT_EQ(LocalFrame(doors[0], 10.0f), 10.0f);
    Run(" MapAnime \"door\", \"close\"\n");
    EXPECT_EQ(Queue(doors[1]), std::vector<std::string>{"close"});
    EXPECT_FLOAT_EQ(LocalFrame(doors[1], 10.0f), 30.0f);  // "close" from its first frame
}

TEST_F(ScriptMapTest, MapAnimeLastAppendsUnlessTheFirstEntryIsTheClipAndIndexComparesItsPosition) {
    MakeMap();
    Run(" MapAnimeLast \"door\", \"open\"\n");  // empty list: always queued
    EXPECT_EQ(Queue(doors[0]), std::vector<std::string>{"open"});
    // "open" is already the first entry, so the first command adds nothing; "close" is not, so it
    // goes to the end.
    Run(" MapAnimeLast \"door\", \"open\"\n MapAnimeLast \"door\", \"close\"\n");
    EXPECT_EQ(Queue(doors[0]), (std::vector<std::string>{"open", "close"}));
    Run(" MapAnimeIndex \"door\", \"close\", 1\n");  // already there
    EXPECT_EQ(Queue(doors[0]), (std::vector<std::string>{"open", "close"}));
    Run(" MapAnimeIndex \"door\", \"close\", 0\n");  // position 0 starts the queue again
    EXPECT_EQ(Queue(doors[1]), std::vector<std::string>{"close"});
}

TEST_F(ScriptMapTest, MapHideMarksWholeSubtreesAndMapNodeEventTagsNodesByPrefix) {
    MakeMap();
    CObj* lamp = doors[0]->m_child[0];
    Run(" MapHide \"door\", 0\n");
    // The flag is checked on the second door and on the lamp below the first: every node of the
    // name is marked, and so is each node beneath it, while the wall keeps its state.
    EXPECT_TRUE(doors[1]->m_flags & NF_HIDDEN);
    EXPECT_TRUE(lamp->m_flags & NF_HIDDEN);
    EXPECT_FALSE(map->m_child[1]->m_flags & NF_HIDDEN);
    Run(" MapHide \"door\", 1\n");
    EXPECT_FALSE(lamp->m_flags & NF_HIDDEN);

    // "@wa" is enough to reach "wall", and a name that matches no node changes nothing.
    Run(" MapNodeEvent \"@wa\", 5\n MapNodeEvent \"nothing\", 7\n");
    EXPECT_EQ(map->m_child[1]->m_attr, 5u);
    EXPECT_EQ(doors[0]->m_attr, 0u);
}

TEST_F(ScriptMapTest, MapCommandsWithoutAMapDoNothing) {
    EXPECT_EQ(Run(" MapHide \"door\", 0\n MapAnime \"door\", \"open\"\n MapNodeEvent \"door\", 1\n"), 1);
}

// == Map change ==

TEST_F(ScriptMapTest, LoadArgQueuesTheMapChangeAndEndsTheFramesStepping) {
    // Two frames where other commands here take one: LoadArg stops the stepping for its frame, so
    // End is only reached in the next.
    EXPECT_EQ(Run(" LoadArg \"map/m0101\"\n"), 2);
    ASSERT_EQ(atode.Pending(), 1);
    // The task stays pending until the queue is stepped; only this call passes it to RecordTask.
    CalcAtode(0, 1);
    ASSERT_EQ(g_deferred.size(), 1u);
    EXPECT_EQ(g_deferred[0].kind, 12);
    EXPECT_EQ(g_deferred[0].name, "map/m0101");
}

TEST_F(ScriptMapTest, EventBoxCommandsSwitchBoxesByNumberAndByName) {
    const EvBoxRecord boxes[] = {fixtures::MakeBox("gate", "", 0, 0, 0, 0, 0, 1, 1, 2),
                                 fixtures::MakeBox("well", "", 0, 0, 5, 0, 0, 1, 1, 2)};
    field.evBox.Assign(boxes, 2);
    // Numbers count from 0, so 1 is "well". Number 9 lies past the two boxes and is ignored, and
    // the script carries on to the next command.
    Run(" EventBox 1, 0\n EventBox 9, 0\n EventBox2 \"gate\", 0\n");
    EXPECT_EQ(field.evBox.GetBox(0)->enabled, 0);
    EXPECT_EQ(field.evBox.GetBox(1)->enabled, 0);
    Run(" EventBox2 \"well\", 1\n");
    EXPECT_EQ(field.evBox.GetBox(1)->enabled, 1);
    field.evBox.Clear();
}

// == Items ==

TEST_F(ScriptMapTest, ItemCommandsReachTheInventoryOneAddAtATime) {
    // Each row lists the exact calls expected. GetItem makes one call per item and none for a
    // count of zero or less; DeleteItem makes a single call, with -1 passed on as 99999.
    const struct {
        const char* line;
        std::vector<std::string> calls;
    } cases[] = {
        {" GetItem 10, 3\n", {"AddItem 10", "AddItem 10", "AddItem 10"}},
        {" GetItem 10, 0\n GetItem 10, -2\n", {}},
        // A damaged count adds no more than any item can hold.
        {" GetItem 10, 2147483647\n", std::vector<std::string>(1000, "AddItem 10")},
        {" DeleteItem 10, -1\n", {"ConsumeItem 10 99999"}},
        {" DeleteItem 10, 2\n", {"ConsumeItem 10 2"}},
    };
    for (const auto& c : cases) {
        field.calls.clear();
        Run(c.line);
        EXPECT_EQ(field.calls, c.calls) << c.line;
    }
}

// The command works as a toggle: 40 selects, 40 again gives -1. Selecting 41 and then passing -1
// also ends at -1, which stands for no selection.
TEST_F(ScriptMapTest, ChangeItemStateSelectsAndTheSameIdOrANegativeOneClears) {
    Run(" ChangeItemState 40\n");
    EXPECT_EQ(field.specialItem, 40);
    EXPECT_EQ(field.specialItemMismatch, 0);
    Run(" ChangeItemState 40\n");
    EXPECT_EQ(field.specialItem, -1);
    Run(" ChangeItemState 41\n ChangeItemState -1\n");
    EXPECT_EQ(field.specialItem, -1);
}

TEST_F(ScriptMapTest, AddItemLogPutsTheLeadersNameInPlaceOfTheFirstMark) {
    auto* hero = new CCharMgr;
    std::snprintf(hero->displayName, sizeof hero->displayName, "Aya");
    game.leader = hero;
    Run(" AddItemLog 0, \"#NAME got #NAME\", \"plain\"\n");
    EXPECT_EQ(logUi.lines, (std::vector<std::string>{"0 Aya got #NAME -1", "0 plain -1"}));
    // The game must forget the leader before the character is deleted, or it would keep a dangling
    // pointer.
    game.leader = nullptr;
    delete hero;
}

TEST_F(ScriptMapTest, ShopOpenSelectsTheShopOrTheFirstAndOpensItsMenu) {
    game.tables.shops.resize(2);
    game.tables.shops[0].id = 5;
    game.tables.shops[1].id = 7;
    Run(" ShopOpen 7\n");
    ASSERT_NE(field.selectedShop, nullptr);
    EXPECT_EQ(field.selectedShop->id, 7);
    EXPECT_EQ(field.calls, std::vector<std::string>{"OpenMenu SHOPTOPMENU"});
    EXPECT_EQ(field.screenKind, 2);
    EXPECT_EQ(field.menuWord, 2);
    field.screenObject = nullptr;
    // No shop has id 9, so the first in the table, id 5, is selected instead.
    Run(" ShopOpen 9\n");
    EXPECT_EQ(field.selectedShop->id, 5);
    field.screenObject = nullptr;
}

// == Textures and movies ==

TEST_F(ScriptMapTest, ReleaseTexReportsAProtectedTextureAndReleasesItThreeFramesLater) {
    CTexMgr& tex = TexMgr();
    // The texture is named "prot" while the script asks for "system/prot.itp": the lookup goes by
    // the bare name, without folder or extension.
    const int slot = tex.CreateTexture("prot", 4, 4, nullptr, nullptr, 0);
    ASSERT_GE(slot, 0);
    tex.SetProtectMark(slot, 1, 1);
    Run(" ReleaseTex \"system/missing.itp\"\n");
    EXPECT_EQ(atode.Pending(), 0);
    Run(" ReleaseTex \"system/prot.itp\"\n");
    EXPECT_EQ(alerts.CountOf("tex_ProtectErr33!! " + std::to_string(slot)), 1u);
    EXPECT_EQ(atode.Pending(), 1);
    // The release is only queued, and the queue is not stepped here, so the slot is still in use.
    EXPECT_TRUE(tex.IsUsed(slot));
    // The mark is taken off and the slot released by hand, so the shared texture manager doesn't
    // carry it into other tests.
    tex.SetProtectMark(slot, 1, 0);
    tex.ReleaseTexture(slot, 1);
}


TEST_F(ScriptMapTest, PlayMMVWithoutFilesOnlySetsTheModeBytes) {
    // The rows share one field, so each mode must write both bytes: mode 3 has to bring layout
    // back to 0 after mode 2 left it at 2.
    const struct {
        int mode;
        uint8_t layout, both;
    } cases[] = {{4, 1, 1}, {1, 1, 0}, {2, 2, 0}, {3, 0, 1}};
    for (const auto& c : cases) {
        Run(" PlayMMV \"\", \"\", " + std::to_string(c.mode) + "\n");
        EXPECT_EQ(field.overlayMovies.layout, c.layout) << c.mode;
        EXPECT_EQ(field.overlayMovies.both, c.both) << c.mode;
        EXPECT_EQ(field.overlayMovies.movie[0], nullptr);
        EXPECT_EQ(field.overlayMovies.textureSlot[1], -1);
    }
}

// == Lights ==

TEST_F(ScriptMapTest, SetLightStateSwitchesThePeriodsByTheLettersPresent) {
    MakeMap();
    // No character is called "nobody", yet the light is still made on the map's lamp. The argument
    // 10 is stored as a range of 100.
    Run(" CreateLight \"nobody\", \"torch\", \"lamp\", 10\n");
    const int i = field.timeLights.Find("torch");
    ASSERT_GE(i, 0);
    EXPECT_EQ(field.timeLights.lights[i].node, doors[0]->m_child[0]);
    EXPECT_FLOAT_EQ(field.timeLights.lights[i].range, 100.0f);
    // M, D, E and N switch slots 0 to 3. Order and repeats don't matter, so "NNM" gives 1, 0, 0,
    // 1; lower-case letters don't count, and each call replaces all four states.
    const struct {
        const char* text;
        int states[4];
    } cases[] = {{"MDEN", {1, 1, 1, 1}}, {"N", {0, 0, 0, 1}}, {"", {0, 0, 0, 0}}, {"NNM", {1, 0, 0, 1}}, {"mden", {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        Run(std::string(" SetLightState \"torch\", \"") + c.text + "\"\n");
        for (int p = 0; p < 4; ++p) EXPECT_EQ(field.timeLights.lights[i].periodStates[p], c.states[p]) << c.text << p;
    }
}

TEST_F(ScriptMapTest, LightWavesSwingFromCentreLessHalfTheWidthToTwiceTheCentre) {
    MakeMap();
    Run(" CreateLight \"\", \"torch\", \"lamp\", 1\n CreateLight \"\", \"torch\", \"wall\", 1\n"
        " SetLightRadius \"torch\", 10, 4, 0, 6, 2, 0, 0\n SetLightColor \"torch\", 16744448, 3, 2, 0, 15\n");
    const TimeLight& first = field.timeLights.lights[field.timeLights.Find("torch")];
    EXPECT_EQ(first.node, doors[0]->m_child[0]);  // a second light of the name; the first is found
    // A copy, because TimeLightWaveValue moves the wave on with each call and the stored one
    // should stay as the commands left it.
    TimeLightWave b = first.radiusWaveB;
    EXPECT_EQ(b.kind, 1);
    // Centre 10 and width 4 give a base of 10 - 4 / 2 = 8. The top is 2 * 10 = 20, so the
    // amplitude is 20 - 8 = 12. Wave A, from 6 and 2, starts at 6 - 1 = 5.
    EXPECT_FLOAT_EQ(b.base, 8.0f);
    EXPECT_FLOAT_EQ(b.amplitude, 12.0f);
    EXPECT_FLOAT_EQ(first.radiusWaveA.base, 5.0f);
    float lo = 1e9f, hi = -1e9f;
    for (int s = 0; s < 30; ++s) {
        const float v = TimeLightWaveValue(b, 1.0f);
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    EXPECT_NEAR(lo, 8.0f, 0.1f);
    EXPECT_NEAR(hi, 20.0f, 0.1f);
    EXPECT_FLOAT_EQ(first.intensityWave.phase, 15.0f);
    // 16744448 is 0xFF8000: red 255 becomes 1.0 and is halved to 0.5, green 128 comes to about
    // 0.251, and blue stays 0.
    EXPECT_FLOAT_EQ(first.color.x, 0.5f);  // the table keeps half of the colour
    EXPECT_NEAR(first.color.y, 0.5f * 128.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(first.color.z, 0.0f);
}

TEST_F(ScriptMapTest, CharacterLightsChangeOnlyWithinTheLightCount) {
    auto* chr = new CCharMgr;
    Named(chr, "Lantern");
    chr->kind = 4;
    chr->registered = 1;
    chr->lights = static_cast<CharLight*>(CoreMalloc(sizeof(CharLight), "test"));
    // Zeroed so that the values checked below can only have come from the commands.
    std::memset(static_cast<void*>(chr->lights), 0, sizeof(CharLight));
    chr->lightCount = 1;
    // 0xFF8000, then blue to lights 1 and -1, which it lacks.
    Run(" ChrLightColor \"Lantern\", 0, 16744448, 1, 2, 3\n ChrLightColor \"Lantern\", 1, 255, 1, 2, 3\n"
        " ChrLightColor \"Lantern\", -1, 255, 1, 2, 3\n ChrLightState \"Lantern\", 0, 2, 1\n");
    const CharLight& l = chr->lights[0];
    // Still the first colour. If index 1 or -1 had been clamped to light 0, the blue would have
    // replaced it and these would read 0, 0, 255.
    EXPECT_EQ(l.def.color[0], 255);
    EXPECT_EQ(l.def.color[1], 128);
    EXPECT_EQ(l.def.color[2], 0);
    EXPECT_EQ(l.def.state, 2);
    EXPECT_EQ(l.def.alwaysLit, 1);
}

}  // namespace
