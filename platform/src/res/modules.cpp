// Module handles and the Win32 resource calls over them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "crt/wstr.h"
#include "res/resources.h"
#include "win32/winres.h"

// The program's compiled resources, placed in the executable by orvalis_embed_resources
// (cmake/Resources.cmake). A program built without them has no resources.
extern "C" {
// Weak, so the program links even when no object defines the pair. Both addresses are then zero,
// which LoadLinkedProgram tests for.
extern const unsigned char orvalis_program_res_begin[] __attribute__((weak));
extern const unsigned char orvalis_program_res_end[] __attribute__((weak));
}

namespace res {
namespace {

// The address of a Module is the HMODULE callers hold, and the address of an element of entries is
// an HRSRC. Changing either vector after parsing would leave those handles and the entries' data
// pointers dangling.
struct Module {
  std::vector<BYTE> storage;  // the bytes the entries point into (empty for linked-in bytes)
  std::vector<ResourceEntry> entries;
};

// The lock guards every other field. Helpers that take a State& expect the caller to hold it
// already; the mutex is not recursive, so they must not lock it themselves.
struct State {
  std::mutex lock;
  Module program;  // stable: its handle stays valid when its contents are replaced
  bool programReady = false;
  // Owns its modules. Membership here is what makes a handle other than the program's valid.
  std::set<Module*> loaded;
  std::vector<std::string> searchPath;
  // Tells a path set to an empty list apart from one never set, which gets the default folders.
  bool searchPathSet = false;

  // Modules still open at exit are closed with the process.
  ~State() {
    for (Module* m : loaded) delete m;
  }
};

State& GetState() {
  static State s;
  return s;
}

void LoadLinkedProgram(Module* m) {
  m->storage.clear();
  m->entries.clear();
  const auto begin = reinterpret_cast<UINT_PTR>(&orvalis_program_res_begin[0]);
  const auto end = reinterpret_cast<UINT_PTR>(&orvalis_program_res_end[0]);
  if (begin != 0 && end > begin) {
    std::span<const BYTE> bytes(orvalis_program_res_begin, static_cast<std::size_t>(end - begin));
    // The linked bytes live as long as the process, so the entries point straight at them and
    // storage stays empty. If parsing fails, the program simply has no entries.
    if (auto e = ParseResFile(bytes)) m->entries = std::move(*e);
  }
}

Module* Program(State& s) {
  if (!s.programReady) {
    LoadLinkedProgram(&s.program);
    s.programReady = true;
  }
  return &s.program;
}

// The module a handle stands for, or null for a handle that is not ours. NULL is the program.
Module* Resolve(State& s, HMODULE h) {
  // The handle is only compared, not dereferenced, until it is known to be ours, so a stale or
  // foreign value just gives null.
  if (h == nullptr) return Program(s);
  Module* m = reinterpret_cast<Module*>(h);
  if (m == Program(s)) return m;
  if (s.loaded.count(m) != 0) return m;
  return nullptr;
}

// The entry a resource handle stands for, when it belongs to the module.
const ResourceEntry* EntryOf(Module* m, HRSRC r) {
  if (m == nullptr || r == nullptr || m->entries.empty()) return nullptr;
  const auto* e = reinterpret_cast<const ResourceEntry*>(r);
  const ResourceEntry* first = m->entries.data();
  const ResourceEntry* last = first + m->entries.size();
  // Compare addresses as integers: the handle may point anywhere.
  const auto a = reinterpret_cast<UINT_PTR>(e);
  if (a < reinterpret_cast<UINT_PTR>(first) || a >= reinterpret_cast<UINT_PTR>(last)) return nullptr;
  // The address must fall on the start of an element. If an entry took 80 bytes, offset 160 would
  // be entry 2 and offset 100 would be refused.
  if ((a - reinterpret_cast<UINT_PTR>(first)) % sizeof(ResourceEntry) != 0) return nullptr;
  return e;
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no terminating NUL, so the string is built from the returned length.
  std::string p(buf, static_cast<std::size_t>(n));
  const auto slash = p.rfind('/');
  // "/opt/app/prog" gives "/opt/app"; "/prog" gives an empty string, which SearchPath leaves out.
  return slash == std::string::npos ? std::string{} : p.substr(0, slash);
}

std::vector<std::string> SearchPath(State& s) {
  // A path that was set replaces the defaults entirely. Otherwise the executable's folder comes
  // before the current directory.
  if (s.searchPathSet) return s.searchPath;
  std::vector<std::string> dirs;
  std::string exe = ProgramFolder();
  if (!exe.empty()) dirs.push_back(exe);
  dirs.push_back(".");
  return dirs;
}

std::optional<std::vector<BYTE>> ReadWholeFile(const std::string& path) {
  // Only regular files: a device or a pipe named by a document could block the reader.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxModuleFileSize) return std::nullopt;
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  f.seekg(0, std::ios::end);
  const std::streamoff end = f.tellg();
  // The size is checked again on the opened file, since it can change after stat; this value sizes
  // the buffer.
  if (end < 0 || static_cast<std::uint64_t>(end) > kMaxModuleFileSize) return std::nullopt;
  f.seekg(0, std::ios::beg);
  std::vector<BYTE> bytes(static_cast<std::size_t>(end));
  // An empty file is a success with no bytes, while a short read is a failure.
  if (!bytes.empty() && !f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return std::nullopt;
  return bytes;
}

std::unique_ptr<Module> OpenModuleFile(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return nullptr;
  auto m = std::make_unique<Module>();
  // Moved in before parsing, so the entries point into the module's own buffer. A valid image
  // without resources still opens, with an empty entry list.
  m->storage = std::move(*bytes);
  auto entries = ParsePeResources(m->storage);
  if (!entries) return nullptr;
  m->entries = std::move(*entries);
  return m;
}

}  // namespace

void SetModuleSearchPath(std::vector<std::string> folders) {
  State& s = GetState();
  std::lock_guard g(s.lock);
  s.searchPath = std::move(folders);
  s.searchPathSet = true;
}

std::vector<std::string> ModuleSearchPath() {
  State& s = GetState();
  std::lock_guard g(s.lock);
  return SearchPath(s);
}

void SetProgramResources(std::span<const BYTE> resFile) {
  State& s = GetState();
  std::lock_guard g(s.lock);
  // Set first, so that Program does not later load the linked resources over these.
  s.programReady = true;
  if (resFile.empty()) {
    LoadLinkedProgram(&s.program);
    return;
  }
  // The old entries point into storage, so they go before it is overwritten. The new bytes are
  // copied, and the caller's span need not outlive the call. Bytes that fail to parse leave the
  // program without resources; the linked ones are not brought back.
  s.program.entries.clear();
  s.program.storage.assign(resFile.begin(), resFile.end());
  if (auto e = ParseResFile(s.program.storage)) s.program.entries = std::move(*e);
}

}  // namespace res

using res::GetState;

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName != nullptr) return nullptr;
  auto& s = GetState();
  std::lock_guard g(s.lock);
  return reinterpret_cast<HMODULE>(res::Program(s));
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE /*file*/, DWORD flags) {
  constexpr DWORD kDataFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
  // Files are opened only as data, so a call without one of the data flags fails.
  if (fileName == nullptr || fileName[0] == 0 || (flags & kDataFlags) == 0) return nullptr;
  const std::string path = crt::Utf8FromUtf16(std::u16string_view(fileName, crt::WcsLen(fileName)));
  if (path.find('\0') != std::string::npos) return nullptr;

  auto& s = GetState();
  std::unique_ptr<res::Module> m;
  if (path.find('/') != std::string::npos) {
    m = res::OpenModuleFile(path);
  } else {
    std::vector<std::string> dirs;
    {
      // Held only to copy the list; the files are read unlocked, so other resource calls need not
      // wait for the disk.
      std::lock_guard g(s.lock);
      dirs = res::SearchPath(s);
    }
    for (const std::string& d : dirs) {
      // A file that is missing or does not parse does not end the search; the next folder is
      // tried.
      m = res::OpenModuleFile(d.empty() ? path : d + "/" + path);
      if (m) break;
    }
  }
  if (!m) return nullptr;
  std::lock_guard g(s.lock);
  res::Module* raw = m.release();
  // Every successful load makes a new module, so opening one file twice gives two handles, each
  // with its own FreeLibrary.
  s.loaded.insert(raw);
  return reinterpret_cast<HMODULE>(raw);
}

HMODULE LoadLibraryW(LPCWSTR /*fileName*/) { return nullptr; }

// Modules here hold resource data only, so there are no procedures to find.
FARPROC GetProcAddress(HMODULE /*module*/, LPCSTR /*procName*/) { return nullptr; }

BOOL FreeLibrary(HMODULE module) {
  auto& s = GetState();
  std::lock_guard g(s.lock);
  auto* m = reinterpret_cast<res::Module*>(module);
  auto it = s.loaded.find(m);
  // The program's module is not in this set, so neither its handle nor NULL can free it.
  if (it == s.loaded.end()) return FALSE;
  s.loaded.erase(it);
  // Resource handles and data pointers taken from this module end with it.
  delete m;
  return TRUE;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  auto& s = GetState();
  std::lock_guard g(s.lock);
  res::Module* m = res::Resolve(s, module);
  if (m == nullptr) return nullptr;
  const res::ResourceEntry* e = res::FindEntry(m->entries, name, type);
  return reinterpret_cast<HRSRC>(const_cast<res::ResourceEntry*>(e));
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  auto& s = GetState();
  std::lock_guard g(s.lock);
  const res::ResourceEntry* e = res::EntryOf(res::Resolve(s, module), resource);
  // Zero means either an unknown handle or an empty resource.
  return e ? e->size : 0;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  auto& s = GetState();
  std::lock_guard g(s.lock);
  const res::ResourceEntry* e = res::EntryOf(res::Resolve(s, module), resource);
  // Points into the module's bytes without a copy, so it lasts only as long as they do.
  return e ? const_cast<BYTE*>(e->data) : nullptr;
}

LPVOID LockResource(HGLOBAL resData) { return resData; }

BOOL FreeResource(HGLOBAL /*resData*/) { return FALSE; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buf, int bufferMax) {
  if (buf == nullptr || bufferMax < 0) return 0;
  const WCHAR* text = nullptr;
  WORD len = 0;
  {
    auto& s = GetState();
    std::lock_guard g(s.lock);
    res::Module* m = res::Resolve(s, instance);
    // Blocks are numbered from 1. Id 37 is in block (37 >> 4) + 1 = 3, at index 37 & 15 = 5.
    const WORD block = static_cast<WORD>(((id & 0xFFFF) >> 4) + 1);
    const res::ResourceEntry* e =
        m ? res::FindEntry(m->entries, MAKEINTRESOURCEW(block), RT_STRING) : nullptr;
    if (e != nullptr) {
      // A block holds 16 strings, each a WORD length and that many UTF-16 units.
      std::uint64_t off = 0;
      const std::uint64_t size = e->size;
      const unsigned index = id & 15;
      for (unsigned i = 0;; ++i) {
        // Lengths come from the file, so each is checked against the block size before use. A
        // truncated block ends the walk with len still 0, as if the string were empty.
        if (off + 2 > size) break;
        const WORD n = static_cast<WORD>(e->data[off] | (e->data[off + 1] << 8));
        off += 2;
        if (off + std::uint64_t{n} * 2 > size) break;
        if (i == index) {
          text = reinterpret_cast<const WCHAR*>(e->data + off);
          len = n;
          break;
        }
        off += std::uint64_t{n} * 2;
      }
    }
  }
  if (bufferMax == 0) {
    // The caller asks for a pointer to the string itself.
    *reinterpret_cast<const WCHAR**>(buf) = len != 0 ? text : nullptr;
    // Strings in a block have no terminator, so the caller needs this length to know where the
    // text ends.
    return len;
  }
  // One unit is kept for the terminator: a string of 10 units and a buffer of 8 copies 7 and
  // returns 7.
  const int n = std::min<int>(len, bufferMax - 1);
  // The resource bytes need not be aligned for WCHAR.
  if (n > 0) std::memcpy(buf, text, static_cast<std::size_t>(n) * sizeof(WCHAR));
  buf[n] = 0;
  return n;
}
