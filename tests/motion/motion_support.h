#pragma once
// Shared set-up of the motion tests: the file layer, the text service with
// the expression set and "MTD_PUNC", a fresh data root per test holding the
// punctuation file and the definitions, an object-set library, and alerts
// recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "actor/motion/motionorder.h"
#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "field/gameservices.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "image/texmgr.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"

namespace motiontest {

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        fixtures::SetUpScriptEngine();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        ASSERT_TRUE(fixtures::WriteFileText(dir, "inc/mtdpunc.txt", fixtures::kMtdPuncText));
        ASSERT_TRUE(fixtures::WriteFileText(
            dir, "inc/mtddef.h",
            fixtures::DefineText({{"PRI_IDLE", 0}, {"PRI_MOVE", 1}, {"LAYER_ANY", -1}, {"LIGHT_HEAD", 0},
                                  {"DEF_A", 42}, {"HEAD", 7}})));
        library.Init(nullptr, &ScrText());
        punct = fixtures::LoadMtdPunct();
        ASSERT_GE(punct, 0);
    }
    void TearDown() override {
        library.ReleaseAll();
        for (CMotionScr* s : scripts) {
            s->ReleaseSource();
            delete s;
        }
        scripts.clear();
        fixtures::TearDownScriptEngine();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
    }
    // A motion script bound to this test's library (released at the end).
    CMotionScr& Script() {
        auto* s = new CMotionScr{};
        s->Init(nullptr, &ScrText(), &library);
        scripts.push_back(s);
        return *s;
    }
    std::string Path(const std::string& relative) const { return dir + "/" + relative; }
    void File(const std::string& relative, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(fixtures::WriteFileBytes(dir, relative, bytes));
    }
    void Text(const std::string& relative, const std::string& text) {
        ASSERT_TRUE(fixtures::WriteFileText(dir, relative, text));
    }

    std::string dir;
    int punct = -1;
    plat::AlertSink alerts;
    ObjSetLibrary library;
    std::vector<CMotionScr*> scripts;
};

// A motion test over sample files written to its folder, which is also the
// model root while it runs.
class SampleFilesTest : public MotionTest {
protected:
    void UseFiles(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        SetModelRoot(dir.c_str());
        for (const auto& [name, bytes] : files) File(name, bytes);
    }
    void TearDown() override {
        SetModelRoot("");
        MotionTest::TearDown();
    }
};

// The first node under node whose shape bits are set, depth first.
inline const CObj* FirstShape(const CObj* node) {
    if (!node) return nullptr;
    if (node->m_flags & 0xE00) return node;
    for (int i = 0; i < node->m_numchild; ++i)
        if (const CObj* s = FirstShape(node->m_child[i])) return s;
    return nullptr;
}

}  // namespace motiontest
