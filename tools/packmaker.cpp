// packmaker <folder> <out-dir>: writes data.lst and data.psa holding every
// file below the folder (names lower-cased, as the engine names its files).
// Symbolic links are stored under their own names with the bytes they point
// to. Anything it cannot store or read stops it with the path named and a
// non-zero exit; the previous pack in out-dir is then left as it was.
// What the game itself writes into its data folder (the window placement,
// the save folder) and a pack already there are left out, so a folder the
// game has played packs again.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "fixtures/pack_writer.h"
#include "platform/fs.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: packmaker <folder> <out-dir>\n"
    "  Packs every file below <folder> into <out-dir>/data.lst and <out-dir>/data.psa;\n"
    "  <out-dir> is made when missing (its parent must exist).\n";

struct Source {
    fs::path onDisk;
    fixtures::PackLayoutFile entry;
};

// Top-level names that are the game's own writes or the pack itself.
bool LeftOut(const fs::path& child) {
    std::string name = child.filename().string();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name == "windowinfo.ini" || name == "savedata" || name == "data.lst" || name == "data.psa";
}

struct Walker {
    fs::path root;
    std::vector<Source> files;
    std::vector<std::string> leftOut;
    std::set<fs::path> active;  // folders on the current walk, by canonical path
    std::string error;

    bool Fail(const std::string& why, const fs::path& p) {
        error = why + ": " + p.string();
        return false;
    }

    bool Walk(const fs::path& folder) {
        std::error_code ec;
        const fs::path real = fs::canonical(folder, ec);
        if (ec) return Fail("cannot resolve folder (" + ec.message() + ")", folder);
        if (!active.insert(real).second) return Fail("symbolic-link loop", folder);
        fs::directory_iterator it(folder, ec);
        if (ec) return Fail("cannot read folder (" + ec.message() + ")", folder);
        std::vector<fs::path> children;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            children.push_back(it->path());
        }
        if (ec) return Fail("cannot read folder (" + ec.message() + ")", folder);
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children) {
            if (folder == root && LeftOut(child)) {
                leftOut.push_back(child.filename().string());
                continue;
            }
            // status follows links: a link is stored as what it points to.
            const fs::file_status st = fs::status(child, ec);
            if (ec) return Fail("cannot follow (" + ec.message() + ")", child);
            if (fs::is_directory(st)) {
                if (!Walk(child)) return false;
            } else if (fs::is_regular_file(st)) {
                const uintmax_t size = fs::file_size(child, ec);
                if (ec) return Fail("cannot read file (" + ec.message() + ")", child);
                // Lexically: the names as found, not where links lead.
                std::string relative = child.lexically_relative(root).generic_string();
                if (ec || relative.empty()) return Fail("cannot name file", child);
                for (char& c : relative)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                for (unsigned char c : relative)
                    if (c < 0x20 || c >= 0x7F) return Fail("name the pack cannot store", child);
                files.push_back({child, {relative, static_cast<uint64_t>(size)}});
            } else {
                return Fail("not a regular file or folder", child);
            }
        }
        active.erase(real);
        return true;
    }
};

// Copies the member's bytes; false when the file is shorter than listed or unreadable.
bool CopyMember(const fs::path& from, uint64_t size, plat::AtomicFile& out, std::string* error) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        *error = "cannot read file: " + from.string();
        return false;
    }
    std::vector<char> buffer(1 << 20);
    uint64_t left = size;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        in.read(buffer.data(), static_cast<std::streamsize>(want));
        if (static_cast<size_t>(in.gcount()) != want) {
            *error = "cannot read file (changed while packing?): " + from.string();
            return false;
        }
        if (!out.Write(buffer.data(), want)) {
            *error = "cannot write data.psa";
            return false;
        }
        left -= want;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            BadArgument("packmaker", argv[i]);
            std::fputs(kUsage, stderr);
            return 2;
        }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code ec;
    const fs::path input(argv[1]), output(argv[2]);
    if (!fs::is_directory(input, ec)) {
        std::fprintf(stderr, "packmaker: no such folder: %s\n", argv[1]);
        return 1;
    }
    // The output folder is made when missing, but never its parents.
    if (!fs::is_directory(output, ec)) {
        if (fs::exists(output, ec)) {
            std::fprintf(stderr, "packmaker: output is not a folder: %s\n", argv[2]);
            return 1;
        }
        if (!fs::create_directory(output, ec) || ec) {
            std::fprintf(stderr, "packmaker: cannot make output folder %s (%s)\n", argv[2],
                         ec ? ec.message().c_str() : "not made");
            return 1;
        }
    }
    Walker walker;
    walker.root = input;
    if (!walker.Walk(input)) {
        std::fprintf(stderr, "packmaker: %s\n", walker.error.c_str());
        return 1;
    }
    std::vector<fixtures::PackLayoutFile> entries;
    for (const Source& s : walker.files) entries.push_back(s.entry);
    fixtures::PackLayout layout;
    std::string error;
    if (!fixtures::LayoutPack(entries, &layout, &error)) {
        std::fprintf(stderr, "packmaker: %s\n", error.c_str());
        return 1;
    }

    // Both files are complete on disk before either replaces its old one.
    const std::string lstPath = (output / "data.lst").string(), psaPath = (output / "data.psa").string();
    plat::AtomicFile psa, lst;
    if (!psa.Open(psaPath) || !lst.Open(lstPath)) {
        std::fprintf(stderr, "packmaker: cannot write into %s\n", argv[2]);
        return 1;
    }
    static const char zeros[2048] = {};
    for (const auto& [index, sector] : layout.order) {
        const uint64_t at = static_cast<uint64_t>(sector) * 2048;
        if (static_cast<uint64_t>(psa.Size()) < at && !psa.Write(zeros, static_cast<size_t>(at - psa.Size()))) {
            std::fprintf(stderr, "packmaker: cannot write %s\n", psaPath.c_str());
            return 1;
        }
        if (!CopyMember(walker.files[index].onDisk, walker.files[index].entry.size, psa, &error)) {
            std::fprintf(stderr, "packmaker: %s\n", error.c_str());
            return 1;
        }
    }
    lst.Write(layout.lst.data(), layout.lst.size());
    if (psa.Failed() || lst.Failed() || !psa.Commit() || !lst.Commit()) {
        std::fprintf(stderr, "packmaker: cannot write the pack into %s\n", argv[2]);
        return 1;
    }
    uint64_t bytes = 0;
    for (const auto& e : entries) bytes += e.size;
    if (!walker.leftOut.empty()) {
        std::string names;
        for (const std::string& n : walker.leftOut) names += (names.empty() ? "" : ", ") + n;
        std::printf("packmaker: left out %s (the game's own files)\n", names.c_str());
    }
    std::printf("packmaker: %zu files, %llu bytes\n", entries.size(), static_cast<unsigned long long>(bytes));
    return 0;
}
