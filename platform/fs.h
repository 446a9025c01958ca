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
// Tests: makes ExecutablePath answer path (empty restores the real one).
void OverrideExecutablePath(const std::string& path);
// Folder of the running executable, without trailing separator ("." when unknown).
std::string ExecutableDirectory();

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Size in bytes of a regular file; -1 when it does not exist.
int64_t FileSize(const std::string& path);
// Last-write time of a regular file on disk (nanoseconds since the epoch);
// false when there is no such file.
bool FileWriteTime(const std::string& path, int64_t* nanoseconds);
// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateDirectories(const std::string& path);
bool RemoveFile(const std::string& path);
// Puts the folder staged in the place of target in one step: swapped with an
// existing target (whose old content is then at staged), or renamed when
// there is none. False when it could not be done in one step (the file system
// cannot swap folders, or anything failed); nothing has moved then.
bool ReplaceFolder(const std::string& staged, const std::string& target);
// The folder syncs that make renames durable (after every atomic write and
// folder swap): how many ran and the time they took, since the start. What a
// benchmark reads to tell the sync of the folder from the rest of a write.
struct FolderSyncTotals {
    uint64_t count = 0, nanoseconds = 0;
};
FolderSyncTotals GetFolderSyncTotals();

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

// Reads a whole regular file of at most maxSize bytes into out. False (out
// empty) when it is missing, unreadable, not a regular file (a FIFO or a
// device would block or never end) or larger than maxSize.
bool ReadRegularFile(const std::string& path, size_t maxSize, std::string& out);

// Replacing a file so that a crash, a kill or a full disk never leaves it
// half written: the bytes go to a temporary file beside the target, which is
// flushed, synced and renamed over the target only when every write and the
// close succeeded. The target is the file a symbolic link points to; an
// existing target that is not a regular file or is not writable is refused.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();  // drops an uncommitted temporary file
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // append: the new file starts as a copy of the existing one. False on failure.
    bool Open(const std::string& path, bool append = false);
    // False (and the file is then failed) when not every byte was written.
    bool Write(const void* data, size_t size);
    // Flush, sync, close and rename over the target. False when anything
    // failed since Open; the target then keeps its previous content.
    bool Commit();
    // Drops the temporary file; the target is left as it was.
    void Discard();
    bool IsOpen() const { return file_ != nullptr; }
    bool Failed() const { return failed_; }
    // Bytes written since Open (the copied part of an append included).
    int64_t Size() const { return size_; }
    const std::string& Target() const { return target_; }

private:
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temp_;
    bool failed_ = false;
    int64_t size_ = 0;
};

// Removes from folder the temporary files of AtomicFile writers whose
// process no longer runs: exactly the names "<target>.<pid>.<n>.tmp" (pid and
// n decimal) of regular files whose pid is not a live process. Anything else,
// and the temporaries of this process and of live ones, stays. Returns the
// number of files removed.
int RemoveStaleTemporaries(const std::string& folder);

// One-shot form of AtomicFile.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, bool append = false);

// Test hook: when set, AtomicFile::Write asks it before each write with the
// bytes already written to that file and the size of the write; false makes
// the write fail as on a full disk. Commit asks it with size 0 before its
// flush: false there is a full disk found only when the buffer is written.
using WriteFailureHook = bool (*)(int64_t written, size_t size);
void SetWriteFailureHook(WriteFailureHook hook);

}  // namespace plat
