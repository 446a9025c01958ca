// A model read whole from one file: a built tree for a good file, nothing
// (and no alert) for a missing one, the damaged-file alert and nothing for
// one that cannot be read whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/scoped.h"
#include "fixtures/file_layer.h"
#include "fixtures/it3_writer.h"
#include "model/obj.h"
#include "model/wholemodel.h"
#include "platform/alert.h"

namespace {

class WholeModelTest : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        ClearModelRegistries();
    }
    void TearDown() override {
        ClearModelRegistries();
        FileLayerTest::TearDown();
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(Path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
};

TEST_F(WholeModelTest, AGoodFileGivesItsTree) {
    fixtures::It3Node root("root"), mesh("plate");
    root.children = {"plate"};
    mesh.chunks.push_back({"VPAC", fixtures::MeshPayload("VPAC", {fixtures::GridPack(2, 2.0f)})});
    plat::AlertSink sink;
    CObj* model = LoadWholeModel(Write("good.it3", fixtures::BuildIt3({root, mesh})).c_str(), "good.it3");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->FindNode("plate"), nullptr);
    EXPECT_EQ(sink.Count(), 0u);
    DeleteObj(model);
}

// A missing file gives nothing; an empty one is a root with nothing in it
// (the loader reads it and succeeds), which is no damage: one line names it.
TEST_F(WholeModelTest, MissingFilesGiveNothingAndEmptyOnesAnEmptyRoot) {
    plat::AlertSink sink;
    EXPECT_EQ(LoadWholeModel(Path("none.it3").c_str(), "none.it3"), nullptr);
    EXPECT_EQ(LoadWholeModel(nullptr, "none.it3"), nullptr);
    const std::string empty = Write("empty.it3", {});
    testsupport::Captured captured;
    CObj* model = LoadWholeModel(empty.c_str(), "empty.it3");
    const std::string err = captured.Take();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->CountNodes(), 1);
    EXPECT_NE(err.find("empty model file"), std::string::npos) << err;
    EXPECT_EQ(sink.Count(), 0u);
    DeleteObj(model);
}

}  // namespace
