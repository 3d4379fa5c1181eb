// Command lines in the Windows form: splitting, quoting, the rebuilt program line, process starts
// without a shell, and the reported version.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include <filesystem>

#include "crt/wstr.h"
#include "testing/win32_testing.h"
#include "win32/processthreads.h"

namespace {

// Exercises command-line splitting and quoting, then process starts, thread priority and the
// version query, through the Win32-style calls. Splitting is checked against a table first, and
// the quoting test then relies on it to read its own line back. Process starts go first to a hook
// that records the argument vector, then to real programs. The stored arguments, the spawn hook
// and ORVALIS_HEADLESS outlive a single call, so a change made in one test can reach later ones.
TEST(Win32CommandLineTest, SplitsByTheWindowsRules) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"\"C:\\Program Files\\saver.scr\" /p 1234", {u"C:\\Program Files\\saver.scr", u"/p", u"1234"}},
      {u"saver.scr /c:5678", {u"saver.scr", u"/c:5678"}},
      {u"C:\\a\\b.exe \"a b\" c", {u"C:\\a\\b.exe", u"a b", u"c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},          // 2n+1 backslashes and a quote
      {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},        // 2n backslashes and a quote
      {u"p a\\\\b", {u"p", u"a\\\\b"}},                // backslashes not before a quote stay
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},              // "" inside quotes
      {u"p \"\"", {u"p", u""}},                        // an empty quoted argument
      {u"\"C:\\dir\\\" x", {u"C:\\dir\\", u"x"}},      // the program name takes no escapes
      {u"p   \t a", {u"p", u"a"}},
      {u"", {u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << crt::Utf8FromUtf16(c.line);
}

TEST(Win32CommandLineTest, QuotingRoundTrips) {
  std::vector<std::u16string> args = {u"plain", u"with blank", u"", u"quote\"in", u"trail\\", u"\\\\\"x", u"tab\tx",
                                      u"C:\\Program Files\\"};
  // The program name is quoted by hand because its splitting takes no escapes, unlike the
  // arguments after it.
  std::u16string line = u"\"prog\"";
  for (const auto& a : args) line += u" " + platform::QuoteArgument(a);
  auto back = platform::SplitCommandLine(line);
  // Stops before the loop can index past the end: eight arguments and the program name make nine
  // entries.
  ASSERT_EQ(back.size(), args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]);
}

TEST(Win32CommandLineTest, GetCommandLineRebuildsArgv) {
  const char* argv[] = {"/usr/bin/orvalis", "/p", "4711", "a b"};
  platform::SetCommandLineArgs(4, argv);
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"/usr/bin/orvalis\" /p 4711 \"a b\"");
}

TEST(Win32ProcessTest, StartsWithoutAShell) {
  std::vector<std::string> seen;
  platform::testing::SetSpawnHook([&](const std::vector<std::string>& argv) {
    seen = argv;
    return true;
  });
  // Even inside double quotes a shell would expand $(id), so its unchanged arrival in the hook
  // shows that none took part.
  std::u16string cmd = u"xdg-open \"http://example.com/?a=1&b=$(id)\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(seen, (std::vector<std::string>{"xdg-open", "http://example.com/?a=1&b=$(id)"}));
  // Lets the starts below run for real, and drops the lambda that refers to the local vector.
  platform::testing::SetSpawnHook(nullptr);

  // A real start of a program that writes a file, given its arguments directly.
  auto out = std::filesystem::temp_directory_path() / ("orvalis-spawn-" + std::to_string(getpid()));
  // A leftover file of the same name would satisfy the check below without touch having run.
  std::filesystem::remove(out);
  std::u16string line = u"touch \"" + crt::Utf16FromUtf8(out.string()) + u"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_GT(pi.dwProcessId, 0u);
  // The child runs on its own, so poll for its file: at most 200 waits of 10 ms, about two
  // seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(out));
  std::filesystem::remove(out);
  std::u16string missing = u"no-such-program-orvalis-test arg";
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
}

TEST(Win32ProcessTest, IdlePriorityIsLeftAloneInHeadlessRuns) {
  setenv("ORVALIS_HEADLESS", "1", 1);
  // Comparing with the policy found here holds whatever policy the test run was started under.
  int before = sched_getscheduler(0);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
  EXPECT_EQ(sched_getscheduler(0), before);
  EXPECT_FALSE(SetThreadPriority(reinterpret_cast<HANDLE>(0x1234), THREAD_PRIORITY_IDLE));
  // Without it, a thread of its own goes idle.
  std::thread t([] {
    // The environment belongs to the whole process, so the main thread only waits in join until
    // the variable is back. The idle policy ends with this thread.
    unsetenv("ORVALIS_HEADLESS");
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
    EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
    setenv("ORVALIS_HEADLESS", "1", 1);
  });
  t.join();
}

TEST(Win32ProcessTest, VersionIsTheNtFamily) {
  OSVERSIONINFOW v{};
  // The size field is still zero here, and the call must refuse the structure until it is filled
  // in.
  EXPECT_FALSE(GetVersionExW(&v));
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

}  // namespace
