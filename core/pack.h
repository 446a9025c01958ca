// The pack archive: data.lst (a 1,024-byte head with 255 extension slots,
// then a pre-order tree of 16-byte entries) over data.psa (members at
// 2,048-byte sectors). While a pack is open, files it does not hold cannot be
// read from disk.
#pragma once

#include <cstddef>
#include <cstdint>

class CSafeFileBase;

constexpr uint32_t kPackHeadSize = 1024;
constexpr uint32_t kPackEntrySize = 16;
constexpr uint32_t kPackSectorSize = 2048;

// Opens the directory and the pack. 1 with pack mode on; 0 with pack mode off
// (missing files, or a directory whose sizes or subtree counts leave the file,
// which raises an alert naming it). A pack shorter than its members say is
// opened with an alert naming it; the members past its end cannot be opened.
int OpenPackArchive(const char* directoryPath, const char* packPath);
int ClosePackArchive();
void SetPackDirectoryBuffer(void* block, uint32_t capacity);
bool IsPackMode();
// Finds a member by the path (which begins with the data root of data.lst).
int LookupPackEntry(const char* path, uint32_t* sector, uint32_t* size);
// The lookup on the path as given (used by CSafeFile::Open).
int LookupPackEntryRaw(const char* path, uint32_t* sector, uint32_t* size);
int FormatPackDiscPath(const char* path, char* destination, uint32_t* size, size_t capacity = 64);

// True when the member lies whole inside the open pack file.
bool PackMemberInFile(uint32_t sector, uint32_t size);
// End (in bytes) of the last member a directory image places in the pack.
uint64_t PackExtent(const uint8_t* image, uint32_t size);

// Directory checks on an image of data.lst (used by the reader and the fuzzer):
// true when every count stays inside the image.
bool ValidatePackDirectory(const uint8_t* image, size_t size);

// The walk of path (skipping prefixLength characters) in a directory image of
// size bytes; false when the member is not there.
bool LookupInDirectory(const uint8_t* image, uint32_t size, const char* path, size_t prefixLength,
                       uint32_t* sector, uint32_t* memberSize);

// The shared handle on data.psa (use under file lock 1).
CSafeFileBase& SharedPackHandle();
