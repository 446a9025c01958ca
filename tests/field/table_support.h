#pragma once
// Shared set-up of the table tests: the file layer, the text service with its
// "NORMAL" set, a fresh data root per test holding the definition sources,
// and alerts recorded.
#include <gtest/gtest.h>

#include <string>

#include "field/gameservices.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"

namespace tabletest {

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        fixtures::SetUpScriptEngine();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        // The symbols the tables of these tests use.
        ASSERT_TRUE(fixtures::WriteFileText(
            dir, "script/defs.scp",
            fixtures::DefineText({{"KIND_POTION", 124}, {"KIND_HERB", 135}, {"KIND_ORE", 140}, {"ATTR_HP", 7},
                                  {"CHR_HERO", 1}, {"CHR_SLIME", 1048577}, {"MAP_A", 10}, {"FLAG_A", 600},
                                  {"FLAG_B", 601}, {"ITEM_HERB", 3}})));
        ASSERT_TRUE(fixtures::WriteFileText(dir, "script/inccc.scp", "#include \"script/defs.scp\"\r\n"));
        ASSERT_TRUE(fixtures::WriteFileText(dir, "script/inccc3.scp", "#include \"script/defs.scp\"\r\n"));
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
    }
    void Table(const std::string& csvName, const fixtures::Grid& grid) {
        ASSERT_TRUE(fixtures::WriteTableGrid(dir, csvName, grid));
    }
    void File(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(fixtures::WriteFileBytes(dir, name, bytes));
    }

    std::string dir;
    plat::AlertSink alerts;
};

}  // namespace tabletest
