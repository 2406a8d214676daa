// Folders and lock files of another user on the setup's way, end to end:
// a root run of TelmarSetup2.3 refuses a download folder another user
// could change (whether or not a folder others may write lies above it)
// and never waits on another user's lock file; nothing is downloaded,
// extracted or started there, and the log names what was refused.
#include "e2e_fixture.h"
#include "file_open.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace krv::setup {
namespace {

TEST_F(SetupEndToEnd, FoldersAndLocksAnotherUserControlsAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders away";
    constexpr uid_t kOther = 65534;
    // No folder others may write lies above, so each row's own folders
    // decide.
    const std::string parent = krv::test::UnsharedParent();
    if (parent.empty())
        GTEST_SKIP() << "no folder without a folder others may write above it";
    const krv::test::TempFolder folder("folders", parent);
    const std::string &base = folder.path();
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    ASSERT_TRUE(platform::CheckFolderChain(base).trusted()) << base;
    test::LocalHttpServer http;
    ASSERT_NO_FATAL_FAILURE(ServeFolder(http, m_root + "/served"));
    const auto script = [&](const std::string &mark) {
        return "#!/bin/sh\nid -u >> '" + m_root + "/" + mark + "'\n";
    };
    WriteFile(m_root + "/served/tool.sh", script("tool-ran"));
    WriteFile(m_root + "/helper.sh", script("helper-ran"));
    int lockFd = -1;
    const struct Row {
        const char *what;
        std::string folder;  // the package's DownloadFolder
        std::string refused; // the line that names what was refused
        bool helperRuns;     // the setup file taken out into that folder
        std::function<void()> hand;
    } rows[] = {
        {"another user's folder below root's", base + "/X/dl",
         "The folder " + base + "/X/dl is owned by another user; nothing is", false,
         [&] {
             fs::create_directories(base + "/X/dl");
             ASSERT_EQ(::chown((base + "/X/dl").c_str(), kOther, kOther), 0);
         }},
        {"a folder its group may write above", base + "/G/dl",
         "The folder " + base + "/G is writable by other users; nothing is", false,
         [&] {
             fs::create_directories(base + "/G/dl");
             ASSERT_EQ(::chmod((base + "/G").c_str(), 0775), 0);
         }},
        {"another user's lock held in a sticky folder", base + "/S",
         "The lock file " + base +
             "/S/tool.sh.lock is owned by another user; this setup does "
             "not wait on it",
         true,
         [&] {
             fs::create_directories(base + "/S");
             ASSERT_EQ(::chmod((base + "/S").c_str(), 01777), 0);
             lockFd = ::open((base + "/S/tool.sh.lock").c_str(), O_RDWR | O_CREAT, 0644);
             ASSERT_GE(lockFd, 0);
             ASSERT_EQ(::fchown(lockFd, kOther, kOther), 0);
             ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
         }},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(row.hand());
        const std::string pkg = m_root + "/pkg-" + std::to_string(++n);
        fs::create_directories(pkg);
        const std::string setup = BuildSetup(
            pkg, s_dir->path() + "/v1", "{PKG-0001}", "2.3.0",
            "DownloadFolder=" + row.folder + "\r\n[PREREQUISITES]\r\nApp1=tool\r\nApp2=helper\r\n" +
                "[tool]\r\nUrl=" + http.Url("/files/tool.sh") +
                "\r\nFolder=?tool.sh\r\nOptions=i\r\n[helper]\r\nSetupFile=krv-msiexec/"
                "install\r\nOptions=i\r\n",
            "uq", {{"krv-msiexec/install", m_root + "/helper.sh"}});
        const std::string log = m_root + "/folders-" + std::to_string(n) + ".log";
        const pid_t pid = Spawn({setup, "/exelog", log, "/exenoui"}, environ);
        ASSERT_NE(pid, 0);
        int status = -1;
        // Another user's lock would keep it waiting for ever: bounded here.
        EXPECT_TRUE(AwaitEnd(pid, status, 60)) << "the setup did not end\n" << ReadFile(log);
        const std::string text = ReadFile(log);
        EXPECT_NE(text.find(row.refused), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(m_root + "/tool-ran")) << text;
        EXPECT_FALSE(fs::exists(row.folder + "/tool.sh")) << text;
        EXPECT_EQ(fs::exists(m_root + "/helper-ran"), row.helperRuns) << text;
        if (!row.helperRuns) {
            EXPECT_TRUE(fs::is_empty(row.folder)) << text;
        }
        EXPECT_TRUE(RunFolders(m_root).empty());
        fs::remove(m_root + "/helper-ran");
    }
    // /extract into a folder below another user's: refused before anything
    // is made or taken out there.
    fs::create_directories(base + "/E");
    ASSERT_EQ(::chown((base + "/E").c_str(), kOther, kOther), 0);
    package::PackageWriter writer(BinFolder() + "/TelmarSetup2.3");
    writer.SetContainerFlags(0x10); // /extract allowed
    writer.AddFile(0, 1, "install", m_root + "/helper.sh");
    const std::string extractable = m_root + "/extractable/TelmarSetup2.3";
    fs::create_directories(m_root + "/extractable");
    std::string writeError;
    ASSERT_TRUE(writer.Write(extractable, writeError)) << writeError;
    const Outcome extract = Run(extractable, "/exenoui /extract \"" + base + "/E/out\"");
    EXPECT_EQ(extract.status, 1) << extract.log;
    EXPECT_NE(extract.log.find("The folder " + base +
                               "/E is owned by another user; nothing is extracted into it."),
              std::string::npos)
        << extract.log;
    EXPECT_TRUE(fs::is_empty(base + "/E"));
    if (lockFd >= 0)
        ::close(lockFd);
    // The lock file is the other user's still, untouched.
    struct stat lock {};
    EXPECT_EQ(::lstat((base + "/S/tool.sh.lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_uid, kOther);
}

} // namespace
} // namespace krv::setup
