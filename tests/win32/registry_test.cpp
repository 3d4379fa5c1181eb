// The registry file store: round trips of typed values with quoted names, missing values, small
// buffers, a damaged file, an unwritable folder, files that must never be replaced, a lock held
// elsewhere, the folder's environment and the synthesised browser command.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "win32/winreg.h"

namespace fs = std::filesystem;

namespace {

class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvalis-reg-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    setenv("ORVALIS_REGISTRY_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
    unsetenv("ORVALIS_REGISTRY_DIR");
  }
  HKEY Create(const char16_t* path) {
    HKEY k = nullptr;
    DWORD disp = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
              ERROR_SUCCESS);
    return k;
  }
  fs::path dir;
};

TEST_F(Win32RegistryTest, TypedValuesRoundTripWithQuotedNames) {
  HKEY k = Create(u"Software\\Orvalis Test\\Saver");
  DWORD dw = 0xDEADBEEF;
  const char16_t text[] = u"C:\\Shows\\a \"quoted\" show.scr";
  const BYTE bin[] = {0, 1, 2, 0xFF, 0x0A, 0x0D};
  const char16_t* names[] = {u"Volume", u"Say \"hi\"", u"", u"%20 and\\ back", u"new\nline"};
  ASSERT_EQ(RegSetValueExW(k, names[0], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, names[1], 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, names[2], 0, REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, names[3], 0, REG_BINARY, bin, 0), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, names[4], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4), ERROR_SUCCESS);
  RegCloseKey(k);

  HKEY r = nullptr;
  // Names compare without regard to case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\ORVALIS TEST\\saver", 0, KEY_READ, &r), ERROR_SUCCESS);
  DWORD type = 0, got = 0, size = sizeof got;
  ASSERT_EQ(RegQueryValueExW(r, u"VOLUME", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(got, 0xDEADBEEFu);
  char16_t buf[64] = {};
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(r, names[1], nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(std::u16string(buf), std::u16string(text));
  BYTE b[16];
  size = sizeof b;
  ASSERT_EQ(RegQueryValueExW(r, nullptr, nullptr, &type, b, &size), ERROR_SUCCESS);  // the default value
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, sizeof bin);
  EXPECT_EQ(0, memcmp(b, bin, sizeof bin));
  size = sizeof b;
  ASSERT_EQ(RegQueryValueExW(r, names[3], nullptr, &type, b, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  size = 4;
  ASSERT_EQ(RegQueryValueExW(r, names[4], nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  // A handle opened for reading cannot write.
  EXPECT_EQ(RegSetValueExW(r, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4), ERROR_ACCESS_DENIED);
  RegCloseKey(r);
}

TEST_F(Win32RegistryTest, MissingValuesKeysAndSmallBuffers) {
  HKEY r = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nowhere", 0, KEY_READ, &r), ERROR_FILE_NOT_FOUND);
  HKEY k = Create(u"Software\\Orvalis");
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  const char16_t text[] = u"abcdef";
  RegSetValueExW(k, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  // The size alone, then a buffer too small.
  ASSERT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof text);
  BYTE small[4];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  // The key is there for a second opener, and a second create opens it.
  DWORD disp = 0;
  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvalis", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again,
                            &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegDeleteValueW(again, u"text"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  RegCloseKey(k);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(Win32RegistryTest, ADamagedFileKeepsWhatIsWholeAndNeverCrashes) {
  HKEY k = Create(u"Software\\Orvalis");
  DWORD one = 1, two = 2;
  RegSetValueExW(k, u"One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExW(k, u"Two", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
  RegCloseKey(k);
  std::string text;
  {
    std::ifstream f(dir / "registry", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Cut inside the second value's line: the first value stays readable, the second is gone.
  std::size_t cut = text.find("V Two") + 6;
  ASSERT_NE(cut, std::string::npos);
  for (std::string damaged : {text.substr(0, cut), text.substr(0, cut) + "\nV Two 4 0Z0000\nK \nV %G 1 00\n"}) {
    {
      std::ofstream f(dir / "registry", std::ios::binary | std::ios::trunc);
      f << damaged;
    }
    HKEY r = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Orvalis", 0, KEY_READ, &r), ERROR_SUCCESS);
    DWORD v = 0, size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExW(r, u"One", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    size = 4;
    EXPECT_EQ(RegQueryValueExW(r, u"Two", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(r);
  }
  // A leftover temporary file of an interrupted write changes nothing; the next write is whole.
  { std::ofstream(dir / "registry.999.1.tmp") << "ORVALIS-REGISTRY 1\nK HKEY_CURRENT_USER\\X\n"; }
  k = Create(u"Software\\Orvalis");
  ASSERT_EQ(RegSetValueExW(k, u"Two", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4), ERROR_SUCCESS);
  RegCloseKey(k);
  std::ifstream f(dir / "registry", std::ios::binary);
  std::string now((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now.substr(now.size() - 2), "E\n");
  EXPECT_EQ(now.find("HKEY_CURRENT_USER\\X"), std::string::npos);
}

TEST_F(Win32RegistryTest, AnUnwritableFolderMakesCreationFail) {
  // A folder that cannot be made: its parent is a plain file (this holds for every user).
  fs::create_directories(dir);
  { std::ofstream(dir / "plain") << "x"; }
  setenv("ORVALIS_REGISTRY_DIR", (dir / "plain" / "registry").c_str(), 1);
  HKEY k = nullptr;
  EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvalis", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Orvalis", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
}

// Sets a value through a new key and reads it back; true when both worked.
bool SetAndReadBack(DWORD value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Orvalis", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return false;
  DWORD got = 0, size = 4, type = 0;
  const bool ok = RegSetValueExW(k, u"Volume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS &&
                  RegQueryValueExW(k, u"Volume", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size) == ERROR_SUCCESS &&
                  got == value;
  RegCloseKey(k);
  return ok;
}

std::size_t Lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// A settings file that exists but cannot be read is left exactly as it was: the run goes on
// with the defaults and its changes in memory, and standard error says so once. A FIFO in its
// place does not block.
TEST_F(Win32RegistryTest, UnreadableFilesAreNeverReplaced) {
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
  } cases[] = {
      {"over the size limit",
       [](const fs::path& p) {
         std::ofstream(p) << "ORVALIS-REGISTRY 1\n";
         fs::resize_file(p, (16u << 20) + 1);
       }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"not a store", [](const fs::path& p) { std::ofstream(p) << "volume=7\n"; }},
      {"no permission",
       [](const fs::path& p) {
         std::ofstream(p) << "ORVALIS-REGISTRY 1\nE\n";
         chmod(p.c_str(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "no permission" && geteuid() == 0) continue;  // root reads anyway
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "registry";
    c.make(file);
    const fs::file_status before = fs::status(file);
    const auto size = fs::is_regular_file(before) ? fs::file_size(file) : 0;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(SetAndReadBack(5));
    EXPECT_TRUE(SetAndReadBack(6));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(err), 1u) << err;
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
    EXPECT_EQ(fs::status(file).type(), before.type());
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(fs::file_size(file), size);
    }
    EXPECT_FALSE(fs::exists(dir / "registry.lock"));
    // Another folder (as a test's next case has) is a new store.
    setenv("ORVALIS_REGISTRY_DIR", (dir / "next").c_str(), 1);
    EXPECT_TRUE(SetAndReadBack(7));
    EXPECT_TRUE(fs::is_regular_file(dir / "next" / "registry"));
    setenv("ORVALIS_REGISTRY_DIR", dir.c_str(), 1);
  }
}

// Another process's lock held past the wait: the change goes on in memory, once said, and the
// file is not written.
TEST_F(Win32RegistryTest, ALockHeldElsewhereDoesNotBlock) {
  ASSERT_TRUE(SetAndReadBack(1));
  const std::string text = [&] {
    std::ifstream f(dir / "registry", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  // A lock of another open file, which conflicts as one of another process would.
  const int held = open((dir / "registry.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(SetAndReadBack(2));
  EXPECT_TRUE(SetAndReadBack(3));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Lines(err), 1u) << err;
  EXPECT_NE(err.find("locked"), std::string::npos) << err;
  close(held);
  std::ifstream f(dir / "registry", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), text);
}

// The file is read once and kept: calls do not read it again while it is the same file (the same
// inode, size and time), and do when another process has replaced it.
TEST_F(Win32RegistryTest, TheFileIsReadOnceAndAgainOnlyWhenReplaced) {
  ASSERT_TRUE(SetAndReadBack(1));
  const fs::path file = dir / "registry";
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  auto rewrite = [&](DWORD from, DWORD to) {
    std::string text;
    {
      std::ifstream in(file, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string a = "V Volume 4 0" + std::to_string(from) + "000000", b = "V Volume 4 0" + std::to_string(to) + "000000";
    ASSERT_NE(text.find(a), std::string::npos);
    text.replace(text.find(a), a.size(), b);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  auto read = [] {
    HKEY k = nullptr;
    DWORD got = 0, size = 4, type = 0;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Orvalis", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegQueryValueExW(k, u"Volume", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size);
    RegCloseKey(k);
    return got;
  };
  // The same file written over in place with its time put back: still the value first read.
  rewrite(1, 2);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(read(), 1u);
  // A new file renamed over it, as another process's change is: read again.
  { std::ofstream(dir / "copy", std::ios::binary) << std::ifstream(file, std::ios::binary).rdbuf(); }
  fs::rename(dir / "copy", file);
  EXPECT_EQ(read(), 2u);
}

// The folder from the environment: XDG_CONFIG_HOME counts only when absolute, and without a
// home folder nothing is written into the current folder (the settings live in memory).
TEST_F(Win32RegistryTest, TheFolderFollowsTheXdgRulesAndNeverTheCurrentFolder) {
  unsetenv("ORVALIS_REGISTRY_DIR");
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const fs::path oldCwd = fs::current_path();
  const fs::path cwd = dir / "cwd", home = dir / "home";
  fs::create_directories(cwd);
  fs::create_directories(home);
  fs::current_path(cwd);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_TRUE(SetAndReadBack(4));
  EXPECT_TRUE(fs::is_regular_file(home / ".config" / "orvalis" / "registry"));
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(SetAndReadBack(5));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Lines(err), 1u) << err;
  EXPECT_TRUE(fs::is_empty(cwd));
  fs::current_path(oldCwd);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

TEST_F(Win32RegistryTest, TheHttpCommandIsTheDesktopOpener) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, KEY_READ, &k), ERROR_SUCCESS);
  char16_t buf[260];
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(buf), u"xdg-open \"%1\"");
  RegCloseKey(k);
}

}  // namespace
