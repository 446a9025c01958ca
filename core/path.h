// Root paths, the path ring and the name functions that define file identity
// in the whole file layer (archive members and cache entries are found by the
// lower-cased file name alone).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kPathMax = 260;
constexpr int kPathRingSize = 16;

// The four roots and the rotating result buffers that the graphics kernel
// carries (C3DKV2 holds one of these and offers its operations under the same
// names). A built path stays valid until 16 further builds from any thread.
class RootPaths {
public:
    RootPaths();

    // Counter 0, mask 15 (the kernel's reset).
    void ResetPathRing();

    // Copies the directory (at most 259 characters) and removes one trailing
    // '\' or '/'. Returns the length of the text passed in.
    int SetRoot1(const char* directory);
    int SetRoot2(const char* directory);
    int SetRoot3(const char* directory);
    int SetRoot4(const char* directory);

    // "%s/%s" of the root and the name in the next ring buffer. A name cannot
    // leave its root: ".." components are resolved within the name and never
    // climb above it. Over-long results are cut at 259 characters.
    const char* MakePathRoot1(const char* name);
    const char* MakePathRoot2(const char* name);
    const char* MakePathRoot3(const char* name);
    const char* MakePath(const char* name);  // the data root (root 4)

    // Path substitution pairs (index 0..3); from and to hold up to 31 characters.
    int SetPathSubstitution(int index, const char* from, const char* to);
    // Replaces every earliest occurrence of a non-empty "from" pattern (lowest
    // index wins a tie) by its "to" text. destination holds capacity bytes.
    int ApplyPathSubstitutions(char* destination, const char* text, size_t capacity = kPathMax);

    const char* Root(int index) const;  // 1..4

    char root1[kPathMax];
    char root2[kPathMax];
    char root3[kPathMax];
    char root4[kPathMax];
    char pathRing[kPathRingSize][kPathMax];
    struct Substitution {
        char from[32];
        char to[32];
    } substitutions[4];
    std::atomic<uint32_t> ringCounter;
    uint32_t ringMask;

private:
    const char* Build(const char* root, const char* name);
};

// Writes name into out (capacity bytes) with "." and ".." components
// resolved lexically; ".." never climbs above the start of the name. Either
// slash is accepted and kept. Returns out.
char* ClampRelativePath(const char* name, char* out, size_t capacity);

// Folder of the executable, without trailing separator ("." when unknown).
// Copies at most capacity - 1 characters; returns the full length.
int GetExeDirectory(char* destination, int capacity);
int GetExeDirectoryAlias(char* destination, int capacity);
// "ms0:" (the data root of data mode 2); returns 4.
int GetMs0Directory(char* destination, int capacity);
// The data root for a data mode: 2 -> "ms0:", else the executable's folder.
int GetDataRootForMode(int mode, char* destination, int capacity);
// Folder part of a full path: cut at the last '/' or '\' ("." when none).
int DirectoryOfPath(const char* fullPath, char* destination, int capacity);

// Lower-cases path in place (ASCII letters); extension position = offset of
// the last '.' (length when none); name position = one past the later of the
// last '/' and '\' (0 when none). Either output may be null.
void NormalizePath(char* path, int* extensionPos, int* namePos);
// File name without directory and extension, lower-cased. A '.' at the
// start of the name is no extension. destination holds capacity bytes.
void GetFileTitle(char* destination, const char* path, size_t capacity = kPathMax);
// File name with its extension, lower-cased.
void GetFileName(char* destination, const char* path, size_t capacity = kPathMax);

// Case-insensitive (ASCII) comparison of two file names, each read up to its
// terminator or maxLength bytes, whichever comes first.
bool SameFileName(const char* a, const char* b, size_t maxLength = 1u << 30);

// Bounded copy: at most capacity - 1 bytes and a terminator.
void CopyText(char* destination, const char* source, size_t capacity);
