// The sample monsters' continues: the orders of "mon01"'s damage animation
// and of the family bosses' fall, as the sample set writes them.
#include <string>
#include <vector>

#include "effect/effectseams.h"
#include "fixtures/sample_bosses.h"
#include "runner_support.h"

namespace motiontest {
namespace {

// The orders between the braces of one ANIMATION block of a motion script.
std::string AnimationBody(const std::string& script, const std::string& name) {
    const size_t at = script.find("ANIMATION(" + name + ",");
    if (at == std::string::npos) return "";
    const size_t open = script.find('{', at), close = script.find("\r\n}", open);
    if (open == std::string::npos || close == std::string::npos) return "";
    return script.substr(open + 1, close - open - 1);
}

class ContinueRecorder : public EffectServices {
public:
    struct Effect {
        CCharMgr* owner;
        int effect, duration, interval, timeSource, attach;
        float value;
    };
    struct Sound {
        CCharMgr* owner;
        int sound;
        float z;
        int frames, spacing, ownerValue;
    };
    int AddEffectContinue(CCharMgr* chr, int a, int b, int c, int d, int e, float value) override {
        effects.push_back({chr, a, b, c, d, e, value});
        return 1;
    }
    int AddSEContinue(CCharMgr* chr, int sound, float, float, float z, int a, int b, int, int, int, int ownerValue,
                      float, float) override {
        sounds.push_back({chr, sound, z, a, b, ownerValue});
        return 1;
    }
    std::vector<Effect> effects;
    std::vector<Sound> sounds;
};

class SampleMonster : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        SetEffectServices(&recorder);
    }
    ContinueRecorder recorder;
};

// A blow restarts the hurt once for every part of the monster it strikes
// (four on the bosses of the family): a hurt that started continues took
// half the eight effect continues a blow, and bursts of blows raised
// "tarin EffectContinue". The hurt starts none, however often it restarts.
TEST_F(SampleMonster, AHurtRestartedByEveryPartStruckStartsNoContinue) {
    const std::string script = fixtures::SampleMonsterScript();
    const std::string hurt = AnimationBody(script, "ANI_DAMAGE");
    ASSERT_FALSE(hurt.empty()) << script;
    const int set = BuildSet({{"idle", 0, 30}, {"hurt", 31, 60}}, {{"ANI_DAMAGE", hurt, 1}});
    CCharMgr* mon = Character(set);
    for (int blow = 0; blow < 3; ++blow) {
        for (int part = 0; part < 4; ++part) ASSERT_EQ(mon->SetAnimeByName("ANI_DAMAGE", -1, 1), 1);
        for (int i = 0; i < 3; ++i) Step(mon);
    }
    EXPECT_TRUE(recorder.effects.empty());
    EXPECT_TRUE(recorder.sounds.empty());
    EXPECT_EQ(alerts.Count(), 0u);
}

// The summoner's and the duel master's fall throws the embers and the tone
// that fades with it, once each, with the sample's arguments.
TEST_F(SampleMonster, TheFamilyBossesFallStartsItsEmberAndToneContinues) {
    for (const char* name : {"b007", "b008"}) {
        SCOPED_TRACE(name);
        recorder.effects.clear();
        recorder.sounds.clear();
        const std::string script = fixtures::SampleFamilyBossScript(name);
        const std::string fall = AnimationBody(script, "ANI_DEAD");
        ASSERT_NE(fall.find("EffectContinue"), std::string::npos) << script;
        // The idle motion, with its switch to the hurt one left out (the test plays the fall directly).
        const std::string waiting = "Animation(\"idle\", \"\", 1.0, 4) Wait(100000)";
        const int set = BuildSet({{"idle", 0, 30}, {"hurt", 31, 60}}, {{"ANI_WAIT", waiting}, {"ANI_DEAD", fall, 1}});
        CCharMgr* mon = Character(set);
        ASSERT_EQ(mon->SetAnimeByName("ANI_WAIT", -1, 1), 1);
        for (int i = 0; i < 5; ++i) Step(mon);
        EXPECT_TRUE(recorder.effects.empty());
        EXPECT_TRUE(recorder.sounds.empty());

        ASSERT_EQ(mon->SetAnimeByName("ANI_DEAD", -1, 1), 1);
        for (int i = 0; i < 3; ++i) Step(mon);
        ASSERT_EQ(recorder.effects.size(), 1u);
        const ContinueRecorder::Effect& e = recorder.effects[0];
        EXPECT_EQ(e.owner, mon);
        EXPECT_EQ(e.effect, 100901);  // the embers
        EXPECT_EQ(e.duration, 24);
        EXPECT_EQ(e.interval, 6);
        EXPECT_FLOAT_EQ(e.value, 0.3f);
        ASSERT_EQ(recorder.sounds.size(), 1u);
        const ContinueRecorder::Sound& s = recorder.sounds[0];
        EXPECT_EQ(s.owner, mon);
        EXPECT_EQ(s.sound, 2);
        EXPECT_FLOAT_EQ(s.z, 0.5f);
        EXPECT_EQ(s.frames, 24);
        EXPECT_EQ(s.spacing, 12);
        EXPECT_EQ(alerts.Count(), 0u);
    }
}

}  // namespace
}  // namespace motiontest
