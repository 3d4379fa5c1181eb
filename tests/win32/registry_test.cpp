// The registry file store: round trips of typed values with quoted names, missing values, small
// buffers, a damaged file, an unwritable folder and the synthesised browser command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
