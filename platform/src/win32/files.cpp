// Files: the private temporary folder, names for files taken from documents, copies, deletion.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "crt/wstr.h"
#include "fd_write.h"
#include "win32/fileapi.h"
#include "win32/shlwapi.h"

namespace {

// Implements file calls on POSIX: a private per-user folder, whole-file copies, deletion, and
// temporary files named after paths stored in documents. Names come in as UTF-16 and become UTF-8
// before they reach the system. Copies and temporary files share one writer, which fills a
// neighbouring file and then moves it to the target name, so that name does not show half-written
// content. The folder is checked again for each request rather than remembered.
std::string Utf8(LPCWSTR s) { return crt::Utf8FromUtf16(std::u16string_view(s, crt::WcsLen(s))); }

bool LooksLikeDrivePath(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

// A folder we may keep private files in: a real directory (not a link), ours, closed to others.
bool PrivateFolder(const std::string& dir, bool create) {
  if (create) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // An entry that already existed got past the mkdir step, so its kind, owner and mode are checked
  // here. lstat looks at a link itself, which then fails the directory test.
  if (lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::string TempFolder() {
  const char* forced = std::getenv("ORVALIS_TEMP_DIR");
  std::string dir;
  if (forced && *forced) {
    dir = forced;
  } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    dir = std::string(run) + "/orvalis";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvalis-" + std::to_string(getuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes had to go first, since lstat on "dir/" would look through a link. One slash
  // is put back so callers can append a name; an empty result means no usable folder.
  if (!PrivateFolder(dir, true)) return {};
  return dir + "/";
}

// Writes a file next to `target` and renames it over the target: a link at the target is
// replaced, never followed. With no_replace an existing target makes the call fail.
bool WriteReplacing(const std::string& target, const void* bytes, std::size_t size, bool no_replace) {
  // The temporary must share the target's folder, as rename and link cannot cross file systems.
  // "/a/b.txt" gives "/a/"; without a slash, npos plus 1 is 0 and the prefix is empty.
  std::string dir = target.substr(0, target.rfind('/') + 1);
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = dir + ".orvalis-" + std::to_string(rd()) + ".tmp";
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = platform::win32::WriteAllToFd(fd, bytes, size);
  // close stands first in the expression so the descriptor is released even after a failed write,
  // and its own error counts too.
  ok = (close(fd) == 0) && ok;
  if (ok) {
    if (no_replace) {
      // link fails in one step when the target name exists, where rename would replace it. The
      // temporary name is removed either way.
      ok = link(tmp.c_str(), target.c_str()) == 0;
      unlink(tmp.c_str());
      return ok;
    }
    ok = rename(tmp.c_str(), target.c_str()) == 0;
  }
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool ReadAll(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace

DWORD GetTempPathW(DWORD cch, LPWSTR buffer) {
  std::string dir = TempFolder();
  if (dir.empty()) return 0;
  std::u16string w = crt::Utf16FromUtf8(dir);
  // A missing or short buffer gets the size needed with the terminator, success the length without
  // it: for 7 characters, cch 7 returns 8 and cch 8 returns 7.
  if (!buffer || cch < w.size() + 1) return static_cast<DWORD>(w.size() + 1);
  crt::WcsCopyTruncate(buffer, cch, w);
  return static_cast<DWORD>(w.size());
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists) {
  if (!from || !to) return FALSE;
  std::string data;
  // The source is in memory in full before the target is touched, so copying a file onto itself
  // keeps its content.
  if (!ReadAll(Utf8(from), &data)) return FALSE;
  std::string target = Utf8(to);
  if (target.empty()) return FALSE;
  if (target.find('/') == std::string::npos) target = "./" + target;
  return WriteReplacing(target, data.data(), data.size(), fail_if_exists != FALSE) ? TRUE : FALSE;
}

BOOL DeleteFileW(LPCWSTR path) {
  if (!path) return FALSE;
  std::string p = Utf8(path);
  struct stat st;
  if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
  return unlink(p.c_str()) == 0 ? TRUE : FALSE;
}

BOOL PathFileExistsW(LPCWSTR path) {
  if (!path) return FALSE;
  std::u16string_view v(path, crt::WcsLen(path));
  if (v.empty() || LooksLikeDrivePath(v)) return FALSE;
  struct stat st;
  return stat(Utf8(path).c_str(), &st) == 0 ? TRUE : FALSE;
}

namespace platform {

bool TempFileNameFromPath(std::u16string_view stored_path, std::u16string* name) {
  std::size_t cut = stored_path.find_last_of(u"\\/");
  std::u16string_view tail = cut == std::u16string_view::npos ? stored_path : stored_path.substr(cut + 1);
  // A path ending in a separator has no name, and the dot names would mean the folder itself or
  // its parent.
  if (tail.empty() || tail == u"." || tail == u"..") return false;
  for (char16_t c : tail)
    if (c < 0x20 || c == 0x7F) return false;
  // A drive prefix without a separator ("C:name") keeps only the name.
  if (tail.size() >= 2 && LooksLikeDrivePath(tail)) {
    tail = tail.substr(2);
    // Checked again because "C:.." passes the first test and becomes ".." only here.
    if (tail.empty() || tail == u"." || tail == u"..") return false;
  }
  if (name) name->assign(tail);
  return true;
}

bool TempPathForStoredPath(std::u16string_view stored_path, std::u16string* full_path) {
  std::u16string name;
  if (!TempFileNameFromPath(stored_path, &name)) return false;
  std::string dir = TempFolder();
  if (dir.empty()) return false;
  if (full_path) *full_path = crt::Utf16FromUtf8(dir) + name;
  return true;
}

// Only the last component counts, so "a/x.txt" and "b/x.txt" share one file and the later write
// replaces the earlier. Null bytes with size 0 make an empty file.
bool WriteTempFileForStoredPath(std::u16string_view stored_path, const void* bytes, std::size_t size,
                                std::u16string* full_path) {
  std::u16string full;
  if (!TempPathForStoredPath(stored_path, &full)) return false;
  if (!bytes && size > 0) return false;
  if (!WriteReplacing(crt::Utf8FromUtf16(full), bytes ? bytes : "", size, false)) return false;
  if (full_path) *full_path = full;
  return true;
}

}  // namespace platform
