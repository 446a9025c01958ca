#pragma once
// The sample set's pack as the damage tests take it apart: its members with
// their place in data.psa, and their bytes, to write again with one changed.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fixtures/pack_writer.h"

namespace robust {

using Bytes = std::vector<uint8_t>;

// One read of the whole file: a byte at a time, the pack's tens of MB take
// seconds under the sanitizers.
inline Bytes ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    Bytes out(size > 0 ? size_t(size) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    out.resize(size_t(in.gcount()));
    return out;
}

// The members of a pack directory image, with their place in data.psa.
struct PackMember {
    std::string path;
    uint32_t sector = 0, size = 0;
};

inline std::vector<PackMember> ListPack(const Bytes& lst) {
    std::vector<PackMember> out;
    if (lst.size() < 1040) return out;
    auto entry = [&](uint32_t i) { return lst.data() + 1024 + 16 * size_t(i); };
    auto name = [&](const uint8_t* e) { return std::string(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 8)); };
    auto ext = [&](uint32_t slot) {
        const uint8_t* w = lst.data() + 4 * slot;
        return std::string(reinterpret_cast<const char*>(w), strnlen(reinterpret_cast<const char*>(w), 4));
    };
    std::function<void(uint32_t, const std::string&)> walk = [&](uint32_t dir, const std::string& prefix) {
        const uint32_t end = dir + ReadU32LE(entry(dir) + 8);
        for (uint32_t i = dir + 1; i <= end;) {
            const uint8_t* e = entry(i);
            const uint32_t word = ReadU32LE(e + 12), count = ReadU32LE(e + 8);
            if (word >> 24) {
                out.push_back({prefix + name(e) + "." + ext(word >> 24), word & 0xFFFFFFu, count});
                ++i;
            } else {
                walk(i, prefix + name(e) + "/");
                i += 1 + count;
            }
        }
    };
    walk(0, "");
    return out;
}

// Every member of the pack of a set, with its bytes (none when the pack is
// damaged or missing).
inline std::vector<fixtures::PackFile> ReadPackFiles(const std::filesystem::path& set) {
    const Bytes lst = ReadBytes(set / "data.lst"), psa = ReadBytes(set / "data.psa");
    std::vector<fixtures::PackFile> files;
    for (const PackMember& m : ListPack(lst)) {
        if (uint64_t(m.sector) * 2048 + m.size > psa.size()) return {};
        const auto at = psa.begin() + std::ptrdiff_t(uint64_t(m.sector) * 2048);
        files.push_back({m.path, Bytes(at, at + m.size)});
    }
    return files;
}

}  // namespace robust
