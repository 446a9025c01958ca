#pragma once
// Settings files with the private-profile behaviour the settings code relies
// on: "[section]" headers and "key=value" lines, sections and keys matched
// without regard to case (first match wins), values trimmed of surrounding
// blanks and of one pair of enclosing quotes, ';' lines are comments.

#include <cstddef>

namespace plat {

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
