#pragma once
// Front-end tests: a data root in a temporary folder, the file layer, and a
// client connected to a recording server.
#include <gtest/gtest.h>

#include "fixtures/file_layer.h"
#include "fixtures/sound_writer.h"
#include "recording_server.h"
#include "sound/soundhost.h"

namespace soundtest {

class FrontEndTest : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        filetest::FileLayerTest::SetUp();
        host.root = dir + "/";
        sound.SetEndpoint(server.Endpoint());
        sound.SetRestartBackoff(60000, 60000);
        Patient(sound);
        ASSERT_EQ(sound.Connect(77, "/nonexistent"), 1);
        server.Take();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) { fixtures::WriteFile(Path(name), bytes); }
    std::vector<uint32_t> Codes() { return RecordingServer::Codes(server.Take()); }

    RecordingServer server;
    CSound sound;
    SoundHost host;
};

}  // namespace soundtest
