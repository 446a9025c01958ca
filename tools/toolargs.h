#pragma once
// The tools' answer to a command-line argument they cannot take: the
// argument named on standard error (the usage follows from the caller).
#include <cstdio>
#include <string>

inline void BadArgument(const char* tool, const std::string& arg) {
    if (!arg.empty() && arg[0] == '-')
        std::fprintf(stderr, "%s: unknown option or missing value: %s\n", tool, arg.c_str());
    else
        std::fprintf(stderr, "%s: unexpected argument: %s\n", tool, arg.c_str());
}
