#include "core/filesystem.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/filecache.h"
#include "core/module.h"
#include "core/pack.h"
#include "core/path.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/fs.h"

// Window pool of the buffered disk files (safefile.cpp).
void ResetSafeFileWindows();
// Moves handles off the read windows (safefile.cpp).
void DetachSafeFileWindows();
// File locks 1..4 (safefile.cpp).
void InitFileSemas();
void DestroyFileSemas();

namespace {

CSema g_asyncSema;
CSema g_ccmSema;
std::atomic<uint8_t*> g_readBuffer{nullptr};
std::atomic<uint8_t*> g_packInput{nullptr};
std::atomic<uint8_t*> g_lzWork{nullptr};
std::atomic<uint8_t*> g_packOutput{nullptr};
std::atomic<uint8_t*> g_scratch{nullptr};
std::atomic<uint8_t*> g_packWindow{nullptr};
CSound* g_soundLink = nullptr;
std::atomic<SoundFileNotice> g_soundFileNotice{nullptr};

void MakeBuffer(std::atomic<uint8_t*>& slot, uint32_t size, const char* tag, bool zero) {
    if (slot.load()) return;
    uint8_t* p = static_cast<uint8_t*>(CoreMalloc(size, tag, kMallocNormal));
    if (p && zero) std::memset(p, 0, size);
    slot.store(p);
}

void FreeBuffer(std::atomic<uint8_t*>& slot) {
    uint8_t* p = slot.exchange(nullptr);
    if (p) CoreFree(p);
}

}  // namespace

CSema& CCmSema() { return g_ccmSema; }
CCmLock::CCmLock() { g_ccmSema.Enter(); }
CCmLock::~CCmLock() { g_ccmSema.Leave(); }

uint8_t* FileSysReadWindows() { return g_readBuffer.load(); }
uint8_t* FileSysPackInputBuffer() { return g_packInput.load(); }
uint8_t* FileSysLzWorkBuffer() { return g_lzWork.load(); }
uint8_t* FileSysPackOutputBuffer() { return g_packOutput.load(); }
uint8_t* FileSysScratchBuffer() { return g_scratch.load(); }
uint8_t* FileSysPackWindow() { return g_packWindow.load(); }
bool FileSystemStarted() { return g_packInput.load() != nullptr; }

int FileSysBuffersInit() {
    MakeBuffer(g_readBuffer, kReadBufferSize, "READBUFF", false);
    MakeBuffer(g_packInput, kPackInputBufferSize, "LIBFILE_MAXPACKBUFF", false);
    MakeBuffer(g_lzWork, kLzWorkBufferSize, "packs2", true);
    MakeBuffer(g_packOutput, kPackOutputBufferSize, "MAXPACKBUFF2", false);
    MakeBuffer(g_scratch, kScratchBufferSize, "MAXPACKBUFF2", false);
    MakeBuffer(g_packWindow, kPackWindowSize, "PACKWIN", false);
    ResetSafeFileWindows();
    InitFileSemas();
    return 0;
}

int FileSystemInit() {
    std::printf("//////////////////////////////////////////\n");
    std::printf("// VarnokFileSystem Init                //\n");
    std::fflush(stdout);
    // A second start-up keeps locks that are already set up (and maybe held).
    if (g_asyncSema.Count() == 0) g_asyncSema.Init("ASyncSem");
    if (g_ccmSema.Count() == 0) g_ccmSema.Init("CCmSema");
    ResetCCLmSlots();
    FileSysBuffersInit();
    ResetLoadCC();
    char dir[kPathMax];
    // Without the folder no settings file is read: the defaults apply.
    if (GetExeDirectory(dir, sizeof(dir)) > 0)
        ReadConfig((std::string(dir) + "/config.ini").c_str());
    else
        ReadConfig(nullptr);
    return 0;
}

int FileSystemEnd() {
    // A save still being written needs the heap its copy lives in.
    WaitWriteAsync();
    // The pack handle reads through "PACKWIN": it cannot outlive it.
    if (FileSystemStarted() && IsPackMode()) ClosePackArchive();
    // Handles the caller still holds go on without their windows.
    if (FileSystemStarted()) {
        FileSemaLock disk(0);
        DetachSafeFileWindows();
    }
    FreeBuffer(g_lzWork);
    FreeBuffer(g_packInput);
    FreeBuffer(g_packOutput);
    FreeBuffer(g_scratch);
    FreeBuffer(g_packWindow);
    FreeBuffer(g_readBuffer);
    DestroyFileSemas();
    return 0;
}

int ReadTitleId(char* destination, const char* path) {
    CSafeFile f;
    if (!f.Open(path, "rb")) return 0;
    // Whatever the file holds, its first nine bytes are the id: nothing
    // checks them, and nothing else reads the value.
    int n = f.Read(destination, 1, 9);
    f.Close();
    if (n < 0) n = 0;
    destination[n] = 0;
    return 1;
}

void ReadConfigFile(const char* fileName) {
    char dir[kPathMax];
    if (GetExeDirectory(dir, sizeof(dir)) <= 0) {
        ReadConfig(nullptr);
        return;
    }
    std::string path = std::string(dir) + "/" + (fileName ? fileName : "");
    ReadConfig(path.c_str());
}

int FileSysSetSoundLink(CSound* client) {
    g_soundLink = client;
    return 0;
}

CSound* FileSysSoundLink() { return g_soundLink; }

SoundFileNotice FileSysSetSoundFileNotice(SoundFileNotice notice) {
    return g_soundFileNotice.exchange(notice, std::memory_order_acq_rel);
}

void FileSysNotifyFileRead(const char* path, const void* data, uint32_t size) {
    CSound* link = g_soundLink;
    const SoundFileNotice notice = g_soundFileNotice.load(std::memory_order_acquire);
    if (link && notice) notice(link, path, data, size);
}

// The sound client sends nothing for codes below -2, so the notices end here.
int FileSysNotifyA(const char*) { return 0; }
int FileSysNotifyB(const char*) { return 0; }

int FileSysNotifyExt(const char*, const char* text) {
    if (text && std::strlen(text) > 3) {
        char message[512];
        std::snprintf(message, sizeof(message),
                      "DA----------------------------!!!!!! %s wa 3moji ika ja nai YO!!!!!!\n", text);
        plat::Alert(message);
    }
    return 0;
}

int FileSysNop() { return 0; }
int FileSysNop2(int, int) { return 0; }
