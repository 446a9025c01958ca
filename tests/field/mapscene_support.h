#pragma once
// What the map scene and collision tests share: a temporary model folder,
// the character test fixture with a plain field mode installed, and a
// scene loaded from map model nodes.
#include <fstream>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "fixtures/file_layer.h"
#include "fixtures/map_model.h"
#include "model/obj.h"

namespace scenetest {

using fixtures::MapModelNode;

class SceneTest : public actortest::ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        SetModelRoot(dir.c_str());
        SetCurrentGameMain(&field);
        field.owner = &game;
    }
    void TearDown() override {
        field.ReleaseMapScene();
        SetModelRoot("");
        filetest::RemoveFolder(dir);
        ActorTest::TearDown();
    }
    void Write(const std::string& name, const std::vector<MapModelNode>& nodes, const std::string& root = "scene") {
        const std::vector<uint8_t> bytes = fixtures::MapModelIt3(nodes, root);
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Writes and loads a main model, then poses it as the arrangement does.
    void Load(const std::vector<MapModelNode>& nodes, const std::string& name = "map01.it3") {
        Write(name, nodes);
        ASSERT_EQ(field.LoadMapScene(Vector4(), name.c_str(), nullptr), 1);
        field.ApplyMapFogSet();
    }
    std::vector<std::string> Names(MapCategory c) const {
        std::vector<std::string> out;
        for (int i = 0; i < field.sceneRecord.Count(c); ++i) out.push_back(field.sceneRecord.List(c)[i]->m_name);
        return out;
    }

    GameMain field;  // the field's own scene and map tests
    std::string dir;
};

}  // namespace scenetest
