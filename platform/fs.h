#pragma once
// Platform file functions. Data names are case-insensitive and may use either
// slash, so data copied from Windows plays as it is: every path handed to
// these functions is resolved component by component against the folders on
// disk (ASCII case folding), with one cached listing per folder.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// The existing file or folder that path names, whatever the case of its
// components and whichever slash it uses. When some component does not
// exist, the resolved existing prefix followed by the rest as given (with '/'
// separators), so that a new file is created in the existing folder.
std::string ResolvePath(const std::string& path);

// fopen on the resolved path. Opening for writing or appending refreshes
// the cached listing of the file's folder.
std::FILE* OpenFile(const char* path, const char* mode);

// Full path of the running executable ("" when unknown).
std::string ExecutablePath();
// Folder of the running executable, without trailing separator ("." when unknown).
std::string ExecutableDirectory();

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Size in bytes of a regular file; -1 when it does not exist.
int64_t FileSize(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
bool RemoveFile(const std::string& path);

struct DirEntry {
    std::string name;  // as on disk
    bool isDirectory = false;
    int64_t size = 0;
};
// Entries of a folder whose names match the wildcard pattern ('*' any run,
// '?' one character, case-insensitive); "." and ".." are left out. Sorted by
// name. A path such as "save/*.dat" may also be given in one piece to
// FindFilesMatching.
std::vector<DirEntry> ListDirectory(const std::string& directory, const std::string& pattern = "*");
std::vector<DirEntry> FindFilesMatching(const std::string& pathPattern);

// Wildcard match with ASCII case folding.
bool WildcardMatch(const char* pattern, const char* text);

// Forgets cached folder listings (all of them when path is empty).
void InvalidateDirectoryCache(const std::string& path = std::string());

}  // namespace plat
