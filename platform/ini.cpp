/*
 * Treats an INI file as a list of lines and interprets a line when a lookup or an edit passes over
 * it. Lookups from the free functions and from IniFile both end in LookupLines, but the free ones
 * read the file again on every call, while IniFile keeps the lines of its last Load. An edit
 * changes the list in memory and then writes the whole list back, so text outside the edited place
 * survives. The parsed names, keys and values are views into a line and must not outlive it or a
 * change to it.
 */
#include "platform/ini.h"

#include "platform/fs.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Folds ASCII letters alone, so the result does not depend on the locale; bytes above 0x7F must
// match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Missing and unreadable are kept apart for IniWriteString, which may create a missing file but
// must not replace one it failed to read.
enum class ReadResult { kRead, kMissing, kUnreadable };

ReadResult ReadLines(const char* path, std::vector<std::string>& lines) {
    if (!path) return ReadResult::kUnreadable;
    std::string text;
    // A failed read counts as missing only when no check finds anything at the path, so a
    // directory or an oversized file comes back as unreadable.
    if (!ReadRegularFile(path, kIniMaxFileSize, text))
        return FileExists(path) || DirectoryExists(path) || access(ResolvePath(path).c_str(), F_OK) == 0
                   ? ReadResult::kUnreadable
                   : ReadResult::kMissing;
    // With the UTF-8 byte order mark left in place, a header on the first line would not begin
    // with '[' and its section would be lost.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // Stepping past the newline means a final one adds no empty line: "a=1\n" gives one line,
        // "a=1\n\n" gives two.
        pos = nl + 1;
    }
    return ReadResult::kRead;
}

// Section name of a header line, or false when the line is not a header.
bool SectionOf(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    const size_t close = line.find(']');
    // Text after the bracket is ignored and a missing bracket is tolerated: "[ Video ] x" and
    // "[Video" both give "Video".
    name = Trim(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
    return true;
}

// Key and raw value of a "key=value" line.
bool EntryOf(std::string_view line, std::string_view& key, std::string_view& value) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') return false;
    // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

// The value of section/key, or false when it is not there. Only the first
// occurrence of the section counts.
bool LookupLines(const std::vector<std::string>& lines, const char* section, const char* key, std::string& out) {
    if (!section || !key) return false;
    bool inSection = false, seen = false;
    for (const std::string& line : lines) {
        std::string_view name, k, v;
        if (SectionOf(line, name)) {
            // The next header ends the search, so a later section of the same name is not reached.
            if (inSection) return false;
            inSection = !seen && EqualNoCase(name, section);
            seen = seen || inSection;
            continue;
        }
        if (inSection && EntryOf(line, k, v) && EqualNoCase(k, key)) {
            // The size test keeps a lone quote character as a value, since it would otherwise
            // match itself as both ends of a pair.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            out.assign(v);
            return true;
        }
    }
    return false;
}

bool Lookup(const char* section, const char* key, const char* path, std::string& out) {
    if (!section || !key) return false;
    std::vector<std::string> lines;
    if (ReadLines(path, lines) != ReadResult::kRead) return false;
    return LookupLines(lines, section, key, out);
}

int ParseInt(const std::string& value, int def) {
    // An empty value gives def, but text without leading digits, such as "abc", gives 0.
    if (value.empty()) return def;
    const char* p = value.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    uint32_t result = 0;  // wraps like the 32-bit reader it replaces
    while (*p >= '0' && *p <= '9') result = result * 10u + uint32_t(*p++ - '0');
    // Negating as unsigned keeps the wrap defined: "-5" becomes 0xFFFFFFFB, which is -5 as an int,
    // and "4294967297" wraps to 1.
    if (negative) result = 0u - result;
    return static_cast<int>(result);
}

// size must be at least 1, or size - 1 would wrap; both callers return early on 0. With size 4,
// "hello" is stored as "hel" and 3 is returned.
size_t CopyValue(const std::string& value, char* buffer, size_t size) {
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return n;
}

bool WriteLines(const char* path, const std::vector<std::string>& lines) {
    std::string text;
    // Every line gets CR LF, the last included, so a file that used bare newlines is converted by
    // its first edit.
    for (const std::string& line : lines) text += line + "\r\n";
    return WriteFileAtomic(path, text.data(), text.size());
}

}  // namespace

bool IniFile::Load(const char* path) {
    lines_.clear();
    loaded_ = ReadLines(path, lines_) == ReadResult::kRead;
    if (!loaded_) lines_.clear();
    return loaded_;
}

bool IniFile::Lookup(const char* section, const char* key, std::string& out) const {
    return LookupLines(lines_, section, key, out);
}

int IniFile::GetInt(const char* section, const char* key, int def) const {
    std::string value;
    // Inside the class, Lookup means the member, so this searches lines_ and does not touch the
    // file.
    return Lookup(section, key, value) ? ParseInt(value, def) : def;
}

size_t IniFile::GetString(const char* section, const char* key, const char* def, char* buffer, size_t size) const {
    if (!buffer || size == 0) return 0;
    std::string value;
    // A key that is present with an empty value yields an empty string here, not def, unlike
    // GetInt.
    if (!Lookup(section, key, value)) value = def ? def : "";
    return CopyValue(value, buffer, size);
}

int IniGetInt(const char* section, const char* key, int def, const char* path) {
    std::string value;
    return Lookup(section, key, path, value) ? ParseInt(value, def) : def;
}

size_t IniGetString(const char* section, const char* key, const char* def, char* buffer,
                    size_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    std::string value;
    if (!Lookup(section, key, path, value)) value = def ? def : "";
    return CopyValue(value, buffer, size);
}

bool IniWriteString(const char* section, const char* key, const char* value, const char* path) {
    if (!section || !path) return false;
    std::vector<std::string> lines;
    // A missing file starts empty; one that is there but cannot be read is left alone.
    if (ReadLines(path, lines) == ReadResult::kUnreadable) return false;

    // Locate the section: its header line and the end of its last entry.
    size_t header = lines.size(), end = lines.size();
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name, k, v;
        if (SectionOf(lines[i], name)) {
            if (inSection) break;
            if (EqualNoCase(name, section)) {
                inSection = true;
                header = i;
                end = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        // Moving end past non-blank lines alone puts a new key ahead of the blank lines before the
        // next header: for "[A]", "x=1", "", "[B]" it is inserted at index 2.
        if (!Trim(lines[i]).empty()) end = i + 1;
        if (key && EntryOf(lines[i], k, v) && EqualNoCase(k, key)) {
            if (value)
                lines[i] = std::string(k) + "=" + value;
            else
                lines.erase(lines.begin() + ptrdiff_t(i));
            return WriteLines(path, lines);
        }
    }

    if (!key) {  // remove the whole section
        // Removing a section that is absent succeeds without writing, so no file is created for
        // it.
        if (header == lines.size()) return true;
        size_t stop = header + 1;
        while (stop < lines.size()) {
            std::string_view name;
            if (SectionOf(lines[stop], name)) break;
            ++stop;
        }
        lines.erase(lines.begin() + ptrdiff_t(header), lines.begin() + ptrdiff_t(stop));
        return WriteLines(path, lines);
    }
    if (!value) return true;  // nothing to remove

    const std::string entry = std::string(key) + "=" + value;
    if (header == lines.size()) {
        while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
        // One blank line separates the new section from earlier text, and an empty file starts
        // directly with the header.
        if (!lines.empty()) lines.emplace_back();
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(entry);
    } else {
        lines.insert(lines.begin() + ptrdiff_t(end), entry);
    }
    return WriteLines(path, lines);
}

}  // namespace plat
