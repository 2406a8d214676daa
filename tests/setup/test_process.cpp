/*
 * Tests for splitting and quoting command lines, and for starting programs through ProcessRun and
 * ProcessRunWith. The fixture writes small shell scripts into a temporary folder, runs them, and
 * reads back files the scripts leave behind. The last test forks a child for each case and sends
 * SIGTERM at one of four points around the start. It uses the globals below, pthread_atfork
 * handlers and a sigpending defined in this file to place the signal at the chosen point.
 */
#include "support_env.h"

#include <setup_process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace krv::platform;
namespace fs = std::filesystem;

namespace {

// Where a stop comes at a program's start; set in the test's child only.
enum class StartStop { kNone, kHeldBefore, kHereDuringFork, kInChild, kElsewhereAtTheCheck };
// Read by the atfork handlers and by sigpending below; set only inside the forked test child, so
// the gtest process keeps kNone.
StartStop g_startStop = StartStop::kNone;
// Forked processes inherit the globals, so the pid check limits the sigpending hook to the process
// that runs ProcessRun.
pid_t g_stoppingProcess = 0;
pthread_t g_otherThread;
// Set by the parent-side atfork handler; exchange(false) makes the hook fire once per fork, on the
// first check after it.
std::atomic<bool> g_checkReached{false};

} // namespace

// The start's look at a stop held back on its thread, after the child is
// made: a stop handled on another thread comes right before it.
extern "C" int sigpending(sigset_t *set) {
    // Defined with C linkage in the test executable, so calls to sigpending that resolve to this
    // symbol land here instead of in libc.
    if (g_startStop == StartStop::kElsewhereAtTheCheck && ::getpid() == g_stoppingProcess &&
        g_checkReached.exchange(false)) {
        ::pthread_kill(g_otherThread, SIGTERM);
        // Spins until the other thread's handler has recorded the stop, so the check that follows
        // already sees it as noted.
        while (TerminationSignal() == 0)
            std::this_thread::yield();
    }
    // Goes to the kernel directly, because calling the library sigpending from here would reach
    // this function again; _NSIG / 8 is the kernel's signal set size in bytes.
    return static_cast<int>(::syscall(SYS_rt_sigpending, set, _NSIG / 8));
}

namespace {

using Args = std::vector<std::string>;

class Processes : public ::testing::Test {
  protected:
    // An empty path means TempDir could not make its folder.
    void SetUp() override { ASSERT_FALSE(m_dir.empty()); }
    std::string Script(const std::string &name, const std::string &body) {
        std::string path = m_dir + "/" + name;
        {
            std::ofstream out(path);
            out << "#!/bin/sh\n" << body << "\n";
        }
        // Sets the mode to owner read, write and execute only; without the execute bit the start
        // fails with EACCES, as the data.txt case shows.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::string Read(const std::string &name) {
        return krv::setup::test::ReadFile(m_dir + "/" + name);
    }

    krv::setup::test::TempDir m_tmp{"process"};
    // Built from m_tmp, which must stay declared first so it is constructed before this member
    // reads it.
    const std::string m_dir = m_tmp.path();
};

} // namespace

TEST(SplitCommandLine, BlanksQuotesAndBackslashes) {
    EXPECT_EQ(SplitCommandLine(""), Args{});
    EXPECT_EQ(SplitCommandLine("   \t "), Args{});
    EXPECT_EQ(SplitCommandLine("prog a  b\tc"), (Args{"prog", "a", "b", "c"}));
    EXPECT_EQ(SplitCommandLine("\"C:\\Program Files\\x.exe\" /q"),
              (Args{"C:\\Program Files\\x.exe", "/q"}));
    EXPECT_EQ(SplitCommandLine("a \"\" b"), (Args{"a", "", "b"}));
    EXPECT_EQ(SplitCommandLine("PROP=\"two words\" x"), (Args{"PROP=two words", "x"}));
    // Backslashes are literal unless they lead to a quote.
    EXPECT_EQ(SplitCommandLine("a\\\\b c\\"), (Args{"a\\\\b", "c\\"}));
    EXPECT_EQ(SplitCommandLine("a\\\"b"), (Args{"a\"b"}));
    // Traced: two backslashes before a quote give one backslash, and the quote opens a quoted
    // part, so "b c" joins the same argument: a\b c.
    EXPECT_EQ(SplitCommandLine("a\\\\\"b c\""), (Args{"a\\b c"}));
    // Three backslashes before a quote give one backslash and a literal quote, and quoting does
    // not start.
    EXPECT_EQ(SplitCommandLine("a\\\\\\\"b"), (Args{"a\\\"b"}));
    // Two quotes inside a quoted part give one literal quote.
    EXPECT_EQ(SplitCommandLine("\"a\"\"b\" c"), (Args{"a\"b", "c"}));
    EXPECT_EQ(SplitCommandLine("\"unterminated arg"), (Args{"unterminated arg"}));
    // The trailing double backslash before the closing quote becomes one backslash, while the
    // leading pair, not followed by a quote, stays as two.
    EXPECT_EQ(SplitCommandLine("\"\\\\server\\share\\\\\" x"), (Args{"\\\\server\\share\\", "x"}));
}

TEST(QuoteArgument, RoundTripsThroughSplit) {
    for (std::string arg :
         {"plain", "", "two words", "tab\there", "quote\"inside", "trailing\\", "dir with\\",
          "\\\\server\\share\\", "\\\"", "a\\\\\"b", "кириллица с пробелом"}) {
        std::string line = "prog " + QuoteArgument(arg) + " end";
        EXPECT_EQ(SplitCommandLine(line), (Args{"prog", arg, "end"})) << line;
    }
    // An argument with no blanks, quotes or backslashes comes back unquoted.
    EXPECT_EQ(QuoteArgument("plain"), "plain");
}

TEST_F(Processes, RunsAndReportsTheExitCode) {
    std::string script =
        Script("exit.sh", "echo \"$#:$1:$2\" > \"$(dirname \"$0\")/args\"; exit 37");
    ProcessStartInfo info;
    info.commandLine = QuoteArgument(script) + " \"first arg\" second";
    ProcessResult r = ProcessRun(info, true);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.waited);
    EXPECT_EQ(r.exitCode, 37u);
    EXPECT_EQ(Read("args"), "2:first arg:second\n");

    std::string full = Script("full.sh", "exit 255");
    info.commandLine = QuoteArgument(full);
    // 255 is the largest exit code; it must come back unchanged as an unsigned value.
    EXPECT_EQ(ProcessRun(info, true).exitCode, 255u);
}

TEST_F(Processes, ProgramGivenApartFromTheCommandLine) {
    std::string script = Script("argv0.sh", "echo \"$0|$1\" > \"" + m_dir + "/argv\"");
    ProcessStartInfo info;
    info.program = script;
    info.commandLine = "shown-name value";
    ProcessResult r = ProcessRun(info, true);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0u);
    // The shell sets $0 to the script path it was run from, and $1 is "value", so the command
    // line's first word is left out of the arguments.
    EXPECT_EQ(Read("argv"), script + "|value\n");
}

TEST_F(Processes, SignalDeathIsNeverSuccess) {
    std::string script = Script("killed.sh", "kill -9 $$");
    ProcessStartInfo info;
    info.program = script;
    ProcessResult r = ProcessRun(info, true);
    ASSERT_TRUE(r.started);
    // Death by signal is reported as 128 plus the signal number, here 137, which can never be
    // mistaken for 0.
    EXPECT_EQ(r.exitCode, 128u + 9u);
}

TEST_F(Processes, StartFailuresAreReported) {
    ProcessStartInfo info;
    info.program = m_dir + "/missing";
    ProcessResult r = ProcessRun(info, true);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, ENOENT);

    std::string notExecutable = m_dir + "/data.txt";
    // Written without an execute bit, so the start is refused with EACCES.
    std::ofstream(notExecutable) << "text";
    info.program = notExecutable;
    r = ProcessRun(info, true);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, EACCES);

    info.program = Script("ok.sh", "exit 0");
    info.workingDirectory = m_dir + "/no-such-folder";
    // Even without waiting, a working-folder failure is reported as a failed start.
    r = ProcessRun(info, false);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, ENOENT);

    // A default ProcessStartInfo has no program and no command line to start.
    EXPECT_FALSE(ProcessRun(ProcessStartInfo{}, true).started);
}

TEST_F(Processes, SearchesPathForABareName) {
    ProcessStartInfo info;
    info.commandLine = "sh -c \"exit 5\"";
    ProcessResult r = ProcessRun(info, true);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 5u);
}

TEST_F(Processes, WorkingDirectoryAndSession) {
    fs::create_directories(m_dir + "/work");
    std::string script =
        Script("where.sh", "pwd > \"" + m_dir +
                               "/pwd\"; read -r a b c d e sid rest < /proc/self/stat; "
                               "echo $sid > \"" +
                               m_dir + "/sid\"");
    ProcessStartInfo info;
    info.program = script;
    info.workingDirectory = m_dir + "/work";
    info.detached = true;
    ASSERT_TRUE(ProcessRun(info, true).started);
    EXPECT_EQ(Read("pwd"), m_dir + "/work\n");
    // A detached program runs in a session other than the test's.
    EXPECT_NE(std::atol(Read("sid").c_str()), static_cast<long>(::getsid(0)));
}

TEST_F(Processes, WithoutWaitingNothingIsLeftBehind) {
    ProcessStartInfo info;
    info.program = "true";
    ProcessResult r = ProcessRun(info, false);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.waited);
    // The intermediate child was reaped; the program belongs to init.
    int status = 0;
    // waitpid(-1) with WNOHANG returns -1 with ECHILD only when no child at all remains; a zombie
    // or a running child would give its pid or 0.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Processes, HandedLauncherTakesTheRunAndEmptyOneRunsForReal) {
    std::vector<std::string> seen;
    const ProcessLauncher recorder = [&](const ProcessStartInfo &info, bool wait) {
        seen.push_back(info.commandLine + (wait ? " (wait)" : ""));
        ProcessResult r;
        r.started = true;
        r.waited = wait;
        // The recorder's 3010 must come back untouched, showing the handed launcher's result is
        // returned as is.
        r.exitCode = 3010;
        return r;
    };
    ProcessStartInfo info;
    info.commandLine = "msiexec /i package.msi";
    EXPECT_EQ(ProcessRunWith(recorder, info, true).exitCode, 3010u);
    EXPECT_EQ(seen, std::vector<std::string>{"msiexec /i package.msi (wait)"});
    info.commandLine = "sh -c \"exit 4\"";
    // An empty launcher falls back to a real start, checked by the real exit code 4.
    EXPECT_EQ(ProcessRunWith({}, info, true).exitCode, 4u);
}

// A stop at a program's start before the program runs: held back on the
// starting thread, sent to it while the child is made, raised in the child
// before the program, or handled on another thread at the start's last look.
// The program is never started (EINTR) and the stop stays known.
TEST_F(Processes, StopAtTheStartLeavesTheProgramUnstarted) {
    const std::string marker = m_dir + "/ran";
    ProcessStartInfo info;
    info.program = Script("marks.sh", "touch \"" + marker + "\"");
    for (const StartStop when : {StartStop::kHeldBefore, StartStop::kHereDuringFork,
                                 StartStop::kInChild, StartStop::kElsewhereAtTheCheck}) {
        // Each case runs in its own forked child, because signal masks, handlers and atfork
        // handlers cannot be undone in the gtest process.
        const int status = krv::setup::test::StatusOfChild([&] {
            ForwardTerminationSignals();
            StoppableWork noted; // a stop is only noted: nothing here ends the process
            g_startStop = when;
            g_stoppingProcess = ::getpid();
            ::pthread_atfork(
                nullptr,
                [] {
                    // Runs in the starting process right after fork; in this case the signal goes
                    // to the thread that is making the child.
                    if (g_startStop == StartStop::kHereDuringFork)
                        ::pthread_kill(::pthread_self(), SIGTERM);
                    // Arms the sigpending hook for the start's next check.
                    g_checkReached = true;
                },
                [] {
                    // Runs in the new child before the program is executed, so only the child gets
                    // the signal.
                    if (g_startStop == StartStop::kInChild)
                        ::raise(SIGTERM);
                });
            sigset_t stops;
            sigemptyset(&stops);
            sigaddset(&stops, SIGTERM);
            // In these two cases SIGTERM is blocked on this thread, so a stop sent to it stays
            // pending; the other thread inherits the block and lifts it for itself.
            if (when == StartStop::kHeldBefore || when == StartStop::kElsewhereAtTheCheck)
                ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
            std::atomic<bool> done{false};
            std::thread other([&] { // the only thread that takes a stop, in the last row
                ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
                while (!done)
                    std::this_thread::yield();
            });
            // Saved for sigpending, which sends the stop to this thread in the last case.
            g_otherThread = other.native_handle();
            if (when == StartStop::kHeldBefore)
                ::pthread_kill(::pthread_self(), SIGTERM);
            const ProcessResult result = ProcessRun(info, true);
            ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
            done = true;
            other.join();
            // A stop raised only in the forked child never reaches this process, so it must stay
            // unknown here.
            const bool stopKnown = when != StartStop::kInChild;
            // The child ends with 0 only if the start failed with EINTR and the stop's presence
            // matches stopKnown.
            return !result.started && result.startError == EINTR &&
                           (TerminationSignal() == SIGTERM) == stopKnown
                       ? 0
                       : 1;
        });
        EXPECT_EQ(status, 0) << static_cast<int>(when);
        EXPECT_FALSE(fs::exists(marker)) << static_cast<int>(when);
        // Removed so the next case starts without a marker.
        fs::remove(marker);
    }
}
