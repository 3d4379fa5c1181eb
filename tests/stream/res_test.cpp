// Resource readers (.res and PE) and the Win32 module and resource calls over them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "res/resources.h"
#include "win32/winres.h"

namespace {

// Checks the Win32 resource calls and the two parsers under them, for .res data and for PE images,
// against fixture files read straight from disk. Lookups go from a module handle through find,
// size, load and lock, and the same handle must be used at each step. The corruption tests take a
// well-formed file, cut it short or overwrite one field, and expect a refusal or entries that stay
// inside the buffer. The module search path and the program's resources are shared by the process,
// so a test that replaces them puts them back before it ends.
std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string FixtureText(const char* name) {
  auto b = ReadFile(std::string(RES_TEST_FIXTURES) + "/" + name);
  return std::string(b.begin(), b.end());
}

// Runs the whole find, size, load and lock sequence. A failure comes back as a marker text, not an
// assertion, so the comparison in the caller shows which step failed.
std::string ResourceText(HMODULE m, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(m, name, type);
  if (r == nullptr) return "<missing>";
  const DWORD size = SizeofResource(m, r);
  const void* p = LockResource(LoadResource(m, r));
  if (p == nullptr) return "<unlocked>";
  // Resource data has no terminator, so the length must come from SizeofResource.
  return std::string(static_cast<const char*>(p), size);
}

const std::string kModulePath = std::string(RES_TEST_BUILT) + "/test_module.dll";

struct Lookup {
  const char* what;
  // Either a string or a small number packed into the pointer by MAKEINTRESOURCEW. It must not be
  // printed or dereferenced as text, which is why each case has its own label.
  LPCWSTR name;
  LPCWSTR type;
  const char* fixture;  // null: not found
};

// The program's own resources: the test program links test_program.rc.
TEST(ProgramResources, LookUpByTypeNameAndId) {
  // Names and types match without regard to case, and "#5" means the number 5. "#5x" and "#" are
  // not numbers and match nothing, and a prefix of a name does not match either.
  const Lookup cases[] = {
      {"DDS by number", MAKEINTRESOURCEW(5), u"DDS", "picture5.bin"},
      {"type name in other case", MAKEINTRESOURCEW(5), u"dds", "picture5.bin"},
      {"name given as #number", u"#5", u"DDS", "picture5.bin"},
      {"RT_RCDATA", MAKEINTRESOURCEW(90), RT_RCDATA, "effect90.bin"},
      {"type given as #10", MAKEINTRESOURCEW(90), u"#10", "effect90.bin"},
      {"named resource", u"HELLO", u"DDS", "named.bin"},
      {"named resource, other case", u"hello", u"DDS", "named.bin"},
      {"custom type", MAKEINTRESOURCEW(7), u"CUSTOMTYPE", "named.bin"},
      {"id under another type", MAKEINTRESOURCEW(5), RT_RCDATA, nullptr},
      {"absent id", MAKEINTRESOURCEW(107), u"DDS", nullptr},
      {"name is a prefix", u"HELL", u"DDS", nullptr},
      {"bad #number", u"#5x", u"DDS", nullptr},
      {"empty #", u"#", u"DDS", nullptr},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.what);
    // A null module and the handle of the program must give the same answers, so each case runs
    // with both.
    for (HMODULE m : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
      if (c.fixture == nullptr) {
        EXPECT_EQ(FindResourceW(m, c.name, c.type), nullptr);
      } else {
        EXPECT_EQ(ResourceText(m, c.name, c.type), FixtureText(c.fixture));
      }
    }
  }
}

TEST(ProgramResources, ModuleHandleOfOtherNamesIsNull) {
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), nullptr);
  // The handle of the program itself cannot be released, unlike that of a loaded module.
  EXPECT_FALSE(FreeLibrary(GetModuleHandleW(nullptr)));
}

TEST(LoadString, CopiesTruncatesAndTerminates) {
  // The capacity includes the terminator, and the result does not count it. The seven-letter text
  // fits whole in 8 units; with 7 it is cut to six letters, and with 1 only the terminator is
  // written.
  struct Case {
    UINT id;
    int cap;
    std::u16string want;
    int result;
  } cases[] = {
      {1000, 200, u"Orvalis", 7},
      {1000, 8, u"Orvalis", 7},
      {1000, 7, u"Orvali", 6},
      {1000, 1, u"", 0},
      {1015, 100, u"last of a block", 15},
      {1016, 100, u"first of a block", 16},
      {2108, 512, u"Could not load required media.", 30},
      {1001, 10, u"", 0},
      {1002, 10, u"", 0},   // not in the table, same block
      {2215, 10, u"", 0},   // no such block
      {1000 + 0x10000, 20, u"Orvalis", 7},  // only 16 bits of the id count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Four spare units filled with a marker lie behind the capacity, so a write one past the end
    // changes buf[cap] and is caught without leaving the vector.
    std::vector<WCHAR> buf(static_cast<std::size_t>(c.cap) + 4, u'#');
    EXPECT_EQ(LoadStringW(nullptr, c.id, buf.data(), c.cap), c.result);
    EXPECT_EQ(std::u16string(buf.data()), c.want);
    EXPECT_EQ(buf[static_cast<std::size_t>(c.cap)], u'#');  // nothing past the capacity
  }
}

TEST(LoadString, CapacityZeroGivesPointer) {
  const WCHAR* p = nullptr;
  // With capacity 0 the buffer argument is taken as the address of a pointer, which receives the
  // location of the stored text. That text is not terminated, so the string below is built with
  // the explicit length 7.
  const int n = LoadStringW(GetModuleHandleW(nullptr), 1000, reinterpret_cast<LPWSTR>(&p), 0);
  ASSERT_EQ(n, 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::u16string(p, 7), u"Orvalis");
}

TEST(ResFile, ReaderMatchesTheLinkedResources) {
  // The parsed entries point into these bytes and do not own their data, so the vector has to
  // outlive them.
  const auto bytes = ReadFile(std::string(RES_TEST_BUILT) + "/test_program.res");
  auto entries = res::ParseResFile(bytes);
  ASSERT_TRUE(entries.has_value());
  const res::ResourceEntry* e = res::FindEntry(*entries, MAKEINTRESOURCEW(5), u"DDS");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data), e->size), FixtureText("picture5.bin"));
  // 0x0409 is the Windows language identifier for US English.
  EXPECT_EQ(e->language, 0x0409);
  const res::ResourceEntry* named = res::FindEntry(*entries, u"HELLO", u"DDS");
  ASSERT_NE(named, nullptr);
  EXPECT_FALSE(named->name.isNumber);
  EXPECT_EQ(named->name.text, u"HELLO");
}

TEST(ResFile, EveryPrefixIsRejectedOrParsedWithoutOverread) {
  const auto bytes = ReadFile(std::string(RES_TEST_BUILT) + "/test_program.res");
  // Makes sure the file extends past its empty 32-byte leading entry, so that the loop also cuts
  // through real entries.
  ASSERT_GT(bytes.size(), 64u);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // A copy of exactly n bytes, so that AddressSanitizer sees any read past it.
    std::vector<BYTE> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    auto entries = res::ParseResFile(prefix);
    // A cut may fall where the remaining bytes still form a valid file, so success is allowed.
    // What must hold is that no entry ends beyond the prefix.
    if (entries) {
      for (const auto& e : *entries) {
        EXPECT_LE(e.data + e.size, prefix.data() + prefix.size());
      }
    }
  }
  EXPECT_FALSE(res::ParseResFile({}).has_value());
}

TEST(ResFile, CorruptSizesAreRejected) {
  auto bytes = ReadFile(std::string(RES_TEST_BUILT) + "/test_program.res");
  // The second entry starts at 32; its data size and header size come first.
  struct Case {
    const char* what;
    std::size_t offset;
    DWORD value;
  } cases[] = {
      {"huge data size", 32, 0xFFFFFFF0u},
      {"huge header size", 36, 0xFFFFFFF0u},
      {"header smaller than its fields", 36, 8},
      {"first entry not empty", 8, 0x0005FFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto copy = bytes;
    // The value lands lowest byte first. For the last case this writes FF FF 05 00 over the type
    // of the leading entry, turning it into the number 5, and the reader insists on that entry
    // being empty.
    std::memcpy(copy.data() + c.offset, &c.value, 4);
    EXPECT_FALSE(res::ParseResFile(copy).has_value());
  }
}

TEST(PeModule, LoadAsDataFileAndLookUp) {
  // Widening character by character suits an ASCII path. The temporary string lives until the call
  // returns, which is as long as the pointer is needed.
  HMODULE m = LoadLibraryExW(reinterpret_cast<LPCWSTR>(std::u16string(kModulePath.begin(), kModulePath.end()).c_str()),
                             nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ResourceText(m, MAKEINTRESOURCEW(78), u"DDS"), FixtureText("module78.bin"));
  EXPECT_EQ(ResourceText(m, MAKEINTRESOURCEW(90), RT_RCDATA), FixtureText("effect90.bin"));
  EXPECT_EQ(ResourceText(m, u"shader", RT_RCDATA), FixtureText("named.bin"));
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(5), u"DDS"), nullptr);  // the program's, not the module's
  WCHAR buf[64];
  EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(m), 7, buf, 64), 13);
  EXPECT_EQ(std::u16string(buf), u"module string");
  // String 1000 exists in the program but not in the module, and a lookup by module handle does
  // not fall back to the program.
  EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(m), 1000, buf, 64), 0);

  // A resource handle only counts with the module it came from.
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(78), u"DDS");
  EXPECT_EQ(SizeofResource(nullptr, r), 0u);
  EXPECT_EQ(LoadResource(nullptr, r), nullptr);

  EXPECT_TRUE(FreeLibrary(m));
  // The first call closed the module, so the handle is no longer known and a second release fails.
  EXPECT_FALSE(FreeLibrary(m));
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(78), u"DDS"), nullptr);  // a closed handle finds nothing
}

TEST(PeModule, AbsentOrUnsupportedIsNull) {
  const std::u16string path(kModulePath.begin(), kModulePath.end());
  EXPECT_EQ(LoadLibraryExW(path.c_str(), nullptr, 0), nullptr);  // would run code: refused
  EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
  EXPECT_EQ(LoadLibraryExW(u"/nonexistent/common_res.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(LoadLibraryExW(u"", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(LoadLibraryExW(nullptr, nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  // A file that is not a PE image (the .res file, a text file).
  const std::string resPath = std::string(RES_TEST_BUILT) + "/test_program.res";
  EXPECT_EQ(LoadLibraryExW(std::u16string(resPath.begin(), resPath.end()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  const std::string txt = std::string(RES_TEST_FIXTURES) + "/named.bin";
  EXPECT_EQ(LoadLibraryExW(std::u16string(txt.begin(), txt.end()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  // Only regular files are read: a folder or a device gives NULL at once.
  EXPECT_EQ(LoadLibraryExW(u"/dev/zero", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(LoadLibraryExW(u"/tmp", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  // mkdtemp replaces the six X characters in place, so this has to be a writable array.
  char fifo[] = "/tmp/res_test_fifo_XXXXXX";
  ASSERT_NE(mkdtemp(fifo), nullptr);
  const std::string pipe = std::string(fifo) + "/common_res.dll";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until someone writes to it. The loader has to look
  // at the file type first, or this line would hang.
  EXPECT_EQ(LoadLibraryExW(std::u16string(pipe.begin(), pipe.end()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  // The pipe goes first because rmdir removes only an empty folder.
  unlink(pipe.c_str());
  rmdir(fifo);
  EXPECT_EQ(GetProcAddress(GetModuleHandleW(nullptr), "main"), nullptr);
}

TEST(PeModule, BareNameIsFoundOnTheSearchPath) {
  const auto saved = res::ModuleSearchPath();
  // The first folder does not exist, so the module is found only if the search carries on to the
  // second.
  res::SetModuleSearchPath({"/nonexistent", RES_TEST_BUILT});
  HMODULE m = LoadLibraryExW(u"test_module.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE);
  EXPECT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  res::SetModuleSearchPath({"/nonexistent"});
  // The module was released above and no listed folder holds it now, so the bare name must fail
  // even though it loaded a moment ago.
  EXPECT_EQ(LoadLibraryExW(u"test_module.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE), nullptr);
  res::SetModuleSearchPath(saved);
}

TEST(PeModule, EveryPrefixParsesSafely) {
  const auto bytes = ReadFile(kModulePath);
  // The complete file must parse first; otherwise the loop could pass merely because every prefix
  // was refused.
  ASSERT_TRUE(res::ParsePeResources(bytes).has_value());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<BYTE> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    auto entries = res::ParsePeResources(prefix);
    if (entries) {
      for (const auto& e : *entries) EXPECT_LE(e.data + e.size, prefix.data() + prefix.size());
    }
  }
}

// Overwrites one 32-bit field of the image found by walking its headers.
struct PeFields {
  std::size_t peHeader;
  std::size_t resourceDirEntry;  // the resource directory's RVA; its size follows
  std::size_t firstSection;
};

// Finds fields by the PE layout: the header offset is stored at 0x3C, the optional header size
// lies 20 bytes into that header, and the optional header starts at 24. In PE32 the data
// directories begin 96 bytes further on, and the resource entry is the third of eight bytes each,
// hence 16. With a header at 128 and an optional header of 224 bytes, the resource entry is at 264
// and the sections start at 376.
PeFields Locate(const std::vector<BYTE>& b) {
  PeFields f{};
  DWORD pe;
  std::memcpy(&pe, b.data() + 0x3C, 4);
  f.peHeader = pe;
  WORD optSize;
  std::memcpy(&optSize, b.data() + pe + 4 + 16, 2);
  f.resourceDirEntry = pe + 24 + 96 + 16;  // PE32
  f.firstSection = pe + 24 + optSize;
  return f;
}

// A field of the module overwritten with the low `width` bytes of a value.
struct ModulePatch {
  const char* what;
  std::size_t offset;
  DWORD value;
  // Either 2 or 4 in the tables below, matching the size of the field, so that its neighbours stay
  // intact.
  int width;
};

// Each patch, applied alone to the module, makes a module the parser rejects.
template <std::size_t N>
void ExpectEachPatchRejected(const std::vector<BYTE>& bytes, const ModulePatch (&patches)[N]) {
  for (const ModulePatch& c : patches) {
    SCOPED_TRACE(c.what);
    // Each patch starts again from the intact bytes, so a refusal is due to that one field.
    auto copy = bytes;
    // Copying from the start of the value takes its low bytes on a little-endian machine. The
    // value 0x5A4E with width 2 writes 4E 5A, so the file begins with "NZ" where "MZ" is required.
    std::memcpy(copy.data() + c.offset, &c.value, static_cast<std::size_t>(c.width));
    EXPECT_FALSE(res::ParsePeResources(copy).has_value());
  }
}

TEST(PeModule, CorruptHeadersAndOffsetsAreRejected) {
  const auto bytes = ReadFile(kModulePath);
  const PeFields f = Locate(bytes);
  const ModulePatch cases[] = {
      {"no MZ", 0, 0x5A4E, 2},
      {"PE header offset past the end", 0x3C, 0x7FFFFFF0u, 4},
      {"no PE signature", f.peHeader, 0x00004550u + 1, 4},
      {"optional header larger than the file", f.peHeader + 20, 0xFFFF, 2},
      {"unknown optional header magic", f.peHeader + 24, 0x1234, 2},
      {"resource directory outside every section", f.resourceDirEntry, 0x7FFFF000u, 4},
      {"resource directory size huge", f.resourceDirEntry + 4, 0xFFFFFFF0u, 4},
      {"section count huge", f.peHeader + 6, 0xFFFF, 2},
  };
  ExpectEachPatchRejected(bytes, cases);
}

TEST(PeModule, CorruptResourceTreeIsRejected) {
  const auto bytes = ReadFile(kModulePath);
  const PeFields f = Locate(bytes);
  DWORD rva, rawPtr, va;
  std::memcpy(&rva, bytes.data() + f.resourceDirEntry, 4);
  // Find the section holding the resource directory.
  WORD sections;
  std::memcpy(&sections, bytes.data() + f.peHeader + 6, 2);
  std::size_t root = 0;
  for (WORD i = 0; i < sections; ++i) {
    // Section headers are 40 bytes each, with the virtual address at 12 and the position in the
    // file at 20.
    const std::size_t s = f.firstSection + i * 40u;
    std::memcpy(&va, bytes.data() + s + 12, 4);
    std::memcpy(&rawPtr, bytes.data() + s + 20, 4);
    // Assumes that the resource directory starts exactly where its section does; the file position
    // of that section is then the root of the tree.
    if (va == rva) root = rawPtr;
  }
  // Zero means no section matched. The patches would then hit the file header and be refused for
  // the wrong reason.
  ASSERT_NE(root, 0u);
  // Root directory: counts at 12 and 14, first entry at 16 (name, offset).
  const ModulePatch cases[] = {
      {"entry count beyond the directory", root + 14, 0xFFFF, 2},
      {"subdirectory offset beyond the directory", root + 20, 0xFFFFFFFFu, 4},
      {"type level points at a data entry", root + 20, 0x00000010u, 4},
      {"string name offset beyond the directory", root + 16, 0xFFFFFFF0u, 4},
      {"subdirectory is the root itself", root + 20, 0x80000000u, 4},
  };
  // In a directory entry the top bit of the offset marks a subdirectory and the rest counts from
  // the root. So 0x80000000 leads back to the root, a loop that must be refused, while 0x10
  // without the bit claims data at the type level, where a subdirectory is required.
  ExpectEachPatchRejected(bytes, cases);
}

TEST(ProgramResources, ReplacedForTestsKeepsTheHandle) {
  HMODULE before = GetModuleHandleW(nullptr);
  const auto bytes = ReadFile(std::string(RES_TEST_BUILT) + "/test_program.res");
  // Forty bytes hold the empty 32-byte entry and only the first eight bytes of the next, its two
  // size fields.
  std::vector<BYTE> broken(bytes.begin(), bytes.begin() + 40);
  res::SetProgramResources(broken);
  EXPECT_EQ(GetModuleHandleW(nullptr), before);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(5), u"DDS"), nullptr);  // malformed: no resources
  res::SetProgramResources(bytes);
  EXPECT_EQ(ResourceText(nullptr, MAKEINTRESOURCEW(5), u"DDS"), FixtureText("picture5.bin"));
  // An empty vector drops the replacement and brings back the resources linked into the test
  // program, as the next lookup shows.
  res::SetProgramResources({});
  EXPECT_EQ(ResourceText(before, MAKEINTRESOURCEW(5), u"DDS"), FixtureText("picture5.bin"));
}

#ifdef RES_TEST_PROGRAM_RES
// The program's own resource script compiles and carries the texts the shell shows.
TEST(ProgramResources, ScriptOfTheProgramHoldsItsStrings) {
  const auto bytes = ReadFile(RES_TEST_PROGRAM_RES);
  ASSERT_TRUE(res::ParseResFile(bytes).has_value());
  res::SetProgramResources(bytes);
  WCHAR buf[512];
  EXPECT_EQ(LoadStringW(nullptr, 1000, buf, 200), 7);
  EXPECT_EQ(std::u16string(buf), u"Orvalis");
  EXPECT_GT(LoadStringW(nullptr, 2108, buf, 512), 0);
  EXPECT_EQ(std::u16string(buf), u"Could not load required media.");
  EXPECT_GT(LoadStringW(nullptr, 2101, buf, 512), 0);
  EXPECT_EQ(std::u16string(buf), u"Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX.");
  EXPECT_EQ(LoadStringW(nullptr, 2215, buf, 512), 0);
  // The pictures "DDS" 2 (512 x 512 grey noise) and 5 (splash) are PNG files.
  struct Picture {
    WORD id;
    DWORD width, height;
    BYTE colourType;
  } pictures[] = {{2, 512, 512, 0}, {5, 1024, 1024, 2}};
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.id);
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(p.id), u"DDS");
    ASSERT_NE(r, nullptr);
    const auto* png = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, r)));
    // The PNG signature takes 8 bytes and the IHDR chunk 25 (length, type, 13 of data, checksum),
    // so 33 bytes cover everything read below.
    ASSERT_GE(SizeofResource(nullptr, r), 33u);
    EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
    // PNG stores its integers highest byte first. Each byte is widened to DWORD before the shift,
    // since shifting a promoted int by 24 could reach the sign bit.
    const auto be32 = [&](int at) {
      return DWORD{png[at]} << 24 | DWORD{png[at + 1]} << 16 | DWORD{png[at + 2]} << 8 | DWORD{png[at + 3]};
    };
    // The IHDR data starts at 16, after the signature, length and type: width at 16, height at 20,
    // bit depth at 24 and colour type at 25. Colour type 0 is greyscale and 2 is RGB.
    EXPECT_EQ(be32(16), p.width);
    EXPECT_EQ(be32(20), p.height);
    EXPECT_EQ(png[25], p.colourType);
  }
  // Returns to the linked resources, so tests that run later find their fixtures again.
  res::SetProgramResources({});
}
#endif

}  // namespace
