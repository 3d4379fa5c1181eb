// The registry as a per-user file store.
//
// The file holds one line per key and per value:
//   ORVALIS-REGISTRY 1
//   K <root>\<component>\...          (components escaped)
//   V <name> <type> <hex bytes>       (a value of the key above; the name escaped, "-" for none)
//   E                                 (the end of a complete file)
// Escaping writes the UTF-8 bytes outside '!'..'~', and '%', '"' and '\', as %XX. The file is
// read once and kept; every change takes the lock, catches up with what another process wrote,
// changes it and writes a new file renamed over the old one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "crt/wstr.h"
#include "fd_write.h"
#include "win32/winreg.h"

namespace {

constexpr std::size_t kMaxFile = 16u << 20;
constexpr char kMagic[] = "ORVALIS-REGISTRY 1";

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct Key {
  std::u16string path;  // "HKEY_CURRENT_USER\Software\..." with the case first given
  std::vector<Value> values;
};

// Keys by lower-case path.
using Store = std::map<std::u16string, Key>;

struct OpenKey {
  std::u16string path;
  REGSAM access = 0;
};

std::mutex g_mu;
std::map<std::uintptr_t, OpenKey> g_open;
std::uintptr_t g_next_handle = 0x00A00010;

const char16_t* RootName(HKEY k) {
  if (k == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
  if (k == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
  if (k == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
  if (k == HKEY_USERS) return u"HKEY_USERS";
  return nullptr;
}

std::u16string Lower(std::u16string_view s) { return crt::AsciiToLower(s); }

// The browser command for http is the desktop's opener.
const std::u16string kHttpCommandKey = u"hkey_classes_root\\http\\shell\\open\\command";
const std::u16string kHttpCommand = u"xdg-open \"%1\"";

bool IsSyntheticKey(const std::u16string& lower) {
  return lower == u"hkey_classes_root\\http" || lower == u"hkey_classes_root\\http\\shell" ||
         lower == u"hkey_classes_root\\http\\shell\\open" || lower == kHttpCommandKey;
}

// The folder of the store; empty when there is none (no absolute HOME), and then the settings
// live in memory for the run rather than in a folder relative to wherever the program started.
// XDG_CONFIG_HOME counts only when it is absolute, as the XDG rules say.
std::string Folder() {
  if (const char* d = std::getenv("ORVALIS_REGISTRY_DIR"); d && *d) return d;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return std::string(x) + "/orvalis";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return std::string(home) + "/.config/orvalis";
}

bool MakeFolders(const std::string& dir) {
  std::string cur;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    std::size_t next = dir.find('/', pos + 1);
    cur = dir.substr(0, next);
    pos = next;
    if (cur.empty()) continue;
    struct stat st;
    if (stat(cur.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string Escape(std::u16string_view s) {
  std::string u = crt::Utf8FromUtf16(s);
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : u) {
    if (c <= 0x20 || c >= 0x7F || c == '%' || c == '"' || c == '\\') {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view s, std::u16string* out) {
  std::string u;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return false;
      int a = HexDigit(s[i + 1]), b = HexDigit(s[i + 2]);
      if (a < 0 || b < 0) return false;
      u.push_back(static_cast<char>(a * 16 + b));
      i += 2;
    } else {
      u.push_back(s[i]);
    }
  }
  *out = crt::Utf16FromUtf8(u);
  return true;
}

bool Unhex(std::string_view s, std::string* out) {
  if (s.size() % 2) return false;
  out->clear();
  out->reserve(s.size() / 2);
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int a = HexDigit(s[i]), b = HexDigit(s[i + 1]);
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<char>(a * 16 + b));
  }
  return true;
}

// Reads the store; a missing or damaged file gives what can be read of it (complete lines only).
void Parse(const std::string& text, Store* store) {
  store->clear();
  std::size_t pos = 0;
  bool magic = false;
  Key* cur = nullptr;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a torn last line is not read
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (!magic) {
      if (line != kMagic) return;
      magic = true;
      continue;
    }
    if (line.size() >= 2 && line[0] == 'K' && line[1] == ' ') {
      std::u16string path;
      cur = nullptr;
      std::string_view rest = line.substr(2);
      std::u16string joined;
      bool ok = true;
      std::size_t p = 0;
      while (p <= rest.size()) {
        std::size_t q = rest.find('\\', p);
        if (q == std::string_view::npos) q = rest.size();
        std::u16string comp;
        if (!Unescape(rest.substr(p, q - p), &comp) || comp.empty()) {
          ok = false;
          break;
        }
        if (!joined.empty()) joined += u"\\";
        joined += comp;
        p = q + 1;
      }
      if (!ok || joined.empty()) continue;
      Key& k = (*store)[Lower(joined)];
      if (k.path.empty()) k.path = joined;
      cur = &k;
    } else if (line.size() >= 2 && line[0] == 'V' && line[1] == ' ' && cur) {
      std::string_view rest = line.substr(2);
      std::size_t a = rest.find(' ');
      if (a == std::string_view::npos) continue;
      std::size_t b = rest.find(' ', a + 1);
      if (b == std::string_view::npos) continue;
      Value v;
      std::string_view name = rest.substr(0, a);
      if (name != "-" && !Unescape(name, &v.name)) continue;
      std::string type(rest.substr(a + 1, b - a - 1));
      if (type.empty() || type.size() > 10 || type.find_first_not_of("0123456789") != std::string::npos) continue;
      v.type = static_cast<DWORD>(std::strtoul(type.c_str(), nullptr, 10));
      if (!Unhex(rest.substr(b + 1), &v.data)) continue;
      std::u16string ln = Lower(v.name);
      auto it = std::find_if(cur->values.begin(), cur->values.end(), [&](const Value& e) { return Lower(e.name) == ln; });
      if (it != cur->values.end()) *it = std::move(v); else cur->values.push_back(std::move(v));
    }
  }
}

std::string Serialise(const Store& store) {
  std::string out = std::string(kMagic) + "\n";
  static const char* hex = "0123456789ABCDEF";
  for (const auto& [lower, k] : store) {
    out += "K ";
    std::size_t p = 0;
    bool first = true;
    while (p <= k.path.size()) {
      std::size_t q = k.path.find(u'\\', p);
      if (q == std::u16string::npos) q = k.path.size();
      if (!first) out += "\\";
      out += Escape(std::u16string_view(k.path).substr(p, q - p));
      first = false;
      p = q + 1;
    }
    out += "\n";
    for (const auto& v : k.values) {
      out += "V ";
      out += v.name.empty() ? std::string("-") : Escape(v.name);
      out += " " + std::to_string(v.type) + " ";
      for (unsigned char c : v.data) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
      out += "\n";
    }
  }
  out += "E\n";
  return out;
}

// Which file a path named when it was read: a change of any of these means another process
// wrote the store since.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long sec = 0;
  long nsec = 0;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) {
  return FileId{st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

enum class ReadResult { kRead, kMissing, kUnreadable };

// Reads the store file without blocking: a FIFO or device in its place, a file beyond the size
// limit, one that cannot be opened for another reason than its absence, or one that is not a
// store at all (no first line of ours) is unreadable, and `why` says why.
ReadResult ReadStoreFile(const std::string& path, Store* store, FileId* id, std::string* why) {
  store->clear();
  *id = FileId{};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::kMissing;
    *why = std::strerror(errno);
    return ReadResult::kUnreadable;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = "not a regular file";
    return ReadResult::kUnreadable;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFile) {
    close(fd);
    *why = "larger than " + std::to_string(kMaxFile >> 20) + " MB";
    return ReadResult::kUnreadable;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  bool failed = false;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxFile) break;
  }
  close(fd);
  if (failed || text.size() > kMaxFile) {
    *why = failed ? std::strerror(errno) : "grew while it was read";
    return ReadResult::kUnreadable;
  }
  if (!text.empty() && text.compare(0, sizeof kMagic - 1, kMagic) != 0) {
    *why = "not a settings file of this program";
    return ReadResult::kUnreadable;
  }
  *id = IdOf(st);
  Parse(text, store);
  return ReadResult::kRead;
}

// The store as this run knows it. The file is read on first use and again only when another
// process has replaced it (a stat per call tells). A file that exists but cannot be read is
// never replaced: the run goes on with the defaults in memory, changes stay in memory, and
// standard error says so once. The same holds when there is no folder for the store, or when
// another process holds the lock past the wait.
struct Cache {
  bool valid = false;
  std::string folder;
  bool memoryOnly = false;
  FileId id;
  Store store;
};

Cache g_cache;

void GoMemoryOnly(const std::string& message) {
  if (!g_cache.memoryOnly) std::fprintf(stderr, "orvalis: %s\n", message.c_str());
  g_cache.memoryOnly = true;
}

// Brings the cache up to date with the file. Called with g_mu held.
Store& Current() {
  const std::string folder = Folder();
  if (!g_cache.valid || g_cache.folder != folder) {
    g_cache = Cache{};
    g_cache.valid = true;
    g_cache.folder = folder;
    if (folder.empty()) {
      GoMemoryOnly("no home folder: settings are kept in memory for this run");
      return g_cache.store;
    }
    g_cache.id = FileId{};
    g_cache.id.ino = static_cast<ino_t>(-1);  // not yet read
  }
  if (g_cache.memoryOnly) return g_cache.store;
  const std::string path = folder + "/registry";
  struct stat st;
  FileId now;
  if (stat(path.c_str(), &st) == 0) now = IdOf(st);
  if (now == g_cache.id) return g_cache.store;
  std::string why;
  Store read;
  FileId id;
  switch (ReadStoreFile(path, &read, &id, &why)) {
    case ReadResult::kRead:
      g_cache.store = std::move(read);
      g_cache.id = id;
      break;
    case ReadResult::kMissing:
      g_cache.store.clear();
      g_cache.id = FileId{};
      break;
    case ReadResult::kUnreadable:
      GoMemoryOnly("the settings file " + path + " cannot be read (" + why +
                   "); starting with the default settings and leaving the file as it is");
      break;
  }
  return g_cache.store;
}

// How long a change waits for another process's lock before it goes on in memory.
constexpr int kLockWaitMs = 2000;

bool LockWithin(int fd, int ms) {
  for (int waited = 0;; waited += 10) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= ms) return false;
    usleep(10000);
  }
}

// Changes the store: on the file, under the folder's lock, written as a new file renamed over
// the old one; or in memory only when the file must not be written. Called with g_mu held.
// Returns an error code; on failure nothing changes.
template <typename F>
LSTATUS Modify(F change) {
  Current();
  if (g_cache.memoryOnly) return change(g_cache.store);
  const std::string dir = g_cache.folder;
  if (!MakeFolders(dir)) return ERROR_ACCESS_DENIED;
  std::string lock_path = dir + "/registry.lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (lock < 0) return ERROR_ACCESS_DENIED;
  if (!LockWithin(lock, kLockWaitMs)) {
    close(lock);
    GoMemoryOnly("the settings file " + dir + "/registry is locked by another process; changes are kept in memory for this run");
    return change(g_cache.store);
  }
  Store store = Current();  // what another process wrote before the lock was taken
  LSTATUS rc = g_cache.memoryOnly ? change(g_cache.store) : change(store);
  if (rc == ERROR_SUCCESS && !g_cache.memoryOnly) {
    std::string text = Serialise(store);
    if (text.size() > kMaxFile) {
      rc = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      std::random_device rd;
      std::string tmp = dir + "/registry." + std::to_string(getpid()) + "." + std::to_string(rd()) + ".tmp";
      int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        rc = ERROR_ACCESS_DENIED;
      } else {
        bool ok = platform::win32::WriteAllToFd(fd, text.data(), text.size());
        ok = fsync(fd) == 0 && ok;
        struct stat st;
        ok = fstat(fd, &st) == 0 && ok;
        ok = close(fd) == 0 && ok;
        if (ok) ok = rename(tmp.c_str(), (dir + "/registry").c_str()) == 0;
        if (!ok) {
          unlink(tmp.c_str());
          rc = ERROR_ACCESS_DENIED;
        } else {
          g_cache.store = std::move(store);
          g_cache.id = IdOf(st);
        }
      }
    }
  }
  flock(lock, LOCK_UN);
  close(lock);
  return rc;
}

// The path an open key names; false for an invalid handle.
bool BasePath(HKEY key, std::u16string* path, REGSAM* access) {
  if (const char16_t* root = RootName(key)) {
    *path = root;
    if (access) *access = KEY_ALL_ACCESS;
    return true;
  }
  auto it = g_open.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == g_open.end()) return false;
  *path = it->second.path;
  if (access) *access = it->second.access;
  return true;
}

// Joins a sub-key path; empty components are skipped.
std::u16string Join(const std::u16string& base, LPCWSTR sub) {
  std::u16string out = base;
  if (!sub) return out;
  std::u16string_view s(sub, crt::WcsLen(sub));
  std::size_t p = 0;
  while (p <= s.size()) {
    std::size_t q = s.find(u'\\', p);
    if (q == std::u16string_view::npos) q = s.size();
    if (q > p) {
      out += u"\\";
      out += s.substr(p, q - p);
    }
    p = q + 1;
  }
  return out;
}

bool KeyExists(const Store& store, const std::u16string& path) {
  std::u16string l = Lower(path);
  if (IsSyntheticKey(l)) return true;
  if (l.find(u'\\') == std::u16string::npos) return true;  // a root
  return store.count(l) != 0;
}

HKEY NewHandle(const std::u16string& path, REGSAM access) {
  std::uintptr_t h = g_next_handle;
  g_next_handle += 4;
  g_open[h] = OpenKey{path, access};
  return reinterpret_cast<HKEY>(h);
}

void AddWithParents(Store& store, const std::u16string& path) {
  std::size_t p = path.find(u'\\');
  while (p != std::u16string::npos) {
    std::size_t q = path.find(u'\\', p + 1);
    std::u16string prefix = path.substr(0, q);
    Key& k = store[Lower(prefix)];
    if (k.path.empty()) k.path = prefix;
    p = q;
  }
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                        PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  std::u16string base;
  if (!BasePath(key, &base, nullptr)) return ERROR_INVALID_HANDLE;
  std::u16string path = Join(base, sub_key);
  const Store& store = Current();
  if (KeyExists(store, path)) {
    *result = NewHandle(path, access);
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  LSTATUS rc = Modify([&](Store& s) {
    AddWithParents(s, path);
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  *result = NewHandle(path, access);
  if (disposition) *disposition = REG_CREATED_NEW_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  std::u16string base;
  if (!BasePath(key, &base, nullptr)) return ERROR_INVALID_HANDLE;
  std::u16string path = Join(base, sub_key);
  const Store& store = Current();
  if (!KeyExists(store, path)) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(path, access);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (RootName(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(g_mu);
  return g_open.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  std::u16string path;
  REGSAM access = 0;
  if (!BasePath(key, &path, &access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string name = value_name ? std::u16string(value_name, crt::WcsLen(value_name)) : std::u16string();
  std::u16string lname = Lower(name);
  const Store& store = Current();
  const Value* found = nullptr;
  Value synthetic;
  auto it = store.find(Lower(path));
  if (it != store.end()) {
    for (const auto& v : it->second.values)
      if (Lower(v.name) == lname) found = &v;
  }
  if (!found && Lower(path) == kHttpCommandKey && lname.empty()) {
    synthetic.type = REG_SZ;
    synthetic.data.assign(reinterpret_cast<const char*>(kHttpCommand.c_str()), (kHttpCommand.size() + 1) * 2);
    found = &synthetic;
  }
  if (!found) return ERROR_FILE_NOT_FOUND;
  if (type) *type = found->type;
  auto needed = static_cast<DWORD>(found->data.size());
  if (!data) {
    if (size) *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, found->data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size > 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  std::u16string path;
  REGSAM access = 0;
  if (!BasePath(key, &path, &access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (IsSyntheticKey(Lower(path))) return ERROR_ACCESS_DENIED;
  if (path.find(u'\\') == std::u16string::npos) return ERROR_ACCESS_DENIED;  // values on a root
  Value v;
  if (value_name) v.name.assign(value_name, crt::WcsLen(value_name));
  v.type = type;
  if (size) v.data.assign(reinterpret_cast<const char*>(data), size);
  return Modify([&](Store& s) {
    AddWithParents(s, path);
    Key& k = s[Lower(path)];
    std::u16string ln = Lower(v.name);
    auto it = std::find_if(k.values.begin(), k.values.end(), [&](const Value& e) { return Lower(e.name) == ln; });
    if (it != k.values.end()) *it = v; else k.values.push_back(v);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name) {
  std::lock_guard<std::mutex> lock(g_mu);
  std::u16string path;
  REGSAM access = 0;
  if (!BasePath(key, &path, &access)) return ERROR_INVALID_HANDLE;
  if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::u16string ln = value_name ? Lower(std::u16string_view(value_name, crt::WcsLen(value_name))) : std::u16string();
  return Modify([&](Store& s) -> LSTATUS {
    auto it = s.find(Lower(path));
    if (it == s.end()) return ERROR_FILE_NOT_FOUND;
    auto& vals = it->second.values;
    auto v = std::find_if(vals.begin(), vals.end(), [&](const Value& e) { return Lower(e.name) == ln; });
    if (v == vals.end()) return ERROR_FILE_NOT_FOUND;
    vals.erase(v);
    return ERROR_SUCCESS;
  });
}
