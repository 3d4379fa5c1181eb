// The process: command line, thread priority, version, and starting other programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32/minwinbase.h"
#include "win32/windef.h"

// The program's command line rebuilt from its arguments in the Windows form: the program name
// always quoted, then the arguments joined by blanks (an argument with blanks or quotes is quoted
// by the Windows rules).
LPWSTR GetCommandLineW();

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_NORMAL = 0;
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// THREAD_PRIORITY_IDLE puts the calling thread in the idle scheduling class (or at the lowest
// nice level when that is refused). With ORVALIS_HEADLESS=1 (the tests' and CI's setting) the
// priority is left as it is and TRUE returned: on a loaded machine an idle thread, and every
// thread it starts, barely runs, and headless runs are timed.
BOOL SetThreadPriority(HANDLE thread, int priority);

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
// Reports the NT family (version 6.1).
BOOL GetVersionExW(OSVERSIONINFOW* info);

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// Splits the command line by the Windows rules and starts the program directly (never through a
// shell), found on PATH when the application name is null. The child is reaped by the layer.
BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCWSTR current_directory, STARTUPINFOW* startup,
                    PROCESS_INFORMATION* info);
// Process and thread handles need no closing; accepted and ignored.
BOOL CloseHandle(HANDLE handle);

namespace platform {

// The argument vector the Windows rules give for a command line: the program name ends at the
// first blank outside quotes and takes no escapes; the arguments follow the C runtime's rules
// (2n backslashes and a quote give n backslashes and toggle quoting, 2n+1 give n and a literal
// quote, "" inside quotes gives a quote).
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);
// Quotes one argument so that SplitCommandLine gives it back.
std::u16string QuoteArgument(std::u16string_view arg);
// The command line GetCommandLineW returns (argv from the process start by default).
void SetCommandLineArgs(int argc, const char* const* argv);

}  // namespace platform

namespace platform {

// SIGTERM and SIGINT end the program in order: once the layer runs (first window or message
// call), such a signal makes the message functions call the termination handler on the main
// thread, which by default posts WM_QUIT.
void SetTerminationHandler(void (*handler)());
bool TerminationRequested();

}  // namespace platform
