// Archive modules: mounting, use counts, nesting, the writer, and tables
// that do not fit their file.
#include <cstring>
#include <functional>

#include "core/lz.h"
#include "core/path.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"
#include "platform/alert.h"

using namespace filetest;

namespace {

using ModuleTest = FileLayerTest;

// Callers hand in temporaries whose bytes are gone once the statement ends, so the tests hold only
// if the module does not point into this vector afterwards.
CCLmModule* ImageOf(const std::vector<uint8_t>& bytes) {
    return MakeCCLmImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Slots run from 0 to 15: -1 and 16 are the nearest misses on each side. A refused call has to
// leave the module unmounted, which the lookup giving -1 checks.
TEST_F(ModuleTest, SlotsOutsideTheTableAreRefused) {
    CCLmModule* m = ImageOf(fixtures::BuildModule({{"a.txt", Text("a")}}));
    ASSERT_NE(m, nullptr);
    modules.push_back(m);
    for (int slot : {-1, 16, 100}) EXPECT_EQ(SetCCLm(m, slot), 0) << slot;
    EXPECT_EQ(FindCCLmSlot(m), -1);
    EXPECT_EQ(SetCCLm(m, 15), 1);
    EXPECT_EQ(FindCCLmSlot(m), 15);
    EXPECT_EQ(FindFreeCCLmSlot(), 0);
}

TEST_F(ModuleTest, NamesMatchByFileNameWithoutCaseFirstEntryWins) {
    Mount(ImageOf(fixtures::BuildModule({{"Face.ITP", Text("first")},
                                         {"face.itp", Text("second")},
                                         {"abcdefghijkl.itp", Text("sixteen")}})),
          0);
    CSafeFile f;
    ASSERT_EQ(f.Open("chr/face.itp", "rb"), 1);
    EXPECT_EQ(ReadAll(f), "first");
    EXPECT_STREQ(f.name, "face");
    f.Close();
    // A name filling all 16 bytes has no terminator; a longer request is another name.
    ASSERT_EQ(f.Open("x\\ABCDEFGHIJKL.ITP", "rb"), 1);
    EXPECT_EQ(ReadAll(f), "sixteen");
    f.Close();
    // 17 characters: a compare that stopped after the 16 stored bytes would take it for the entry
    // above.
    EXPECT_EQ(f.Open("abcdefghijkl.itpx", "rb"), 0);
    EXPECT_EQ(IsNameInCCLm("q/FACE.itp"), 1);
    // Hiding has to cover both matches, Face.ITP and face.itp. Were just the first one hidden, the
    // open below would succeed with the second.
    EXPECT_EQ(HideCCLmName("face.itp"), 2);
    EXPECT_EQ(f.Open("face.itp", "rb"), 0);
}

TEST_F(ModuleTest, OpenMemberKeepsItsSlotBusy) {
    CCLmModule* m = Mount(ImageOf(fixtures::BuildModule({{"a.txt", Text("aaa")}})), 3);
    CCLmModule* other = ImageOf(fixtures::BuildModule({{"b.txt", Text("b")}}));
    modules.push_back(other);
    plat::AlertSink alerts;
    CSafeFile f;
    ASSERT_EQ(f.Open("a.txt", "rb"), 1);
    EXPECT_EQ(GetCCLmUseCount(3), 1);

    // Neither emptying the slot nor putting another module in it is allowed while a member is
    // open. Both attempts raise the same alert, hence the count of two.
    EXPECT_EQ(SetCCLm(nullptr, 3), 0);
    EXPECT_EQ(SetCCLm(other, 3), 0);
    EXPECT_EQ(alerts.CountOf("SetCCLm mis #3\n"), 2u);
    // Deleting a busy module keeps it mounted and alive.
    EXPECT_EQ(DeleteCCLm(m), 0);
    EXPECT_EQ(alerts.CountOf("DeleteCCLm mis #3\n"), 1u);
    EXPECT_EQ(FindCCLmSlot(m), 3);
    EXPECT_EQ(ReadAll(f), "aaa");
    f.Close();

    EXPECT_EQ(GetCCLmUseCount(3), 0);
    EXPECT_EQ(SetCCLm(m, 3), 1);  // remounting the same module is allowed
    EXPECT_EQ(DeleteCCLm(m), 1);
    // DeleteCCLm has ended m, so its pointer must leave the list too. It is the first element
    // because Mount added it before other was pushed.
    modules.erase(modules.begin());
    EXPECT_EQ(IsCCLmMounted(3), 0);
}

TEST_F(ModuleTest, HandleClosedByItsDestructorReleasesTheSlot) {
    Mount(ImageOf(fixtures::BuildModule({{"a.txt", Text("aaa")}})), 4);
    {
        // There is no Close in this block, so the destructor alone has to bring the use count from
        // 1 back to 0.
        CSafeFile f;
        ASSERT_EQ(f.Open("a.txt", "rb"), 1);
    }
    EXPECT_EQ(GetCCLmUseCount(4), 0);
}

TEST_F(ModuleTest, CompressedMembersUnpackAtOpen) {
    std::vector<uint8_t> big = Pattern(70000, 3);
    for (size_t i = 0; i < big.size(); i += 3) big[i] = 7;  // something to compress
    std::vector<fixtures::ModuleMember> members{{"big.bin", big, true}, {"small.txt", Text("small")}};
    ASSERT_TRUE(fixtures::WriteModuleFile(Path("m.dat"), members));
    for (bool image : {true, false}) {
        SCOPED_TRACE(image ? "image" : "file-backed");
        CCLmModule* m = image ? LoadCCLmImage(Path("m.dat").c_str()) : OpenCCLmFile(Path("m.dat").c_str());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(SetCCLm(m, 1), 1);
        CSafeFile f;
        ASSERT_EQ(f.Open("big.bin", "rb"), 1);
        // An image serves a stored member as kSafeFileModule, but packed bytes cannot be handed
        // out as they lie, so here both ways of loading give the owned kind.
        EXPECT_EQ(f.kind, kSafeFileOwned);
        EXPECT_EQ(GetFileSizeByName("big.bin"), big.size());
        std::vector<uint8_t> got(big.size());
        ASSERT_EQ(f.Read(got.data(), 1, static_cast<int>(got.size())), static_cast<int>(got.size()));
        EXPECT_EQ(got, big);
        f.Close();
        ASSERT_EQ(f.Open("small.txt", "rb"), 1);
        EXPECT_EQ(ReadAll(f), "small");
        f.Close();
        EXPECT_EQ(GetCCLmUseCount(1), 0);
        // The module is not on the fixture's list, so it is deleted here, which also frees slot 1
        // for the second pass.
        EXPECT_EQ(DeleteCCLm(m), 1);
    }
}

TEST_F(ModuleTest, NestedModuleReadsInsideItsParentMember) {
    std::vector<uint8_t> inner = fixtures::BuildModule({{"deep.txt", Text("deep bytes")}, {"two.txt", Text("2")}});
    // The pad moves the inner module away from the first member's place, so an inner offset
    // counted from the start of the outer file would read wrong bytes.
    std::vector<fixtures::ModuleMember> outer{{"pad.bin", Pattern(333)}, {"inner.dat", inner}};
    ASSERT_TRUE(fixtures::WriteModuleFile(Path("outer.dat"), outer));
    CCLmModule* parent = Mount(OpenCCLmFile(Path("outer.dat").c_str()), 1);
    ASSERT_NE(parent, nullptr);

    uint32_t size = 0;
    // A null second argument makes it a query: the size comes back, but slot 1 gains no use.
    EXPECT_EQ(OpenNestedCCLm("x/inner.dat", nullptr, &size, 0), 2);
    EXPECT_EQ(size, inner.size());
    EXPECT_EQ(GetCCLmUseCount(1), 0);

    // The bare name is found in the mounted parent. The nested module then holds one use of slot 1
    // until it is deleted, not just while it is being opened.
    CCLmModule* nested = OpenCCLmFile("inner.dat");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(GetCCLmUseCount(1), 1);
    ASSERT_EQ(SetCCLm(nested, 2), 1);
    CSafeFile f;
    ASSERT_EQ(f.Open("deep.txt", "rb"), 1);
    EXPECT_EQ(ReadAll(f), "deep bytes");
    f.Close();
    plat::AlertSink alerts;
    EXPECT_EQ(DeleteCCLm(parent), 0);  // the nested module still reads its file
    EXPECT_EQ(DeleteCCLm(nested), 1);
    EXPECT_EQ(GetCCLmUseCount(1), 0);
}

TEST_F(ModuleTest, WriterLaysOutHeadEntriesAndMembers) {
    CCLmBuildEntry* table = AllocCCLmTable(4);
    ASSERT_NE(table, nullptr);
    std::vector<uint8_t> ten = Pattern(10), twenty = Pattern(20, 2);
    // The folder is dropped and the case lowered on storing, so dir/Ten.BIN becomes ten.bin. That
    // is also why other/TEN.bin below counts as a duplicate.
    EXPECT_EQ(SetCCLmEntry(table, 0, "dir/Ten.BIN", ten.data(), 10), 1);
    EXPECT_EQ(SetCCLmEntry(table, 1, "twenty.bin", twenty.data(), 20), 1);
    EXPECT_EQ(SetCCLmEntry(table, 2, "other/TEN.bin", ten.data(), 10), 0);  // duplicate name
    // 26 characters do not fit the 16-byte name. Both refusals leave index 2 unused, and the
    // compressed entry takes it later.
    EXPECT_EQ(SetCCLmEntry(table, 2, "a_name_too_long_for_it.bin", ten.data(), 10), 0);
    ASSERT_EQ(WriteCCLmFile(table, 2, Path("w.dat").c_str()), 1);

    CSafeFile f;
    ASSERT_EQ(f.Open(Path("w.dat").c_str(), "rb"), 1);
    std::vector<uint8_t> bytes(static_cast<size_t>(f.GetSize()));
    f.Read(bytes.data(), 1, static_cast<int>(bytes.size()));
    f.Close();
    ASSERT_EQ(bytes.size(), 16u + 64u + 30u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fixtures::GetU32(bytes, 4 * k), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[16])), "ten.bin");
    // The offset sits 16 bytes into an entry. Members begin right after the table at 16 + 64 = 80,
    // and the second follows without padding at 80 + 10 = 90.
    EXPECT_EQ(fixtures::GetU32(bytes, 16 + 16), 80u);
    EXPECT_EQ(fixtures::GetU32(bytes, 48 + 16), 90u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 90, bytes.end()), twenty);

    // A compressed entry reads back through an image.
    std::vector<uint8_t> text(3000, 'z');
    EXPECT_EQ(AddCCLmEntryCompressed(table, 2, "zeds.txt", text.data(), 3000), 1);
    ASSERT_EQ(WriteCCLmFile(table, 3, Path("w2.dat").c_str()), 1);
    FreeCCLmTable(table, 3);
    Mount(LoadCCLmImage(Path("w2.dat").c_str()), 6);
    ASSERT_EQ(f.Open("zeds.txt", "rb"), 1);
    EXPECT_EQ(ReadAll(f), std::string(3000, 'z'));
    f.Close();
}

struct BrokenCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
};

TEST_F(ModuleTest, TablesThatLeaveTheFileAreRefused) {
    std::vector<fixtures::ModuleMember> members{{"a.txt", Text("hello")}, {"c.bin", Pattern(400), true}};
    // Entry words used here: offset at 16, size at 20, unpacked size at 24. A count of 1000 would
    // need 16 + 1000 * 32 = 32016 bytes. A packed size of 5 is less than the 12 bytes in front of
    // the token stream. Cutting to 40 leaves the head and 24 bytes of the first entry.
    const std::vector<BrokenCase> cases = {
        {"count past the end", [](auto& b) { fixtures::PutU32(b, 0, 1000); }},
        {"huge count", [](auto& b) { fixtures::PutU32(b, 0, 0xFFFFFFFFu); }},
        {"offset past the end", [](auto& b) { fixtures::PutU32(b, fixtures::ModuleEntryOffset(0) + 16, 0xFFFFFFF0u); }},
        {"size past the end", [](auto& b) { fixtures::PutU32(b, fixtures::ModuleEntryOffset(0) + 20, 1u << 20); }},
        {"unpacked size too large", [](auto& b) { fixtures::PutU32(b, fixtures::ModuleEntryOffset(1) + 24, 0x7FFFFFFFu); }},
        {"compressed member too short", [](auto& b) { fixtures::PutU32(b, fixtures::ModuleEntryOffset(1) + 20, 5); }},
        {"cut inside the table", [](auto& b) { b.resize(40); }},
        {"cut inside the head", [](auto& b) { b.resize(10); }},
    };
    for (const BrokenCase& c : cases) {
        for (bool image : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (image ? " (image)" : " (file-backed)"));
            std::vector<uint8_t> bytes = fixtures::BuildModule(members);
            c.damage(bytes);
            ASSERT_TRUE(fixtures::WriteBytes(Path("bad.dat"), bytes));
            plat::AlertSink alerts;
            CCLmModule* m = image ? LoadCCLmImage(Path("bad.dat").c_str()) : OpenCCLmFile(Path("bad.dat").c_str());
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(alerts.CountOf("CCLm broken: " + Path("bad.dat") + "\n"), 1u);
            EXPECT_FALSE(ValidateCCLmImage(bytes.data(), bytes.size()));
        }
    }
}

TEST_F(ModuleTest, DamagedCompressedMemberFailsToOpen) {
    std::vector<uint8_t> data = Pattern(2000);
    std::vector<uint8_t> bytes = fixtures::BuildModule({{"c.bin", data, true}});
    const size_t member = fixtures::GetU32(bytes, fixtures::ModuleEntryOffset(0) + 16);
    // The stream claims more than the entry's unpacked size.
    std::vector<uint8_t> claims = bytes;
    // The stream states its own unpacked size at byte 4; 4000 disagrees with the 2000 in the
    // entry.
    fixtures::PutU32(claims, member + 4, 4000);
    // The token stream is garbage.
    std::vector<uint8_t> garbage = bytes;
    // The first 12 bytes are kept, so the failure has to come from the tokens and not from the
    // stream's head.
    for (size_t i = member + 12; i < garbage.size(); ++i) garbage[i] = 0xFF;
    for (const auto* variant : {&claims, &garbage}) {
        for (bool image : {true, false}) {
            ASSERT_TRUE(fixtures::WriteBytes(Path("c.dat"), *variant));
            CCLmModule* m = image ? LoadCCLmImage(Path("c.dat").c_str()) : OpenCCLmFile(Path("c.dat").c_str());
            // Loading and mounting succeed because the tables are intact; the damage is met only
            // when the member is unpacked at open.
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(SetCCLm(m, 2), 1);
            plat::AlertSink alerts;
            CSafeFile f;
            EXPECT_EQ(f.Open("c.bin", "rb"), 0);
            EXPECT_FALSE(f.IsOpen());
            // A failed open must give its use back, or the delete below would be refused as busy.
            EXPECT_EQ(GetCCLmUseCount(2), 0);
            EXPECT_EQ(DeleteCCLm(m), 1);
        }
    }
}

}  // namespace
