/*
 * Maps Windows-style names onto a case-sensitive disk and does the program's file work on the
 * result. The public functions that take a path send it through ResolvePath, which walks it
 * component by component and asks FindInFolder for the real spelling, using folder listings kept
 * in a cache shared by all threads under one mutex. Code here that creates, removes or renames an
 * entry drops the affected listing afterwards, so the next lookup reads the folder again.
 * AtomicFile builds new content in a temporary beside the target and is used in the order Open,
 * Write, Commit; RemoveStaleTemporaries recognises leftovers by the name pattern Open gives them.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <unordered_map>

namespace plat {

namespace {

// Works on bytes and ignores the locale, so the bytes of UTF-8 letters outside ASCII pass
// unchanged and such letters match only in their exact case.
char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = FoldChar(c);
    return out;
}

// One cached folder listing: folded name -> name on disk. The folder's
// modification time tells when the listing is stale (files created by other
// programs or by tests).
struct Listing {
    struct timespec mtime {};
    // Kept beside mtime because a program can set a folder's modification time back, while the
    // change time moves on regardless.
    struct timespec ctime {};
    struct timespec takenAt {};
    std::unordered_map<std::string, std::string> byFolded;
};

// Folder times advance in coarse ticks, so a listing taken within a second of
// the folder's last change may miss a file made in the same tick.
bool MayBeStale(const Listing& l) {
    int64_t taken = static_cast<int64_t>(l.takenAt.tv_sec) * 1000000000 + l.takenAt.tv_nsec;
    int64_t changed = static_cast<int64_t>(l.ctime.tv_sec) * 1000000000 + l.ctime.tv_nsec;
    int64_t modified = static_cast<int64_t>(l.mtime.tv_sec) * 1000000000 + l.mtime.tv_nsec;
    // With a change at 9.9 s, a listing taken at 10.4 s is suspect (0.5 s apart) and one taken at
    // 12.0 s is not. A folder time ahead of the clock gives a negative difference and also counts
    // as suspect.
    return taken - std::max(changed, modified) < 1000000000;
}

std::mutex g_cacheMutex;
// Keyed by the folder path as ResolvePath spells it while walking, with "." for the start of a
// relative path. Every access needs g_cacheMutex.
std::unordered_map<std::string, Listing> g_cache;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The name on disk of entry `name` in folder `dir` (an existing, resolved
// folder): the exact name when it exists, else the first case-insensitive
// match in name order. Empty when none. Caller holds g_cacheMutex.
std::string FindInFolder(const std::string& dir, const std::string& name, bool refresh = false) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    // A cached listing is used only while both folder times still equal those stored with it, so
    // each lookup costs a stat but seldom a full read of the folder.
    auto it = g_cache.find(dir);
    if (refresh || it == g_cache.end() || !SameTime(it->second.mtime, st.st_mtim) ||
        !SameTime(it->second.ctime, st.st_ctim)) {
        Listing listing;
        // The times come from the stat made before the folder is read. An entry added during the
        // read then shows as a mismatch at the next lookup, instead of being hidden behind newer
        // times.
        listing.mtime = st.st_mtim;
        listing.ctime = st.st_ctim;
        clock_gettime(CLOCK_REALTIME, &listing.takenAt);
        if (DIR* d = opendir(dir.c_str())) {
            std::vector<std::string> names;
            while (struct dirent* e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                names.emplace_back(e->d_name);
            }
            closedir(d);
            // readdir gives no fixed order, so sorting makes the choice between names differing
            // only in case repeatable. With "Save.dat" and "save.dat" on disk, a request for
            // "SAVE.DAT" gets "Save.dat", as capitals sort first and emplace keeps the first
            // entry.
            std::sort(names.begin(), names.end());
            for (const std::string& n : names) listing.byFolded.emplace(Fold(n), n);  // first in order wins
        }
        it = g_cache.insert_or_assign(dir, std::move(listing)).first;
    }
    std::string probe = dir == "/" ? "/" + name : dir + "/" + name;
    struct stat est;
    // The exact name is tested on disk before the folded map, so it wins over a case variant that
    // sorts earlier. lstat makes a symbolic link count as present even when its target is missing.
    if (lstat(probe.c_str(), &est) == 0) return name;
    auto f = it->second.byFolded.find(Fold(name));
    if (f != it->second.byFolded.end()) return f->second;
    // A miss in a suspect listing is retried once with a forced read. Passing refresh as true is
    // what ends the recursion, since the second call cannot enter this branch.
    if (!refresh && MayBeStale(it->second)) return FindInFolder(dir, name, true);
    return std::string();
}

std::string Join(const std::string& dir, const std::string& name) {
    // An empty folder stands for the start of a relative path, so the name stays relative. The
    // root case avoids a doubled slash.
    if (dir.empty()) return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

std::string Slashes(const std::string& path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::string ParentOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    // "save.dat" gives ".", "/save.dat" gives "/" and "a/save.dat" gives "a". The "." matches the
    // cache key ResolvePath uses for a bare relative name, so invalidating by this result reaches
    // the right listing.
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

}  // namespace

std::string ResolvePath(const std::string& path) {
    std::string p = Slashes(path);
    if (p.empty()) return p;
    struct stat st;
    // A path that is already right is returned without taking the lock or reading a folder.
    if (stat(p.c_str(), &st) == 0) return p;

    std::vector<std::string> parts;
    size_t i = 0;
    bool absolute = p[0] == '/';
    // Empty components are dropped, so "Data//Save.DAT" yields "Data" and "Save.DAT". The loop
    // runs while i equals the size too; the last component sets i to one past the size, which ends
    // it.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    std::string current = absolute ? "/" : std::string();
    // Held for the whole walk because FindInFolder reads and rewrites the cache. The mutex is not
    // recursive, so nothing called below may use InvalidateDirectoryCache or ResolvePath.
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        // These are kept as written and not looked up, because listings leave them out; the system
        // interprets them when the path is used.
        if (part == "." || part == "..") {
            current = Join(current, part);
            continue;
        }
        std::string onDisk = FindInFolder(current.empty() ? "." : current, part);
        if (onDisk.empty()) {
            // With only "data" on disk, "Data\New\a.sav" becomes "data/New/a.sav": the existing
            // part takes its disk spelling and the rest keeps the caller's.
            for (size_t r = k; r < parts.size(); ++r) current = Join(current, parts[r]);
            return current;
        }
        current = Join(current, onDisk);
    }
    return current.empty() ? p : current;
}

std::FILE* OpenFile(const char* path, const char* mode) {
    if (!path || !*path || !mode) return nullptr;
    std::string resolved = ResolvePath(path);
    struct stat st;
    // On Linux fopen can open a folder for reading and fail only at the first read, so folders are
    // turned away here.
    if (stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;  // a folder is no file
    // The plus sign is in the set because "r+" can write as well.
    bool writes = std::strpbrk(mode, "wWaA+") != nullptr;
    // Close-on-exec: a program the game starts (the sound server) inherits no open file.
    std::string cloexec(mode);
    if (cloexec.find('e') == std::string::npos) cloexec += 'e';
    std::FILE* f = std::fopen(resolved.c_str(), cloexec.c_str());
    if (f && writes) InvalidateDirectoryCache(ParentOf(resolved));
    return f;
}

namespace {
std::mutex g_exeOverrideMutex;
std::string g_exeOverride;
}  // namespace

void OverrideExecutablePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_exeOverrideMutex);
    g_exeOverride = path;
}

std::string ExecutablePath() {
    {
        // The inner block releases the lock before the link is read.
        std::lock_guard<std::mutex> lock(g_exeOverrideMutex);
        if (!g_exeOverride.empty()) return g_exeOverride;
    }
    char buf[4096];
    // readlink adds no terminator, so one byte of the buffer is held back for the zero written
    // below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return std::string(buf);
}

std::string ExecutableDirectory() {
    std::string exe = ExecutablePath();
    size_t cut = exe.find_last_of('/');
    if (cut == std::string::npos || cut == 0) return ".";
    return exe.substr(0, cut);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (stat(ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileWriteTime(const std::string& path, int64_t* nanoseconds) {
    struct stat st;
    if (stat(ResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A null pointer is accepted, which lets a caller ask only whether the regular file exists.
    if (nanoseconds)
        *nanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
    return true;
}

bool CreateDirectories(const std::string& path) {
    std::string p = ResolvePath(path);
    if (p.empty()) return false;
    std::string built;
    size_t i = 0;
    if (p[0] == '/') {
        built = "/";
        i = 1;
    }
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) {
            std::string part = p.substr(i, j - i);
            built = built.empty() ? part : Join(built, part);
            // For "a/b/c" this tries "a", "a/b" and "a/b/c" in turn. EEXIST is also reported when
            // a plain file has the name, which is why the final DirectoryExists decides the
            // result.
            if (mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) return false;
            InvalidateDirectoryCache(ParentOf(built));
        }
        i = j + 1;
    }
    return DirectoryExists(p);
}

bool RemoveFile(const std::string& path) {
    std::string p = ResolvePath(path);
    bool ok = std::remove(p.c_str()) == 0;
    if (ok) InvalidateDirectoryCache(ParentOf(p));
    return ok;
}

bool WildcardMatch(const char* pattern, const char* text) {
    // starP remembers the latest '*' and starT the text position where its run currently ends. On
    // a mismatch the run grows by one character and matching resumes after the star: "*.dat"
    // against "a.b.dat" fails at the first dot, then succeeds at the second. Only the latest star
    // needs retrying, so no recursion is needed.
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*text) {
        if (*pattern == '*') {
            starP = pattern++;
            starT = text;
        } else if (*pattern == '?' || (*pattern && FoldChar(*pattern) == FoldChar(*text))) {
            ++pattern;
            ++text;
        } else if (starP) {
            pattern = starP + 1;
            text = ++starT;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

std::vector<DirEntry> ListDirectory(const std::string& directory, const std::string& pattern) {
    std::vector<DirEntry> out;
    std::string dir = ResolvePath(directory.empty() ? "." : directory);
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!WildcardMatch(pattern.c_str(), e->d_name)) continue;
        DirEntry entry;
        entry.name = e->d_name;
        struct stat st;
        // stat follows links, so a link to a folder is listed as a folder. An entry whose stat
        // fails, such as a dangling link, stays in the list as a non-folder of size 0.
        if (stat(Join(dir, entry.name).c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.size = entry.isDirectory ? 0 : static_cast<int64_t>(st.st_size);
        }
        out.push_back(std::move(entry));
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
}

std::vector<DirEntry> FindFilesMatching(const std::string& pathPattern) {
    std::string p = Slashes(pathPattern);
    size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) return ListDirectory(".", p);
    return ListDirectory(cut == 0 ? "/" : p.substr(0, cut), p.substr(cut + 1));
}

void InvalidateDirectoryCache(const std::string& path) {
    // Takes the cache mutex, so it must not be called with that mutex held. The path is used as
    // the key unchanged, so it has to be spelled as ResolvePath returns it.
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (path.empty())
        g_cache.clear();
    else
        g_cache.erase(path);
}

bool ReadRegularFile(const std::string& path, size_t maxSize, std::string& out) {
    out.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; the type test follows.
    const int fd = open(ResolvePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The checks use the open descriptor rather than the path, so they describe the very file that
    // is read even if the name is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxSize;
    if (ok) {
        // The size may change while reading: never take more than maxSize.
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        for (;;) {
            if (got == out.size()) {
                // At the limit one extra byte is probed: a file of exactly maxSize bytes passes,
                // and one that has grown past it fails.
                if (out.size() >= maxSize) {
                    char probe;
                    if (read(fd, &probe, 1) > 0) ok = false;
                    break;
                }
                // A full buffer does not prove the end of the file, so it grows until read returns
                // 0. A 10-byte file with a limit of 100 fills 10 bytes, grows to 100, reads 0 and
                // is trimmed back to 10.
                out.resize(std::min(maxSize, out.size() + 4096));
            }
            const ssize_t n = read(fd, &out[got], out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
    }
    close(fd);
    if (!ok) out.clear();
    return ok;
}

namespace {

std::atomic<WriteFailureHook> g_writeHook{nullptr};
// Shared by all AtomicFile objects, so two writers to one target in this process get different
// temporary names.
std::atomic<uint32_t> g_tempCounter{0};

// The file a chain of symbolic links ends at (the path itself when it is no link).
bool FollowLinks(std::string& path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        // A path that does not exist also ends the chain successfully, so a link to a file not yet
        // made leads to that file being created.
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
        if (n <= 0) return false;
        buf[n] = 0;
        // A relative link counts from the folder holding the link: "saves/a.dat" pointing to
        // "../b.dat" becomes "saves/../b.dat".
        path = buf[0] == '/' ? std::string(buf) : Join(ParentOf(path), buf);
    }
    return false;  // a loop
}

std::atomic<uint64_t> g_folderSyncs{0}, g_folderSyncNanoseconds{0};

bool SyncFolder(const std::string& dir) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL means the file system does not support syncing a folder, which is not treated as a
    // failure. errno is read before close can change it.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    g_folderSyncs.fetch_add(1, std::memory_order_relaxed);
    g_folderSyncNanoseconds.fetch_add(
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()),
        std::memory_order_relaxed);
    return ok;
}

}  // namespace

FolderSyncTotals GetFolderSyncTotals() {
    return {g_folderSyncs.load(std::memory_order_relaxed), g_folderSyncNanoseconds.load(std::memory_order_relaxed)};
}

bool ReplaceFolder(const std::string& staged, const std::string& target) {
    const std::string from = ResolvePath(staged), to = ResolvePath(target);
    bool ok = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
    // An exchange needs both names to exist, so ENOENT may mean that either is missing. The plain
    // rename is tried only when staged is there and target is not, and RENAME_NOREPLACE makes it
    // fail if a target has appeared since.
    if (!ok && errno == ENOENT && !DirectoryExists(to) && DirectoryExists(from))
        ok = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    if (!ok) return false;
    SyncFolder(ParentOf(to));
    // Everything is dropped because listings are keyed by path, and the paths below both folders
    // now lead to different content.
    InvalidateDirectoryCache();
    return true;
}

void SetWriteFailureHook(WriteFailureHook hook) { g_writeHook.store(hook); }

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& path, bool append) {
    // Reopening an object drops any uncommitted temporary first, so one object serves one target
    // at a time.
    Discard();
    failed_ = false;
    size_ = 0;
    if (path.empty()) return false;
    std::string target = ResolvePath(path);
    // rename replaces a link itself and not what it points to, so the final file has to be found
    // before the temporary is named.
    if (!FollowLinks(target)) return false;
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    // A file without write bits is read-only even to a user that could bypass them.
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
        return false;
    if (!exists && errno != ENOENT) return false;
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;

    const std::string dir = ParentOf(target);
    int fd = -1;
    // O_EXCL refuses a name already in use, perhaps left by an earlier process with the same id,
    // and the next counter value is tried. Any other error ends the loop, as a new name would not
    // help. The temporary sits beside the target because rename cannot cross file systems.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof(suffix), ".%ld.%u.tmp", static_cast<long>(getpid()),
                      g_tempCounter.fetch_add(1));
        temp_ = target + suffix;
        fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        temp_.clear();
        return false;
    }
    // The umask applied at creation; an existing file keeps its own mode.
    if (exists) (void)fchmod(fd, mode);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    target_ = target;
    if (append && exists) {
        std::FILE* in = std::fopen(target.c_str(), "rbe");
        if (!in) {
            Discard();
            return false;
        }
        char buf[65536];
        size_t n;
        // The copy goes through Write, so size_ counts the old bytes and the write hook sees them
        // too.
        while ((n = std::fread(buf, 1, sizeof(buf), in)) > 0)
            if (!Write(buf, n)) break;
        if (std::ferror(in)) failed_ = true;
        std::fclose(in);
        if (failed_) {
            Discard();
            return false;
        }
    }
    return true;
}

bool AtomicFile::Write(const void* data, size_t size) {
    if (!file_ || failed_) return false;
    // Returns before the hook is asked, which leaves size 0 to mean Commit's flush.
    if (size == 0) return true;
    // One failure is sticky: later writes are refused and Commit cannot rename, so a file with a
    // gap never reaches the target.
    if (WriteFailureHook hook = g_writeHook.load(); hook && !hook(size_, size)) {
        failed_ = true;
        return false;
    }
    if (std::fwrite(data, 1, size, file_) != size) {
        failed_ = true;
        return false;
    }
    size_ += static_cast<int64_t>(size);
    return true;
}

bool AtomicFile::Commit() {
    if (!file_) return false;
    bool ok = !failed_;
    // The flush is where a full disk shows for writes the buffer took.
    if (WriteFailureHook hook = g_writeHook.load(); ok && hook && !hook(size_, 0)) ok = false;
    // fsync covers only what the kernel already has, so the stdio buffer must be flushed first.
    // fclose runs even after a failure to release the handle, and the rename waits for its result.
    if (std::fflush(file_) != 0) ok = false;
    if (ok && fsync(fileno(file_)) != 0) ok = false;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temp_.c_str());
        temp_.clear();
        failed_ = true;
        return false;
    }
    // Clearing the name tells Discard, and so the destructor, that nothing is left to delete.
    temp_.clear();
    const std::string dir = ParentOf(target_);
    SyncFolder(dir);
    InvalidateDirectoryCache(dir);
    return true;
}

void AtomicFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

namespace {

// Digits only, at least one, and a value that fits.
bool DecimalField(const std::string& text, long long max, long long* value) {
    // The length limit and the test after each digit stop v before it can overflow, given the
    // limits passed here. The output is left untouched on failure.
    if (text.empty() || text.size() > 19) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > max) return false;
    }
    *value = v;
    return true;
}

// The writer's process id of a temporary's name, or 0 when the name is not
// one of "<target>.<pid>.<n>.tmp".
pid_t TemporaryOwner(const std::string& name) {
    static const std::string kSuffix = ".tmp";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return 0;
    const std::string stem = name.substr(0, name.size() - kSuffix.size());
    const size_t counterDot = stem.rfind('.');
    // A dot at position 0 is refused before 1 is subtracted, as the unsigned position would wrap
    // and the search would cover the whole name.
    if (counterDot == std::string::npos || counterDot == 0) return 0;
    const size_t pidDot = stem.rfind('.', counterDot - 1);
    if (pidDot == std::string::npos || pidDot == 0) return 0;  // the target's name must not be empty
    long long counter = 0, pid = 0;
    // "save.dat.1234.7.tmp" gives counter 7 and process id 1234, while "save.dat.tmp" fails
    // because "save" is not a number. An id of 0 is refused, since kill would take it as the
    // caller's own process group.
    if (!DecimalField(stem.substr(counterDot + 1), UINT_MAX, &counter) ||
        !DecimalField(stem.substr(pidDot + 1, counterDot - pidDot - 1), INT_MAX, &pid) || pid <= 0)
        return 0;
    return static_cast<pid_t>(pid);
}

// A process that exists, whoever owns it.
bool ProcessAlive(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int RemoveStaleTemporaries(const std::string& folder) {
    const std::string dir = ResolvePath(folder.empty() ? std::string(".") : folder);
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        const pid_t owner = TemporaryOwner(name);
        if (owner == 0 || ProcessAlive(owner)) continue;
        const std::string path = Join(dir, name);
        struct stat st;
        // lstat keeps a symbolic link with a matching name from passing as the regular file it
        // points to.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(d);
    if (removed) InvalidateDirectoryCache(dir);
    return removed;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, bool append) {
    AtomicFile f;
    if (!f.Open(path, append)) return false;
    // The result can be ignored because a failed write sets failed_, which makes Commit return
    // false and remove the temporary.
    f.Write(data, size);
    return f.Commit();
}

}  // namespace plat
