// The process: the command line in the Windows form, thread priority, version, starting programs.
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "crt/wstr.h"
#include "internal.h"
#include "win32/processthreads.h"

extern char** environ;

namespace {

// Guards g_cmdline and g_cmd_set. The line comes from SetCommandLineArgs or, failing that, from
// the first GetCommandLineW call.
std::mutex g_cmd_mu;
std::u16string g_cmdline;
bool g_cmd_set = false;

std::u16string BuildCommandLine(const std::vector<std::string>& args) {
  std::u16string line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::u16string a = crt::Utf16FromUtf8(args[i]);
    if (i == 0) {
      // The program name is always quoted and takes no escapes (it cannot hold a quote).
      std::u16string name;
      for (char16_t c : a)
        if (c != u'"') name.push_back(c);
      line = u"\"" + name + u"\"";
    } else {
      line += u" ";
      // Quoting lets SplitCommandLine recover the same arguments: app and a b become "app" "a b".
      line += platform::QuoteArgument(a);
    }
  }
  return line;
}

std::vector<std::string> ProcArgs() {
  std::vector<std::string> args;
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  while (pos < all.size()) {
    // Each argument ends in a NUL, so two in a row mean an empty argument, which is kept.
    std::size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

namespace platform {

// The result always holds at least the program name, which is empty for an empty line;
// CreateProcessW tests for that. Backslashes in the name are plain characters, as in "C:\dir\"
// where the last quote still closes it.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> out;
  std::size_t i = 0, n = line.size();
  // The program name: up to the closing quote, or to the first blank.
  std::u16string name;
  if (i < n && line[i] == u'"') {
    ++i;
    while (i < n && line[i] != u'"') name.push_back(line[i++]);
    if (i < n) ++i;
  } else {
    while (i < n && !Blank(line[i])) name.push_back(line[i++]);
  }
  out.push_back(name);
  for (;;) {
    while (i < n && Blank(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !Blank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t bs = 0;
        while (i < n && line[i] == u'\\') ++bs, ++i;
        if (i < n && line[i] == u'"') {
          // Backslashes are special only before a quote, where each pair stands for one. Three and
          // a quote give one backslash and a literal quote; two and a quote give one backslash and
          // leave the quote to open or close quoting below.
          arg.append(bs / 2, u'\\');
          if (bs % 2) {
            arg.push_back(u'"');
            ++i;
          }
        } else {
          arg.append(bs, u'\\');
        }
        continue;
      }
      if (line[i] == u'"') {
        // Inside quotes a doubled quote is a literal one and quoting goes on, so "a""b" gives a"b.
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg.push_back(u'"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg.push_back(line[i++]);
    }
    out.push_back(arg);
  }
  return out;
}

std::u16string QuoteArgument(std::u16string_view arg) {
  // An empty argument needs quotes, or it would vanish between the blanks.
  bool needs = arg.empty();
  for (char16_t c : arg) needs = needs || Blank(c) || c == u'"' || c == u'\n' || c == u'\v';
  if (!needs) return std::u16string(arg);
  std::u16string q = u"\"";
  std::size_t bs = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      // Backslashes are only counted until the next character shows whether they must be doubled.
      ++bs;
      continue;
    }
    if (c == u'"') {
      // The run is doubled and one more escapes the quote, so a single backslash before a quote
      // becomes three.
      q.append(bs * 2 + 1, u'\\');
      q.push_back(u'"');
    } else {
      q.append(bs, u'\\');
      q.push_back(c);
    }
    bs = 0;
  }
  // A trailing run stands before the closing quote and is doubled to keep that quote from being
  // escaped.
  q.append(bs * 2, u'\\');
  q.push_back(u'"');
  return q;
}

void SetCommandLineArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  std::lock_guard<std::mutex> lock(g_cmd_mu);
  g_cmdline = BuildCommandLine(args);
  g_cmd_set = true;
}

}  // namespace platform

// The pointer leads into the shared string, not to a copy, so a later SetCommandLineArgs call can
// make it stale.
LPWSTR GetCommandLineW() {
  std::lock_guard<std::mutex> lock(g_cmd_mu);
  if (!g_cmd_set) {
    g_cmdline = BuildCommandLine(ProcArgs());
    g_cmd_set = true;
  }
  return g_cmdline.data();
}

// A fixed marker for whichever thread is calling, not an object to be closed. SetThreadPriority
// accepts no other handle.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2)); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (thread != GetCurrentThread()) return FALSE;
  if (const char* h = std::getenv("ORVALIS_HEADLESS"); h && std::strcmp(h, "1") == 0) return TRUE;
  if (priority == THREAD_PRIORITY_IDLE) {
    sched_param p{};
    p.sched_priority = 0;
    // SCHED_IDLE requires a static priority of 0. If the policy is refused, the weakest nice
    // value, 19, stands in.
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &p) == 0) return TRUE;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19) == 0 ? TRUE : FALSE;
  }
  // Priority -2 and below gives nice 10, -1 gives 5, and 0 or higher gives 0, so nothing is raised
  // above normal.
  int nice_value = priority <= THREAD_PRIORITY_LOWEST ? 10 : priority < 0 ? 5 : 0;
  // On Linux a thread id given here changes that thread alone, not the whole process.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_value) == 0 ? TRUE : FALSE;
}

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) return FALSE;
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCWSTR current_directory, STARTUPINFOW*, PROCESS_INFORMATION* info) {
  using platform::win32::S;
  std::vector<std::u16string> args16;
  if (command_line) args16 = platform::SplitCommandLine(std::u16string_view(command_line, crt::WcsLen(command_line)));
  std::string program;
  if (application) {
    program = crt::Utf8FromUtf16(std::u16string_view(application, crt::WcsLen(application)));
    if (args16.empty()) args16.push_back(std::u16string(application, crt::WcsLen(application)));
  } else {
    if (args16.empty() || args16[0].empty()) return FALSE;
    program = crt::Utf8FromUtf16(args16[0]);
  }
  if (program.empty()) return FALSE;
  std::vector<std::string> argv;
  // The program always takes the place of the command line's first word, so argv[0] matches what
  // is started.
  argv.push_back(program);
  for (std::size_t i = 1; i < args16.size(); ++i) argv.push_back(crt::Utf8FromUtf16(args16[i]));
  if (info) std::memset(info, 0, sizeof *info);
  auto& hook = S().spawn_hook;
  // A hook replaces the real start: it gets the UTF-8 arguments, and its false result becomes a
  // failed call.
  if (hook) {
    if (!hook(argv)) return FALSE;
    if (info) {
      info->hProcess = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x70000001));
      info->hThread = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x70000002));
    }
    return TRUE;
  }
  std::vector<char*> cargv;
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn call
  // returns.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string cwd;
  if (current_directory) {
    cwd = crt::Utf8FromUtf16(std::u16string_view(current_directory, crt::WcsLen(current_directory)));
    // The folder changes in the child only; this process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  }
  pid_t pid = 0;
  // An explicit application is used as a path, while a name from the command line is also searched
  // for in PATH.
  int rc = application ? posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ)
                       : posix_spawnp(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return FALSE;
  // The child is reaped when it ends, so that no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  if (info) {
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
    // Fixed markers rather than kernel objects, which is why CloseHandle has nothing to release.
    info->hProcess = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x70000001));
    info->hThread = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x70000002));
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) { return handle ? TRUE : FALSE; }

namespace platform::testing {

// An empty function brings real process starts back.
void SetSpawnHook(std::function<bool(const std::vector<std::string>& argv)> hook) {
  win32::S().spawn_hook = std::move(hook);
}

}  // namespace platform::testing
