// Temporary files: the private folder, names taken from documents, and writes that never leave
// the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "crt/wstr.h"
#include "win32/fileapi.h"
#include "win32/shlwapi.h"

namespace fs = std::filesystem;

namespace {

// Checks the temporary-file functions and the plain copy, delete and existence calls against real
// files on disk. The fixture gives each test its own root folder, named after the process id, and
// points ORVALIS_TEMP_DIR at a folder below it. Only the root is created here, so the temporary
// folder has to come from the code being tested. Paths as stored in documents are first reduced to
// a bare name, then written through that name, and the tests look at the disk to see where the
// bytes went.
class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("orvalis-files-" + std::to_string(getpid()));
    // A run that died earlier with the same process id may have left files here, and these would
    // upset the file count and the copy results.
    fs::remove_all(root);
    fs::create_directories(root);
    dir = root / "tmp";
    setenv("ORVALIS_TEMP_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(root);
    unsetenv("ORVALIS_TEMP_DIR");
  }
  fs::path root, dir;
};

TEST_F(Win32FilesTest, TheFolderIsPrivateAndEndsWithASlash) {
  char16_t buf[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buf);
  ASSERT_GT(n, 0u);
  std::u16string path(buf, n);
  EXPECT_EQ(path.back(), u'/');
  EXPECT_EQ(crt::Utf8FromUtf16(path), dir.string() + "/");
  struct stat st;
  // lstat does not follow links, so this looks at the entry itself and not at something it points
  // to.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Too small a buffer gives the size needed.
  EXPECT_EQ(GetTempPathW(3, buf), n + 1);
  // A link in place of the folder is refused.
  fs::remove_all(dir);
  // The link leads to a real directory, so the refusal comes from its being a link and not from a
  // missing target.
  fs::create_directories(root / "elsewhere");
  fs::create_symlink(root / "elsewhere", dir);
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 0u);
}

TEST_F(Win32FilesTest, StoredPathsKeepOnlyTheirLastComponent) {
  struct Case {
    const char16_t* stored;
    const char16_t* name;  // null: refused
  } cases[] = {
      {u"C:\\Music\\song.mp3", u"song.mp3"},
      {u"/home/u/song.mp3", u"song.mp3"},
      {u"..\\..\\etc\\passwd", u"passwd"},
      {u"song.mp3", u"song.mp3"},
      {u"C:song.mp3", u"song.mp3"},
      {u"C:\\Music\\", nullptr},
      {u"a/..", nullptr},
      {u"..", nullptr},
      {u".", nullptr},
      {u"", nullptr},
      {u"x\\bad\nname", nullptr},
      {u"x/tab\there", nullptr},
  };
  for (const auto& c : cases) {
    std::u16string name;
    bool ok = platform::TempFileNameFromPath(c.stored, &name);
    EXPECT_EQ(ok, c.name != nullptr) << crt::Utf8FromUtf16(c.stored);
    // A null name marks a refused path and must not reach the string comparison, even when the
    // check above has already failed.
    if (ok && c.name) {
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST_F(Win32FilesTest, WritesStayInTheFolderAndReplaceLinks) {
  const char data[] = "bytes";
  std::u16string full;
  // The length 5 leaves out the literal's terminating null.
  ASSERT_TRUE(platform::WriteTempFileForStoredPath(u"..\\..\\escape.bin", data, 5, &full));
  EXPECT_EQ(crt::Utf8FromUtf16(full), (dir / "escape.bin").string());
  EXPECT_TRUE(fs::exists(dir / "escape.bin"));
  EXPECT_FALSE(fs::exists(root / "escape.bin"));
  for (const char16_t* bad : {u"..", u"C:\\dir\\", u"", u"x/."}) {
    EXPECT_FALSE(platform::WriteTempFileForStoredPath(bad, data, 5, nullptr));
  }
  // Only escape.bin is in the folder: nothing else was written, inside or outside.
  int count = 0;
  for (auto& e : fs::directory_iterator(dir)) count += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(count, 1);
  // A link planted under the name is replaced, and its target is untouched.
  { std::ofstream(root / "victim") << "keep"; }
  fs::create_symlink(root / "victim", dir / "song.mp3");
  ASSERT_TRUE(platform::WriteTempFileForStoredPath(u"song.mp3", data, 5, &full));
  EXPECT_FALSE(fs::is_symlink(dir / "song.mp3"));
  // Had the write followed the link, the victim would now hold "bytes".
  std::ifstream v(root / "victim");
  std::string kept;
  v >> kept;
  EXPECT_EQ(kept, "keep");
  EXPECT_TRUE(PathFileExistsW(full.c_str()));
  EXPECT_FALSE(PathFileExistsW(u"C:\\Windows\\notepad.exe"));
}

TEST_F(Win32FilesTest, CopyAndDelete) {
  { std::ofstream(root / "src.bin") << "payload"; }
  std::u16string src = crt::Utf16FromUtf8((root / "src.bin").string());
  std::u16string dst = crt::Utf16FromUtf8((root / "dst.bin").string());
  EXPECT_TRUE(CopyFileW(src.c_str(), dst.c_str(), FALSE));
  // The destination exists by now; FALSE as the last argument allows overwriting it, and TRUE
  // below makes the same copy fail.
  EXPECT_TRUE(CopyFileW(src.c_str(), dst.c_str(), FALSE));
  EXPECT_FALSE(CopyFileW(src.c_str(), dst.c_str(), TRUE));
  // "payload" is seven bytes long, and the refused copy must leave the earlier one whole.
  EXPECT_EQ(fs::file_size(root / "dst.bin"), 7u);
  EXPECT_TRUE(DeleteFileW(dst.c_str()));
  EXPECT_FALSE(DeleteFileW(dst.c_str()));
  std::u16string missing = crt::Utf16FromUtf8((root / "missing").string());
  EXPECT_FALSE(CopyFileW(missing.c_str(), dst.c_str(), FALSE));
}

}  // namespace
