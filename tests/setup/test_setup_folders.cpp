// A root run refuses a download or /extract folder of another user (no shared
// folder above it) and another user's lock file, never waiting on it:
// nothing is downloaded, extracted or started there; the log names it. The
// same for the registry store and the resume entry.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace krv::setup {
namespace {

TEST_F(SetupEndToEnd, FoldersAndLocksAnotherUserControlsAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders away";
    constexpr uid_t kOther = 65534;
    const std::string parent = krv::test::UnsharedParent();
    if (parent.empty())
        GTEST_SKIP() << "no folder without a folder others may write above it";
    const krv::test::TempFolder folder("folders", parent);
    const std::string &base = folder.path();
    test::LocalHttpServer http;
    ASSERT_NO_FATAL_FAILURE(ServeFolder(http, m_root + "/served"));
    const std::string script = "#!/bin/sh\nbasename \"$0\" >> '" + m_root + "/ran'\n";
    WriteFile(m_root + "/served/tool.sh", script);
    WriteFile(m_root + "/helper.sh", script);
    const std::string prerequisites =
        "\r\n[PREREQUISITES]\r\nApp1=tool\r\nApp2=helper\r\n[tool]\r\nUrl=" +
        http.Url("/files/tool.sh") +
        "\r\nFolder=?tool.sh\r\nOptions=i\r\n[helper]\r\nSetupFile=krv-msiexec/install\r\n"
        "Options=i\r\n";
    package::PackageWriter writer(BinFolder() + "/TelmarSetup2.3");
    writer.SetContainerFlags(0x10); // /extract allowed
    writer.AddFile(0, 1, "install", m_root + "/helper.sh");
    const std::string extractable = m_root + "/TelmarSetup2.3";
    std::string writeError;
    ASSERT_TRUE(writer.Write(extractable, writeError)) << writeError;
    // Another user holds a lock file of theirs in a sticky folder.
    fs::create_directories(base + "/S");
    ASSERT_EQ(::chmod((base + "/S").c_str(), 01777), 0);
    const int lockFd = ::open((base + "/S/tool.sh.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_TRUE(lockFd >= 0 && ::fchown(lockFd, kOther, kOther) == 0 &&
                ::flock(lockFd, LOCK_EX) == 0);
    const struct Row {
        const char *folder; // the DownloadFolder, or /extract's parent
        std::string refused;
        bool lock = false; // the lock row: the folder is fine, the helper runs from it
        bool extract = false;
    } rows[] = {
        {"X/dl", "The folder " + base + "/X/dl is owned by another user"},
        {"S", "The lock file " + base + "/S/tool.sh.lock is owned by another user", true},
        {"E",
         "The folder " + base +
             "/E is owned by another user; nothing is extracted into it. Choose another place, "
             "or run the setup as that folder's owner.",
         false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string changed = base + "/" + row.folder;
        fs::create_directories(changed);
        ASSERT_EQ(row.lock ? 0 : ::chown(changed.c_str(), kOther, kOther), 0);
        const std::string log = m_root + "/run-" + row.folder[0] + ".log";
        std::vector<std::string> args{extractable, "/exelog", log, "/exenoui"};
        if (row.extract)
            args.insert(args.end(), {"/extract", changed + "/out"});
        else
            args[0] = BuildSetup(m_root, s_dir->path() + "/v1", "{PKG-0001}", "2.3.0",
                                 "DownloadFolder=" + changed + prerequisites, "uq",
                                 {{"krv-msiexec/install", m_root + "/helper.sh"}});
        const pid_t pid = Spawn(args, environ);
        ASSERT_NE(pid, 0);
        int status = -1;
        // Another user's lock would keep it waiting for ever: bounded here.
        EXPECT_TRUE(AwaitEnd(pid, status, 60)) << "the setup did not end\n" << ReadFile(log);
        const std::string text = ReadFile(log);
        EXPECT_TRUE(!row.extract || WEXITSTATUS(status) == 1) << text;
        EXPECT_NE(text.find(row.refused), std::string::npos) << text;
        EXPECT_EQ(ReadFile(m_root + "/ran"), row.lock ? "install\n" : "") << text;
        EXPECT_TRUE(row.lock ? !fs::exists(changed + "/tool.sh") : fs::is_empty(changed)) << text;
        fs::remove(m_root + "/ran");
    }
    struct stat lock {}; // the other user's still
    EXPECT_TRUE(::lstat((base + "/S/tool.sh.lock").c_str(), &lock) == 0 && lock.st_uid == kOther);
    ::close(lockFd);
}

// The registry store's HKCU folder and the autostart folder another user
// controls: a root run writes no stored result and no resume entry through
// their folder or link (their lock held or not, it never waits on it), and
// its log names the folder.
TEST_F(SetupEndToEnd, RegistryStoreAndResumeEntryAnotherUserControlsAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give folders away";
    constexpr uid_t kOther = 65534;
    const std::string roots = m_root + "/roots";     // a folder of root's their link names
    const std::string planted = m_root + "/planted"; // a name root has nowhere
    const std::string key = m_root + "/registry/HKCU/InterbootContext";
    const std::string config = m_root + "/home/.config";
    // The prerequisite lists what root's folder holds while it runs.
    WriteFile(m_root + "/tool.sh", "#!/bin/sh\nls '" + roots + "' >> '" + m_root + "/seen'\n");
    const std::string setup =
        BuildSetup(m_root, s_dir->path() + "/v1", "{PKG-0001}", "2.3.0",
                   "[PREREQUISITES]\r\nApp1=tool\r\n[tool]\r\nSetupFile=tool.sh\r\nOptions=i\r\n"
                   "RetValPropName=TOOL_RESULT\r\n",
                   "u", {{"tool.sh", m_root + "/tool.sh"}});
    const struct Row {
        const char *what;
        const char *refused; // the folder the log names
        bool heldLock = false;
        bool autostart = false;
    } rows[] = {
        {"their link as the key's lock", "/registry/HKCU"},
        {"their lock, held", "/registry/HKCU", true},
        {"their link as the autostart folder", "/home/.config", false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(m_root + "/registry");
        fs::remove_all(m_root + "/home");
        fs::create_directories(roots);
        const auto giveAway = [&](const std::string &path) {
            ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path;
        };
        int lockFd = -1;
        if (!row.autostart) {
            fs::create_directories(key);
            giveAway(m_root + "/registry/HKCU");
            giveAway(key);
            if (row.heldLock) {
                lockFd = ::open((key + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                ASSERT_TRUE(lockFd >= 0 && ::fchown(lockFd, kOther, kOther) == 0 &&
                            ::flock(lockFd, LOCK_EX) == 0);
            } else {
                fs::create_symlink(planted, key + "/.lock");
                giveAway(key + "/.lock");
            }
        } else {
            fs::create_directories(config);
            giveAway(config);
            fs::create_symlink(roots, config + "/autostart");
            giveAway(config + "/autostart");
        }
        const std::string log = m_root + "/run-" + std::to_string(&row - rows) + ".log";
        const pid_t pid = Spawn({setup, "/exelog", log, "/exenoui"}, environ);
        ASSERT_NE(pid, 0);
        int status = -1;
        EXPECT_TRUE(AwaitEnd(pid, status, 30)) << "the setup did not end\n" << ReadFile(log);
        const std::string text = ReadFile(log);
        EXPECT_TRUE(WIFEXITED(status)) << text;
        EXPECT_NE(text.find(m_root + row.refused + " is owned by another user"), std::string::npos)
            << text;
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << text;
        EXPECT_TRUE(fs::exists(m_root + "/seen")) << "the prerequisite did not run\n" << text;
        EXPECT_EQ(ReadFile(m_root + "/seen"), "") << "an entry was written there\n" << text;
        EXPECT_TRUE(fs::is_empty(roots)) << "an entry stayed there\n" << text;
        struct stat theirs {}; // their key stays theirs, with no values of root's
        EXPECT_TRUE(row.autostart || (::lstat(key.c_str(), &theirs) == 0 &&
                                      theirs.st_uid == kOther && !fs::exists(key + "/.values")))
            << text;
        if (lockFd >= 0)
            ::close(lockFd);
        fs::remove(m_root + "/seen");
        fs::remove(planted);
    }
}

} // namespace
} // namespace krv::setup
