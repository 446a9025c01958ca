#pragma once
// Settings files with the private-profile behaviour the settings code relies
// on: "[section]" headers and "key=value" lines, sections and keys matched
// without regard to case (first match wins), values trimmed of surrounding
// blanks and of one pair of enclosing quotes, ';' lines are comments.

#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// Settings files are small; anything larger is not one.
constexpr size_t kIniMaxFileSize = 1u << 20;

// A settings file read once, for many lookups. Only the first occurrence of
// a section is read when its name appears twice.
class IniFile {
public:
    // False (and the file reads as empty) when it is missing, not a regular
    // file, unreadable or larger than kIniMaxFileSize.
    bool Load(const char* path);
    bool Loaded() const { return loaded_; }
    // As IniGetInt / IniGetString below, on the loaded text.
    int GetInt(const char* section, const char* key, int def) const;
    size_t GetString(const char* section, const char* key, const char* def, char* buffer, size_t size) const;
    // The raw value, or false when section or key is missing.
    bool Lookup(const char* section, const char* key, std::string& out) const;

private:
    std::vector<std::string> lines_;
    bool loaded_ = false;
};

// The value of key as a 32-bit integer: optional blanks, an optional sign,
// then the leading decimal digits (0 when there are none). def when the file,
// the section or the key is missing, or the value is empty.
int IniGetInt(const char* section, const char* key, int def, const char* path);

// Copies the value of key (or def when it is missing) into buffer, cut to
// size - 1 characters and terminated. Returns the characters copied.
size_t IniGetString(const char* section, const char* key, const char* def, char* buffer,
                    size_t size, const char* path);

// Sets key to value in section, creating the file, the section or the key as
// needed and keeping every other line. A null value removes the key, a null
// key removes the whole section. Returns false when the file cannot be written.
bool IniWriteString(const char* section, const char* key, const char* value, const char* path);

}  // namespace plat
