#pragma once
// The tools' answer to a command-line argument they cannot take: the
// argument named on standard error (the usage follows from the caller).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

inline void BadArgument(const char* tool, const std::string& arg) {
    if (!arg.empty() && arg[0] == '-')
        std::fprintf(stderr, "%s: unknown option or missing value: %s\n", tool, arg.c_str());
    else
        std::fprintf(stderr, "%s: unexpected argument: %s\n", tool, arg.c_str());
}

// Hands each ';'-separated item of an option's value to one (an empty value
// is one empty item); false as soon as one refuses its item.
template <class ParseOne>
bool EachListItem(const std::string& text, ParseOne one) {
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find(';', at), text.size());
        if (!one(text.substr(at, end - at))) return false;
        at = end + 1;
    }
    return true;
}

// A file a tool reads whole: one line naming the path and the reason on
// standard error when it is missing, a folder or unreadable (a stream read of
// a folder throws).
template <class Bytes>
bool ReadInputFile(const char* tool, const std::string& path, Bytes* out) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::fprintf(stderr, "%s: %s is a folder, not a file\n", tool, path.c_str());
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", tool, path.c_str(), std::strerror(errno));
        return false;
    }
    out->clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) std::fprintf(stderr, "%s: cannot read %s\n", tool, path.c_str());
    return !failed;
}
