/*
 * Loads motion scripts, as text through the script engine or as a compiled image, and turns one
 * named set of them into an object set of the library. A load has to come first: it fills name and
 * source, and CreateSets then finds the set's section, makes an empty object set and fills it. The
 * section pointers are the hand-over between finding and building, and they point into the loaded
 * text or image, so they live only as long as that load. Text sections are walked twice, once to
 * size the tables and once to fill them; compiled sections are read in one pass of tagged records.
 * The functions at the end keep the scripts in a shared pool and spare the recorded system scripts
 * when a map's scripts are released.
 */
#include "actor/motion/motionscr.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "actor/motion/motionorder.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/bytes.h"
#include "core/path.h"
#include "core/safefile.h"
#include "core/saidonce.h"
#include "field/gameservices.h"
#include "image/texmgr.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "scr/scroperator.h"

namespace {

constexpr char kMtbMagic[8] = {'Z', 'U', 'K', '_', 'M', 'T', 'D', '\0'};
constexpr int kItemField = 256;  // an argument item: at most 255 characters

// Script names as RecordSystemMotionNames last found them in the pool; ReleaseMapMotionScripts
// keeps the entries that bear one of them.
std::vector<std::string> g_systemMotionNames;  // "sysmotname"

// A twin that does not read is said once, however often the maps read it
// again.
bool FirstSaying(const std::string& file) { return FirstSayingOf(file, "mtd"); }
// What the reader reads without fault but a file's maker may want to hear
// of: one line on the error stream, once a file. It does not keep the
// alerts of what the file then lacks from being said.
void NoteOnce(const char* note, const char* file) {
    if (FirstSayingOf(file, "mtd note")) std::fprintf(stderr, "%s: %s\n", file, note);
}

// The format takes exactly one %s. A null value prints as empty, and the message is cut to 511
// characters.
void Alert1(const char* format, const char* value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value ? value : "");
    plat::Alert(text);
}

// Directory and header of a compiled image; false when any part of it lies
// outside the image.
struct MtbDirectory {
    size_t first = 0;  // offset of the first entry
    int32_t count = 0;
};

// Checks the whole directory before anything uses it, so FindMotionSetBin can form section
// pointers from an entry without testing them again. dir is written before the entries are
// checked, so it counts only when the result is true.
bool ReadMtbDirectory(const uint8_t* p, size_t n, MtbDirectory& dir) {
    if (!p || n < 12 || std::memcmp(p, kMtbMagic, 8) != 0) return false;
    const uint32_t version = ReadU32LE(p + 8);
    // From major version 2 on, two more words (size and hash of the source text, compared in
    // ReadScript) stand at offsets 12 and 16, which moves the entry count from 12 to 20.
    const size_t at = (version >> 24) >= 2 ? 20 : 12;
    if (n < at + 4) return false;
    const int32_t count = ReadI32LE(p + at);
    // The product is taken in 64 bits so that a large count cannot wrap, and n - at - 4 cannot go
    // below zero after the test above.
    if (count < 0 || static_cast<uint64_t>(count) * kMtbDirectoryEntry > n - at - 4) return false;
    dir.first = at + 4;
    dir.count = count;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + dir.first + static_cast<size_t>(i) * kMtbDirectoryEntry;
        const uint64_t offset = ReadU32LE(e + 16), size = ReadU32LE(e + 20);
        // Compares by subtraction, so offset + size is not formed. With n = 100 and offset = 90, a
        // size of 10 passes and 11 fails; offset = n with size 0 is an empty section and passes.
        if (offset > n || size > n - offset || size > INT32_MAX) return false;
    }
    return true;
}

// A fixed-size name field, terminated.
std::string FixedText(const uint8_t* p, size_t n) {
    // A field filled to its last byte has no NUL, so the length stops at n.
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Bounded reading of one record stream.
class RecordReader {
public:
    // Keeps a pointer to the caller's bytes, not a copy. The reading methods and Skip advance
    // without testing, so the caller must ask Has for the bytes first.
    RecordReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    size_t Left() const { return n_ - at_; }
    const uint8_t* Here() const { return p_ + at_; }
    // Takes 64 bits so that a count times an entry size arrives unwrapped.
    bool Has(uint64_t bytes) const { return bytes <= Left(); }
    uint16_t U16() {
        const uint16_t v = ReadU16LE(p_ + at_);
        at_ += 2;
        return v;
    }
    int32_t I32() {
        const int32_t v = ReadI32LE(p_ + at_);
        at_ += 4;
        return v;
    }
    float F32() {
        const uint32_t bits = ReadU32LE(p_ + at_);
        at_ += 4;
        float f;
        // Copying the bits gives the float without reading memory through a pointer of another
        // type.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Moves on by the whole field even when the text ends early, which keeps the reader at the
    // start of the next field.
    std::string Text(size_t n) {
        std::string s = FixedText(p_ + at_, n);
        at_ += n;
        return s;
    }
    void Skip(uint64_t n) { at_ += static_cast<size_t>(n); }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// Picks the fields out by offset, so it depends on neither the alignment of p nor the padding of
// SMotionSet. The last field read ends at byte 37.
SMotionSet DecodeMotion(const uint8_t* p) {
    SMotionSet m{};
    std::memcpy(m.name, p, 32);
    // A name that uses all 32 bytes loses its last character to the terminator.
    m.name[31] = '\0';
    m.nameSum = p[32];
    m.reserved = p[33];
    m.start = static_cast<int16_t>(ReadU16LE(p + 34));
    m.end = static_cast<int16_t>(ReadU16LE(p + 36));
    return m;
}

// Decodes 232 packed bytes: the last value, paramB[6], starts at 204 + 24 = 228. p needs no
// alignment.
SSubAtariSet DecodeSubAtari(const uint8_t* p) {
    SSubAtariSet e{};
    auto f32 = [](const uint8_t* q) {
        const uint32_t bits = ReadU32LE(q);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    e.kind = ReadI32LE(p);
    e.flags = ReadI32LE(p + 4);
    e.option = ReadI32LE(p + 8);
    for (int k = 0; k < 3; ++k) e.size[k] = f32(p + 12 + 4 * k);
    std::memcpy(e.nodeName, p + 24, 64);
    e.nodeName[63] = '\0';
    for (int k = 0; k < 3; ++k) e.position[k] = f32(p + 88 + 4 * k);
    e.hpMode = ReadI32LE(p + 100);
    e.hp = ReadI32LE(p + 104);
    // Copied raw, without a terminator; 108 + 68 = 176 is where paramA starts.
    std::memcpy(e.attributes, p + 108, 68);
    // Two runs of seven integers, one after the other: paramA covers bytes 176 to 203, paramB 204
    // to 231.
    for (int k = 0; k < 7; ++k) {
        e.paramA[k] = ReadI32LE(p + 176 + 4 * k);
        e.paramB[k] = ReadI32LE(p + 204 + 4 * k);
    }
    return e;
}

// n entries of a table stored with the file's entry size: the bytes are laid
// over n entries of the in-memory size as far as they fit.
std::vector<uint8_t> TableBytes(const uint8_t* p, int32_t n, int32_t fileSize, int memorySize) {
    // Starts zeroed at the full in-memory size, so the decoders can read whole entries whatever
    // size the file used. With n = 2, a file size of 30 and a memory size of 38, 60 bytes are
    // copied and the last 16 stay zero.
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * static_cast<size_t>(memorySize), 0);
    const size_t have = static_cast<size_t>(n) * static_cast<size_t>(fileSize);
    if (bytes.empty() || !p) return bytes;  // an empty table: nothing to copy (p may be null)
    if (fileSize == memorySize) {
        std::memcpy(bytes.data(), p, bytes.size());
    } else {
        // Copies the smaller of the two totals: larger file entries must not run past the buffer,
        // smaller ones must not read past the table.
        std::memcpy(bytes.data(), p, have < bytes.size() ? have : bytes.size());
    }
    return bytes;
}

// Base name of a data path: after the last slash, up to the first '.'.
std::string BaseName(const char* path) {
    // "a/b/e01.x.mtd" gives "e01". Without a '.' the find yields npos and the whole name stays; a
    // null path gives an empty name.
    std::string s = path ? path : "";
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos) s = s.substr(slash + 1);
    return s.substr(0, s.find('.'));
}

}  // namespace

// 32-bit FNV-1a over the bytes, with the size beside it. ReadScript compares both with a twin's
// header, so any change to this calculation makes existing twins count as out of date. An empty
// text keeps the starting value as its hash.
MtbTextStamp MakeMtbTextStamp(const uint8_t* text, size_t size) {
    MtbTextStamp s;
    s.size = static_cast<uint32_t>(size);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ text[i]) * 16777619u;
    s.hash = h;
    return s;
}

// Splits an argument item such as "(a b)" into count fields of fieldSize bytes each, laid end to
// end in fields. The result counts the leading fields that are not empty, so an empty field in the
// middle ends the count although later ones may be filled.
int SplitItemFields(ScrOperatorBase& engine, int punct, const char* text, int length, char* fields, int fieldSize,
                    int count) {
    // Done before any early return, so a caller may read every field as a string even when the
    // item is missing or empty.
    for (int k = 0; k < count; ++k) fields[static_cast<size_t>(k) * static_cast<size_t>(fieldSize)] = '\0';
    if (!text || count <= 0 || fieldSize <= 0) return 0;
    while (length > 0 && (*text == ' ' || *text == '\t')) ++text, --length;
    while (length > 0 &&
           (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\r' || text[length - 1] == 0))
        --length;
    // Only an outer pair is taken off: "(a b)" of length 5 becomes "a b" of length 3, and "()"
    // becomes nothing and returns 0 below.
    if (length >= 2 && text[0] == '(' && text[length - 1] == ')') {
        ++text;
        length -= 2;
    }
    if (length <= 0) return 0;
    engine.GetFields(punct, text, length, 1, fields, fieldSize, count, 0, 0, 1, 0, nullptr);
    int n = 0;
    while (n < count && fields[static_cast<size_t>(n) * static_cast<size_t>(fieldSize)]) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Set-up and loading

int CMotionScr::Init(CGame* g) { return Init(g, &ScrText(), g ? &g->objSets : nullptr); }

// Overwrites the image pointer and the source without releasing them, so it is meant for an object
// that holds no load. A null game, engine or library is accepted; the methods that need the engine
// or the library test for it.
int CMotionScr::Init(CGame* g, ScrOperatorBase* e, ObjSetLibrary* library) {
    game = g;
    gameMain = g ? g->gameMain : nullptr;
    engine = e;
    objSets = library;
    name[0] = '\0';
    sectionStart = nullptr;
    sectionLength = 0;
    binaryImage = nullptr;
    binarySize = 0;
    // 0 stands for nothing loaded yet; a failed or dropped load leaves -1, a text its engine slot,
    // and an image kMotionScrBinary.
    source = 0;
    // Stays -1 when the table cannot be loaded here; ReadScript then tries once more.
    punctuation = -1;
    file[0] = '\0';
    char path[kPathMax];
    if (engine && Game().MakeRootPath("inc/mtdpunc.txt", path, sizeof path))
        punctuation = engine->LoadPunctuation(path, "MTD_PUNC");
    return 1;
}

// Releases whichever form is loaded and leaves name, file and punctuation alone, because the
// loaders set the names around this call.
void CMotionScr::DropLoad() {
    if (binaryImage) std::free(binaryImage);
    binaryImage = nullptr;
    binarySize = 0;
    if (source > 0 && engine) engine->Release(source, 0);
    source = -1;
    // The section lies inside the text or image just released, so it must go with it.
    sectionStart = nullptr;
    sectionLength = 0;
}

// Loads the script at path, preferring the compiled twin beside it when that is up to date, and
// falls back to the text when the twin is refused. Returns the new source, which is -1 on failure.
// The name is set before loading, so a second request for the same title returns the earlier
// result, a failed one included, until ReleaseSource clears the name.
int32_t CMotionScr::ReadScript(const char* path) {
    if (!path) return -1;
    char title[kPathMax];
    GetFileTitle(title, path, sizeof title);
    // The title is cut to the size of name before the comparison; otherwise a longer title would
    // not equal its own stored form and would load again at each request.
    char cut[sizeof name];
    CopyText(cut, title, sizeof cut);
    if (std::strcmp(cut, name) == 0) return source;
    // Another script loaded here before goes first.
    if (name[0]) DropLoad();
    CopyText(name, cut, sizeof name);
    if (punctuation < 0 && engine) {
        char p[kPathMax];
        if (Game().MakeRootPath("inc/mtdpunc.txt", p, sizeof p)) punctuation = engine->LoadPunctuation(p, "MTD_PUNC");
    }
    // The twin's path differs in its last letter only: "x.mtd" gives "x.mtb".
    std::string twin = path;
    if (!twin.empty()) twin.back() = 'b';
    binarySize = 0;
    CopyText(file, path, sizeof file);

    // decided means that the twin's header has settled the choice, for or against it; only without
    // that are the file times compared.
    bool binary = false, decided = false, damagedTwin = false;
    {
        CSafeFile f;
        if (f.Open(twin.c_str(), "rb")) {
            uint8_t head[20] = {};
            const int got = f.Read(head, 1, 20);
            f.Close();
            damagedTwin = got < 12 || std::memcmp(head, kMtbMagic, 8) != 0;
            if (got >= 12 && std::memcmp(head, kMtbMagic, 8) == 0 && (ReadU32LE(head + 8) >> 24) >= 2) {
                // A twin that names its text: taken only while the text is the same.
                decided = true;
                std::vector<uint8_t> text;
                // When the header is too short for the stamp or the text cannot be read, binary
                // stays false with decided set, so the times are not asked either and the text is
                // loaded.
                if (got >= 20 && ReadWholeFile(path, &text)) {
                    const MtbTextStamp s = MakeMtbTextStamp(text.data(), text.size());
                    binary = s.size == ReadU32LE(head + 12) && s.hash == ReadU32LE(head + 16);
                }
            }
        }
    }
    if (!decided) {
        // Loose files only: a file inside the pack has no time.
        int64_t textTime = 0, twinTime = 0;
        // Equal times count for the twin. If either time cannot be had, the text is used.
        binary = plat::FileWriteTime(path, &textTime) && plat::FileWriteTime(twin, &twinTime) && textTime <= twinTime;
    }
    // A twin that is no compiled script is judged by the times as any twin;
    // when the text serves, its content does not matter (one line says it).
    if (damagedTwin && !binary) NoteOnce("no compiled motion script; the text serves", twin.c_str());
    if (binary) {
        // From here on alerts name the twin; the path of the text is put back below if the twin is
        // refused.
        CopyText(file, twin.c_str(), sizeof file);
        std::vector<uint8_t> bytes;
        CSafeFile f;
        if (!f.Open(twin.c_str(), "rb")) {
            Alert1("CMotionScr::ReadScript File not found [%s]", twin.c_str());
            source = -1;
            return source;
        }
        const int size = f.GetSize();
        bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
        const int got = size > 0 ? f.Read(bytes.data(), 1, size) : 0;
        f.Close();
        // Shrinks to what was really read, so a short read is judged by the directory check and
        // not padded with zeros.
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        // ReadScriptImage writes name from its title argument, so it gets a copy; passing name
        // itself would make source and destination the same buffer.
        char keep[sizeof name];
        std::memcpy(keep, name, sizeof keep);
        const int32_t r = ReadScriptImage(keep, bytes.data(), bytes.size());
        if (r == kMotionScrBinary) return r;
        // A twin that does not read is said, and its text serves in its place.
        if (FirstSaying(twin)) Alert1("CMotionScr::ReadScript mtb hen [%s]", twin.c_str());
        CopyText(name, keep, sizeof name);
        CopyText(file, path, sizeof file);
    }
    source = engine ? engine->LoadSource(path, punctuation, 1) : -1;
    // A text without a single motion set (an empty or wiped file), or whose
    // last set runs to its end without an end marker, or with words before
    // its first set, is read as the format says (a set without its end
    // marker runs to the end of the text; a set asked for and not found is
    // the "Miss!! not set name" alert of its user): one line names the file.
    if (source > 0 && ListSets().empty())
        NoteOnce("motion file without motion sets", path);
    else if (source > 0 && !TextSetsWhole())
        NoteOnce("motion file whose sets do not alternate with their end markers (cut short?)", path);
    return source;
}

// True when the text, after its #include lines, starts with a set and each opening marker is
// followed by its end marker. ReadScript uses the answer only to word a note; the text serves
// either way.
bool CMotionScr::TextSetsWhole() {
    int length = 0;
    const char* text = engine ? engine->SlotText(source, &length, nullptr) : nullptr;
    if (!text) return false;
    const char* end = text + length;
    while (end > text && end[-1] == '\0') --end;
    // The first word after the #include lines.
    char item[kItemField];
    const char* p = text;
    for (;;) {
        item[0] = '\0';
        const char* next = p < end ? engine->GetFields(punctuation, p, static_cast<int>(end - p), 0, item, sizeof item,
                                                       1, 0, 0, 1, 0, nullptr)
                                   : nullptr;
        // Each turn takes one #include word and then its file name, and the loop ends at the first
        // other word.
        if (std::strcmp(item, "#include") != 0 || !next) break;
        item[0] = '\0';
        p = engine->GetFields(punctuation, next, static_cast<int>(end - next), 0, item, sizeof item, 1, 0, 0, 1, 0,
                              nullptr);
        // No text is left after the include's file name, so no set can follow.
        if (!p) return false;
    }
    if (std::strcmp(item, "[MOTIONSET]") != 0) return false;
    // Openings and ends alternate, and the last is an end.
    bool open = false;
    // The ten characters searched are shared by "[MOTIONSET]" and "[MOTIONSET_END]", so one search
    // meets both in text order; other words with that beginning are passed over.
    for (const char* at = engine->FindToken(source, "[MOTIONSET", text, 10); at;
         at = engine->FindToken(source, "[MOTIONSET", at + 10, 10)) {
        const bool opening = std::strncmp(at, "[MOTIONSET]", 11) == 0;
        if (!opening && std::strncmp(at, "[MOTIONSET_END]", 15) != 0) continue;
        // Refuses an opening inside an open set and an end without one. For opening, end, opening,
        // the flag goes true, false, true, and the return then reports the last set as unclosed.
        if (opening == open) return false;
        open = opening;
    }
    return !open;
}

// Takes a private copy of data, so the caller keeps its own buffer. The earlier load is dropped
// first and stays dropped when the image is refused; the name is set in both cases.
int32_t CMotionScr::ReadScriptImage(const char* title, const uint8_t* data, size_t size) {
    DropLoad();
    CopyText(name, title ? title : "", sizeof name);
    // With no path known, the title stands in for the file. GetObjectSetIDBin recognises an image
    // handed over in memory by the two being equal.
    if (file[0] == '\0') CopyText(file, name, sizeof file);
    MtbDirectory dir;
    // binarySize is a 32-bit signed number, hence the upper limit on the size.
    if (!ReadMtbDirectory(data, size, dir) || size > INT32_MAX) {
        source = -1;
        return source;
    }
    binaryImage = static_cast<uint8_t*>(std::malloc(size));
    if (!binaryImage) {
        source = -1;
        return source;
    }
    std::memcpy(binaryImage, data, size);
    binarySize = static_cast<int32_t>(size);
    source = kMotionScrBinary;
    return source;
}

// Loads text already in memory under the given path. Unlike ReadScript it does not compare titles,
// so the same name replaces the earlier text. Without an engine or a path the source is -1.
int32_t CMotionScr::ReadScriptText(const char* path, const char* text, size_t size) {
    DropLoad();
    char title[kPathMax];
    GetFileTitle(title, path ? path : "", sizeof title);
    CopyText(name, title, sizeof name);
    CopyText(file, path ? path : "", sizeof file);
    source = engine && path ? engine->LoadSourceFromMemory(path, text, size, punctuation) : -1;
    return source;
}

// Clearing name is what lets ReadScript load the same title again, and punctuation = -1 makes it
// load the punctuation table again as well.
int CMotionScr::ReleaseSource() {
    if (punctuation >= 0 && engine) engine->ReleasePunctSet(punctuation);
    punctuation = -1;
    DropLoad();
    name[0] = '\0';
    return 1;
}

void CMotionScr::Clear() {
    if (name[0]) ReleaseSource();
    // Back to the value Init gives, where ReleaseSource would leave -1.
    source = 0;
}

// ---------------------------------------------------------------------------
// Sections

int CMotionScr::GetKeyword(const char* token) {
    // The codes returned here are also the record tags of compiled sections, so both readers share
    // one numbering. 0 means no keyword. For brackets the first character decides, since a token
    // may hold a whole bracketed group.
    if (!token || !token[0]) return 0;
    if (token[0] == '{' || token[0] == '[' || token[0] == '(') return kMtdBracket;
    static const struct {
        const char* word;
        int code;
    } kWords[] = {{"SET", kMtdSet},
                  {"NAME", kMtdName},
                  {"OBJECT", kMtdObject},
                  {"ADD_OBJECT", kMtdAddObject},
                  {"MOTION", kMtdMotion},
                  {"ANIMATION", kMtdAnimation},
                  {"FACE_SET", kMtdFaceSet},
                  {"GLOBAL_TIMER", kMtdGlobalTimer},
                  {"SUBATARI", kMtdSubAtari},
                  {"FACENAME", kMtdFaceName},
                  {"LIGHT_SET", kMtdLightSet},
                  {"LIGHT_SHAKE", kMtdLightShake}};
    for (const auto& w : kWords)
        if (std::strcmp(token, w.word) == 0) return w.code;
    return 0;
}

// Takes the first directory entry of that name and points the section into binaryImage. The image
// was checked when it was loaded; reading the directory again yields the place of the entries and
// gives 0 when no image is held.
int CMotionScr::FindMotionSetBin(const char* setName) {
    MtbDirectory dir;
    if (!setName || !ReadMtbDirectory(binaryImage, static_cast<size_t>(binarySize), dir)) return 0;
    for (int32_t i = 0; i < dir.count; ++i) {
        const uint8_t* e = binaryImage + dir.first + static_cast<size_t>(i) * kMtbDirectoryEntry;
        // The field holds 16 bytes, so a longer setName matches no entry.
        if (FixedText(e, 16) != setName) continue;
        sectionStart = reinterpret_cast<const char*>(binaryImage + ReadU32LE(e + 16));
        sectionLength = static_cast<int32_t>(ReadU32LE(e + 20));
        return 1;
    }
    return 0;
}

namespace {

// Text of the token after position within [position, end), unquoted.
std::string NextItem(ScrOperatorBase& engine, int punct, const char* position, const char* end) {
    char item[kItemField];
    item[0] = '\0';
    if (position < end)
        engine.GetFields(punct, position, static_cast<int>(end - position), 1, item, sizeof item, 1, 0, 0, 1, 0,
                         nullptr);
    return item;
}

// One section body of a text script, walked by its tokens.
struct SectionWalk {
    ScrOperatorBase& engine;
    int punct;
    const char* p;
    const char* end;

    // The next raw token: its text (cut to 255 characters) and its extent.
    bool Next(char* token, const char** start, const char** stop) {
        token[0] = '\0';
        while (p < end) {
            const char* s = nullptr;
            const char* n = engine.Tokenize(punct, p, static_cast<int>(end - p), 0, &token, kItemField, 1, 0, 0, 1, 1,
                                            &s);
            const char* e = n ? n : end;
            // An empty token with text left is stepped over: p moves to where the tokenizer
            // stopped and the loop goes on. No further position means that the text is used up.
            if (!token[0] || !s) {
                p = e;
                if (!n) return false;
                continue;
            }
            *start = s;
            *stop = e;
            p = e;
            return true;
        }
        return false;
    }
};

}  // namespace

// Names in file order, for both forms. In a text, a set without NAME is left out; in an image,
// each directory entry gives one.
std::vector<std::string> CMotionScr::ListSets() {
    std::vector<std::string> names;
    if (IsBinary()) {
        MtbDirectory dir;
        if (ReadMtbDirectory(binaryImage, static_cast<size_t>(binarySize), dir))
            for (int32_t i = 0; i < dir.count; ++i)
                names.push_back(FixedText(binaryImage + dir.first + static_cast<size_t>(i) * kMtbDirectoryEntry, 16));
        return names;
    }
    if (source <= 0 || !engine) return names;
    int length = 0;
    const char* text = engine->SlotText(source, &length, nullptr);
    if (!text) return names;
    const char* end = text + length;
    for (const char* at = engine->FindTokenFromLine(source, "[MOTIONSET]", 0, 11); at;) {
        const char* body = at + 11;
        // "[MOTIONSET_" cannot match an opening marker, whose eleventh character is ']', so this
        // finds the end marker. Without one the body runs to the end of the text.
        const char* close = engine->FindToken(source, "[MOTIONSET_", body, 11);
        const char* bodyEnd = close ? close : end;
        if (const char* n = engine->FindTokenInText(punctuation, body, "NAME", static_cast<int>(bodyEnd - body), 0))
            names.push_back(NextItem(*engine, punctuation, n + 4, bodyEnd));
        // An unclosed set has taken the rest of the text, so there is nothing more to search.
        at = close ? engine->FindToken(source, "[MOTIONSET]", close + 11, 11) : nullptr;
    }
    return names;
}

// Finds the set and leaves its body in sectionStart and sectionLength, where ScanSection or
// GetObjectSetIDBin picks it up. The first match wins; when nothing matches, the earlier section
// stays in place, so the result must be tested before the section is used.
int CMotionScr::FindMotionSet(const char* setName) {
    if (!setName) return 0;
    if (IsBinary()) return FindMotionSetBin(setName);
    if (!name[0] || source <= 0 || !engine) return 0;
    int length = 0;
    const char* text = engine->SlotText(source, &length, nullptr);
    if (!text) return 0;
    const char* end = text + length;
    while (end > text && end[-1] == '\0') --end;
    for (const char* at = engine->FindTokenFromLine(source, "[MOTIONSET]", 0, 11); at;) {
        const char* body = at + 11;
        const char* close = body < end ? engine->FindToken(source, "[MOTIONSET_", body, 11) : nullptr;
        const char* bodyEnd = close ? close : end;
        // A section without NAME is passed over; later ones are still searched.
        const char* n =
            body < bodyEnd ? engine->FindTokenInText(punctuation, body, "NAME", static_cast<int>(bodyEnd - body), 0)
                           : nullptr;
        // n + 4 steps over the word NAME, so the next item is the set's own name; the comparison
        // is exact.
        if (n && NextItem(*engine, punctuation, n + 4, bodyEnd) == setName) {
            sectionStart = body;
            sectionLength = static_cast<int32_t>(bodyEnd - body);
            return 1;
        }
        at = close ? engine->FindToken(source, "[MOTIONSET]", close + 11, 11) : nullptr;
    }
    return 0;
}

// Returns the id of the object set, or -1. A set already built from this script is returned as it
// is, so repeated requests do not parse again.
int CMotionScr::CreateSets(const char* setName) {
    if (!objSets || !setName) return -1;
    // The key is the script name together with the set name, so two scripts may use the same set
    // name.
    const int existing = objSets->FindSet(name, setName);
    if (existing >= 0) return existing;
    if (!FindMotionSet(setName)) {
        // Said at every request, with the motion file at fault, not only
        // the set its model asked for.
        const char* at = file[0] ? file : name;
        char text[128];
        std::snprintf(text, sizeof text, "Miss!! not set name [%s]", setName);
        plat::AlertFile(text, at);
        return -1;
    }
    const int id = objSets->CreateObjectSet(name, setName);
    if (id < 0) {
        Alert1("Miss!! CreateObjectSet [%s]", setName);
        return -1;
    }
    // Enemy and boss scripts carry a portrait.
    int portrait = -1;
    // Only the first letter of the script name is tested, and no portrait is loaded while the
    // library is recording.
    if ((name[0] == 'e' || name[0] == 'b') && !objSets->Recording()) {
        char rel[kPathMax], full[kPathMax];
        std::snprintf(rel, sizeof rel, "chr/enemy/%s/f_%s.itp", name, name);
        if (Game().MakeRootPath(rel, full, sizeof full)) portrait = TexMgr().LoadByName(full);
        // The second try cuts the folder to four characters: a script named e012b looks in
        // chr/enemy/e012 for f_e012b.itp. If that fails too, the set stores -1.
        if (portrait < 0) {
            std::snprintf(rel, sizeof rel, "chr/enemy/%.4s/f_%s.itp", name, name);
            if (Game().MakeRootPath(rel, full, sizeof full)) portrait = TexMgr().LoadByName(full);
        }
    }
    objSets->GetSet(id)->portraitTexture = portrait;
    if (IsBinary()) return GetObjectSetIDBin(id);
    return BuildTextSet(id);
}

// The order matters: the first pass makes the tables, the second fills them, and the orders are
// packed once all animations are in.
int CMotionScr::BuildTextSet(int id) {
    ScanSection(id, false);
    ScanSection(id, true);
    objSets->PackAnimeOrders(id);
    return id;
}

// One pass over the current text section: counting (then the tables are
// made), or building.
int CMotionScr::ScanSection(int id, bool build) {
    ScrOperatorBase& e = *engine;
    SectionWalk walk{e, punctuation, sectionStart, sectionStart + sectionLength};
    // Tallies of the counting pass. Both passes run the same parsing up to the build test, so the
    // tables made from these numbers fit what the second pass adds.
    int motions = 0, animes = 0, faces = 0, timers = 0, lights = 0, subAtari = 0;
    char token[kItemField], item[kItemField];
    const char *start = nullptr, *stop = nullptr;
    // Nine rows serve the widest keyword, LIGHT_SET. The rows lie end to end, which is the layout
    // SplitItemFields expects from f[0].
    char f[9][kItemField];
    auto toInt = [&](const char* t) { return e.GetInt(source, t, nullptr); };
    auto toFloat = [&](const char* t) { return e.GetFloat(source, t, nullptr); };
    while (walk.Next(token, &start, &stop)) {
        const int code = GetKeyword(token);
        // Unknown words and loose brackets are dropped alone, without taking the token after them
        // as an argument.
        if (code == 0 || code == kMtdBracket) continue;
        // The argument item.
        const char *itemStart = nullptr, *itemStop = nullptr;
        if (!walk.Next(item, &itemStart, &itemStop)) break;
        // Must cover the highest field its case reads below. The split empties only this many
        // rows, so a row beyond them would still hold text of an earlier keyword.
        const int fieldCount = code == kMtdLightSet ? 9 : code == kMtdSet ? 8 : code == kMtdLightShake ? 7 : 3;
        SplitItemFields(e, punctuation, itemStart, static_cast<int>(itemStop - itemStart), f[0], kItemField,
                        fieldCount);
        // The bracketed body of ANIMATION and SUBATARI.
        const char* body = nullptr;
        int bodyLength = 0;
        if (code == kMtdAnimation || code == kMtdSubAtari) {
            // If the next token is no bracket, the walk returns here so that the token is read
            // again as a keyword; the entry then has no body.
            const char* save = walk.p;
            char opener[kItemField];
            const char *bs = nullptr, *be = nullptr;
            if (walk.Next(opener, &bs, &be) && GetKeyword(opener) == kMtdBracket) {
                body = bs + 1;
                const char c = *bs == '{' ? '}' : *bs == '[' ? ']' : ')';
                // Leaves out the opening bracket, and the closing one if it is there. For "{ab}",
                // be - body is 3 and the '}' takes one more, giving 2; an unclosed "{ab" gives 2
                // as well.
                bodyLength = static_cast<int>(be - body) - (be > body && be[-1] == c ? 1 : 0);
            } else {
                walk.p = save;
            }
        }
        int entry = -1;
        if (code == kMtdSubAtari) {
            char* tail = nullptr;
            const long v = std::strtol(f[0], &tail, 10);
            // Needs at least one digit and a number within the table limit; otherwise entry stays
            // -1. Digits followed by other characters are accepted.
            if (tail != f[0] && v >= 0 && v < kMaxSubAtariEntries) entry = static_cast<int>(v);
        }
        if (!build) {
            switch (code) {
            case kMtdSet: ++motions; break;
            case kMtdAnimation: ++animes; break;
            case kMtdFaceSet: ++faces; break;
            case kMtdGlobalTimer: ++timers; break;
            case kMtdLightSet: ++lights; break;
            case kMtdSubAtari:
                // The table is sized by the highest index, not by the number of entries: indices 0
                // and 5 need 6 places. A bad index gives 0 here and changes nothing.
                if (entry + 1 > subAtari) subAtari = entry + 1;
                break;
            default: break;
            }
            continue;
        }
        switch (code) {
        case kMtdSet: objSets->AddMotion(id, f[0], toInt(f[1]), toInt(f[2])); break;
        case kMtdObject: objSets->LoadObject(id, f[0]); break;
        case kMtdAddObject: objSets->AddObject(id, f[0], f[1]); break;
        case kMtdMotion: objSets->LoadLayerMotion(id, toInt(f[0]), f[1], f[2]); break;
        case kMtdAnimation:
            objSets->AddAnime(this, punctuation, id, f[0], toInt(f[1]), body, body ? bodyLength : 0);
            break;
        case kMtdFaceSet:
            // Cuts both fields to 127 characters before they are used.
            f[1][127] = '\0';
            f[0][127] = '\0';
            objSets->AddFace(id, toInt(f[0]), f[1]);
            break;
        case kMtdGlobalTimer: objSets->AddGlobalTimer(id, f[0]); break;
        case kMtdSubAtari:
            // The counting pass leaves bad indices without a word, so the alert comes once per
            // build.
            if (entry < 0) {
                Alert1("SUBATARI no hen [%s]", f[0]);
                break;
            }
            objSets->SetSubAtariSet(punctuation, source, id, entry, body ? body : "", body ? bodyLength : 0);
            break;
        case kMtdLightSet:
            objSets->AddLight(id, toInt(f[0]), f[1], toFloat(f[2]), toFloat(f[3]), toFloat(f[4]), toInt(f[5]),
                              toInt(f[6]), toInt(f[7]), toInt(f[8]));
            break;
        case kMtdLightShake:
            objSets->SetLightShake(id, toInt(f[0]), toFloat(f[1]), toFloat(f[2]), toFloat(f[3]), toFloat(f[4]),
                                   toFloat(f[5]), toFloat(f[6]));
            break;
        default: break;  // NAME, FACENAME
        }
    }
    if (!build) {
        // A kind that does not occur in the section gets no table.
        if (motions) objSets->CreateMotionSet(id, motions);
        if (animes) objSets->CreateAnimationSet(id, animes);
        if (faces) objSets->CreateFaceSet(id, faces);
        if (timers) objSets->CreateGlobalTimerSet(id, timers);
        if (subAtari > 0) objSets->CreateSubAtariSet(id, subAtari);
        if (lights > 0) objSets->CreateLightSet(id, lights);
    }
    return 1;
}

// Fills the set from the records of the current section, each a 16-bit tag followed by its data,
// until no bytes are left. Returns id, or -1 when a record does not fit; the library must already
// hold an empty set under id.
int CMotionScr::GetObjectSetIDBin(int id) {
    if (!objSets || !sectionStart || sectionLength < 0) return -1;
    RecordReader r(reinterpret_cast<const uint8_t*>(sectionStart), static_cast<size_t>(sectionLength));
    auto damaged = [&]() {
        // Once a file, as a twin that does not read: every character of the
        // set asks for it again. An image handed over in memory (named by
        // its title alone) says each.
        const char* at = file[0] ? file : name;
        if (std::strcmp(at, name) == 0 || FirstSayingOf(at, "mtb set"))
            plat::AlertFile("CMotionScr::GetObjectSetIDBin size hen", at);
        // Lets go of the partly filled set, so that a later request does not get it as finished.
        objSets->ReleaseSet(id);
        return -1;
    };
    // Count (and entry size) of a table whose entries take at least minEntry bytes each.
    auto count = [&](int32_t n, uint64_t entryBytes) {
        // The sign is tested before the cast, as a negative n would turn into a huge unsigned
        // number. For entries of varying length this proves only their fixed part, so those loops
        // ask again for each entry.
        return n >= 0 && n <= kMtbMaxTableEntries && r.Has(static_cast<uint64_t>(n) * entryBytes);
    };
    while (r.Left() > 0) {
        if (!r.Has(2)) return damaged();
        const uint16_t tag = r.U16();
        switch (tag) {
        case kMtdSet:
        case kMtdSubAtari: {
            if (!r.Has(8)) return damaged();
            // Declarators are evaluated from left to right, so the count is read before the entry
            // size.
            const int32_t n = r.I32(), size = r.I32();
            const bool isSet = tag == kMtdSet;
            const int want = isSet ? kMtbMotionEntry : kMtbSubAtariEntry;
            if (size < 0 || !count(n, static_cast<uint64_t>(size))) return damaged();
            // Another entry size is announced but still read: TableBytes fits the bytes to the
            // in-memory size.
            if (size != want)
                plat::Alert(isSet ? "SMotionSet Struct Size not equal .mtb" : "SSubAtariSet Struct Size not equal .mtb");
            const std::vector<uint8_t> bytes = TableBytes(r.Here(), n, size, want);
            // Steps by the size stored in the file; stepping by the in-memory size would miss the
            // next tag.
            r.Skip(static_cast<uint64_t>(n) * static_cast<uint64_t>(size));
            ObjectSet* s = objSets->GetSet(id);
            if (isSet) {
                objSets->CreateMotionSet(id, n);
                for (int32_t i = 0; i < n; ++i) s->motions[static_cast<size_t>(i)] = DecodeMotion(&bytes[size_t(i) * want]);
            } else {
                objSets->CreateSubAtariSet(id, n);
                for (int32_t i = 0; i < n; ++i)
                    s->subAtari[static_cast<size_t>(i)] = DecodeSubAtari(&bytes[size_t(i) * want]);
            }
            break;
        }
        case kMtdObject:
            if (!r.Has(64)) return damaged();
            objSets->LoadObject(id, r.Text(64).c_str());
            break;
        case kMtdAddObject: {
            if (!r.Has(128)) return damaged();
            // Read into locals first because C++ does not fix the order in which call arguments
            // are evaluated, and the node comes before the path.
            const std::string node = r.Text(64), path = r.Text(64);
            objSets->AddObject(id, node.c_str(), path.c_str());
            break;
        }
        case kMtdMotion: {
            // 132 bytes are the layer number (4) and two text fields of 64.
            if (!r.Has(132)) return damaged();
            const int32_t layer = r.I32();
            const std::string node = r.Text(64), path = r.Text(64);
            objSets->LoadLayerMotion(id, layer, node.c_str(), path.c_str());
            break;
        }
        case kMtdAnimation: {
            if (!r.Has(4)) return damaged();
            const int32_t n = r.I32();
            // 41 bytes are the fixed part of an entry: name 32, sum 1, priority 4, stream size 4.
            // The stream follows, so the remaining length is checked again in each turn.
            if (!count(n, 41)) return damaged();
            objSets->CreateAnimationSet(id, n);
            for (int32_t i = 0; i < n; ++i) {
                if (!r.Has(41)) return damaged();
                const std::string anime = r.Text(32);
                const uint8_t sum = *r.Here();
                r.Skip(1);
                const int32_t priority = r.I32(), size = r.I32();
                // A stream ends with its end tag: the runner stops there.
                if (size < 2 || !r.Has(static_cast<uint64_t>(size)) ||
                    ReadU16LE(r.Here() + size - 2) != motionorder::kTagEnd)
                    return damaged();
                // Reached only with a stream of at least two bytes that lies inside the section
                // and closes with the end tag.
                objSets->SetAnimeCompiled(id, i, anime.c_str(), sum, priority, r.Here(), size);
                r.Skip(static_cast<uint64_t>(size));
            }
            // After the loop, as in BuildTextSet, when the streams of all entries are in place.
            objSets->PackAnimeOrders(id);
            break;
        }
        case kMtdFaceSet: {
            if (!r.Has(4)) return damaged();
            const int32_t n = r.I32();
            if (!count(n, 8)) return damaged();
            if (n > 0) objSets->CreateFaceSet(id, n);
            for (int32_t i = 0; i < n; ++i) {
                if (!r.Has(8)) return damaged();
                const int32_t key = r.I32(), length = r.I32();
                // A negative length passes this test and is treated below like zero: the entry has
                // no path bytes and adds no face.
                if (length > kMtbFacePathMax || (length > 0 && !r.Has(static_cast<uint64_t>(length))))
                    return damaged();
                if (length <= 0) continue;
                // Built from the length, since the path in the file need not end with a NUL.
                const std::string path(reinterpret_cast<const char*>(r.Here()), static_cast<size_t>(length));
                r.Skip(static_cast<uint64_t>(length));
                objSets->AddFace(id, key, path.c_str());
            }
            break;
        }
        case kMtdGlobalTimer: {
            if (!r.Has(4)) return damaged();
            const int32_t n = r.I32();
            // Timer names have a fixed size, so this one test covers all reads of the loop.
            if (!count(n, 64)) return damaged();
            objSets->CreateGlobalTimerSet(id, n);
            for (int32_t i = 0; i < n; ++i) objSets->AddGlobalTimer(id, r.Text(64).c_str());
            break;
        }
        case kMtdFaceName:
            if (!r.Has(10)) return damaged();
            // The record is stepped over, just as the text pass does nothing for FACENAME.
            r.Skip(10);
            break;
        case kMtdLightSet: {
            if (!r.Has(4)) return damaged();
            const int32_t n = r.I32();
            if (!count(n, kMtbLightRecord)) return damaged();
            objSets->CreateLightSet(id, n);
            for (int32_t i = 0; i < n; ++i) {
                // The whole record is read before the test for an empty node, so that skipping an
                // entry leaves the reader at the next one. One turn takes 4 + 64 + 12 + 4 + 4 + 24
                // = 112 bytes.
                const int32_t key = r.I32();
                std::string node = r.Text(64);
                if (node.size() > 39) node.resize(39);
                const float radius = r.F32(), attenuation = r.F32(), brightness = r.F32();
                const uint8_t* c = r.Here();
                const int red = c[0], green = c[1], blue = c[2];
                // The colour takes three bytes; the fourth is passed over.
                r.Skip(4);
                const int32_t always = r.I32();
                float amp[3], freq[3];
                for (float& a : amp) a = r.F32();
                for (float& q : freq) q = r.F32();
                // An unused entry of the table stays empty.
                if (node.empty()) continue;
                objSets->AddLight(id, key, node.c_str(), radius, attenuation, brightness, red, green, blue, always);
                // The file keeps three amplitudes and then three frequencies, while the call takes
                // them in pairs.
                objSets->SetLightShake(id, key, amp[0], freq[0], amp[1], freq[1], amp[2], freq[2]);
            }
            break;
        }
        default: plat::Alert("CMotionScr::GetObjectSetIDBin hen"); break;
        }
    }
    return id;
}

// ---------------------------------------------------------------------------
// The pool

PtrArray<CMotionScr>& MotionScriptPool() { return g_motScrMgr; }

// The pool hands out a raw block, and the object is constructed in place inside it, so the pool
// owns the memory. Returns null when the pool gives no block.
CMotionScr* AddMotionScript(CGame* game) {
    void* block = g_motScrMgr.Add(sizeof(CMotionScr));
    if (!block) return nullptr;
    auto* m = new (block) CMotionScr{};
    m->Init(game);
    return m;
}

// Returns the pool index of the script. One already there is found by its base name without regard
// to case, so a path in another folder with the same base name gives the same entry.
int LoadMotionScript(CGame* game, const char* dataPath) {
    if (!dataPath || !g_motScrMgr.items) return -1;
    const std::string base = BaseName(dataPath);
    for (int i = 0; i < g_motScrMgr.count; ++i)
        if (const CMotionScr* m = g_motScrMgr.items[i]; m && strcasecmp(m->name, base.c_str()) == 0) return i;
    char full[kPathMax];
    if (!Game().MakeRootPath(dataPath, full, sizeof full)) return -1;
    CMotionScr* m = AddMotionScript(game);
    if (!m) return -1;
    // The result is not looked at: a script that fails to load keeps its entry with source -1, and
    // its index is still returned.
    m->ReadScript(full);
    return g_motScrMgr.count - 1;
}

// Replaces the earlier list with the names now in the pool, so it has to run when the system
// scripts are loaded and the map's are not.
void RecordSystemMotionNames() {
    g_systemMotionNames.clear();
    for (int i = 0; i < g_motScrMgr.count; ++i)
        if (const CMotionScr* m = g_motScrMgr.items[i]) g_systemMotionNames.emplace_back(m->name);
}

const std::vector<std::string>& SystemMotionNames() { return g_systemMotionNames; }

void ReleaseMapMotionScripts() {
    // Runs from the end so that removing an entry does not shift those still to be visited.
    for (int i = g_motScrMgr.count - 1; i >= 0; --i) {
        CMotionScr* m = g_motScrMgr.items[i];
        if (!m) continue;
        bool system = false;
        // Compared without regard to case, as in LoadMotionScript. With an empty list no script
        // counts as a system one and all are released.
        for (const std::string& s : g_systemMotionNames) system |= strcasecmp(s.c_str(), m->name) == 0;
        if (system) continue;
        if (m->name[0]) m->ReleaseSource();
        m->source = 0;
        g_motScrMgr.RemoveAt(i);
    }
}

// Releases what the scripts hold but leaves the entries in the pool; with their names cleared they
// no longer match a request by name.
void ReleaseAllMotionScripts() {
    for (int i = 0; i < g_motScrMgr.count; ++i)
        if (CMotionScr* m = g_motScrMgr.items[i]; m && m->name[0]) m->ReleaseSource();
    g_systemMotionNames.clear();
}
