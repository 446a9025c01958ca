#pragma once
// The tools' answer to a command-line argument they cannot take: the
// argument named on standard error (the usage follows from the caller).
#include <algorithm>
#include <cstdio>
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
