#include "tex_fixture.h"

C3DKV2* textest::TexDevice::kernel = nullptr;

namespace {
// The kernel (and its render thread) goes before the process ends.
class KernelEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (!textest::TexDevice::kernel) return;
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        delete textest::TexDevice::kernel;
        textest::TexDevice::kernel = nullptr;
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
}  // namespace
