// The sound-effect and voice front end.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/csvbuffer.h"
#include "fixtures/tbb_writer.h"
#include "frontend_fixture.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/usage.h"
#include "field/gameservices.h"
#include "scr/scroperator.h"
#include "sound/seplayer.h"
#include "sound/soundtables.h"

using namespace soundtest;
using namespace sndproto;

namespace {

class SoundSE : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        std::vector<fixtures::SeRecord> records(40);
        records[0] = {"sys_ok", 0, 100};
        records[1] = {"hit", 2, 50, 0, 0, 10, 0};       // retrigger 10
        records[2] = {"step", 0, 100, 0, 0, 0, 2};      // limit 2, stop the oldest
        records[3] = {"bell", 0, 100, 0, 1, 0, 2};      // limit 2, skip
        records[4] = {"flat", 0, 100, 1};               // positioned plays are 2D
        for (int i = 5; i < 40; ++i) records[i] = {"r" + std::to_string(i), 0, 100, 0, 0, static_cast<int8_t>(i), 0};
        Write("text/setbl.tbb", fixtures::SeTableBytes(records));
        Write("text/voice.tbb", fixtures::TbbTable({{"// voices"},
                                                    {"5", "v_restart", "0", "80", "0", "0", "7"},
                                                    {"6", "v_keep", "0", "100", "0", "1", "8"},
                                                    {"7", "v_over", "0", "100", "1", "2", "9"},
                                                    {"1100", "v_far", "0", "100", "0", "0", "1"},
                                                    {"", "blank"}}));
        se.InitSoundTables(&host, &sound, 10.0f);
        server.Take();
    }
    std::string SePath(const char* n) { return dir + "/debug/se/" + n + ".wav"; }
    SEPlayer se;
};

TEST_F(SoundSE, PlaySendsLoadThenPlayWithVolumePitchAndLabel) {
    se.SetSEVolume(9);
    EXPECT_EQ(se.PlaySE(1, 100, 0, 33, 0), 1);
    float pitch = std::pow(1.0293f, 2.0f);
    float volume = static_cast<float>(100.0f * (50 * 1.0f)) * 0.0001f;
    EXPECT_EQ(server.Take(),
              (std::vector<Rec>{Name(SePath("hit")), Cmd(525), Slot(0, 0), SlotF(1, 0), SlotF(2, 0), SlotF(3, 0),
                                Slot(4, 0), SlotF(5, volume), Slot(6, 0), SlotF(7, 1), Slot(8, 33), SlotF(9, pitch),
                                Name(SePath("hit")), Cmd(515)}));
    // Level 0: later plays go out at volume 0.
    se.SetSEVolume(0);
    se.PlaySE(0, 100, 1, 0, 0);
    std::vector<Rec> got = server.Take();
    EXPECT_EQ(got[7], SlotF(5, 0.0f));
    EXPECT_EQ(got.back(), Cmd(516));
    EXPECT_EQ(se.GetSEVolume(), 0);
}

TEST_F(SoundSE, RetriggerIntervalAndTheRecentStartRecords) {
    EXPECT_EQ(se.PlaySE(1, 100, 0, 0, 0), 1);
    EXPECT_EQ(se.PlaySE(1, 100, 0, 0, 0), 0);
    server.Take();
    for (int i = 0; i < 9; ++i) se.UpdateSE();
    EXPECT_EQ(se.PlaySE(1, 100, 0, 0, 0), 0);
    se.UpdateSE();
    EXPECT_EQ(se.PlaySE(1, 100, 0, 0, 0), 1);

    // 33 effects with intervals in one step: the 33rd takes the record with
    // the smallest countdown.
    SEPlayer fresh;
    fresh.InitSoundTables(&host, nullptr, 10.0f);
    for (int id = 5; id < 37; ++id) EXPECT_EQ(fresh.PlaySE(id, 100, 0, 0, 0), 1);
    EXPECT_EQ(fresh.PlaySE(37, 100, 0, 0, 0), 1);
    EXPECT_EQ(fresh.recent[0].id, 37);  // id 5 had the smallest countdown
    EXPECT_EQ(fresh.PlaySE(5, 100, 0, 0, 0), 1);
}

TEST_F(SoundSE, InstanceLimitStopsTheOldestOrSkips) {
    server.SetReply(620, 2);
    EXPECT_EQ(se.PlaySE(2, 100, 0, 0, 0), 1);
    EXPECT_EQ(server.Take(), (std::vector<Rec>{Name("step"), Cmd(620), Name("step"), Slot(0, 1), Slot(1, 0), Slot(2, 1),
                                               Cmd(621), Name(SePath("step")), Cmd(525), Slot(0, 0), SlotF(1, 0),
                                               SlotF(2, 0), SlotF(3, 0), Slot(4, 0), SlotF(5, 1), Slot(6, 0),
                                               SlotF(7, 1), Slot(8, 0), SlotF(9, 1), Name(SePath("step")), Cmd(515)}));
    EXPECT_EQ(se.PlaySE(3, 100, 0, 0, 0), 0);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{620});
    server.SetReply(620, 1);
    EXPECT_EQ(se.PlaySE(3, 100, 0, 0, 0), 1);
}

TEST_F(SoundSE, VoiceReplacementRulesAndLabels) {
    const int32_t label5 = 7 + kVoiceLabelBase;
    server.SetReply(654, 1);  // the voice already speaks
    EXPECT_EQ(se.PlaySE(5, 100, 0, 99, 1), 1);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{654, 650, 525, 515}));
    EXPECT_EQ(se.PlaySE(6, 100, 0, 0, 1), 0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{654}));
    EXPECT_EQ(se.PlaySE(7, 100, 0, 0, 1), 1);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{654, 525, 515}));
    server.SetReply(654, 0);
    se.PlaySE(5, 100, 0, 99, 1);
    std::vector<Rec> got = server.Take();
    EXPECT_EQ(got[0], Cmd(654, static_cast<uint32_t>(label5)));
    EXPECT_EQ(got[11], Slot(8, static_cast<uint32_t>(label5)));  // the caller's label is ignored
    EXPECT_EQ(got[12], SlotF(9, 1.0f));
    EXPECT_EQ(got.back(), Cmd(515));
    EXPECT_EQ(got[1].name, dir + "/debug/voice/v_restart.wav");
    se.StopVoiceLabel(5);
    EXPECT_EQ(server.Take(), (std::vector<Rec>{Cmd(650, static_cast<uint32_t>(label5))}));
}

TEST_F(SoundSE, PositionedPlaysInBothRangeModes) {
    se.SetSEListenerXYZ(10, 20, 0, 0, 1, 0);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{565});
    // Range mode 0 at the listener's own position: the listener itself.
    se.PlaySE3D(0, 10, 20, 0, 100, 0, 0, 0, 5.0f, 0);
    std::vector<Rec> got = server.Take();
    EXPECT_EQ(got[3], SlotF(1, 10));
    EXPECT_EQ(got[4], SlotF(2, 20));
    EXPECT_EQ(got[6], Slot(4, 2));
    EXPECT_EQ(got[9], SlotF(7, 0.0001f));
    // Mode 0 elsewhere: 1,000 units away in the true direction.
    se.PlaySE3D(0, 10, 25, 0, 100, 0, 0, 0, 5.0f, 0);
    got = server.Take();
    EXPECT_EQ(got[4], SlotF(2, 1020));
    // Mode 1: the position itself and scale x range.
    se.PlaySE3D(0, 1, 2, 3, 100, 0, 0, 1, 0.5f, 0);
    got = server.Take();
    EXPECT_EQ(got[3], SlotF(1, 1));
    EXPECT_EQ(got[5], SlotF(3, 3));
    EXPECT_EQ(got[9], SlotF(7, 5.0f));
    // A flat effect is played in 2D.
    se.PlaySE3D(4, 1, 2, 3, 100, 0, 0, 1, 0.5f, 0);
    got = server.Take();
    EXPECT_EQ(got[6], Slot(4, 0));
}

TEST_F(SoundSE, LabelFadesStepAndRestart) {
    se.FadeSELabel(0, 44, 0, 100, 4);
    se.UpdateSE();
    EXPECT_EQ(server.Take(), (std::vector<Rec>{SlotF(0, static_cast<float>(25 * 100 * 1.0f) * 0.0001f), Cmd(651, 44)}));
    se.FadeSELabel(0, 44, 100, 0, 2);  // the same label starts over with the new values
    se.UpdateSE();
    se.UpdateSE();
    EXPECT_EQ(server.Take(), (std::vector<Rec>{SlotF(0, 0.5f), Cmd(651, 44), SlotF(0, 0.0f), Cmd(651, 44)}));
    se.UpdateSE();
    EXPECT_TRUE(server.Take().empty());
    EXPECT_EQ(se.fades[0].label, 0);
    se.FadeSELabel(0, 45, 0, 100, 10);
    se.StopAllSE();
    EXPECT_EQ(se.fades[0].label, 0);

    // Fades of label 0 are never stepped: each new one reuses the record the
    // last one holds, and the other records stay free.
    server.Take();
    for (int i = 0; i < 40; ++i) se.FadeSELabel(0, 0, 0, 100, 10 + i);
    int held = 0;
    for (const SELabelFade& f : se.fades) held += f.length != 0 ? 1 : 0;
    EXPECT_EQ(held, 1);
    se.FadeSELabel(0, 46, 0, 100, 4);
    EXPECT_EQ(se.fades[1].label, 46);
    se.UpdateSE();
    EXPECT_EQ(Codes(), std::vector<uint32_t>{651});
}

TEST_F(SoundSE, OutOfRangeIdsAlertAndSendNothing) {
    plat::AlertSink alerts;
    EXPECT_EQ(se.PlaySE(1000, 100, 0, 0, 0), 0);
    EXPECT_EQ(se.PlaySE(-1, 100, 0, 0, 0), 0);
    EXPECT_EQ(se.PlaySE(1100, 100, 0, 0, 1), 0);
    EXPECT_EQ(se.PlaySE3D(1000, 0, 0, 0, 100, 0, 0, 0, 1, 0), 0);
    EXPECT_EQ(se.StopSE(1000, 1, 0), 0);
    EXPECT_EQ(se.StopVoiceLabel(1100), 0);
    EXPECT_EQ(se.CheckPlaySE(1000), 0);
    EXPECT_EQ(se.LoadSE(1000, 1), 0);
    EXPECT_EQ(se.IsLoadedSE(1000), 0);
    se.FadeSELabel(5000, 1, 0, 100, 10);
    EXPECT_EQ(alerts.CountOf("PlaySE no over\n"), 4u);
    EXPECT_EQ(alerts.CountOf("StopSE no over\n"), 2u);
    EXPECT_EQ(alerts.CountOf("CheckPlaySE no over\n"), 1u);
    EXPECT_EQ(alerts.CountOf("LoadSE no over\n"), 1u);
    EXPECT_EQ(alerts.CountOf("IsLoadedSE no over\n"), 1u);
    EXPECT_EQ(alerts.CountOf("FadeSELabel no over\n"), 1u);
    for (const SELabelFade& f : se.fades) EXPECT_EQ(f.label, 0);
    EXPECT_TRUE(server.Take().empty());
    EXPECT_EQ(se.lockWord.load(), 0);
}

// Symbolic voice cells: ids and replacement rules name the shared
// definitions, labels the general ones; a missing definition file still
// leaves plain numbers readable.
TEST_F(SoundSE, VoiceCellsEvaluatedWithTheScriptDefinitions) {
    std::filesystem::create_directories(Path("script"));
    auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    Write("script/inccc2.scp", text("#define VO_HELLO 12\r\nenum Rule { RULE_NONE, RULE_KEEP, RULE_OVER }\r\n"));
    Write("script/inccc.scp", text("#define LBL_TALK 0x20\r\n"));
    Write("text/voice.tbb", fixtures::TbbTable({{"VO_HELLO", "v_hello", "0", "90", "0", "RULE_OVER", "LBL_TALK"},
                                                {"13", "v_plain", "0", "100", "0", "1", "4"}}));
    const std::string root = Game().DataRoot();
    Game().SetDataRoot(dir.c_str());
    ScrOperatorBase ops;
    ASSERT_EQ(ops.InitNormalPunct(), 1);
    SEPlayer fresh;
    {
        VoiceTableSymbols symbols(ops);
        EXPECT_GT(symbols.Slot(SoundSymbols::Inccc), 0);
        EXPECT_GT(symbols.Slot(SoundSymbols::Inccc2), 0);
        fresh.InitSoundTables(&host, nullptr, 10.0f, symbols.Evaluator());
    }
    EXPECT_EQ(ops.LiveSlotCount(), 0);  // every slot was given back
    EXPECT_EQ(ops.SymbolTableCount(), 0);
    EXPECT_STREQ(fresh.voices[12].name, "v_hello");
    EXPECT_EQ(fresh.voices[12].volume, 90);
    EXPECT_EQ(fresh.voices[12].replaceRule, 2);
    EXPECT_EQ(fresh.voices[12].label, 0x20);
    EXPECT_EQ(fresh.voices[13].replaceRule, 1);
    EXPECT_EQ(fresh.voices[13].label, 4);

    std::filesystem::remove(Path("script/inccc.scp"));
    {
        VoiceTableSymbols symbols(ops);
        fresh.InitSoundTables(&host, nullptr, 10.0f, symbols.Evaluator());
    }
    EXPECT_EQ(fresh.voices[12].replaceRule, 2);
    EXPECT_EQ(fresh.voices[12].label, 0);  // its name is unknown now
    EXPECT_EQ(fresh.voices[13].label, 4);

    // An id no definition knows is no voice at all: the row is skipped with
    // one alert for the table, and voice 0 keeps its own row.
    Write("text/voice.tbb", fixtures::TbbTable({{"0", "v_zero", "0", "70", "0", "0", "3"},
                                                {"VO_TYPO", "v_typo", "0", "100", "0", "0", "5"},
                                                {"VO_GONE", "v_gone", "0", "100", "0", "0", "6"},
                                                {"VO_HELLO", "v_hello", "0", "90", "0", "0", "7"}}));
    {
        plat::AlertSink alerts;
        VoiceTableSymbols symbols(ops);
        fresh.InitSoundTables(&host, nullptr, 10.0f, symbols.Evaluator());
        ASSERT_EQ(alerts.Count(), 1u);
        EXPECT_NE(alerts.Messages()[0].find("VO_TYPO"), std::string::npos);
    }
    Game().SetDataRoot(root.c_str());
    EXPECT_STREQ(fresh.voices[0].name, "v_zero");
    EXPECT_EQ(fresh.voices[0].label, 3);
    EXPECT_STREQ(fresh.voices[12].name, "v_hello");
}

// A header of no columns and 2^31 - 1 rows holds no cell: nothing is walked.
TEST_F(SoundSE, VoiceTableRowsAreBoundByTheCellsPresent) {
    std::vector<uint8_t> bytes = fixtures::TbbRaw(0, 0x7FFFFFFF, 1, std::string(1, '\0'), {});
    CSVBuffer csv;
    csv.Init();
    ASSERT_EQ(csv.LoadBinaryFromMemory(bytes.data(), bytes.size()), 1);
    const double cpu0 = plat::ThreadUsageNow().cpuMs;
    EXPECT_EQ(ParseVoiceTable(csv, se.voices, nullptr), 0);
    // Not a speed target: walking the claimed rows takes seconds of processor
    // time, none takes nothing. The thread's own processor time, which a
    // loaded machine does not stretch as it does the wall clock.
    EXPECT_LT(plat::ThreadUsageNow().cpuMs - cpu0, 1000.0);
    csv.Release();
    Write("text/voice.tbb", bytes);
    SEPlayer fresh;
    EXPECT_EQ(fresh.InitSoundTables(&host, nullptr, 10.0f), 1);
    EXPECT_EQ(fresh.voices[0].name[0], 0);
}

TEST_F(SoundSE, DamagedTablesAndVoiceRowsOutsideTheTable) {
    // The voice row with id 1,100 has no record; the others do.
    EXPECT_STREQ(se.voices[5].name, "v_restart");
    EXPECT_EQ(se.voices[5].volume, 80);
    EXPECT_EQ(se.voices[7].flat, 1);
    EXPECT_EQ(se.voices[7].replaceRule, 2);
    EXPECT_EQ(se.voices[6].label, 8);

    std::vector<fixtures::SeRecord> many(1001, fixtures::SeRecord{"x"});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"1,001 records", fixtures::SeTableBytes(many)},
        {"count beyond the block", fixtures::SeTableBytes({{"a"}}, 3)},
        {"count far too large", fixtures::SeTableBytes({{"a"}}, 0x40000000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::AlertSink alerts;
        EXPECT_EQ(ParseSETable(c.bytes.data(), c.bytes.size(), se.se), -1);
        EXPECT_EQ(alerts.CountOf("LoadSETable over\n"), 1u);
        EXPECT_EQ(se.se[0].name[0], 0);
    }
}

}  // namespace
