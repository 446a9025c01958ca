// Monster spawning by name: status-row columns, the behaviour file read
// field by field (stop byte, links, short and foreign files), the template
// shared by later spawns, and the cue identifiers.
#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "actor/chartemplate.h"
#include "actor/monster/monssai.h"
#include "actor/monsterspawn.h"
#include "actor_support.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/sab_writer.h"
#include "fixtures/scp_writer.h"
#include "field/gameservices.h"
#include "platform/alert.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"
#include "support/scoped.h"

namespace actortest {
namespace {

class Spawn : public ActorTest {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        ActorTest::SetUp();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        fixtures::SetUpScriptEngine();  // the writer compiles the cues' expressions
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        ReleaseAllCharTemplates();
        ActorTest::TearDown();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
    }
    StatusRow& AddRow(const char* id, int32_t code, const char* sai = "") {
        StatusRow r{};
        std::snprintf(r.chrIdText, sizeof r.chrIdText, "%s", id);
        std::snprintf(r.sai, sizeof r.sai, "%s", sai);
        std::snprintf(r.name, sizeof r.name, "Mon %s", id);
        r.chrId = code;
        r.maxSpeed = 0.2f;    // TGSPD
        r.accel = 0.03f;      // ASPD
        r.decel = 0.04f;      // SSPD
        r.turnFactor = 0.5f;    // RSPD
        r.dRange = 12.0f, r.dAngle = 1.2f, r.lRange = 20.0f, r.lAngle = 2.0f, r.lCount = 30, r.areaOver = 15.0f;
        r.gold = 25, r.lv = 7, r.size = 2;
        r.attrs[0] = 3, r.attrValues[0] = 50, r.attrs[5] = 9, r.attrValues[5] = -20;
        r.item = 101, r.itemRate = 40, r.itemMin = 1, r.itemMax = 3, r.itemRare = 202, r.itemRareRate = 5;
        r.itemRare2 = 303, r.itemRare2Rate = 1;
        game.tables.status.push_back(r);
        return game.tables.status.back();
    }
    void WriteSab(const char* name, const fixtures::SabFile& f) {
        ASSERT_TRUE(fixtures::WriteFileBytes(dir, std::string("text/") + name + ".sab", fixtures::WriteSab(f)));
    }
    std::string dir;
};

TEST_F(Spawn, StatusRowColumnsGoToTheirFields) {
    AddRow("E_SLIME", 0x100001);
    CCharMgr* c = SpawnMonsterByName("e_slime");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->typeCode, 0x100001);
    EXPECT_STREQ(c->modelKey, "e_slime");
    EXPECT_STREQ(c->displayName, "Mon E_SLIME");
    EXPECT_EQ(c->level, 7);
    EXPECT_EQ(c->sizeClass, 2);
    EXPECT_FLOAT_EQ(c->maxHp, 100.0f);
    EXPECT_FLOAT_EQ(c->hp, 100.0f);
    EXPECT_FLOAT_EQ(c->gold, 25.0f);
    EXPECT_FLOAT_EQ(c->maxSpeed, 0.2f);
    EXPECT_FLOAT_EQ(c->baseMaxSpeed, 0.2f);
    EXPECT_FLOAT_EQ(c->accel, 0.03f);
    EXPECT_FLOAT_EQ(c->decel, 0.04f);
    EXPECT_FLOAT_EQ(c->turnFactor, 0.5f);
    EXPECT_FLOAT_EQ(c->baseTurnFactor, 0.5f);  // what an ended move order puts back
    EXPECT_FLOAT_EQ(c->sightRange, 12.0f);
    EXPECT_FLOAT_EQ(c->chaseAngle, 2.0f);
    EXPECT_EQ(c->chasePatience, 30);
    EXPECT_FLOAT_EQ(c->leashRange, 15.0f);
    const uint8_t attrs[12] = {3, 50, 0, 0, 0, 0, 0, 0, 0, 0, 9, static_cast<uint8_t>(-20)};
    EXPECT_EQ(std::memcmp(c->attributes, attrs, 12), 0);
    const int32_t drops[16] = {101, 40, 1, 3, 202, 5, 0, 0, 303, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(c->dropTable, drops, sizeof drops), 0);
    // No behaviour file: no cues, the words stay 0.
    EXPECT_EQ(c->cueBlock, nullptr);
    EXPECT_EQ(c->sabWord0, 0);
    EXPECT_EQ(CharTemplateCount(), 1);
    // A copy from the template turns as the first.
    CCharMgr* copy = SpawnMonsterByName("e_slime");
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->turnFactor, 0.5f);
    EXPECT_FLOAT_EQ(copy->baseTurnFactor, 0.5f);
    EXPECT_EQ(SpawnMonsterByName("E_NONE"), nullptr);
}

// The file of the "SAI" column, else the spawn name's; the header words; the
// stop byte (1 stopped, 2 only without cues); a second spawn shares the block.
TEST_F(Spawn, BehaviourFileHeaderAndCues) {
    struct Case {
        const char* name;
        const char* sai;
        const char* file;
        uint8_t stop;
        bool cues, stopped;
    };
    const Case cases[] = {{"E_A", "", "E_A", 0, true, false},
                          {"E_B", "shared", "shared", 0, true, false},
                          {"E_C", "", "E_C", 1, false, true},
                          {"E_D", "", "E_D", 2, false, false}};
    int32_t code = 0x100010;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AddRow(k.name, ++code, k.sai);
        fixtures::SabFile f;
        f.aiStopped = k.stop;
        f.targetMode = 4, f.waterMode = 2, f.firstRootCue = 5, f.moveOrder = 7, f.swimCeiling = -3.5f;
        f.cues[1][1].expressions[0] = "9";
        WriteSab(k.file, f);
        CCharMgr* c = SpawnMonsterByName(k.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->sabWord0, -1);
        EXPECT_EQ(SabAiStopped(c->sabWord1), k.stopped);
        EXPECT_EQ(SabTargetMode(c->sabWord1), 4);
        EXPECT_EQ(SabWaterMode(c->sabWord1), 2);
        EXPECT_EQ(SabFirstRootCue(c->sabWord1), 5);
        EXPECT_EQ(c->sabWord2 & 0xFF, 7);
        EXPECT_FLOAT_EQ(c->waterTop, -3.5f);
        ASSERT_NE(c->cueBlock, nullptr);
        // Cue 1 of group 1 (link code 9) holds the expression only when cues were read;
        // otherwise the whole block is zero.
        const auto* block = static_cast<const uint8_t*>(c->cueBlock);
        const uint8_t* code = SabCueCode(block + SabLinkOffset(9), 0);
        EXPECT_EQ(CalcTextWithin(code, c, nullptr, nullptr, 32).i, k.cues ? 9 : 0);
        bool zero = true;
        for (size_t i = 0; i < kSabCueBlockSize; ++i) zero = zero && block[i] == 0;
        EXPECT_EQ(zero, !k.cues);
        // The second spawn: no file read, the same block.
        filetest::RemoveFolder(dir + "/text");
        CCharMgr* again = SpawnMonsterByName(k.name);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->cueBlock, c->cueBlock);
        EXPECT_EQ(again->sabWord1, c->sabWord1);
        EXPECT_EQ(again->defaultMoveOrder, 7);
    }
}

TEST_F(Spawn, LinkCodesAndRootCues) {
    struct Case {
        int code, offset;
    };
    const Case cases[] = {{9, 1152}, {2, 2048}, {1, 1024}, {64, 8 * 1024 + 7 * 128}, {255, kSabStopLink},
                          {0, kSabNoLink}, {65, kSabNoLink}, {254, kSabNoLink}};
    for (const Case& k : cases) EXPECT_EQ(SabLinkOffset(k.code), k.offset) << k.code;
    EXPECT_EQ(SabFirstRootCue(0x05000000u), 5);  // root cues 5, 6 and 7
    EXPECT_EQ(SabFirstRootCue(0u), 0);
    EXPECT_EQ(SabFirstRootCue(0xFF000000u), 8);  // none
    // Each expression is evaluated inside its 32-byte field: code cut there
    // (a long name) gives 0 with an alert, never a read of the next field.
    fixtures::SabCue cue;
    cue.expressions[1] = std::string(40, 'x');
    cue.expressions[2] = "2*3";
    const std::vector<uint8_t> bytes = fixtures::WriteSabCue(cue);
    EXPECT_EQ(SabCueCode(bytes.data(), 1), bytes.data() + 64);
    EXPECT_EQ(SabCueCode(bytes.data(), 3), nullptr);
    plat::AlertSink alerts;
    EXPECT_EQ(CalcTextWithin(SabCueCode(bytes.data(), 1), nullptr, nullptr, nullptr, 32).i, 0);
    EXPECT_EQ(alerts.CountOf("CalcText over\n"), 1u);
    EXPECT_EQ(CalcTextWithin(SabCueCode(bytes.data(), 2), nullptr, nullptr, nullptr, 32).i, 6);
    EXPECT_EQ(CalcTextWithin(SabCueCode(bytes.data(), 0), nullptr, nullptr, nullptr, 32).i, 0);  // empty
    EXPECT_EQ(alerts.Count(), 1u);
}

// A short file reads its missing bytes as zero (alert: it was cut); one
// without the magic is read as any other (reading does not depend on it),
// with one line on the error stream; neither crashes or reads past the file.
TEST_F(Spawn, ShortAndForeignFiles) {
    plat::AlertSink alerts;
    fixtures::SabFile f;
    f.targetMode = 3;
    f.cues[0][0].expressions[0] = "7";
    f.cues[8][7].expressions[0] = "LAST";
    f.length = 0x28 + 200;
    AddRow("E_SHORT", 0x100020);
    WriteSab("E_SHORT", f);
    CCharMgr* c = SpawnMonsterByName("E_SHORT");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(alerts.CountOf("sab file too short"), 1u);
    EXPECT_EQ(SabTargetMode(c->sabWord1), 3);
    ASSERT_NE(c->cueBlock, nullptr);
    const auto* block = static_cast<const uint8_t*>(c->cueBlock);
    EXPECT_EQ(CalcTextWithin(SabCueCode(block, 0), c, nullptr, nullptr, 32).i, 7);
    const uint8_t* last = SabCueCode(block + kSabCueBlockSize - kSabCueSize, 0);
    EXPECT_EQ(std::count(last, last + 32, 0), 32);  // past the file: zero

    f = fixtures::SabFile{};
    f.badMagic = true;
    f.targetMode = 3;
    f.cues[0][0].expressions[0] = "7";
    AddRow("E_ALIEN", 0x100021);
    WriteSab("E_ALIEN", f);
    alerts.Clear();
    testsupport::Captured captured;
    c = SpawnMonsterByName("E_ALIEN");
    const std::string said = captured.Take();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_NE(said.find("E_ALIEN.sab: behaviour file without its magic, read all the same\n"), std::string::npos) << said;
    EXPECT_EQ(SabTargetMode(c->sabWord1), 3);
    ASSERT_NE(c->cueBlock, nullptr);
    EXPECT_EQ(CalcTextWithin(SabCueCode(static_cast<const uint8_t*>(c->cueBlock), 0), c, nullptr, nullptr, 32).i, 7);

    // Files cut anywhere in the header read without a fault.
    for (size_t n : {size_t(0), size_t(5), size_t(8), size_t(0x19), size_t(0x27)}) {
        std::vector<uint8_t> bytes = fixtures::WriteSab(fixtures::SabFile{});
        bytes.resize(n);
        std::vector<uint8_t> cues(kSabCueBlockSize, 0xEE);
        SabHeader h;
        const SabRead r = ParseSabImage(bytes.data(), bytes.size(), h, cues.data());
        EXPECT_EQ(r, SabRead::Short) << n;
        EXPECT_EQ(cues[0], 0) << n;
    }
}

// Every spawn from a template starts as the template makes it, whatever
// became of the monsters spawned before it, and stands alone: deleting one
// leaves the others whole; a full pool gives none and takes no reference.
TEST_F(Spawn, LaterSpawnsStartAsTheTemplateMakesThem) {
    AddRow("E_SLIME", 0x100001);
    WriteSab("E_SLIME", fixtures::SabFile{});
    CCharMgr* first = SpawnMonsterByName("E_SLIME");
    CCharMgr* second = SpawnMonsterByName("E_SLIME");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    second->SetPos(5.0f, 6.0f, 7.0f);
    second->ChangeHP(-30.0f, 0, first);
    std::vector<CCharMgr*> later;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CCharMgr* c = SpawnMonsterByName("e_slime");
        ASSERT_NE(c, nullptr);
        later.push_back(c);
        EXPECT_EQ(typeid(*c), typeid(CMonsSAI));
        EXPECT_EQ(c->asCharMgr, c);
        EXPECT_GE(ArrangePool::IndexOf(c), 0);
        EXPECT_EQ(c->ObjSets(), &game.objSets);
        EXPECT_FLOAT_EQ(c->hp, 100.0f);
        EXPECT_EQ(c->lastHpSource, nullptr);
        EXPECT_FLOAT_EQ(c->Position().x, 0.0f);
        EXPECT_FLOAT_EQ(c->Position().z, 0.0f);
        EXPECT_FLOAT_EQ(c->worldMatrix.m[0], 1.0f);
        EXPECT_EQ(c->typeCode, 0x100001);
        EXPECT_FLOAT_EQ(c->baseTurnFactor, 0.5f);
        EXPECT_EQ(c->cueBlock, first->cueBlock);
        EXPECT_EQ(static_cast<CMonster*>(c)->defeatDrops[0].item, 101);
        EXPECT_EQ(static_cast<CMonster*>(c)->defeatDrops[0].chance, 40);
    }
    EXPECT_NE(later[0], later[1]);
    EXPECT_EQ(CharTemplateAt(0)->references, 5);
    // One moved: the next ones stay where they were made.
    later[0]->SetPos(1.0f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(later[1]->Position().x, 0.0f);
    second->DeletingDtor(1);
    later[0]->DeletingDtor(1);
    EXPECT_EQ(later[1]->asCharMgr, later[1]);
    EXPECT_FLOAT_EQ(later[2]->hp, 100.0f);

    plat::AlertSink alerts;
    while (new CCharMgr) {
    }
    EXPECT_EQ(SpawnMonsterByName("E_SLIME"), nullptr);
    EXPECT_EQ(CharTemplateAt(0)->references, 5);
}

// A full arrange pool gives no monster and nothing is written anywhere.
TEST_F(Spawn, FullPoolGivesNull) {
    AddRow("E_FULL", 0x100030);
    plat::AlertSink alerts;
    std::vector<CCharMgr*> made;
    while (CCharMgr* c = new CCharMgr) made.push_back(c);
    EXPECT_EQ(SpawnMonsterByName("E_FULL"), nullptr);
    EXPECT_EQ(CharTemplateCount(), 0);
}

class CueNames : public Spawn {
protected:
    void SetUp() override {
        Spawn::SetUp();
        ASSERT_TRUE(fixtures::WriteFileText(dir, "inc/cues.h", fixtures::DefineText({{"CUE_NEAR", 4}})));
        const std::string text = "#include \"inc/cues.h\"\r\nrow 1\r\n";
        source = ScrText().LoadSourceFromMemory("cues.tbl", text.data(), text.size(), ScrText().NormalSet());
        ASSERT_GT(source, 0);
    }
    int32_t source = 0;
};

TEST_F(CueNames, NumbersSymbolsAndMisspeltNames) {
    CCharMgr c;
    c.scriptEngine = &ScrText();
    c.sabWord0 = source;
    struct Case {
        const char* text;
        int ok;
        bool isFloat;
        float value;
    };
    const Case cases[] = {{"3", 1, false, 3.0f},     {"2.5", 1, true, 2.5f},  {"CUE_NEAR", 1, false, 4.0f},
                          {"-7", 1, false, -7.0f},   {".5", 1, true, 0.5f},   {"CUE_NAER", 0, false, 0.0f},
                          {"CUE_NEARX", 0, false, 0.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        ScrValue v;
        // The identifier is not terminated: a following character must not count.
        std::string buffer = std::string(k.text) + "+";
        EXPECT_EQ(CCharMgr::ResolveCueName(buffer.data(), &v, &c, static_cast<int>(std::strlen(k.text))), k.ok);
        if (!k.ok) continue;
        EXPECT_EQ(v.isFloat != 0, k.isFloat);
        EXPECT_FLOAT_EQ(v.GetFloat(), k.value);
    }
}

}  // namespace
}  // namespace actortest
