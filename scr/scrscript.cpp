/*
 * Keeps the registry of loaded scripts, shared by name and counted by reference. A load takes
 * either a compiled image or plain text and ends in the same shape: a blob that holds the code and
 * a function table whose pointers lead into that blob. Callers hold an id, look up a function's
 * index by name, fetch a copy of its context and give the id back; the last release frees the
 * script. One lock guards the list and stays held while a script loads. The punctuation sets must
 * be set up before a text script can load, while compiled scripts do without them.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/path.h"
#include "core/safefile.h"
#include "core/saidonce.h"
#include "field/gameservices.h"
#include "libmisc/util.h"
#include "platform/alert.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"

namespace {

// Owns the CScript objects: AddScript creates them, ReleaseAt and ReleaseAllScripts delete them. A
// set index of -1 means that the punctuation set is not loaded.
struct Registry {
    CSema lock;
    std::vector<CScript*> scripts;  // registry order; capacity kScrRegistryCapacity
    int32_t nextId = 1;
    int rszSet = -1;
    int scrSet = -1;
    Registry() { lock.Init("CScript"); }
};

// Built on the first call, so the lock is initialised before anyone can take it, whatever the
// order in which other statics start.
Registry& Reg() {
    static Registry r;
    return r;
}

constexpr uint8_t kMagic[8] = {'Z', 'U', 'K', '_', 'S', 'C', 'P', 0};

// A version of 2 or more in its top byte puts two words more before the
// function count. data holds at least the 12 bytes of magic and version.
bool ExtendedHeader(const uint8_t* data) { return (ReadU32LE(data + 8) & 0xFF000000u) >= 0x02000000u; }
// The plain header is 8 bytes of magic and 4 of version, so the count sits at 12; the two
// additional words at 12 and 16 push it to 20.
size_t FunctionCountAt(const uint8_t* data) { return ExtendedHeader(data) ? 20 : 12; }

// The file's function count word is there and 0.
bool NoFunctions(const uint8_t* data, size_t size) {
    if (size < 12) return false;
    const size_t countAt = FunctionCountAt(data);
    return size >= countAt + 4 && ReadU32LE(data + countAt) == 0;
}

}  // namespace

// The pointer lies as raw bytes in the command's scratch area, at a place that depends on the
// opcode. It is copied with memcpy because offset 44 is not a multiple of 8, as a 64-bit pointer's
// alignment would want. The offsets must stay equal to those in ScrSetMovedChr.
CCharMgr* ScrGetMovedChr(const ScrCmdState& state) {
    CCharMgr* chr = nullptr;
    const size_t offset = state.opcode == 0x801C ? 44 : 32;
    std::memcpy(&chr, state.scratch + offset, sizeof chr);
    return chr;
}

void ScrSetMovedChr(ScrCmdState& state, CCharMgr* chr) {
    const size_t offset = state.opcode == 0x801C ? 44 : 32;
    std::memcpy(state.scratch + offset, &chr, sizeof chr);
}

// Does nothing on a record without name and references. For a text script, kind is the id of its
// source slot, which is given back before the blob that the slot was made from goes. Swapping with
// empty vectors frees their memory at once, so code pointers taken from this script are dead
// afterwards.
void CScript::Clear() {
    if (!name[0] && references.load() <= 0) return;
    if (kind != kScrCompiledKind && kind != 0) ScrText().Release(kind, 0);
    std::vector<uint8_t>().swap(blob);
    std::vector<ScrFuncContext>().swap(functions);
    name[0] = '\0';
    functionCount = 0;
    references.store(0);
    kind = 0;
}

// Every check comes before the first member is written, so a refused image leaves the record as it
// was. Success gives 0 and adds the first reference.
int32_t CScript::LoadBinFromMemory(const char* scriptName, const uint8_t* data, size_t size) {
    if (!scriptName || !data || size < 16) return -1;
    if (std::memcmp(data, kMagic, 8) != 0) return -1;
    const bool extended = ExtendedHeader(data);
    const size_t countAt = FunctionCountAt(data);
    if (size < countAt + 4) return -1;
    const uint32_t n = ReadU32LE(data + countAt);
    if (n == 0) return -1;
    // The header and function table must lie inside the file.
    const uint64_t header = 16ull + 40ull * n + (extended ? 8u : 0u);
    // With 3 functions the plain header is 16 + 120 = 136 bytes, the extended one 144. The sum is
    // made in 64 bits, so a huge count cannot wrap round and pass this test.
    if (header > size) return -1;
    const size_t tableAt = countAt + 4;
    // Starts at 1 because the first entry's offset is not used: that function begins right after
    // the table. The other offsets count from the start of the file and must fall behind the
    // header.
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t offset = ReadU32LE(data + tableAt + 40ull * i + 36);
        if (offset < header || offset >= size) return -1;
    }
    blob.assign(data + header, data + size);
    functions.assign(n, ScrFuncContext());
    functionCount = static_cast<int32_t>(n);
    const uint8_t* base = blob.data();
    const uint8_t* end = base + (size - header);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = data + tableAt + 40ull * i;
        ScrFuncContext& f = functions[i];
        // Names without a terminator are cut at 31 characters.
        size_t len = strnlen(reinterpret_cast<const char*>(entry), kScrFunctionNameSize - 1);
        std::memcpy(f.name, entry, len);
        f.name[len] = '\0';
        f.length = ReadI32LE(entry + 32);
        // Turns a file offset into a blob offset, as the blob leaves the header out: offset 200
        // with a header of 136 becomes 64.
        f.code = i == 0 ? base : base + (ReadU32LE(entry + 36) - header);
        // For compiled scripts this is the end of the whole blob, not of the one function. The
        // length comes from the file unchecked here; LoadBin compares the two afterwards.
        f.codeEnd = end;
        f.owner = this;
    }
    kind = kScrCompiledKind;
    CopyText(name, scriptName, sizeof name);
    references.fetch_add(1);
    return 0;
}

// Reads script/<name>.bin under the game's root into memory and leaves the parsing to
// LoadBinFromMemory. A name that would make the path too long is refused instead of opening a
// shortened one.
int32_t CScript::LoadBin(const char* scriptName) {
    char relative[kPathMax];
    if (FormatTextN(relative, sizeof relative, "script/%s.bin", scriptName) >= static_cast<int>(sizeof relative))
        return -1;
    char full[kPathMax];
    if (!Game().MakeRootPath(relative, full, sizeof full)) return -1;
    CSafeFile f;
    if (!f.Open(full, "rb")) return -1;
    int size = f.GetSize();
    std::vector<uint8_t> tmp(size > 0 ? static_cast<size_t>(size) : 0);
    int got = size > 0 ? f.Read(tmp.data(), 1, size) : 0;
    f.Close();
    if (got < 0) got = 0;
    // Passes the bytes really read, not the size asked for, so a short read is judged like a short
    // file and an empty one is refused.
    const int32_t r = LoadBinFromMemory(scriptName, tmp.data(), static_cast<size_t>(got));
    if (r < 0) {
        // Without the magic, or naming no function, the load fails with no
        // message, as the design says (one line on the error stream); with
        // them, a table or a header that does not lie inside the file is
        // damage, said naming it. Either is said once a file: the maps and
        // their events load the same scripts again and again.
        const bool magic = got >= 8 && std::memcmp(tmp.data(), kMagic, 8) == 0;
        if (!FirstSayingOf(full, "bin")) return r;
        if (!magic || NoFunctions(tmp.data(), static_cast<size_t>(got)))
            std::fprintf(stderr, "%s: %s; the script is not loaded\n", full, magic ? "no function" : "no compiled script");
        else
            plat::AlertFile("damaged script file\n", full);
        return r;
    }
    // A function whose code runs past the end of the file was cut.
    for (const ScrFuncContext& fn : functions)
        if (fn.length < 0 || fn.code + fn.length > fn.codeEnd) {
            // One cut function is enough for the message, and the load still counts as a success.
            if (FirstSayingOf(full, "bin")) plat::AlertFile("script file cut short\n", full);
            break;
        }
    return r;
}

// Returns 1 even when a set could not be loaded; its index is then -1, and LoadTextScript refuses
// every text while scrSet is negative.
int InitScriptPunctuation() {
    Registry& r = Reg();
    char full[kPathMax];
    ScrOperatorBase& ops = ScrText();
    r.rszSet = Game().MakeRootPath("inc/rszpunc.txt", full, sizeof full) ? ops.LoadPunctuation(full, "RSZ_PUNC") : -1;
    r.scrSet = Game().MakeRootPath("inc/scrpunc.txt", full, sizeof full) ? ops.LoadPunctuation(full, "SCR_PUNC") : -1;
    ops.SetCompactionSet(r.rszSet);
    return 1;
}

// The same setup from texts in memory; a null text leaves its set at -1.
int InitScriptPunctuationFromText(const char* rszText, const char* scrText) {
    Registry& r = Reg();
    ScrOperatorBase& ops = ScrText();
    r.rszSet = rszText ? ops.LoadPunctuationFromMemory("rszpunc.txt", rszText, std::strlen(rszText), "RSZ_PUNC") : -1;
    r.scrSet = scrText ? ops.LoadPunctuationFromMemory("scrpunc.txt", scrText, std::strlen(scrText), "SCR_PUNC") : -1;
    ops.SetCompactionSet(r.rszSet);
    return 1;
}

int ScrPunctSetScr() { return Reg().scrSet; }

namespace {

// Finds a loaded script by name (exact) and takes a reference; -1 when none.
int32_t ShareByName(Registry& r, const char* name) {
    // The caller must hold the registry lock, or the entry could go away between the match and the
    // new reference.
    for (CScript* s : r.scripts) {
        if (std::strcmp(s->name, name) == 0) {
            s->AddRef();
            return s->id;
        }
    }
    return -1;
}

// Shared path of the three loaders. A name already loaded gets one more reference and its old id,
// and the new data is not looked at. The lock is held across load, so two threads asking for one
// name cannot both load it. load returns a negative value on failure and must otherwise leave one
// reference.
template <class Load>
int32_t AddScript(const char* name, Load load) {
    if (!name || !name[0] || std::strlen(name) >= 260) return -1;
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    int32_t id = ShareByName(r, name);
    if (id >= 0) return id;
    // Tested after the search by name, so a full registry still hands out the scripts it holds.
    if (static_cast<int>(r.scripts.size()) >= kScrRegistryCapacity) {
        plat::Alert("yabeeeeeeeeee\n");
        return -1;
    }
    auto* s = new CScript();
    if (load(*s) < 0) {
        // Gives back the source slot that a text load may have taken before it failed.
        s->Clear();
        delete s;
        return -1;
    }
    // Taken after a successful load and not handed back on release, so an old id does not come to
    // mean another script.
    s->id = r.nextId++;
    r.scripts.push_back(s);
    return s->id;
}

}  // namespace

int32_t LoadScript(const char* name) {
    return AddScript(name, [&](CScript& s) { return s.LoadBin(name); });
}

int32_t LoadScriptFromMemory(const char* name, const uint8_t* data, size_t size) {
    return AddScript(name, [&](CScript& s) { return s.LoadBinFromMemory(name, data, size); });
}

// Copies the text into the blob, registers it as a source slot and cuts it into functions, two
// Tokenize calls for each: one for the name, one for the block.
int32_t LoadTextScript(const char* name, const char* text) {
    return AddScript(name, [&](CScript& s) -> int {
        const int set = Reg().scrSet;
        if (!text || set < 0) return -1;
        // Statements are separated by CR LF; a text written with bare line
        // feeds gets them as CR LF.
        s.blob.clear();
        for (const char* p = text; *p; ++p) {
            // The test for the first character keeps p[-1] from reading before the text. An
            // existing CR LF pair stays as it is.
            if (*p == '\n' && (p == text || p[-1] != '\r')) s.blob.push_back('\r');
            s.blob.push_back(static_cast<uint8_t>(*p));
        }
        const size_t n = s.blob.size();
        s.blob.push_back(0);
        // Taken once the blob has its final size, terminator included. The function table points
        // into this memory, so the blob must not grow from here on.
        const char* base = reinterpret_cast<const char*>(s.blob.data());
        ScrOperatorBase& ops = ScrText();
        int32_t slot = ops.SetScript(base, static_cast<int>(n + 1), set);
        if (slot <= 0) return -1;
        // Slot and name are set before the cutting starts: if no function is found, Clear needs
        // the name to get past its early return and kind to release the slot.
        s.kind = slot;
        CopyText(s.name, name, sizeof s.name);
        // "name { statements }" at the top level, one after another.
        const char* pos = base;
        const char* end = base + n;
        char f0[64], f1[8];
        char* fields[2] = {f0, f1};
        while (pos && pos < end) {
            const char* start = nullptr;
            const char* after = ops.Tokenize(set, pos, static_cast<int>(end - pos), 0, fields, sizeof f0, 1, 0, 0,
                                             1, 1, &start);
            // Ends the loop without an error; functions found so far are kept, and what follows
            // them is ignored.
            if (!f0[0] || !after) break;
            const char* blockStart = nullptr;
            const char* blockEnd = ops.Tokenize(set, after, static_cast<int>(end - after), 0, fields + 1,
                                                sizeof f1, 1, 0, 0, 1, 1, &blockStart);
            // The block is judged and cut by its place in the text, not by the field copy, which
            // has room for just 8 bytes.
            if (!blockStart || *blockStart != '{') break;
            if (!blockEnd) blockEnd = end;
            ScrFuncContext f;
            CopyText(f.name, f0, sizeof f.name);
            f.owner = &s;
            f.code = reinterpret_cast<const uint8_t*>(blockStart + 1);
            // Leaves out both braces: for "{ab}" at 10 to 14 the code starts at 11, ends at 13 and
            // has length 2. A block without its closing brace runs up to blockEnd, and a lone "{"
            // gives length 0.
            const char* bodyEnd = (blockEnd > blockStart + 1 && blockEnd[-1] == '}') ? blockEnd - 1 : blockEnd;
            f.length = static_cast<int32_t>(bodyEnd - (blockStart + 1));
            // Here the end is the function's own, unlike in compiled scripts.
            f.codeEnd = reinterpret_cast<const uint8_t*>(bodyEnd);
            s.functions.push_back(f);
            pos = blockEnd;
        }
        s.functionCount = static_cast<int32_t>(s.functions.size());
        if (s.functionCount == 0) return -1;
        s.references.fetch_add(1);
        return 0;
    });
}

// Takes no reference, and the lock is gone on return: the pointer is good only while the caller
// holds a reference of its own.
CScript* FindScriptById(int32_t id) {
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    for (CScript* s : r.scripts)
        if (s->id == id) return s;
    return nullptr;
}

int LoadedScriptCount() {
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    return static_cast<int>(r.scripts.size());
}

int ScriptReferences(int32_t id) {
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    for (CScript* s : r.scripts)
        if (s->id == id) return s->references.load();
    return 0;
}

// Gives the index that GetScriptFunc takes. Of two functions with the same name the first wins; an
// unknown script and an unknown function both give -1.
int FindScriptFunction(int32_t id, const char* name) {
    if (!name) return -1;
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    for (CScript* s : r.scripts) {
        if (s->id != id) continue;
        for (int i = 0; i < s->functionCount; ++i)
            if (std::strcmp(s->functions[static_cast<size_t>(i)].name, name) == 0) return i;
        return -1;
    }
    return -1;
}

// The caller owns the returned copy and frees it with ScrMemFree. Its code pointers still lead
// into the script's blob, so the script must stay loaded while the copy is in use.
ScrFuncContext* GetScriptFunc(int32_t id, int index) {
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    for (CScript* s : r.scripts) {
        if (s->id != id) continue;
        if (index < 0 || index >= s->functionCount) return nullptr;
        return new ScrFuncContext(s->functions[static_cast<size_t>(index)]);
    }
    return nullptr;
}

// Takes only blocks from GetScriptFunc, as the cast assumes that type.
void ScrMemFree(void* block) { delete static_cast<ScrFuncContext*>(block); }

namespace {

// Drops a reference of registry entry i; 1 when one was dropped, 2 when it went away.
int ReleaseAt(Registry& r, size_t i) {
    // Runs under the caller's lock. Removing an entry moves the later ones down by one, so
    // positions noted before may no longer fit.
    CScript* s = r.scripts[i];
    if (s->references.load() >= 2) {
        s->references.fetch_sub(1);
        return 1;
    }
    s->Clear();
    r.scripts.erase(r.scripts.begin() + static_cast<std::ptrdiff_t>(i));
    delete s;
    return 2;
}

}  // namespace

// A position of 0 or more is tried alone and must hold this id, with no search if it does not; a
// negative one searches by id. The result is 0 when nothing was released, else that of ReleaseAt.
int ReleaseScript(int32_t id, int position) {
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    if (position >= 0) {
        if (static_cast<size_t>(position) < r.scripts.size() && r.scripts[static_cast<size_t>(position)]->id == id)
            return ReleaseAt(r, static_cast<size_t>(position));
        return 0;
    }
    for (size_t i = 0; i < r.scripts.size(); ++i)
        if (r.scripts[i]->id == id) return ReleaseAt(r, i);
    return 0;
}

// The pointer is compared with the entries before anything is read through it, so a record that is
// not in the registry is left alone.
void ReleaseScriptRecord(CScript* script) {
    if (!script) return;
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    for (size_t i = 0; i < r.scripts.size(); ++i)
        if (r.scripts[i] == script) {
            ReleaseAt(r, i);
            return;
        }
}

// Frees the scripts whatever their reference counts. They go before the punctuation set, since
// their source slots were made with it. Text scripts cannot load again until the sets are set up
// anew.
int ReleaseAllScripts() {
    Registry& r = Reg();
    ScrLockGuard g(r.lock);
    while (!r.scripts.empty()) {
        CScript* s = r.scripts.back();
        s->Clear();
        delete s;
        r.scripts.pop_back();
    }
    if (r.scrSet >= 0) ScrText().FreePunctSet(r.scrSet);
    r.scrSet = -1;
    return 1;
}

// Splits at the first colon, so "main:start" gives "main" and "start", and further colons stay in
// the function part. Both buffers need 32 bytes and are untouched on failure. The script part must
// not be empty; the function part may be.
bool SplitScriptLabel(const char* label, char* script, char* function) {
    if (!label) return false;
    const char* colon = std::strchr(label, ':');
    if (!colon) return false;
    size_t a = static_cast<size_t>(colon - label);
    size_t b = std::strlen(colon + 1);
    if (a == 0 || a > 31 || b > 31) return false;
    std::memcpy(script, label, a);
    script[a] = '\0';
    std::memcpy(function, colon + 1, b);
    function[b] = '\0';
    return true;
}

int CheckScriptLabel(const char* label) {
    char script[32], function[32];
    if (!SplitScriptLabel(label, script, function)) return 0;
    int32_t id = LoadScript(script);
    if (id < 0) return 0;
    int found = FindScriptFunction(id, function) >= 0;
    // Drops just the reference taken above: a script loaded before keeps its count, one loaded for
    // this test goes away again.
    ReleaseScript(id, -1);
    return found;
}
