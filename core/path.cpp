/*
 * Joins, cleans and takes apart path text for the file layer. RootPaths keeps four roots and joins
 * a name to one of them in a rotating buffer, after ClampRelativePath has resolved any ".." in the
 * name. Other functions cut out the folder or the lower-cased name, and most results pass through
 * CopyText, which bounds and terminates them. The work is purely on text: nothing here checks that
 * a path exists.
 */
#include "core/path.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/fs.h"

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Null empties the root. The result is the length before cutting and trimming: "data/" is stored
// as "data" and returns 5.
int SetRoot(char* root, const char* directory) {
    if (!directory) {
        root[0] = 0;
        return 0;
    }
    size_t len = std::strlen(directory);
    CopyText(root, directory, kPathMax);
    size_t stored = std::strlen(root);
    if (stored > 0 && (root[stored - 1] == '/' || root[stored - 1] == '\\')) root[stored - 1] = 0;
    return static_cast<int>(len);
}

// A coarse test that also hits names like "a..b". That costs only a pass through
// ClampRelativePath, which compares whole components and keeps such a name.
bool HasDotDot(const char* name) {
    for (const char* p = name; *p; ++p) {
        if (p[0] == '.' && p[1] == '.') return true;
    }
    return false;
}

}  // namespace

// A null source gives empty text. memmove allows the two buffers to overlap, and strnlen reads no
// further than the bytes that can be copied.
void CopyText(char* destination, const char* source, size_t capacity) {
    if (!destination || capacity == 0) return;
    if (!source) {
        destination[0] = 0;
        return;
    }
    size_t n = strnlen(source, capacity - 1);
    std::memmove(destination, source, n);
    destination[n] = 0;
}

RootPaths::RootPaths() : ringCounter(0), ringMask(kPathRingSize - 1) {
    root1[0] = root2[0] = root3[0] = root4[0] = 0;
    std::memset(pathRing, 0, sizeof(pathRing));
    std::memset(substitutions, 0, sizeof(substitutions));
}

void RootPaths::ResetPathRing() {
    ringCounter.store(0);
    ringMask = kPathRingSize - 1;
}

int RootPaths::SetRoot1(const char* d) { return SetRoot(root1, d); }
int RootPaths::SetRoot2(const char* d) { return SetRoot(root2, d); }
int RootPaths::SetRoot3(const char* d) { return SetRoot(root3, d); }
int RootPaths::SetRoot4(const char* d) { return SetRoot(root4, d); }

// Any index other than 1 to 3 gives root 4.
const char* RootPaths::Root(int index) const {
    switch (index) {
    case 1: return root1;
    case 2: return root2;
    case 3: return root3;
    default: return root4;
    }
}

const char* RootPaths::Build(const char* root, const char* name) {
    // The atomic step gives each call its own number, so concurrent builds start on different
    // buffers. The first build uses buffer 1, the sixteenth buffer 0, and the seventeenth
    // overwrites buffer 1.
    uint32_t n = ringCounter.fetch_add(1) + 1;
    // ringMask is a public field; the second mask keeps the index below 16 whatever it holds.
    char* out = pathRing[n & ringMask & (kPathRingSize - 1)];
    if (!name) name = "";
    // Must live until the snprintf, because name may point into it.
    char clamped[kPathMax];
    if (HasDotDot(name)) name = ClampRelativePath(name, clamped, sizeof(clamped));
    std::snprintf(out, kPathMax, "%s/%s", root, name);
    return out;
}

const char* RootPaths::MakePathRoot1(const char* name) { return Build(root1, name); }
const char* RootPaths::MakePathRoot2(const char* name) { return Build(root2, name); }
const char* RootPaths::MakePathRoot3(const char* name) { return Build(root3, name); }
const char* RootPaths::MakePath(const char* name) { return Build(root4, name); }

// A null or empty "from" switches the pair off, since ApplyPathSubstitutions skips empty patterns.
int RootPaths::SetPathSubstitution(int index, const char* from, const char* to) {
    if (index < 0 || index > 3) return 0;
    CopyText(substitutions[index].from, from ? from : "", sizeof(substitutions[index].from));
    CopyText(substitutions[index].to, to ? to : "", sizeof(substitutions[index].to));
    return 1;
}

// Makes one pass from left to right and does not scan replaced text again, so a "to" that contains
// its own "from" cannot loop. With a to b and b to c, "ab" becomes "bc". Returns 1 even when the
// result is cut.
int RootPaths::ApplyPathSubstitutions(char* destination, const char* text, size_t capacity) {
    if (!destination || capacity == 0) return 1;
    // Collected apart from the output, so destination may be the same buffer as text.
    std::string out;
    const char* rest = text ? text : "";
    for (;;) {
        const char* best = nullptr;
        int bestIndex = -1;
        for (int i = 0; i < 4; ++i) {
            if (!substitutions[i].from[0]) continue;
            const char* hit = std::strstr(rest, substitutions[i].from);
            // The strict comparison keeps the lower index when two patterns match at the same
            // place.
            if (hit && (!best || hit < best)) {
                best = hit;
                bestIndex = i;
            }
        }
        if (!best) break;
        out.append(rest, best);
        out.append(substitutions[bestIndex].to);
        rest = best + std::strlen(substitutions[bestIndex].from);
    }
    out.append(rest);
    CopyText(destination, out.c_str(), capacity);
    return 1;
}

// Rebuilds the name component by component. "a/./b/../c" grows to "a/", then "a/b/", falls back to
// "a/" and ends as "a/c"; "../../x" gives "x". The result is copied out last, so out may be name
// itself.
char* ClampRelativePath(const char* name, char* out, size_t capacity) {
    if (!out || capacity == 0) return out;
    std::string result;
    std::vector<size_t> marks;  // length of result before each kept component
    const char* p = name ? name : "";
    // A leading separator is kept as written.
    while (*p == '/' || *p == '\\') result.push_back(*p++);
    size_t base = result.size();
    while (*p) {
        const char* q = p;
        while (*q && *q != '/' && *q != '\\') ++q;
        std::string part(p, q);
        char sep = *q;
        if (part == "..") {
            // Cutting back to the mark removes the last kept component together with its
            // separator. With no mark left, the ".." is dropped.
            if (!marks.empty()) {
                result.resize(marks.back());
                marks.pop_back();
            }
        } else if (part != "." && !part.empty()) {
            marks.push_back(result.size());
            result.append(part);
            if (sep) result.push_back(sep);
        }
        p = *q ? q + 1 : q;
    }
    (void)base;
    // A kept trailing separator after a dropped last component is harmless;
    // drop one only when the name itself did not end in a separator.
    size_t len = name ? std::strlen(name) : 0;
    // "a/b/.." leaves "a/" and is trimmed to "a", while "a/b/../" keeps its slash. Leading
    // separators count in base and are not trimmed, so "/.." gives "/".
    bool endsWithSep = len > 0 && (name[len - 1] == '/' || name[len - 1] == '\\');
    if (!endsWithSep && !result.empty() && (result.back() == '/' || result.back() == '\\') &&
        result.size() > base)
        result.pop_back();
    CopyText(out, result.c_str(), capacity);
    return out;
}

// Returns the full folder length even when the copy is cut, so a caller can compare it with
// capacity. A sole separator at the start, as in "/x", also gives ".".
int DirectoryOfPath(const char* fullPath, char* destination, int capacity) {
    std::string dir;
    if (!fullPath || !*fullPath) {
        dir = ".";
    } else {
        const char* last = nullptr;
        for (const char* p = fullPath; *p; ++p)
            if (*p == '/' || *p == '\\') last = p;
        if (!last || last == fullPath)
            dir = ".";
        else
            dir.assign(fullPath, last);
    }
    if (destination && capacity > 0) CopyText(destination, dir.c_str(), static_cast<size_t>(capacity));
    return static_cast<int>(dir.size());
}

int GetExeDirectory(char* destination, int capacity) {
    std::string exe = plat::ExecutablePath();
    // A one-byte probe measures the folder first. The length must stay below capacity to leave
    // room for the terminator.
    char probe[1];
    const int length = DirectoryOfPath(exe.c_str(), probe, 1);
    // A cut folder name would name another folder: refuse it.
    if (length >= capacity) {
        plat::Alert("exe directory path too long\n");
        if (destination && capacity > 0) destination[0] = 0;
        return 0;
    }
    return DirectoryOfPath(exe.c_str(), destination, capacity);
}

int GetExeDirectoryAlias(char* destination, int capacity) { return GetExeDirectory(destination, capacity); }

int GetMs0Directory(char* destination, int capacity) {
    if (destination && capacity > 0) CopyText(destination, "ms0:", static_cast<size_t>(capacity));
    return 4;
}

int GetDataRootForMode(int mode, char* destination, int capacity) {
    if (mode == 2) return GetMs0Directory(destination, capacity);
    return GetExeDirectory(destination, capacity);
}

// "Data/Map.BIN" becomes "data/map.bin" with extension position 8 and name position 5. The dot is
// sought in the whole path, folders included.
void NormalizePath(char* path, int* extensionPos, int* namePos) {
    if (!path) {
        if (extensionPos) *extensionPos = 0;
        if (namePos) *namePos = 0;
        return;
    }
    int len = 0;
    int lastDot = -1;
    int lastSep = -1;
    for (char* p = path; *p; ++p, ++len) {
        *p = LowerAscii(*p);
        if (*p == '.') lastDot = len;
        if (*p == '/' || *p == '\\') lastSep = len;
    }
    if (extensionPos) *extensionPos = lastDot >= 0 ? lastDot : len;
    if (namePos) *namePos = lastSep + 1;
}

namespace {
// Works on the whole path, however long: the name part is what follows the
// last separator, so a long folder part cannot cut the name.
void NamePart(char* destination, const char* path, size_t capacity, bool cutExtension) {
    // A capacity of 0 must leave here, or capacity - 1 below would wrap.
    if (!destination || capacity == 0) return;
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    size_t len = std::strlen(name);
    // A dot at the name's start is no extension.
    if (cutExtension) {
        // Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".cfg" stays whole.
        const char* dot = std::strrchr(name, '.');
        if (dot && dot > name) len = static_cast<size_t>(dot - name);
    }
    size_t n = len < capacity - 1 ? len : capacity - 1;
    for (size_t i = 0; i < n; ++i) destination[i] = LowerAscii(name[i]);
    destination[n] = 0;
}
}  // namespace

void GetFileTitle(char* destination, const char* path, size_t capacity) {
    NamePart(destination, path, capacity, true);
}

void GetFileName(char* destination, const char* path, size_t capacity) {
    NamePart(destination, path, capacity, false);
}

// Null equals nothing, not even another null. Names that agree for maxLength characters count as
// equal, and the test for 0 stops the loop before it reads past both terminators.
bool SameFileName(const char* a, const char* b, size_t maxLength) {
    if (!a || !b) return false;
    for (size_t i = 0; i < maxLength; ++i) {
        char ca = LowerAscii(a[i]);
        char cb = LowerAscii(b[i]);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}
