// A drawing program for the leak check's test: it makes the windowed kernel
// (so the GL driver is loaded and unloaded again), draws a frame and ends.
// With --leak it also loses a block of its own on purpose.
//   leak_helper [--leak]
#include <cstdio>
#include <cstring>

#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"

namespace {

void* volatile g_sink = nullptr;

__attribute__((noinline)) void LeakOnPurpose() {
    g_sink = new char[100];
    g_sink = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    bool leak = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--leak") == 0) {
            leak = true;
        } else {
            std::fprintf(i == 1 && std::strcmp(argv[i], "--help") == 0 ? stdout : stderr, "usage: leak_helper [--leak]\n");
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    C3DKV2* kernel = fixtures::StartDemoKernel("leak_helper");
    if (!kernel) return 1;
    if (kernel->BeginFrame()) {
        kernel->SetDrawState(24);
        kernel->SetDrawState(21, 0, 0);
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        kernel->EndFrame();
    }
    fixtures::EndDemoKernel(kernel);
    if (leak) LeakOnPurpose();
    return 0;
}
