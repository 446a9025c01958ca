// Start-up and shutdown of the file layer, its locks and work buffers, and
// the small services beside it (title id, sound-link notices, fixed hooks).
#pragma once

#include <cstdint>

class CSema;
class CSound;

// Sizes of the work buffers made at start-up.
constexpr uint32_t kReadBufferSize = 0x40000;       // "READBUFF": eight 32 KB windows
constexpr uint32_t kPackInputBufferSize = 0x80000;  // "LIBFILE_MAXPACKBUFF"
constexpr uint32_t kLzWorkBufferSize = 2097224;     // "packs2"
constexpr uint32_t kPackOutputBufferSize = 2097152; // "MAXPACKBUFF2"
constexpr uint32_t kScratchBufferSize = 307200;     // the second "MAXPACKBUFF2"
// The pack handle's own read window: sequential reads through data.psa grow
// their refills up to this size (see CSafeFileBase::UseOwnWindow).
constexpr uint32_t kPackWindowSize = 0x40000;

// Makes locks and buffers, empties the module slots and the cache, reads
// config.ini from the executable's folder. 0.
int FileSystemInit();
// Frees the work buffers and destroys the file locks. 0; a second call finds
// nothing to free.
int FileSystemEnd();
// The buffer and file-lock part of start-up. 0.
int FileSysBuffersInit();
// True between FileSysBuffersInit and FileSystemEnd.
bool FileSystemStarted();

// Reads the first 9 bytes of the file into destination (at least 10 bytes)
// and terminates them. 1, or 0 when the file cannot be opened.
int ReadTitleId(char* destination, const char* path);
// Reads a settings file of that name in the executable's folder.
void ReadConfigFile(const char* fileName);

// The sound client: the layer keeps it as a pointer it never looks into.
int FileSysSetSoundLink(CSound* client);
CSound* FileSysSoundLink();
// The client's notice of every file the layer has read whole (a module image,
// the members of a cache image): path, bytes and size. The game registers it
// beside the client. Returns the notice it replaces.
using SoundFileNotice = int (*)(CSound* client, const char* path, const void* data, uint32_t size);
SoundFileNotice FileSysSetSoundFileNotice(SoundFileNotice notice);
// Hands a file to the notice; nothing without a client or a notice.
void FileSysNotifyFileRead(const char* path, const void* data, uint32_t size);
// Notices to the sound client (codes -3, -4, -5); the client sends nothing
// for such codes, so they have no effect beyond FileSysNotifyExt's alert.
int FileSysNotifyA(const char* name);
int FileSysNotifyB(const char* name);
int FileSysNotifyExt(const char* format, const char* text);
int FileSysNop();
int FileSysNop2(int x, int y);

// The work buffers (null before start-up).
uint8_t* FileSysReadWindows();
uint8_t* FileSysPackInputBuffer();
uint8_t* FileSysLzWorkBuffer();
uint8_t* FileSysPackOutputBuffer();
uint8_t* FileSysScratchBuffer();
uint8_t* FileSysPackWindow();  // kPackWindowSize bytes

// The module and cache lock "CCmSema".
CSema& CCmSema();

// Scoped hold of "CCmSema".
class CCmLock {
public:
    CCmLock();
    ~CCmLock();
    CCmLock(const CCmLock&) = delete;
    CCmLock& operator=(const CCmLock&) = delete;
};
