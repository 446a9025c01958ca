/*
 * Reads a model file into memory in one go, parses it through a memory stream, then runs the
 * passes that load textures, set up bones and build meshes on the finished tree.
 */
#include "model/wholemodel.h"

#include <cstdint>
#include <vector>

#include "core/safefile.h"
#include "model/it3stream.h"
#include "model/obj.h"
#include "platform/alert.h"

CObj* LoadWholeModel(const char* path, const char* streamName) {
    if (!path) return nullptr;
    CSafeFile file;
    if (!file.Open(path, "rb")) return nullptr;
    const int size = file.GetSize();
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    // An empty file reads as a root with nothing in it, as the loader reads it.
    const bool read = size >= 0 && (size == 0 || file.Read(bytes.data(), 1, size) == size);
    file.Close();
    if (!read) {
        plat::AlertFile("damaged model file\n", file.path.c_str());
        return nullptr;
    }
    CObj* model = NewObj();
    It3MemoryStream stream(bytes.data(), bytes.size(), streamName);
    if (!model->ReadIt3(stream, 0, 0, 0, 0, 0, 0)) {
        // A refused read leaves a model the caller never receives, so it is deleted here. The
        // passes below run only after a successful read.
        DeleteObj(model);
        return nullptr;
    }
    model->FreeChildNames();
    model->LoadMaterialTextures();
    model->SetupBones();
    model->BuildMeshes(1, 0, 0);
    model->BuildFlatLists();
    return model;
}
