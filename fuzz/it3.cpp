// The it3 model reader and the motion reader on arbitrary files: no read
// outside the input, no leak, and a tree that the set-up can walk.
#include <cstdint>
#include <string>
#include <vector>

#include "model/it3stream.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {
constexpr size_t kMaxInput = 256u << 10;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        plat::SetAlertHandler([](const std::string&) { return true; });
        return true;
    }();
    (void)quiet;
    // Model files of a few hundred kilobytes reach every chunk layout; larger
    // ones only make each run long (the set-up walks every vertex).
    if (size > kMaxInput) return 0;
    std::vector<uint8_t> in(data, data + size);  // exact-size copy: overreads are caught
    ClearModelRegistries();
    CObj* root = NewObj();
    {
        It3MemoryStream s(in.data(), in.size(), "fuzz.it3");
        root->ReadIt3(s, 0, 0, 0, 0, 0, 0);
        root->FreeChildNames();
    }
    {
        It3MemoryStream s(in.data(), in.size(), "fuzz_mot.it3");
        root->ReadMotion(s, 1, 1, 0x2);
    }
    root->SetupBones();
    root->BuildMeshes(1, 0, 0);
    root->BuildFlatLists();
    volatile uint32_t bytes = root->CalcMemorySize(true);
    (void)bytes;
    CObj* copy = NewObj();
    copy->Dup(root, 0, 0);
    DeleteObj(copy);
    DeleteObj(root);
    ClearModelRegistries();
    return 0;
}
