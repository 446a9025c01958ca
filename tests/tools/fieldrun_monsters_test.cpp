// The monsters of the green and the clearing as fieldrun places them: each
// one's max HP is what its status row's grades give at its level and size,
// times the difficulty's HP scale, and small enough that a party at the
// start's level fells it (a slime once had 15,000).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/gametable_writer.h"
#include "fixtures/sample_maps.h"
#include "support/sample_set.h"

namespace fieldrun_monsters {
namespace {

namespace fs = std::filesystem;

std::string RunFieldRun(const std::string& tag, const std::string& args) {
    const fs::path dir = fs::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    EXPECT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                            tools + "/fieldrun' sample " + args + " > out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return text;
}

struct Placed {
    int map;            // 1 the green, 2 the clearing
    std::string label;  // the place name, or the type of a random one
    int maxHp;
};

// Each monster's first line ("monster NAME: ... HP hp/max") in the order
// met, with the map it is on.
std::vector<Placed> FirstLines(const std::string& text) {
    std::vector<Placed> out;
    std::map<std::string, int> seen;
    const std::regex line(R"((map: scene smp0(\d))|monster ([^:]+):[^\n]*HP (\d+)/(\d+))");
    int map = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            map = std::stoi((*it)[2]);
            continue;
        }
        const std::string label = (*it)[3];
        const int max = std::stoi((*it)[5]);
        // Random ones share a label: a new one differs in its max HP.
        const std::string key = std::to_string(map) + "/" + label + "/" + std::to_string(max);
        if (seen[key]++) continue;
        out.push_back({map, label, max});
    }
    return out;
}

// The type each MONS line of map n places under its name.
std::map<std::string, std::string> PlacedTypes(int n) {
    std::map<std::string, std::string> types;
    const std::regex mons(R"(MONS, *([^,]+), *(?:"[^"]*"|[^,]*), *([^,]+),)");
    const std::string arg = fixtures::SampleMapArg(n);
    for (auto it = std::sregex_iterator(arg.begin(), arg.end(), mons); it != std::sregex_iterator(); ++it)
        types[(*it)[1]] = (*it)[2];
    return types;
}

struct Row {
    float hpMin = 0, hpMax = 0;
    int level = 0;
};

std::map<std::string, Row> StatusRows() {
    const fixtures::Grid g = fixtures::SampleStatus();
    std::map<std::string, int> col;
    for (size_t i = 0; i < g[0].size(); ++i) col[g[0][i]] = int(i);
    std::map<std::string, Row> rows;
    for (size_t r = 1; r < g.size(); ++r) {
        if (g[r].size() < g[0].size()) continue;
        rows[g[r][0]] = {std::stof(g[r][size_t(col["HPMIN"])]), std::stof(g[r][size_t(col["HPMAX"])]),
                         std::stoi(g[r][size_t(col["LV"])])};
    }
    return rows;
}

// A monster's HP at a level and grade: the level curve bent by the grade,
// 4 or more digits rounded up to the next multiple of 10^(digits - 3).
double MonsterHp(int level, double grade) {
    const double g = (level - 1) / 98.0;
    const double e = grade < 50 ? 1 - 0.2 * (50 - grade) * 0.02 : 1 + 0.2 * (grade - 50) * 0.02;
    double hp = std::max(1.0, std::pow(28 + (1600 - 28) * std::pow(g, 1.15), e));
    const long n = std::lround(hp);
    const int digits = int(std::to_string(n).size());
    if (digits >= 4) {
        const long m = long(std::pow(10, digits - 3));
        hp = double(n - n % m + m);
    }
    return hp;
}

TEST(FieldRunMonsters, EveryMonsterHasTheHpOfItsRowAndTheDifficulty) {
    const std::string walk = "--frames 300 --flag 1222=1";
    const std::string normal = RunFieldRun("fieldrun_hp2", walk);
    ASSERT_NE(normal.find("map: scene smp02"), std::string::npos) << normal;
    const std::vector<Placed> placed = FirstLines(normal);
    const std::map<std::string, std::string> types[2] = {PlacedTypes(1), PlacedTypes(2)};
    const std::map<std::string, Row> rows = StatusRows();
    ASSERT_GE(placed.size(), 8u) << normal;
    std::map<std::string, int> named;
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.label);
        ASSERT_TRUE(p.map == 1 || p.map == 2) << p.map;
        const std::map<std::string, std::string>& onMap = types[p.map - 1];
        const std::string type = p.label.rfind("CHR_", 0) == 0 ? p.label : onMap.count(p.label) ? onMap.at(p.label) : "";
        ASSERT_EQ(rows.count(type), 1u) << type;
        const Row& r = rows.at(type);
        // Sizes 0.75 to 1.25, 0.3 more at night, spread the grade from
        // MIN on (t = (size - 0.75) / 0.5); the night adds a fifth of the level.
        const double low = MonsterHp(r.level, r.hpMin);
        const double high = MonsterHp(r.level + r.level * 100 / 500, r.hpMin + 1.6 * (r.hpMax - r.hpMin));
        EXPECT_GE(p.maxHp, std::floor(low) - 1);
        EXPECT_LE(p.maxHp, std::ceil(high) + 1);
        EXPECT_LE(p.maxHp, 1000) << "a party at the start's level fells it";
        if (type != p.label) named[std::to_string(p.map) + p.label] = p.maxHp;
    }
    // Hardest (flag 404 value 2) and easiest (value 4) scale each placed
    // monster's max HP by 1.1 and 0.8; the same run places the same sizes.
    for (const auto& [flag, scale] : {std::pair<int, double>{2, 1.1}, {4, 0.8}}) {
        const std::string text = RunFieldRun("fieldrun_hp" + std::to_string(flag), walk + " --flag 404=" + std::to_string(flag));
        int compared = 0;
        for (const Placed& p : FirstLines(text)) {
            const std::string key = std::to_string(p.map) + p.label;
            if (!named.count(key)) continue;
            SCOPED_TRACE(key);
            EXPECT_NEAR(p.maxHp, named[key] * scale, 1.0 + named[key] * 0.01);
            ++compared;
        }
        EXPECT_EQ(compared, int(named.size())) << flag;
    }
}

}  // namespace
}  // namespace fieldrun_monsters
