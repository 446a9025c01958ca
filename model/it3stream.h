#pragma once
// Byte sources of the it3 readers: an open CSafeFile or a block in memory.
// The readers check every size against the bytes really there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSafeFile;

class It3Stream {
public:
    virtual ~It3Stream() = default;
    // Bytes copied (fewer at the end).
    virtual size_t Read(void* destination, size_t bytes) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t Tell() const = 0;
    virtual uint64_t Size() const = 0;
    // The whole source when it lies in memory, else null.
    virtual const uint8_t* Memory() const { return nullptr; }
    // Gives back the last n bytes read (a look-ahead the reader did not use).
    void Unread(uint64_t n) {
        if (n == 0 || n > bytesRead) return;
        Seek(Tell() - n);
        bytesRead -= n;
    }

    // Name of the file with extension, lower case (the node's m_file).
    char fileName[64] = {};
    // The whole path the file was opened by (empty for memory): alerts name it.
    std::string path;
    // Bytes taken from the source by Read.
    uint64_t bytesRead = 0;
};

class It3MemoryStream : public It3Stream {
public:
    It3MemoryStream(const uint8_t* data, size_t size, const char* name = "memory.it3");
    size_t Read(void* destination, size_t bytes) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() const override { return position_; }
    uint64_t Size() const override { return size_; }
    const uint8_t* Memory() const override { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t position_ = 0;
};

class It3FileStream : public It3Stream {
public:
    It3FileStream(CSafeFile& file, const char* name, const char* path = nullptr);
    size_t Read(void* destination, size_t bytes) override;
    bool Seek(uint64_t position) override;
    uint64_t Tell() const override;
    uint64_t Size() const override { return size_; }

private:
    CSafeFile& file_;
    uint64_t size_;
};
