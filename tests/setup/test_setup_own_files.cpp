// The setup's own files against another user's links (uid 65534) in the
// folders a root run uses: its log, its download cache below a shared home
// and the toolkit's runtime folder. Nothing is written through the link,
// the run goes on, and where it says why the link is named.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace krv::setup {
namespace {

constexpr uid_t kOther = 65534;

// Runs the program with its standard error output into `errors`: its exit
// status, -1 when it did not start or end within a minute.
int RunWithErrors(std::vector<std::string> args, const std::string &errors) {
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (!started || !AwaitEnd(pid, status, 60) || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A machine of its own under the test's root, with the system's installer.
std::string Machine(const std::string &root, const std::string &name) {
    const std::string machine = root + "/" + name;
    fs::create_directories(machine + "/usr/lib");
    fs::copy_file(BinFolder() + "/krv-msiexec", machine + "/usr/lib/krv-msiexec");
    return machine;
}

std::size_t Count(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// /exelog FILE and the default log beside the program, each where another
// user put a link of theirs to a file of root's into a shared folder:
// root's file stays as it was, the run installs without a log and says so
// once, naming the link.
TEST_F(SetupEndToEnd, LogsAreNeverWrittenThroughAnotherUsersLink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's link";
    const std::string secret = m_root + "/secret";
    WriteFile(secret, "root's own\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string shared = m_root + "/shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string program = shared + "/TelmarSetup2.3";
    fs::copy_file(s_v1, program);
    const struct Row {
        const char *what;
        std::string log; // where the link stands
        std::vector<std::string> args;
    } rows[] = {
        {"/exelog FILE", shared + "/setup.log", {"/exelog", shared + "/setup.log", "/exenoui"}},
        {"the log beside the program", shared + "/TelmarSetup2.3.log", {"/exelog", "/exenoui"}},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string machine = Machine(m_root, "machine-" + std::to_string(++n));
        m_env.Set("KRV_SETUP_ROOT", machine);
        ASSERT_EQ(::symlink(secret.c_str(), row.log.c_str()), 0);
        ASSERT_EQ(::lchown(row.log.c_str(), kOther, kOther), 0);
        std::vector<std::string> args{program};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const std::string errors = m_root + "/errors-" + std::to_string(n);
        EXPECT_EQ(RunWithErrors(args, errors), 0) << ReadFile(errors);
        EXPECT_EQ(ReadFile(machine + "/opt/Telmar/Telmar 2.3/bin/tool"), "tool 2.3.0");
        EXPECT_EQ(ReadFile(secret), "root's own\n");
        EXPECT_TRUE(fs::is_symlink(row.log));
        EXPECT_EQ(Count(ReadFile(errors), "The setup log is not written: " + row.log +
                                              " is a symbolic link. Remove it"),
                  1u)
            << ReadFile(errors);
    }
}

// The trial root's home open to all (1777) and another user's link .cache
// in it naming a folder of root's: the walk takes the path as given, so the
// link is refused, nothing is made where it points, and the run downloads
// its prerequisite into a folder of its own; the log names the link.
TEST_F(SetupEndToEnd, CacheLinkOfAnotherUserInASharedHomeIsNeverFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's link";
    test::LocalHttpServer http;
    ASSERT_NO_FATAL_FAILURE(ServeFolder(http, m_root + "/served"));
    WriteFile(m_root + "/served/tool.sh", "#!/bin/sh\nid -u >> '" + m_root + "/tool-ran'\n");
    fs::create_directories(m_root + "/pkg");
    const std::string setup =
        BuildSetup(m_root + "/pkg", s_dir->path() + "/v1", "{PKG-0001}", "2.3.0",
                   "[PREREQUISITES]\r\nApp1=tool\r\n[tool]\r\nUrl=" + http.Url("/files/tool.sh") +
                       "\r\nOptions=i\r\n",
                   "uq");
    const std::string home = m_root + "/home", elsewhere = m_root + "/elsewhere";
    fs::create_directories(home);
    fs::create_directories(elsewhere);
    ASSERT_EQ(::chmod(home.c_str(), 01777), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (home + "/.cache").c_str()), 0);
    ASSERT_EQ(::lchown((home + "/.cache").c_str(), kOther, kOther), 0);

    const Outcome run = Run(setup, "/exenoui");
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(ReadFile(m_root + "/tool-ran"), "0\n") << run.log;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << run.log;
    EXPECT_TRUE(fs::is_symlink(home + "/.cache"));
    EXPECT_NE(run.log.find("Downloads are not kept for a later run: " + home + "/.cache"),
              std::string::npos)
        << run.log;
}

// After `sudo -E` root keeps the user's XDG_RUNTIME_DIR and TMPDIR, both
// folders the setup refuses. At a display, the setup and krv-msiexec (its
// child, and on its own with a window) hand the toolkit a runtime folder of
// their own: nothing is made in either of the user's folders.
TEST_F(SetupEndToEnd, ToolkitIsNeverHandedAFolderTheSetupRefuses) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders away";
    const std::string runtime = m_root + "/run-user", tmp = m_root + "/their-tmp";
    for (const auto &[folder, mode] : {std::pair{runtime, 0700}, {tmp, 0777}}) {
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
    }
    m_env.Set("XDG_RUNTIME_DIR", runtime);
    m_env.Set("TMPDIR", tmp);
    const std::string machine = Machine(m_root, "machine");
    m_env.Set("KRV_SETUP_ROOT", machine);
    const struct Row {
        const char *what;
        std::vector<std::string> args;
    } rows[] = {
        {"the setup with its window, and its installer", {s_v1, "/exebasicui"}},
        {"the installer with its window", {BinFolder() + "/krv-msiexec", "/i", m_root, "/qb"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string errors = m_root + "/errors";
        EXPECT_GE(RunWithErrors(row.args, errors), 0) << ReadFile(errors);
        EXPECT_TRUE(fs::is_empty(tmp)) << ReadFile(errors);
        EXPECT_TRUE(fs::is_empty(runtime)) << ReadFile(errors);
    }
    EXPECT_EQ(ReadFile(machine + "/opt/Telmar/Telmar 2.3/bin/tool"), "tool 2.3.0");
}

} // namespace
} // namespace krv::setup
