// The hall of gates' ways as the sample writes them, read by the entry-area
// reader: each gate of the hall leads to a map of the set and to an arrival
// there, that map's way back leads to the arrival in front of the same gate,
// and each boss stands in the arena its gate is for.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "field/map/placement.h"
#include "fixtures/file_layer.h"
#include "fixtures/sample_arenas2.h"

namespace {

class GateHallWays : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        filetest::FileLayerTest::SetUp();
        std::vector<fixtures::PackFile> list;
        std::string error;
        ASSERT_TRUE(fixtures::SampleArenaFiles(&list, &error)) << error;
        for (auto& f : list) files[f.path] = f.bytes;
    }
    bool Load(EntBase& e, const std::string& map) {
        const auto it = files.find("map/entry/" + map + ".ent");
        return it != files.end() && e.LoadFromMemory(it->second.data(), it->second.size(), map.c_str()) == 1;
    }
    std::string Text(const std::string& path) {
        const auto it = files.find(path);
        return it == files.end() ? "" : std::string(it->second.begin(), it->second.end());
    }
    std::map<std::string, std::vector<uint8_t>> files;
};

TEST_F(GateHallWays, EveryGateLeadsToItsMapAndBackToItself) {
    EntBase hall;
    ASSERT_TRUE(Load(hall, "smp09"));
    int gates = 0;
    for (int i = 0; i < hall.Count(); ++i) {
        const EntRecord* out = hall.GetEntry(i);
        const std::string target = out->destMap;
        if (target.empty() || target == "smp02") continue;
        SCOPED_TRACE(target);
        ++gates;
        // Its arrangement names floor models the set holds.
        const std::string arg = Text("map/" + target + "/" + target + ".arg");
        const size_t at = arg.find("[MAP]\r\n");
        ASSERT_NE(at, std::string::npos) << arg;
        const std::string line = arg.substr(at + 7, arg.find("\r\n", at + 7) - at - 7);
        for (size_t from = 0, comma; from < line.size(); from = comma + 2) {
            comma = line.find(", ", from);
            if (comma == std::string::npos) comma = line.size();
            const std::string model = line.substr(from, comma - from);
            if (model.find(".it3") != std::string::npos) {
                EXPECT_NE(files.count(model), 0u) << model;
            }
        }
        EntBase arena;
        ASSERT_TRUE(Load(arena, target));
        const EntRecord* arrival = arena.GetEntry(out->destIndex);
        ASSERT_NE(arrival, nullptr);
        EXPECT_STREQ(arrival->destMap, "") << "an arrival, not a way on";
        // The one way back leads to the arrival in front of this gate.
        int ways = 0;
        for (int k = 0; k < arena.Count(); ++k) {
            const EntRecord* back = arena.GetEntry(k);
            if (std::string(back->destMap) != "smp09") continue;
            ++ways;
            const EntRecord* home = hall.GetEntry(back->destIndex);
            ASSERT_NE(home, nullptr);
            EXPECT_STREQ(home->destMap, "");
            EXPECT_LT(std::hypot(home->pos[0] - out->pos[0], home->pos[1] - out->pos[1]), 5.0f);
        }
        EXPECT_EQ(ways, 1);
    }
    // A gate for each boss and for the two enemy halls.
    EXPECT_EQ(gates, static_cast<int>(fixtures::SampleArenaBosses().size()) + 2);
}

TEST_F(GateHallWays, EachBossStandsInTheArenaOfItsGate) {
    EntBase hall;
    ASSERT_TRUE(Load(hall, "smp09"));
    for (const fixtures::SampleArenaBoss& b : fixtures::SampleArenaBosses()) {
        SCOPED_TRACE(b.key);
        // Gate g is the hall's entry 2 + 2g.
        const EntRecord* gate = hall.GetEntry(2 + 2 * b.gate);
        ASSERT_NE(gate, nullptr);
        const std::string map = gate->destMap;
        const std::string arg = Text("map/" + map + "/" + map + ".arg");
        EXPECT_NE(arg.find(std::string("MONS, ") + b.key + ", " + b.key + ", " + b.status + ","), std::string::npos)
            << arg;
    }
}

}  // namespace
