/*
 * Keeps script texts in a fixed number of slots, cuts them into fields by configurable punctuation
 * sets and turns names into numbers through definition files. A loaded text is compacted and its
 * leading #include lines are followed; each gives the slot a shared symbol table, which GetInt and
 * GetFloat search before they read a text as a number. Line seeking, token search and both file
 * readers are built on Tokenize. lock_ guards the slots, sets and tables and is taken again by
 * nested calls, so it must be re-entrant. InitNormalPunct comes first, as it drops everything
 * loaded and creates the set that other files are read with.
 */
#include "scr/scroperator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/math_util.h"
#include "core/path.h"
#include "core/safefile.h"
#include "field/gameservices.h"
#include "libmisc/util.h"
#include "platform/alert.h"

namespace {

int StrLen(const std::string& s) { return static_cast<int>(s.size()); }

// Longest entry of list that begins text (ties: the first listed).
int LongestMatch(const std::vector<std::string>& list, const char* text, int bytes, int* index) {
    int best = 0;
    if (bytes <= 0) return 0;
    // Most bytes of a text begin no entry: the first byte decides that cheaply.
    for (size_t k = 0; k < list.size(); ++k) {
        const std::string& e = list[k];
        int n = StrLen(e);
        // The test n <= best gives a tie to the first listed entry and saves the comparison for
        // entries that could not win. With "=" and "==" in the list, the text "==1" gives 2 in
        // either order. Empty entries are passed over, since a match of length 0 would mean "none"
        // to the callers.
        if (n == 0 || n > bytes || n <= best || e[0] != text[0]) continue;
        // The first byte is known to be equal, so the comparison starts at the second; for a
        // one-byte entry it compares nothing and succeeds.
        if (std::memcmp(e.data() + 1, text + 1, static_cast<size_t>(n - 1)) == 0) {
            best = n;
            if (index) *index = static_cast<int>(k);
        }
    }
    return best;
}

// Length of the closer of one pair when it begins text, else 0.
int LongestMatchOne(const ScrPunctSet* ps, int pair, const char* text, int bytes) {
    // A pair number outside the closers gives 0, the same as no match, so callers need no range
    // check of their own.
    if (!ps || pair < 0 || pair >= static_cast<int>(ps->closers.size())) return 0;
    const std::string& c = ps->closers[static_cast<size_t>(pair)];
    int n = StrLen(c);
    if (n == 0 || n > bytes) return 0;
    return std::memcmp(c.data(), text, static_cast<size_t>(n)) == 0 ? n : 0;
}

// Whether an entry of that list can begin the text at all.
bool Leads(const ScrPunctSet& ps, const char* text, int bytes, uint8_t list) {
    // leads holds one byte of list bits for each possible first byte. A set bit only says that a
    // match is possible; a clear bit rules it out, so the table must be rebuilt whenever a list
    // changes.
    return bytes > 0 && text && (ps.leads[static_cast<unsigned char>(*text)] & list);
}

bool IsCrLf(const char* p, const char* end) { return end - p >= 2 && p[0] == '\r' && p[1] == '\n'; }

// Whether a compacted text's last line holds something but no line break
// (blanks and the terminating NULs aside).
bool EndsInsideALine(const char* text, int length) {
    // A negative length counts as an empty text. "a\r\n" followed by blanks and a NUL gives false,
    // "a\r\nb" gives true, and a text of blanks alone gives false.
    const char* end = text + (length > 0 ? length : 0);
    while (end > text && (end[-1] == '\0' || end[-1] == ' ' || end[-1] == '\t')) --end;
    return end > text && end[-1] != '\n' && end[-1] != '\r';
}

// Removes backslash escapes in place (a lead byte keeps its follower; "\n"
// stays as written).
void ProcessEscapes(char* s) {
    // The write pointer never gets ahead of the read pointer, as each step writes at most what it
    // reads, so one buffer is enough. A backslash followed by a quote becomes the quote alone.
    char* w = s;
    for (char* r = s; *r;) {
        unsigned char c = static_cast<unsigned char>(*r);
        // Both bytes of a double-byte character are copied together; otherwise a second byte with
        // the value of a backslash would be taken for an escape and removed.
        if (IsDoubleByteLead(c)) {
            *w++ = *r++;
            if (*r) *w++ = *r++;
        } else if (c == '\\' && r[1] != 'n') {
            // The backslash is dropped and the next byte kept, so a doubled backslash leaves one.
            // A backslash at the very end of the text disappears.
            ++r;
            if (*r) *w++ = *r++;
        } else if (c == '\\') {
            *w++ = *r++;
            *w++ = *r++;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
}

}  // namespace

// An empty name is what marks an entry as free: FindPunctSet hands such an entry out again and the
// matching functions treat it as no set.
void ScrPunctSet::Reset() {
    name[0] = '\0';
    references.store(0);
    separators.clear();
    ignores.clear();
    openers.clear();
    closers.clear();
    strippedCount = 0;
    words.clear();
    std::memset(leads, 0, sizeof leads);
}

// Rebuilds the table from all four lists, clearing it first because a replaced list may have lost
// first bytes. Closers have no bit: they are looked up only inside a bracket, where the pair is
// usually known, and MatchCloser does not consult the table.
void ScrPunctSet::IndexLeads() {
    std::memset(leads, 0, sizeof leads);
    auto mark = [this](const std::vector<std::string>& list, uint8_t bit) {
        for (const std::string& e : list)
            if (!e.empty()) leads[static_cast<unsigned char>(e[0])] |= bit;
    };
    mark(openers, kLeadOpener);
    mark(words, kLeadWord);
    mark(ignores, kLeadIgnore);
    mark(separators, kLeadSeparator);
}

// Makes the slot free, which a null text stands for. The symbol set is only forgotten here, not
// deleted: Release gives back its tables and deletes it before calling this.
void ScrSourceSlot::Reset() {
    text = nullptr;
    length = 0;
    id = 0;
    set = 0;
    references.store(0);
    std::memset(ringLines, 0, sizeof ringLines);
    std::memset(ringPositions, 0, sizeof ringPositions);
    ringWrite = 0;
    symbols = nullptr;
    key[0] = '\0';
    // Swapping with an empty vector gives the memory back, which clear() would not promise. text
    // pointed into this buffer, so it has to be gone by now.
    std::vector<char>().swap(owned);
}

// Built at the first call; since C++11 the language makes that one construction even when several
// threads arrive together.
ScrOperatorBase& ScrText() {
    static ScrOperatorBase instance;
    return instance;
}

ScrOperatorBase::ScrOperatorBase() { lock_.Init("ScrOperatorBase"); }

ScrOperatorBase::~ScrOperatorBase() { ReleaseAll(); }

// ---------------------------------------------------------------------------
// Slots

int ScrOperatorBase::FindSlotLocked(int32_t id) {
    // 0 is never a live id: it marks unused cache entries and is what SetScript returns on
    // failure.
    if (id == 0) return -1;
    // A cached pair counts only if the slot still holds a text with that id, so an outdated entry
    // leads to the full search below instead of to a wrong slot.
    for (auto& e : idCache_)
        if (e.id == id && slots_[e.slot].text && slots_[e.slot].id == id) return e.slot;
    for (int s = 0; s < kScrSlotCount; ++s) {
        if (slots_[s].text && slots_[s].id == id) {
            // The cache is overwritten in turn, so the entry replaced is the one written longest
            // ago, not the one used longest ago.
            idCache_[idCacheWrite_] = {id, s};
            idCacheWrite_ = (idCacheWrite_ + 1) % kScrIdCacheSize;
            return s;
        }
    }
    return -1;
}

// The pointer outlives the lock, so the caller must hold a reference to the source for as long as
// it uses the text. For a loaded text the length counts the closing NUL as well.
const char* ScrOperatorBase::SlotText(int32_t id, int* length, int* set) {
    ScrLockGuard g(lock_);
    int s = FindSlotLocked(id);
    if (s < 0) return nullptr;
    if (length) *length = slots_[s].length;
    if (set) *set = slots_[s].set;
    return slots_[s].text;
}

int ScrOperatorBase::SlotReferences(int32_t id) {
    ScrLockGuard g(lock_);
    int s = FindSlotLocked(id);
    return s < 0 ? 0 : slots_[s].references.load();
}

int ScrOperatorBase::LiveSlotCount() {
    ScrLockGuard g(lock_);
    int n = 0;
    for (auto& s : slots_) n += s.text != nullptr;
    return n;
}

int32_t ScrOperatorBase::LoadSource(const char* path, int set, int) {
    if (!path) return -1;
    char key[kPathMax];
    GetFileName(key, path, sizeof key);
    {
        // A loaded file of the same name is shared without reading the file.
        ScrLockGuard g(lock_);
        for (auto& s : slots_) {
            if (s.text && s.key[0] && SameFileName(s.key, key)) {
                s.references.fetch_add(1);
                return s.id;
            }
        }
    }
    // The file is read outside the lock so that other threads are not held up. One of them may
    // install the same file meanwhile; InstallSource therefore looks for the key again under the
    // lock.
    CSafeFile f;
    if (!f.Open(path, "rb")) return -1;
    int size = f.GetSize();
    if (size < 0) size = 0;
    std::vector<char> data(static_cast<size_t>(size) + 1, '\0');
    int got = f.Read(data.data(), 1, size);
    f.Close();
    if (got < 0) got = 0;
    // Passes the bytes really read, not the size asked for, so a short read does not add zero
    // bytes to the text.
    return InstallSource(path, data.data(), static_cast<size_t>(got), set);
}

// path serves only as the key here, and the bytes are copied, so the caller may free data
// afterwards. If a source with the same key is already loaded, that one is shared and data is
// ignored.
int32_t ScrOperatorBase::LoadSourceFromMemory(const char* path, const char* data, size_t size, int set) {
    if (!path) return -1;
    return InstallSource(path, data, size, set);
}

int32_t ScrOperatorBase::InstallSource(const char* path, const char* data, size_t size, int set) {
    char key[kPathMax];
    GetFileName(key, path, sizeof key);
    // The key has 15 characters of room: a longer name is refused rather
    // than cut, so two different files never share a slot.
    if (std::strlen(key) >= static_cast<size_t>(kScrKeySize)) return -1;
    int slotIndex = -1;
    int32_t id;
    {
        // Sharing, choosing a free slot and filling it happen under one hold of the lock, so two
        // threads cannot load the same key twice or take the same slot.
        ScrLockGuard g(lock_);
        int freeSlot = -1;
        for (int s = 0; s < kScrSlotCount; ++s) {
            if (slots_[s].text && slots_[s].key[0] && SameFileName(slots_[s].key, key)) {
                slots_[s].references.fetch_add(1);
                return slots_[s].id;
            }
            if (!slots_[s].text && freeSlot < 0) freeSlot = s;
        }
        if (freeSlot < 0) return -1;
        ScrSourceSlot& slot = slots_[freeSlot];
        slot.Reset();
        // Text up to its first NUL, then compacted.
        const char* nul = data ? static_cast<const char*>(std::memchr(data, 0, size)) : nullptr;
        size_t n = data ? (nul ? static_cast<size_t>(nul - data) : size) : 0;
        Compact(data ? data : "", n, slot.owned);
        slot.owned.push_back('\0');
        // text points into owned, so owned must not grow or shrink while the slot is in use; the
        // NUL was therefore appended before this line.
        slot.text = slot.owned.data();
        slot.length = static_cast<int32_t>(slot.owned.size());
        slot.references.store(1);
        slot.set = set;
        id = nextId_;
        slot.id = id;
        CopyText(slot.key, key, sizeof slot.key);
        ++nextId_;
        if (nextId_ <= 0) nextId_ = 1;
        slotIndex = freeSlot;
        // Comes last because the slot must already carry its text, key and id: a definition file
        // that includes this source again then finds it loaded and shares it.
        ScanIncludes(slotIndex);
    }
    return id;
}

void ScrOperatorBase::ScanIncludes(int slotIndex) {
    // Runs under the lock; symbol files may load further slots.
    const char* pos = slots_[slotIndex].text;
    // Each turn reads two fields, the word #include and a path. The first field that is something
    // else ends the scan, so only includes at the head of a text count.
    const char* end = pos + slots_[slotIndex].length;
    int set = slots_[slotIndex].set;
    char f0[256], f1[256];
    char* fields[2] = {f0, f1};
    while (pos) {
        const char* next = Tokenize(set, pos, static_cast<int>(end - pos), 1, fields, 256, 2, 0, 0, 1, 0, nullptr);
        if (std::strcmp(f0, "#include") != 0) break;
        ScrSourceSlot& slot = slots_[slotIndex];
        // The symbol set is made at the first include, so symbols stays null for a text without
        // any; the lookups test for that.
        if (!slot.symbols) {
            if (static_cast<int>(symbolSets_.size()) >= kScrSymbolSetCount) {
                plat::Alert("yabeeeeeeeeee\n");
                break;
            }
            slot.symbols = new ScrSymbolSet();
            symbolSets_.push_back(slot.symbols);
        }
        // The result is not looked at: an include that cannot be loaded adds no table, and the
        // scan goes on with the next line.
        AddInclude(slot.symbols, f1);
        pos = next;
    }
}

// Copies src without comments, repeated blanks and empty lines, while text inside brackets goes
// over byte for byte. With the space as an ignore entry, "a", two spaces, "b", two line breaks,
// two spaces and "c" becomes "a b", one line break and "c".
void ScrOperatorBase::Compact(const char* src, size_t size, std::vector<char>& out) const {
    out.clear();
    out.reserve(size);
    const int set = compactionSet_;
    // Without a compaction set nothing counts as bracket, word or blank: only comments and
    // repeated line breaks are taken out.
    const ScrPunctSet* ps = (set >= 0 && set < kScrSetCount && sets_[set].name[0]) ? &sets_[set] : nullptr;
    const char* p = src;
    const char* end = src + size;
    // Both flags start as true, as if a line break had just been copied, so blanks and breaks at
    // the head of the text are dropped by the ordinary rules.
    bool afterBlank = true, afterBreak = true, bracket = false, escape = false;
    int pair = -1;
    auto copy = [&](const char* from, int n) {
        if (n == 1)
            out.push_back(*from);
        else
            out.insert(out.end(), from, from + n);
    };
    while (p < end) {
        int avail = static_cast<int>(end - p);
        if (bracket) {
            // Tested before the closer, so that an escaped quote does not end the bracket. The
            // backslash itself was copied in the turn before and stays in the text; Tokenize
            // removes it later.
            if (escape) {
                copy(p, 1);
                ++p;
                escape = false;
                continue;
            }
            int n = ps ? MatchCloser(set, p, avail, pair) : 0;
            if (n > 0) {
                copy(p, n);
                p += n;
                bracket = false;
                continue;
            }
            // Copied as a pair, because the second byte might look like a backslash or a closer.
            // At the end of the text only the one byte left is taken.
            if (IsDoubleByteLead(static_cast<unsigned char>(*p))) {
                int k = std::min(2, avail);
                copy(p, k);
                p += k;
                continue;
            }
            if (*p == '\\') escape = true;
            copy(p, 1);
            ++p;
            continue;
        }
        int n = MatchComment(p, avail);
        if (n > 0) {
            // The flags stay as they were, so a line holding only a comment vanishes whole: the
            // break behind it still counts as following a break and is dropped.
            p += n;
            continue;
        }
        if (ps) {
            int k = -1;
            n = MatchOpener(set, p, avail, &k);
            if (n > 0) {
                copy(p, n);
                p += n;
                bracket = true;
                pair = k;
                afterBlank = afterBreak = false;
                continue;
            }
            n = MatchWord(set, p, avail);
            if (n > 0) {
                copy(p, n);
                p += n;
                afterBlank = afterBreak = false;
                continue;
            }
            n = MatchIgnore(set, p, avail);
            if (n > 0) {
                // Only the first blank of a run is kept, and none after a line break, because a
                // break sets afterBlank too.
                if (!afterBlank) {
                    copy(p, n);
                    afterBlank = true;
                }
                p += n;
                continue;
            }
        }
        if (IsDoubleByteLead(static_cast<unsigned char>(*p))) {
            int k = std::min(2, avail);
            copy(p, k);
            p += k;
            afterBlank = afterBreak = false;
            continue;
        }
        // Only the pair of carriage return and line feed is a line break here; either byte alone
        // is copied like any other character.
        if (IsCrLf(p, end)) {
            afterBlank = true;
            if (!afterBreak) {
                copy(p, 2);
                afterBreak = true;
            }
            p += 2;
            continue;
        }
        copy(p, 1);
        ++p;
        afterBlank = afterBreak = false;
    }
}

// Uses the caller's text in place, without copy, compaction or include scan, so the text must stay
// alive and unchanged until Release. The slot gets no key and is therefore never shared with
// LoadSource. Failure is 0 here, while the loaders return -1.
int32_t ScrOperatorBase::SetScript(const char* text, int length, int set) {
    ScrLockGuard g(lock_);
    for (auto& slot : slots_) {
        if (slot.text) continue;
        slot.Reset();
        slot.text = text ? text : "";
        slot.length = text ? length : 0;
        slot.set = set;
        slot.references.store(1);
        slot.id = nextId_++;
        if (nextId_ <= 0) nextId_ = 1;
        return slot.id;
    }
    plat::Alert("ScrOperatorBase::SetScript akinasi\n");
    return 0;
}

// Returns 0 when no slot has the id, 1 when another reference remains, 2 when a loaded source was
// freed and 3 when a text from SetScript was. force frees the slot whatever its count, so other
// holders' pointers into it end there as well.
int ScrOperatorBase::Release(int32_t id, int force) {
    ScrLockGuard g(lock_);
    if (id == 0) return 0;
    for (int s = 0; s < kScrSlotCount; ++s) {
        ScrSourceSlot& slot = slots_[s];
        if (!slot.text || slot.id != id) continue;
        if (slot.references.load() >= 2 && !force) {
            slot.references.fetch_sub(1);
            return 1;
        }
        // Read before Reset, which clears the key. Only InstallSource writes one, so it tells a
        // loaded source from a text given to SetScript.
        bool owned = slot.key[0] != '\0';
        for (auto& e : idCache_) {
            if (e.slot == s && e.id != 0) {
                e = {0, 0};
                break;
            }
        }
        for (auto& e : idCache_)
            if (e.id == id) e = {0, 0};
        if (slot.symbols) {
            ScrSymbolSet* sym = slot.symbols;
            // The tables are given back first, then the set leaves symbolSets_ and is deleted. If
            // it stayed in that list, ReleaseAll would delete it a second time.
            slot.symbols = nullptr;
            ReleaseSymbolSet(sym);
            symbolSets_.erase(std::remove(symbolSets_.begin(), symbolSets_.end(), sym), symbolSets_.end());
            delete sym;
        }
        slot.Reset();
        return owned ? 2 : 3;
    }
    return 0;
}

void ScrOperatorBase::ReleaseAll() {
    ScrLockGuard g(lock_);
    // The slots go first, because freeing them walks through their symbol sets and tables; what is
    // still listed after that is deleted directly. Release takes the lock again inside this hold.
    for (auto& slot : slots_)
        if (slot.text) Release(slot.id, 1);
    for (auto& set : sets_) set.Reset();
    std::memset(idCache_, 0, sizeof idCache_);
    for (ScrSymbolTable* t : tables_) delete t;
    tables_.clear();
    for (ScrSymbolSet* s : symbolSets_) delete s;
    symbolSets_.clear();
    ++nextId_;
    if (nextId_ <= 0) nextId_ = 1;
    normalSet_ = -1;
    compactionSet_ = -1;
    saidCut_.clear();
    saidCycle_.clear();
}

// Without a position the result is the whole length. A position must point into this source's own
// text, as the result is a plain pointer difference.
int ScrOperatorBase::GetRestLength(int32_t id, const char* position) {
    ScrLockGuard g(lock_);
    int s = FindSlotLocked(id);
    if (s < 0) return 0;
    if (!position) return slots_[s].length;
    return static_cast<int>(slots_[s].text + slots_[s].length - position);
}

// ---------------------------------------------------------------------------
// Tokenizer

int ScrOperatorBase::MatchComment(const char* text, int bytes) {
    // A line comment stops before its line break, so the break is still seen by the caller: "// x"
    // followed by a break gives 4. A block comment without its end reaches to the end of the text.
    if (bytes < 2 || text[0] != '/') return 0;
    if (text[1] == '/') {
        int n = 2;
        while (n < bytes && text[n] != '\r' && text[n] != '\n') ++n;
        return n;
    }
    if (text[1] == '*') {
        for (int n = 2; n + 1 < bytes; ++n)
            if (text[n] == '*' && text[n + 1] == '/') return n + 2;
        return bytes;
    }
    return 0;
}

const char* ScrOperatorBase::GetFields(int set, const char* position, int length, int stripBrackets, char* fields,
                                       int fieldSize, int maxFields, int lineBreakField, int stopAtLineBreak,
                                       int nestBrackets, int keepEscapes, const char** firstFieldStart) const {
    char* list[kScrMaxGetFields];
    int n = 0;
    // Turns one flat array into the pointer list Tokenize wants: field k starts at fields + k *
    // fieldSize, so the array needs maxFields * fieldSize bytes. More than kScrMaxGetFields fields
    // are not read in one call.
    if (maxFields >= 1 && fields) {
        n = std::min(maxFields, kScrMaxGetFields);
        for (int k = 0; k < n; ++k) list[k] = fields + static_cast<size_t>(k) * static_cast<size_t>(fieldSize);
    }
    // Without a buffer the caller's maxFields goes on as it is, which simply moves the position
    // past that many fields.
    return Tokenize(set, position, length, stripBrackets, n ? list : nullptr, fieldSize, n ? n : maxFields,
                    lineBreakField, stopAtLineBreak, nestBrackets, keepEscapes, firstFieldStart);
}

// Reads up to maxFields fields and returns the position where it stopped, so a caller goes on by
// passing that position back with the shorter length. Null means the text has ended, which can
// happen in the same call that delivers the last fields: look at the buffers before testing the
// result. The returned position may stand on the blank or comment that ended a field; the next
// call passes over it.
const char* ScrOperatorBase::Tokenize(int set, const char* position, int length, int stripBrackets, char** fields,
                                      int fieldSize, int maxFields, int lineBreakField, int stopAtLineBreak,
                                      int nestBrackets, int keepEscapes, const char** firstFieldStart) const {
    if (!position || length < 0) length = 0;
    const char* p = position;
    const char* end = position ? position + length : position;
    int i = 0;
    bool inField = false;
    const char* fieldStart = p;
    bool bracket = false;
    int stack[kScrMaxBracketDepth];
    int depth = 0;
    bool escape = false;
    const ScrPunctSet* ps = (set >= 0 && set < kScrSetCount && sets_[set].name[0]) ? &sets_[set] : nullptr;
    const int stripped = ps ? ps->strippedCount : 0;
    // At least one field is read even when maxFields is 0 or less; nothing is stored in that case.
    int limit = std::max(maxFields, 1);

    // Copies the pending field [fieldStart, fieldEnd); true when reading stops.
    auto finish = [&](const char* fieldEnd, bool escapes) -> bool {
        if (inField) {
            // The start is reported only once field 0 is complete, so the caller's pointer keeps
            // its old value if no field follows. With stripped brackets it points behind the
            // opener.
            if (i == 0 && firstFieldStart) *firstFieldStart = fieldStart;
            if (fields && i < maxFields && fieldSize > 0 && fields[i]) {
                size_t len = static_cast<size_t>(fieldEnd - fieldStart);
                // A field too long for its buffer is cut to fieldSize - 1 bytes, but the position
                // still moves past all of it, so the rest does not turn up as the next field.
                size_t copyLen = std::min(len, static_cast<size_t>(fieldSize - 1));
                std::memcpy(fields[i], fieldStart, copyLen);
                fields[i][copyLen] = '\0';
                // Only a field closed by its bracket asks for this; in plain fields a backslash is
                // an ordinary character.
                if (escapes && !keepEscapes) ProcessEscapes(fields[i]);
                // Works only together with lineBreakField, as otherwise no break becomes a field.
                // Lowering the limit to i + 1 makes this field the last one, so a line shorter
                // than the buffers does not run on into the next.
                if (stopAtLineBreak && fields[i][0] == '\r' && fields[i][1] == '\n') {
                    maxFields = i + 1;
                    limit = std::max(maxFields, 1);
                }
            }
            ++i;
            inField = false;
        }
        return i >= limit;
    };
    // Empties the buffer after the last field read, which is how a caller finds the end. Only that
    // one is touched: buffers further on keep what they held before.
    auto endFields = [&]() {
        if (fields && i < maxFields && fieldSize > 0 && fields[i]) fields[i][0] = '\0';
    };

    while (p && p < end) {
        const int avail = static_cast<int>(end - p);
        if (!bracket) {
            int n = MatchComment(p, avail);
            if (n > 0) {
                // A comment ends a field just as a blank does. When the limit is reached the
                // position stays before the comment, and the next call skips it with no field
                // open.
                if (finish(p, false)) { endFields(); return p; }
                p += n;
                continue;
            }
            // One table look-up per byte replaces up to four list searches; for ordinary letters
            // no bit is set and all of them are skipped.
            const uint8_t lead = ps ? ps->leads[static_cast<unsigned char>(*p)] : 0;
            int pair = -1;
            n = (lead & ScrPunctSet::kLeadOpener) ? LongestMatch(ps->openers, p, avail, &pair) : 0;
            if (n > 0) {
                if (finish(p, false)) { endFields(); return p; }
                depth = 0;
                stack[depth++] = pair;
                bracket = true;
                // The field is open from the bracket on, so an empty pair of quotes still counts
                // as a field with no text. Pairs below stripped lose their brackets if the caller
                // asks, the others keep them.
                inField = true;
                escape = false;
                fieldStart = (stripBrackets && pair < stripped) ? p + n : p;
                p += n;
                continue;
            }
            // A word is a field of its own without blanks around it: in the NORMAL set "a=1" gives
            // a, = and 1. Words are tried before separators, so a comma listed as both comes out
            // as a field.
            n = (lead & ScrPunctSet::kLeadWord) ? LongestMatch(ps->words, p, avail, nullptr) : 0;
            if (n > 0) {
                if (finish(p, false)) { endFields(); return p; }
                inField = true;
                fieldStart = p;
                p += n;
                // A word is complete at once, so it is closed here rather than by whatever follows
                // it.
                if (finish(p, false)) { endFields(); return p; }
                continue;
            }
            n = (lead & ScrPunctSet::kLeadIgnore) ? LongestMatch(ps->ignores, p, avail, nullptr) : 0;
            // Ignored entries and separators act alike: both end a field and are skipped. Two
            // separators in a row make no empty field, because none is open at the second.
            if (n == 0 && (lead & ScrPunctSet::kLeadSeparator)) n = LongestMatch(ps->separators, p, avail, nullptr);
            if (n > 0) {
                if (finish(p, false)) { endFields(); return p; }
                p += n;
                continue;
            }
            if (IsCrLf(p, end)) {
                if (finish(p, false)) { endFields(); return p; }
                if (lineBreakField) {
                    inField = true;
                    fieldStart = p;
                    p += 2;
                    // The break is stored as the two-byte field "\r\n", which SeekLine and
                    // ReadLine compare with. Without lineBreakField it only parts fields, as a
                    // blank does.
                    if (finish(p, false)) { endFields(); return p; }
                } else {
                    p += 2;
                }
                continue;
            }
            if (!inField) {
                inField = true;
                fieldStart = p;
            }
            // Stepping over both bytes of a double-byte character keeps its second byte from being
            // matched as punctuation in the next turn.
            p += IsDoubleByteLead(static_cast<unsigned char>(*p)) ? std::min(2, avail) : 1;
            continue;
        }
        // Bracket mode.
        int n = MatchComment(p, avail);
        if (n > 0) {
            p += n;
            continue;
        }
        if (escape) {
            ++p;
            escape = false;
            continue;
        }
        // Only the closer of the innermost open pair counts. It must be tried before the openers:
        // where both are the same quote, a nested search would otherwise take the closing one for
        // a new opener.
        n = LongestMatchOne(ps, stack[depth - 1], p, avail);
        if (n > 0) {
            int pair = stack[--depth];
            // An inner bracket only leaves the stack; its text, brackets included, belongs to the
            // outer field, which goes on.
            if (depth > 0) {
                p += n;
                continue;
            }
            const char* fieldEnd = (stripBrackets && pair < stripped) ? p : p + n;
            p += n;
            bracket = false;
            if (finish(fieldEnd, true)) { endFields(); return p; }
            continue;
        }
        if (nestBrackets) {
            int pair = -1;
            // ps cannot be null here, as bracket mode is entered only through an opener of a set.
            n = LongestMatch(ps->openers, p, avail, &pair);
            if (n > 0) {
                // A fixed stack: deeper openers are plain text.
                if (depth < kScrMaxBracketDepth) stack[depth++] = pair;
                p += n;
                continue;
            }
        }
        if (IsDoubleByteLead(static_cast<unsigned char>(*p))) {
            p += std::min(2, avail);
        } else {
            if (*p == '\\') escape = true;
            ++p;
        }
    }
    // Closes a field that runs up to the end of the text, also one whose bracket was never closed;
    // such a field keeps its backslashes.
    finish(end, false);
    endFields();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Line and token scanners

const char* ScrOperatorBase::FindLinePos(int32_t id, int line, int* foundLine) {
    ScrLockGuard g(lock_);
    if (foundLine) *foundLine = 0;
    int s = FindSlotLocked(id);
    if (s < 0) return nullptr;
    ScrSourceSlot& slot = slots_[s];
    if (line <= 0) return slot.text;
    int best = -1;
    for (int k = 0; k < kScrLineRingSize; ++k) {
        int L = slot.ringLines[k];
        if (L != 0 && L <= line && (best < 0 || L > slot.ringLines[best])) best = k;
    }
    if (best < 0) return slot.text;
    if (foundLine) *foundLine = slot.ringLines[best];
    return slot.ringPositions[best];
}

void ScrOperatorBase::CacheLinePos(int32_t id, int line, const char* position) {
    if (line == 0) return;
    ScrLockGuard g(lock_);
    int s = FindSlotLocked(id);
    if (s < 0) return;
    ScrSourceSlot& slot = slots_[s];
    for (int k = 0; k < kScrLineRingSize; ++k)
        if (slot.ringLines[k] == line) return;
    slot.ringLines[slot.ringWrite] = line;
    slot.ringPositions[slot.ringWrite] = position;
    slot.ringWrite = (slot.ringWrite + 1) % kScrLineRingSize;
}

const char* ScrOperatorBase::SeekLine(int32_t id, int line) {
    int length = 0, set = 0;
    const char* text = SlotText(id, &length, &set);
    if (!text || line < 0) return nullptr;
    const char* end = text + length;
    int L = 0;
    // Starts at the nearest stored line and counts breaks from there, so reading a file line by
    // line does not begin at its head each time.
    const char* pos = FindLinePos(id, line, &L);
    char buf[256];
    char* fields[1] = {buf};
    while (L < line) {
        // Reads single fields with breaks as fields of their own. A break inside a bracket is part
        // of that field and does not start a new line.
        const char* next = Tokenize(set, pos, static_cast<int>(end - pos), 1, fields, 256, 1, 1, 1, 1, 0, nullptr);
        // The text ended before the wanted line: no position, and nothing is stored.
        if (!next) return nullptr;
        if (std::strcmp(buf, "\r\n") == 0) ++L;
        pos = next;
    }
    CacheLinePos(id, line, pos);
    return pos;
}

// Reads one line as text, as fields, or as both. 0 means there is no such line. Without field
// buffers a found line gives 1; with them the result is the index of the buffer holding the line
// break, which is the number of fields before it, or -1 when the line did not fit into the
// buffers.
int ScrOperatorBase::ReadLine(int32_t id, char* lineText, int line, int lineTextSize, int stripBrackets,
                              int fieldSize, char* const* buffers, int bufferCount) {
    if (lineText && lineTextSize > 0) lineText[0] = '\0';
    int length = 0, set = 0;
    const char* text = SlotText(id, &length, &set);
    if (!text) return 0;
    const char* start = SeekLine(id, line);
    if (!start) return 0;
    const char* end = text + length;
    // The line's own end: the next line start, or for the last line of a
    // text without a final line break, the end of the text (its NUL excluded).
    const char* nextLine = SeekLine(id, line + 1);
    const char* lineEnd = nextLine;
    bool lastLine = false;
    if (!nextLine) {
        lineEnd = end;
        while (lineEnd > start && lineEnd[-1] == '\0') --lineEnd;
        // A text ending in a line break has one more line start with nothing behind it but the
        // NUL; that is not counted as a line, so reading line after line ends here.
        if (lineEnd == start) return 0;
        lastLine = true;
    }
    int result = 1;
    if (fieldSize > 0 && buffers && bufferCount > 0) {
        std::vector<char*> list(buffers, buffers + bufferCount);
        // The length given is that of the rest of the text; it is stopAtLineBreak that keeps the
        // fields to this line.
        Tokenize(set, start, static_cast<int>(end - start), stripBrackets, list.data(), fieldSize, bufferCount, 1, 1, 1,
                 0, nullptr);
        result = -1;
        for (int k = 0; k < bufferCount; ++k) {
            // The last line may have no break to find, so there the first empty buffer marks the
            // end; Tokenize empties the one after its last field.
            if (std::strcmp(list[static_cast<size_t>(k)], "\r\n") == 0 ||
                (lastLine && list[static_cast<size_t>(k)][0] == '\0')) {
                result = k;
                break;
            }
        }
    }
    if (lineText && lineTextSize > 0) {
        const char* e = lineEnd;
        // The line's text is returned without its break and, if it is too long, cut to
        // lineTextSize - 1 bytes.
        if (!lastLine && e - start >= 2 && e[-2] == '\r' && e[-1] == '\n') e -= 2;
        size_t n = std::min(static_cast<size_t>(e - start), static_cast<size_t>(lineTextSize - 1));
        std::memcpy(lineText, start, n);
        lineText[n] = '\0';
    }
    return result;
}

const char* ScrOperatorBase::FindTokenInText(int set, const char* text, const char* name, int length,
                                             int prefixLength) const {
    if (!text || !name) return nullptr;
    const char* pos = text;
    const char* end = text + length;
    char buf[256];
    char* fields[1] = {buf};
    while (pos && pos < end) {
        const char* from = pos;
        const char* start = nullptr;
        // Brackets are kept in the field, so a quoted name is found only if name has the quotes
        // too, and a plain name does not match inside a quoted text.
        const char* next = Tokenize(set, pos, static_cast<int>(end - pos), 0, fields, 256, 1, 1, 0, 1, 0, &start);
        if (prefixLength > 0 && static_cast<int>(std::strlen(buf)) > prefixLength) buf[prefixLength] = '\0';
        // With a prefix length only that many bytes are compared: the name CHR01 with length 3
        // also finds CHR99. With 0 the whole field must be equal.
        bool match = prefixLength > 0 ? std::strncmp(buf, name, static_cast<size_t>(prefixLength)) == 0
                                      : std::strcmp(buf, name) == 0;
        if (match && buf[0]) {
            size_t n = std::strlen(buf);
            // Returns the place in the text, not the buffer. The search starts at the field
            // itself, so an equal piece of text in a comment before it is not hit.
            for (const char* q = start ? start : from; q + n <= end; ++q)
                if (std::memcmp(q, buf, n) == 0) return q;
        }
        // Ends the search when the text is used up or the position has not moved, which would
        // otherwise loop for ever.
        if (!next || next <= pos) break;
        pos = next;
    }
    return nullptr;
}

const char* ScrOperatorBase::FindToken(int32_t id, const char* name, const char* position, int prefixLength) {
    int length = 0, set = 0;
    const char* text = SlotText(id, &length, &set);
    if (!text) return nullptr;
    const char* end = text + length;
    if (!position) position = text;
    // A position from another source, or outside this text, is refused. To find the next
    // occurrence pass a position behind the last one: searching from the found place finds the
    // same token again.
    if (position < text || position > end) return nullptr;
    return FindTokenInText(set, position, name, static_cast<int>(end - position), prefixLength);
}

const char* ScrOperatorBase::FindTokenFromLine(int32_t id, const char* name, int line, int prefixLength) {
    const char* p = SeekLine(id, line);
    return p ? FindToken(id, name, p, prefixLength) : nullptr;
}

// ---------------------------------------------------------------------------
// Punctuation sets

const ScrPunctSet* ScrOperatorBase::PunctSet(int index) const {
    return (index >= 0 && index < kScrSetCount && sets_[index].name[0]) ? &sets_[index] : nullptr;
}

// Returns 2 for a name already in use, with one reference more, 1 for a new and still empty entry,
// and 0 when the name is unusable or no entry is free. An overlong name is refused, as a cut one
// could meet another set's name.
int ScrOperatorBase::FindPunctSet(const char* name, int* index) {
    if (!name || !name[0] || std::strlen(name) >= static_cast<size_t>(kScrSetNameSize)) return 0;
    ScrLockGuard g(lock_);
    for (int k = 0; k < kScrSetCount; ++k) {
        if (sets_[k].name[0] && std::strcmp(sets_[k].name, name) == 0) {
            sets_[k].references.fetch_add(1);
            if (index) *index = k;
            return 2;
        }
    }
    for (int k = 0; k < kScrSetCount; ++k) {
        if (!sets_[k].name[0]) {
            sets_[k].Reset();
            CopyText(sets_[k].name, name, sizeof sets_[k].name);
            sets_[k].references.store(1);
            if (index) *index = k;
            return 1;
        }
    }
    return 0;
}

int ScrOperatorBase::ReleasePunctSet(int index) {
    ScrLockGuard g(lock_);
    if (index < 0 || index >= kScrSetCount || !sets_[index].name[0]) return 0;
    if (sets_[index].references.load() > 0) {
        // fetch_sub returns the count before the change, hence the - 1; the set is freed when the
        // last reference goes.
        if (sets_[index].references.fetch_sub(1) - 1 < 1) FreePunctSet(index);
    } else {
        FreePunctSet(index);
    }
    return 0;
}

void ScrOperatorBase::FreePunctSet(int index) {
    ScrLockGuard g(lock_);
    if (index < 0 || index >= kScrSetCount) return;
    sets_[index].Reset();
    // The two special indices are taken back as well, so they do not point at whatever set is
    // given this entry next.
    if (normalSet_ == index) normalSet_ = -1;
    if (compactionSet_ == index) compactionSet_ = -1;
}

// Replaces one list of a set from an array of cells of stride bytes each. A count of 0 is refused
// rather than clearing the list.
int ScrOperatorBase::SetList(int index, std::vector<std::string> ScrPunctSet::*list, const char* first, int stride,
                             int count) {
    ScrLockGuard g(lock_);
    if (index < 0 || index >= kScrSetCount || !sets_[index].name[0] || count <= 0 || !first) return 0;
    auto& l = sets_[index].*list;
    l.clear();
    for (int k = 0; k < count; ++k) {
        const char* s = first + static_cast<size_t>(k) * static_cast<size_t>(stride);
        // An entry that fills its whole cell needs no NUL, since the read stops at stride bytes.
        l.emplace_back(s, strnlen(s, static_cast<size_t>(stride > 0 ? stride : 1)));
    }
    // Without this the first-byte table would still describe the old list, and the new entries
    // would not be found.
    sets_[index].IndexLeads();
    return 1;
}

int ScrOperatorBase::SetSeparatorList(int index, const char* first, int stride, int count) {
    return SetList(index, &ScrPunctSet::separators, first, stride, count);
}
int ScrOperatorBase::SetIgnoreList(int index, const char* first, int stride, int count) {
    return SetList(index, &ScrPunctSet::ignores, first, stride, count);
}
int ScrOperatorBase::SetWordList(int index, const char* first, int stride, int count) {
    return SetList(index, &ScrPunctSet::words, first, stride, count);
}
int ScrOperatorBase::SetBracketLists(int index, const char* openers, const char* closers, int stride, int count,
                                     int nonStripped) {
    if (!SetList(index, &ScrPunctSet::openers, openers, stride, count)) return 0;
    if (!SetList(index, &ScrPunctSet::closers, closers, stride, count)) {
        // An opener without its closer could never be closed again and would swallow the rest of a
        // text, so the openers are taken out too.
        sets_[index].openers.clear();
        sets_[index].IndexLeads();
        return 0;
    }
    // The pairs that keep their brackets are the last ones of the list. With count 5 and
    // nonStripped 2 the result is 3: pairs 0 to 2 can be stripped, 3 and 4 keep theirs.
    sets_[index].strippedCount = std::clamp(count - nonStripped, 0, count);
    return 1;
}

int ScrOperatorBase::MatchOpener(int index, const char* text, int bytes, int* pair) const {
    const ScrPunctSet* ps = PunctSet(index);
    return ps && Leads(*ps, text, bytes, ScrPunctSet::kLeadOpener) ? LongestMatch(ps->openers, text, bytes, pair) : 0;
}
int ScrOperatorBase::MatchCloser(int index, const char* text, int bytes, int pair, int* foundPair) const {
    const ScrPunctSet* ps = PunctSet(index);
    if (!ps) return 0;
    // Inside a bracket only the closer of that pair may end it. A negative pair asks for the
    // longest closer of the whole list and reports which one it was.
    if (pair >= 0) return LongestMatchOne(ps, pair, text, bytes);
    return LongestMatch(ps->closers, text, bytes, foundPair);
}
int ScrOperatorBase::MatchWord(int index, const char* text, int bytes) const {
    const ScrPunctSet* ps = PunctSet(index);
    return ps && Leads(*ps, text, bytes, ScrPunctSet::kLeadWord) ? LongestMatch(ps->words, text, bytes, nullptr) : 0;
}

int ScrOperatorBase::MatchPunctWord(int set, const char* text, int* index) const {
    const ScrPunctSet* ps = PunctSet(set);
    if (!ps || !text) return 0;
    return LongestMatch(ps->words, text, static_cast<int>(std::strlen(text)), index);
}
int ScrOperatorBase::MatchIgnore(int index, const char* text, int bytes) const {
    const ScrPunctSet* ps = PunctSet(index);
    return ps && Leads(*ps, text, bytes, ScrPunctSet::kLeadIgnore) ? LongestMatch(ps->ignores, text, bytes, nullptr)
                                                                  : 0;
}
int ScrOperatorBase::MatchSeparator(int index, const char* text, int bytes) const {
    const ScrPunctSet* ps = PunctSet(index);
    return ps && Leads(*ps, text, bytes, ScrPunctSet::kLeadSeparator)
               ? LongestMatch(ps->separators, text, bytes, nullptr)
               : 0;
}
int ScrOperatorBase::MatchBracketCloser(int index, const char* text, int* pair) const {
    if (!text) return 0;
    return MatchCloser(index, text, static_cast<int>(std::strlen(text)), -1, pair);
}

int ScrOperatorBase::InitNormalPunct() {
    // Drops all sources, sets and tables and starts the ids again at 1, so ids and text pointers
    // from before must no longer be used: an old id may soon belong to another text.
    ReleaseAll();
    ScrLockGuard g(lock_);
    for (auto& slot : slots_) slot.Reset();
    for (auto& set : sets_) set.Reset();
    std::memset(idCache_, 0, sizeof idCache_);
    idCacheWrite_ = 0;
    nextId_ = 1;
    int index = -1;
    FindPunctSet("NORMAL", &index);
    static const char kSep[][4] = {","};
    static const char kIgnore[][4] = {" ", "\t", "\xA1\xA1"};
    static const char kQuote[][4] = {"\""};
    // The comma stands here and among the separators. Tokenize tries words first, so it comes out
    // as a field, which the enum reader in LoadDefineFile relies on.
    static const char kWords[][4] = {"=", ",", "{", "}"};
    SetSeparatorList(index, kSep[0], 4, 1);
    SetIgnoreList(index, kIgnore[0], 4, 3);
    // The same quote opens and closes, and with nonStripped 0 it is removed whenever the caller
    // asks for stripped brackets.
    SetBracketLists(index, kQuote[0], kQuote[0], 4, 1, 0);
    SetWordList(index, kWords[0], 4, 4);
    normalSet_ = index;
    return 1;
}

namespace {

// Entry of a [SEPARATOR]/[IGNORE]/[WORD] line: the text without its first and last byte.
std::string QuotedEntry(const char* line) {
    // Takes at most 63 bytes, which fits the 64-byte cells used below. A line of a quote, a comma
    // and a quote gives the comma; a line shorter than two bytes gives an empty entry, which never
    // matches.
    std::string s(line, strnlen(line, 63));
    if (s.size() < 2) return std::string();
    return s.substr(1, s.size() - 2);
}

// A [BRACKET] field loses its first byte, then its last when two remain.
std::string BracketField(const char* f) {
    std::string s(f);
    if (s.empty()) return s;
    s.erase(0, 1);
    if (s.size() >= 2)
        s.pop_back();
    else
        s.clear();
    return s;
}

}  // namespace

int ScrOperatorBase::LoadPunctuationFromMemory(const char* key, const char* text, size_t size, const char* name) {
    int index = -1;
    int found = FindPunctSet(name, &index);
    // The set is loaded already and is shared without reading the file; FindPunctSet has counted
    // this caller, who owes a ReleasePunctSet like the first one.
    if (found == 2) return index;
    if (found == 0) return -1;  // every entry is taken by another name
    int normal = normalSet_;
    int32_t id = text ? LoadSourceFromMemory(key, text, size, normal) : LoadSource(key, normal);
    if (id < 0) return -1;
    if (normal >= 0) {
        ScrLockGuard g(lock_);
        // Holds the NORMAL set while the file is read with it; the matching ReleasePunctSet stands
        // at the end.
        sets_[normal].references.fetch_add(1);
    }
    // Marker lines.
    static const char* const kMarkers[] = {"[SEPARATOR]",     "[IGNORE]",     "[BRACKET]",      "[BRACKET_N]",
                                           "[WORD]",          "[SEPARATOR_END]", "[IGNORE_END]", "[BRACKET_END]",
                                           "[BRACKET_N_END]", "[WORD_END]"};
    int startLine[5] = {-1, -1, -1, -1, -1}, endLine[5] = {-1, -1, -1, -1, -1};
    std::vector<std::string> lines;
    char line[256];
    for (int n = 0;; ++n) {
        // Copies the whole file line by line; ReadLine gives 0 behind the last one. Marker
        // positions are kept as indices into lines, so the sections may stand in any order.
        if (ReadLine(id, line, n, sizeof line, 0, 0, nullptr, 0) == 0) break;
        lines.emplace_back(line);
        if (line[0] != '[') continue;
        for (int m = 0; m < 10; ++m) {
            // The first five markers open a section and marker m + 5 closes section m. The closing
            // square bracket is part of each marker, so [BRACKET] does not also match [BRACKET_N].
            // Only the first occurrence of a marker counts.
            if (std::strncmp(line, kMarkers[m], std::strlen(kMarkers[m])) == 0) {
                if (m < 5) {
                    if (startLine[m] < 0) startLine[m] = n;
                } else if (endLine[m - 5] < 0) {
                    endLine[m - 5] = n;
                }
                break;
            }
        }
    }
    // Entries strictly between a marker and its end marker; an end marker
    // without its start (or before it) leaves the section empty.
    auto range = [&](int m, int& a, int& b) {
        a = startLine[m] + 1;
        b = endLine[m];
        if (startLine[m] < 0 || b < 0 || b < a) b = a = 0;
    };
    auto simple = [&](int m, int (ScrOperatorBase::*setter)(int, const char*, int, int)) {
        int a, b;
        range(m, a, b);
        if (b <= a) return;
        // Entries go into zeroed cells of 64 bytes, the form the setters take with stride 64. An
        // empty section was left out before this, so its list stays empty.
        std::vector<char> tmp(static_cast<size_t>(b - a) * 64, '\0');
        for (int k = a; k < b; ++k) {
            std::string e = QuotedEntry(lines[static_cast<size_t>(k)].c_str());
            CopyText(&tmp[static_cast<size_t>(k - a) * 64], e.c_str(), 64);
        }
        (this->*setter)(index, tmp.data(), 64, b - a);
    };
    // A section with no entries, or whose end marker is missing or comes
    // first, contributes nothing: the format reads it so, no damage. A set
    // left without a single entry splits nothing the way its readers expect,
    // and a missing end marker loses a section's entries: one line on the
    // error stream names the file.
    bool anyEntry = false;
    for (int m = 0; m < 5; ++m) {
        int a, b;
        range(m, a, b);
        anyEntry |= b > a;
    }
    // Finds the first section that was opened but has no end marker behind it. A section that is
    // absent altogether is no reason for a message.
    int unended = -1;
    for (int m = 0; m < 5 && unended < 0; ++m)
        if (startLine[m] >= 0 && endLine[m] < startLine[m]) unended = m;
    if (!anyEntry)
        std::fprintf(stderr, "%s: punctuation file without entries\n", key);
    else if (unended >= 0)
        std::fprintf(stderr, "%s: punctuation section %s without its end marker contributes nothing\n", key,
                     kMarkers[unended]);
    simple(0, &ScrOperatorBase::SetSeparatorList);
    simple(1, &ScrOperatorBase::SetIgnoreList);
    simple(4, &ScrOperatorBase::SetWordList);
    int a0, b0, a1, b1;
    range(2, a0, b0);
    range(3, a1, b1);
    int strippedN = b0 - a0, keptN = b1 - a1;
    if (strippedN > 0) {
        int total = strippedN + keptN;
        std::vector<char> op(static_cast<size_t>(total) * 64, '\0'), cl(static_cast<size_t>(total) * 64, '\0');
        int k = 0;
        char f0[64], f1[64];
        char* fields[2] = {f0, f1};
        auto addPair = [&](const std::string& l) {
            // The fields are read with their quotes, because BracketField takes off the outer
            // bytes itself; stripping here as well would eat into the entry.
            Tokenize(normal, l.c_str(), static_cast<int>(l.size()), 0, fields, 64, 2, 0, 0, 0, 0, nullptr);
            CopyText(&op[static_cast<size_t>(k) * 64], BracketField(f0).c_str(), 64);
            CopyText(&cl[static_cast<size_t>(k) * 64], BracketField(f1).c_str(), 64);
            ++k;
        };
        // The pairs of [BRACKET] go in before those of [BRACKET_N], as SetBracketLists takes the
        // last keptN pairs for the ones that keep their brackets.
        for (int n = a0; n < b0; ++n) addPair(lines[static_cast<size_t>(n)]);
        for (int n = a1; n < b1; ++n) addPair(lines[static_cast<size_t>(n)]);
        SetBracketLists(index, op.data(), cl.data(), 64, total, keptN);
    }
    // The lines were copied and the lists hold their own strings, so the set does not need the
    // source any longer.
    Release(id, 0);
    if (normal >= 0) ReleasePunctSet(normal);
    return index;
}

int ScrOperatorBase::LoadPunctuation(const char* path, const char* name) {
    return LoadPunctuationFromMemory(path, nullptr, 0, name);
}

// ---------------------------------------------------------------------------
// Symbols

const ScrSymbolEntry* ScrSymbolTable::Find(const char* name) const {
    // The acquire here pairs with the release in IndexNames: a thread that sees the flag also sees
    // the finished index. Until then the entries are searched in order; both ways return the first
    // entry of a name.
    if (indexed_.load(std::memory_order_acquire)) {
        const auto it = index_.find(std::string_view(name));
        return it == index_.end() ? nullptr : &entries[it->second];
    }
    for (const auto& e : entries)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// May run only when the table is complete. The keys are views of the names inside entries, so
// adding an entry afterwards could move the names away from under the index.
void ScrSymbolTable::IndexNames() {
    if (indexed_.load(std::memory_order_acquire)) return;
    index_.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) index_.emplace(std::string_view(entries[i].name), i);  // first kept
    indexed_.store(true, std::memory_order_release);
}

bool ScrSymbolTable::FindInt(const char* name, int32_t& out) const {
    const ScrSymbolEntry* e = Find(name);
    if (!e) return false;
    out = ParseInteger(e->value);
    return true;
}

bool ScrSymbolTable::FindFloat(const char* name, float& out) const {
    const ScrSymbolEntry* e = Find(name);
    if (!e) return false;
    out = static_cast<float>(std::atof(e->value));
    // A value that atof reads as 0 is tried again as an integer, in case only ParseInteger
    // understands its form; a true 0 stays 0.
    if (out == 0.0f) {
        int32_t v = ParseInteger(e->value);
        if (v != 0) out = static_cast<float>(v);
    }
    return true;
}

int ScrOperatorBase::SymbolTableCount() {
    ScrLockGuard g(lock_);
    return static_cast<int>(tables_.size());
}

int ScrOperatorBase::SymbolSetCount() {
    ScrLockGuard g(lock_);
    return static_cast<int>(symbolSets_.size());
}

// Reads #define lines and enum blocks field by field through a small state machine. State 0 looks
// for a statement, 1 and 2 take a #define's name and value, 10 waits for an enum's opening brace,
// 11 takes a name, 12 what follows it, and 13 the value after an equals sign. Returns 0 when the
// file cannot be loaded; a damaged one still gives the names read so far.
int ScrOperatorBase::LoadDefineFile(ScrSymbolTable* table, const char* path) {
    if (!table || !path) return 0;
    // A path that does not fit is refused, not cut, because tables are shared by comparing this
    // name.
    if (std::strlen(path) >= sizeof table->fileName) return 0;
    CopyText(table->fileName, path, sizeof table->fileName);
    char full[kPathMax];
    if (!Game().MakeRootPath(path, full, sizeof full)) return 0;
    // The file takes a source slot while it is read. Loading it also follows its own includes, so
    // GetInt and GetFloat with this id know the names defined there.
    int32_t id = LoadSource(full, normalSet_);
    if (id < 0) return 0;
    int length = 0;
    const char* text = SlotText(id, &length, nullptr);
    const char* end = text + length;
    const char* pos = text;
    char tok[256];
    char* fields[1] = {tok};
    int state = 0;
    int counter = 0;
    // Adds entry[count] with the name (names of 32 bytes or more are refused).
    auto addName = [&](const char* name) -> bool {
        if (std::strlen(name) >= static_cast<size_t>(kScrSymbolNameSize)) return false;
        ScrSymbolEntry e{};
        CopyText(e.name, name, sizeof e.name);
        table->entries.push_back(e);
        return true;
    };
    auto setValue = [&](const char* value) {
        // Value texts have 15 characters of room; a value that does not fit
        // (a large float) is refused and reads as 0.
        char buf[64];
        int n = FormatTextN(buf, sizeof buf, "%s", value);
        if (n >= kScrSymbolValueSize) CopyText(buf, "0", sizeof buf);
        CopyText(table->entries.back().value, buf, kScrSymbolValueSize);
    };
    bool pending = false;  // a name is waiting for its value
    while (pos && pos < end) {
        pos = Tokenize(normalSet_, pos, static_cast<int>(end - pos), 1, fields, 256, 1, 0, 0, 1, 0, nullptr);
        // The text's closing NUL can come out as a field that reads as empty; it is passed over.
        if (!tok[0]) continue;
        switch (state) {
        case 0:
            if (std::strcmp(tok, "#define") == 0)
                state = 1;
            else if (std::strcmp(tok, "enum") == 0) {
                counter = 0;
                state = 10;
            }
            break;
        case 1:
            // A refused name leaves pending false, but the state moves on all the same: its value
            // is still read and thrown away, so it is not taken for the next statement.
            pending = addName(tok);
            state = 2;
            break;
        case 2: {
            if (pending) {
                int32_t iv = 0;
                float fv = 0.0f;
                bool found = false;
                // Earlier names of this file are searched from the newest back, so a name defined
                // twice gives its latest value. The + 1 skips the entry just added, which has no
                // value yet. With A defined as 5, defining B as A stores "5".
                for (auto it = table->entries.rbegin() + 1; it != table->entries.rend(); ++it) {
                    if (std::strcmp(it->name, tok) == 0) {
                        iv = ParseInteger(it->value);
                        fv = static_cast<float>(std::atof(it->value));
                        if (fv == 0.0f && iv != 0) fv = static_cast<float>(iv);
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    iv = GetInt(id, tok, nullptr);
                    // For a hexadecimal text the integer is taken as the float too, so both agree
                    // and the value is stored as an integer.
                    bool hex = tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X');
                    fv = hex ? static_cast<float>(iv) : GetFloat(id, tok, nullptr);
                }
                char buf[64];
                // Whole numbers are stored without a fraction: 2.0 becomes "2", while 1.5 becomes
                // "1.500000".
                if (std::fabs(fv - static_cast<float>(iv)) < 0.001f)
                    FormatTextN(buf, sizeof buf, "%d", iv);
                else
                    FormatTextN(buf, sizeof buf, "%f", static_cast<double>(fv));
                setValue(buf);
            }
            pending = false;
            state = 0;
            break;
        }
        case 10:
            if (tok[0] == '{') {
                counter = 0;
                state = 11;
            } else {
                // One field before the opening brace is the enum's own name and is ignored; each
                // further one raises the alert.
                if (counter > 0) plat::AlertFile("enum hen\n", full);
                ++counter;
            }
            break;
        case 11:
            // Accepting the brace here allows an empty enum and a comma after the last name.
            if (tok[0] == '}') {
                state = 0;
            } else {
                pending = addName(tok);
                if (pending) {
                    // The running number is stored at once; state 13 overwrites it if an explicit
                    // value follows.
                    char buf[32];
                    FormatTextN(buf, sizeof buf, "%d", counter);
                    setValue(buf);
                }
                state = 12;
            }
            break;
        case 12:
            if (tok[0] == ',') {
                ++counter;
                state = 11;
            } else if (tok[0] == '}') {
                state = 0;
            } else if (tok[0] == '=') {
                state = 13;
            } else {
                plat::AlertFile("enum hen - phase5\n", full);
            }
            break;
        case 13: {
            int32_t v = 0;
            if (!table->FindInt(tok, v)) v = GetInt(id, tok, nullptr);
            // The count goes on from an explicit value: enum { A, B = 5, C } stores A as 0, B
            // first as 1 and then as 5, and C as 6.
            counter = v;
            if (pending) {
                char buf[32];
                FormatTextN(buf, sizeof buf, "%d", counter);
                setValue(buf);
            }
            state = 12;
            break;
        }
        default: state = 0; break;
        }
    }
    // A statement still open at the end (a #define without its value, an enum
    // without its closing brace) is a cut file: said here, naming it, rather
    // than through every file that later misses its names. A last line
    // without its break may be a cut too; that is said by the first reader
    // that misses a name (whole files without a final break are common).
    table->cut = state != 0;
    table->unended = !table->cut && EndsInsideALine(text, length);
    // The list of paths already reported keeps the alert to one per file, however often the file
    // is read again.
    if (table->cut && std::find(saidCut_.begin(), saidCut_.end(), full) == saidCut_.end()) {
        saidCut_.push_back(full);
        plat::AlertFile("damaged symbol file\n", full);
    }
    // text points into this slot, so the source is let go only after the last look at its end.
    Release(id, 0);
    // No entry is added after this point, which the index needs. The count of 1 set below stands
    // for the set that asked for the table.
    table->IndexNames();
    table->references.store(1);
    return 1;
}

ScrSymbolTable* ScrOperatorBase::FindOrLoadTable(const char* path) {
    ScrLockGuard g(lock_);
    for (ScrSymbolTable* t : tables_) {
        if (std::strcmp(t->fileName, path) == 0) {
            t->references.fetch_add(1);
            return t;
        }
    }
    if (static_cast<int>(tables_.size()) >= kScrSymbolTableCount) {
        plat::Alert("yabeeeeeeeeee\n");
        return nullptr;
    }
    auto* t = new ScrSymbolTable();
    tables_.push_back(t);
    // The table is entered in tables_ and on the reading_ stack before its file is opened, because
    // loading may come back here for nested includes. AddInclude recognises a cycle by that stack.
    reading_.push_back(t);
    const int loaded = LoadDefineFile(t, path);
    reading_.pop_back();
    if (!loaded) {
        // A table that could not be loaded is taken out again, so a later include tries the file
        // anew instead of sharing an empty table.
        tables_.erase(std::remove(tables_.begin(), tables_.end(), t), tables_.end());
        delete t;
        return nullptr;
    }
    return t;
}

int ScrOperatorBase::AddInclude(ScrSymbolSet* set, const char* path) {
    if (!set || !path) return 0;
    ScrLockGuard g(lock_);
    for (ScrSymbolTable* t : set->tables)
        if (std::strcmp(t->fileName, path) == 0) return 1;
    // A definition file whose own table is being read, included again below
    // itself (by itself or through others): a cycle, which ends. That table
    // is not whole yet, and a reference that a source read for it held would
    // go with that source, freeing the table in the middle of its read. The
    // include closing the cycle is left out; as its names are not seen there,
    // one line on the error stream names the file, once a cycle (whichever of
    // its files a later read enters it by). An include back to a script or
    // table that is no definition file being read is no such cycle: its
    // table reads the live source, shared without scanning it again.
    for (size_t i = 0; i < reading_.size(); ++i) {
        if (std::strcmp(reading_[i]->fileName, path) != 0) continue;
        std::vector<std::string> files;
        // The files from i to the top of the stack form the cycle; those below i only led to it
        // and stay out of the message's key.
        for (size_t k = i; k < reading_.size(); ++k) {
            char key[kPathMax];
            GetFileName(key, reading_[k]->fileName, sizeof key);
            std::string f = key;
            for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            files.push_back(std::move(f));
        }
        // Sorted and in lower case, a cycle of a and b gives the same key whether a or b was read
        // first.
        std::sort(files.begin(), files.end());
        std::string cycle;
        for (const std::string& f : files) cycle += f + "\n";
        if (std::find(saidCycle_.begin(), saidCycle_.end(), cycle) == saidCycle_.end()) {
            saidCycle_.push_back(cycle);
            char full[kPathMax];
            std::fprintf(stderr, "%s: definition file includes itself; that include is left out\n",
                         Game().MakeRootPath(path, full, sizeof full) ? full : path);
        }
        return 0;
    }
    ScrSymbolTable* t = FindOrLoadTable(path);
    if (!t) return 0;
    // The reference that FindOrLoadTable counted now belongs to this set.
    set->tables.push_back(t);
    return 1;
}

// Gives back one reference for each table and empties the set; deleting the set itself is left to
// the caller.
void ScrOperatorBase::ReleaseSymbolSet(ScrSymbolSet* set) {
    if (!set) return;
    for (ScrSymbolTable* t : set->tables) ReleaseSymbolTable(t);
    set->tables.clear();
}

void ScrOperatorBase::ReleaseSymbolTable(ScrSymbolTable* t) {
    ScrLockGuard g(lock_);
    // The pointer is looked for in the list before it is followed, so one that is no longer listed
    // is ignored.
    if (!t || std::find(tables_.begin(), tables_.end(), t) == tables_.end()) return;
    if (t->references.fetch_sub(1) - 1 < 1) {
        tables_.erase(std::remove(tables_.begin(), tables_.end(), t), tables_.end());
        delete t;
    }
}

bool ScrOperatorBase::LookupSymbol(ScrSymbolSet* symbols, const char* text, const char** valueText) {
    if (!symbols) return false;
    // Tables are searched in include order and the first hit wins, so an earlier include hides the
    // same name in a later one. The value text belongs to the table and lasts as long as it does.
    for (ScrSymbolTable* t : symbols->tables) {
        if (const ScrSymbolEntry* e = t->Find(text)) {
            *valueText = e->value;
            return true;
        }
    }
    return false;
}

int ScrOperatorBase::DefinedSymbolCount(int32_t id) {
    ScrLockGuard g(lock_);
    const int s = FindSlotLocked(id);
    // -1 tells an unknown id from a source without definitions, which gives 0.
    if (s < 0) return -1;
    int n = 0;
    if (const ScrSymbolSet* set = slots_[s].symbols)
        for (const ScrSymbolTable* t : set->tables) n += static_cast<int>(t->entries.size());
    return n;
}

// Names the first included definition file that gave no entry; the result is empty when there is
// none or the id is unknown.
std::string ScrOperatorBase::EmptyDefinition(int32_t id) {
    ScrLockGuard g(lock_);
    const int s = FindSlotLocked(id);
    if (s >= 0 && slots_[s].symbols)
        for (const ScrSymbolTable* t : slots_[s].symbols->tables)
            if (t->entries.empty()) return t->fileName;
    return std::string();
}

bool ScrOperatorBase::CutDefinition(int32_t id) {
    ScrLockGuard g(lock_);
    const int s = FindSlotLocked(id);
    if (s >= 0 && slots_[s].symbols)
        for (const ScrSymbolTable* t : slots_[s].symbols->tables)
            if (t->cut) return true;
    return false;
}

std::string ScrOperatorBase::UnendedDefinition(int32_t id) {
    ScrLockGuard g(lock_);
    const int s = FindSlotLocked(id);
    if (s >= 0 && slots_[s].symbols)
        for (const ScrSymbolTable* t : slots_[s].symbols->tables)
            if (t->unended) return t->fileName;
    return std::string();
}

bool ScrOperatorBase::DefinesSymbol(int32_t id, const char* name) {
    if (!name) return false;
    ScrLockGuard g(lock_);
    const int s = FindSlotLocked(id);
    const char* value = nullptr;
    return s >= 0 && LookupSymbol(slots_[s].symbols, name, &value);
}

// Reads a character's variable written as CHRWORK[index] or name.CHRWORK[index]. False means the
// text is not one, or that no character or symbol set is at hand; the caller then goes on to read
// the text as a symbol or number.
bool ScrOperatorBase::CharWork(ScrSourceSlot* slot, const char* text, CCharMgr* character, ScrValue* out) {
    const char* cw = std::strstr(text, "CHRWORK");
    if (!cw) return false;
    CCharMgr* chr = character;
    const char* dot = std::strstr(text, ".CHRWORK");
    // A name before the dot chooses the character and is cut to 63 bytes; without one the caller's
    // own character is used.
    if (dot) {
        char name[64];
        size_t n = std::min(static_cast<size_t>(dot - text), sizeof name - 1);
        std::memcpy(name, text, n);
        name[n] = '\0';
        chr = Game().FindObjectByName(name, character);
    }
    if (!chr || !slot->symbols) return false;
    const char* p = cw + 8;  // past "CHRWORK" and its opening bracket
    // CHRWORK has seven letters, so a text that ends right behind them puts p one past its NUL;
    // that is refused before p is read.
    if (p > text + std::strlen(text)) return false;
    while (*p == ' ' || *p == '\t') ++p;
    char index[64];
    size_t n = 0;
    while (p[n] && p[n] != ']' && n < sizeof index - 1) {
        index[n] = p[n];
        ++n;
    }
    index[n] = '\0';
    const char* value = nullptr;
    // The index may be a defined name or a number; the symbols are asked first.
    int32_t idx = LookupSymbol(slot->symbols, index, &value) ? ParseInteger(value) : ParseInteger(index);
    ScrValue v;
    Game().GetChrVar(chr, v, idx);
    *out = v;
    return true;
}

int32_t ScrOperatorBase::GetInt(int32_t id, const char* text, CCharMgr* character) {
    if (!text) return 0;
    ScrSourceSlot* slot = nullptr;
    {
        // The lock covers only the search for the slot. What follows uses the slot without it, so
        // the caller must keep the source loaded during the call.
        ScrLockGuard g(lock_);
        int s = FindSlotLocked(id);
        if (s >= 0) slot = &slots_[s];
    }
    if (slot) {
        ScrValue v;
        // A character variable comes before a symbol, and a symbol before a plain number. With an
        // unknown id only the last is left.
        if (CharWork(slot, text, character, &v)) return v.GetInt();
        const char* value = nullptr;
        if (LookupSymbol(slot->symbols, text, &value)) return ParseInteger(value);
    }
    return ParseInteger(text);
}

float ScrOperatorBase::GetFloat(int32_t id, const char* text, CCharMgr* character) {
    if (!text) return 0.0f;
    ScrSourceSlot* slot = nullptr;
    {
        ScrLockGuard g(lock_);
        int s = FindSlotLocked(id);
        if (s >= 0) slot = &slots_[s];
    }
    if (slot) {
        ScrValue v;
        if (CharWork(slot, text, character, &v)) return v.GetFloat();
        if (slot->symbols) {
            const char* value = nullptr;
            if (LookupSymbol(slot->symbols, text, &value)) {
                float f = static_cast<float>(std::atof(value));
                // The same second try as in ScrSymbolTable::FindFloat, so both ways to a symbol's
                // float value agree.
                if (f == 0.0f) {
                    int32_t iv = ParseInteger(value);
                    if (iv != 0) f = static_cast<float>(iv);
                }
                return f;
            }
            const char* p = text;
            if (*p == '-') ++p;
            if (*p == '.') ++p;
            // Tells a number from an unknown name, since atof gives 0 for both: "-.5" sets 0 and
            // "ABC" sets -1. The flag is written only when the source has symbols and none
            // matched; otherwise it keeps its last value.
            ParseErrorFlag = (*p >= '0' && *p <= '9') ? 0 : -1;
        }
    }
    return static_cast<float>(std::atof(text));
}
