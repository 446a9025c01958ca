// The effect pack export of the developer tools: one ite file with the
// model and texture files its definitions name, as one CC module, and the
// list of the stored files.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/module.h"
#include "core/path.h"
#include "core/safefile.h"
#include "effect/efxmgr.h"
#include "platform/alert.h"

namespace {

// True only when the file opened and the bytes read match its size. An empty file counts as read
// (0 == 0) with an empty vector. A negative size fails, since got stays 0.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
    CSafeFile f;
    if (!f.Open(path.c_str(), "rb")) return false;
    const int size = f.GetSize();
    out.resize(size > 0 ? static_cast<size_t>(size) : 0);
    const int got = size > 0 ? f.Read(out.data(), 1, size) : 0;
    f.Close();
    return got == size;
}

}  // namespace

int ExportItePack(const char* itePath, const char* packPath, const char* listPath, RootPaths& roots,
                  int includeIte) {
    if (!itePath || !packPath || !listPath) return 0;
    CEfxMgr m;
    m.Init(nullptr, 1);
    m.LoadEfxFile(itePath);
    std::FILE* list = std::fopen(listPath, "wb");
    if (!list) {
        plat::Alert("ielpath 開けない\n");
        return 0;
    }
    struct Member {
        std::string path;
        std::vector<uint8_t> bytes;
    };
    std::vector<Member> members;
    std::set<std::string> seen;
    // The ite goes first in the pack. It is neither entered in seen nor written to the list, which
    // names only the files added through add.
    if (includeIte) {
        Member ite{itePath, {}};
        if (ReadWhole(ite.path, ite.bytes)) members.push_back(std::move(ite));
    }
    auto add = [&](const std::string& path, const char* kind, const char* name) {
        // The path is marked before it is read, so a file that several definitions name is stored
        // once, and a missing one is reported once. A missing file does not stop the export.
        if (!seen.insert(path).second) return;
        Member f{path, {}};
        if (!ReadWhole(path, f.bytes)) {
            char text[256];
            std::snprintf(text, sizeof text, "%s : %s [ %s ] : 見付からない。\n", kind, name, itePath);
            plat::Alert(text);
            return;
        }
        std::fprintf(list, "%s\r\n", path.c_str());
        members.push_back(std::move(f));
    };
    for (int i = 0; i < CEfxMgr::kMaxDefinitions; ++i) {
        const EfxDef& d = m.DefinitionAt(i);
        if (!d.head) continue;
        if (const char* model = d.ModelName()) add(roots.MakePathRoot2(model), "obj", model);
        if (const char* tex = d.TexName()) add(std::string(roots.MakePathRoot1(tex)) + ".itp", "tex", tex);
    }
    std::fclose(list);
    m.Release();
    int written = 0;
    if (!members.empty()) {
        const int count = static_cast<int>(members.size());
        CCLmBuildEntry* table = AllocCCLmTable(count);
        int n = 0;
        // SetCCLmEntry's result is added to n, so an entry that returns 0 leaves no gap: the next
        // member takes the same index. members must stay alive until WriteCCLmFile is done,
        // because the table is built from pointers into it.
        for (const Member& f : members)
            n += SetCCLmEntry(table, n, f.path.c_str(), f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
        written = n > 0 ? WriteCCLmFile(table, n, packPath) : 0;
        FreeCCLmTable(table, count);
    }
    if (!written) plat::MessageBoxOk("iteパック出力に失敗しました", "path");
    return written ? 1 : 0;
}
