// A setup stopped from outside at any instant of a real install, and a
// closed terminal while its installer writes: the run's result tells what
// happened, and nothing of it stays behind.
#include "e2e_fixture.h"

#include <algorithm>
#include <cstdio>

namespace krv::setup {
namespace {

class SetupStops : public SetupEndToEnd {
  protected:
    // Nothing of the run in the temporary folder, the lock folder, the
    // autostart folder (but for a stop that reached a running prerequisite's
    // setup, which may be the restart it started), and no finished download
    // in the cache folder (a ".part" waits there for the next run).
    void ExpectNothingLeft(const std::string &setup, const std::string &log) {
        // Each found is removed again, so that the next run is judged alone.
        std::error_code ec;
        for (const std::string &folder : RunFolders(m_root)) {
            ADD_FAILURE() << "left " << folder << "\n" << log;
            fs::remove_all(folder, ec);
        }
        const std::string lock = m_root + "/run/user/" + std::to_string(::geteuid()) + "/Parvext_" +
                                 PackageIdOf(setup) + ".lock";
        EXPECT_FALSE(fs::remove(lock, ec)) << log;
        const std::string autostart = m_root + "/home/.config/autostart";
        if (log.find("-Setup was stopped while prerequisites were installed; it resumes at the "
                     "next login.") != std::string::npos) {
            EXPECT_FALSE(fs::is_empty(autostart, ec)) << log;
            fs::remove_all(autostart, ec);
        }
        EXPECT_TRUE(fs::is_empty(autostart, ec) || ec) << log;
        fs::remove_all(autostart, ec);
        bool parts = false;
        for (const auto &entry : fs::recursive_directory_iterator(m_root + "/home/.cache", ec)) {
            if (entry.is_regular_file() && entry.path().extension() != ".part") {
                ADD_FAILURE() << "left " << entry.path() << "\n" << log;
                fs::remove(entry.path(), ec);
            }
            parts = parts || entry.path().extension() == ".part";
        }
        // The package's download folder stays only with a ".part" in it.
        const std::string downloads = m_root + "/home/.cache/krv-setup";
        if (!parts && !fs::is_empty(downloads, ec) && !ec) {
            ADD_FAILURE() << "left an empty folder in " << downloads << "\n" << log;
            fs::remove_all(downloads, ec);
        }
    }

    bool InstalledWhole() const {
        return ReadFile(Installed() + "/bin/tool") == "tool 2.3.0" &&
               ReadFile(Installed() + "/lib/data.txt") == "data 2.3.0" && fs::exists(Registered());
    }
    bool NothingInstalled() const {
        std::error_code ec;
        return !fs::exists(Registered()) &&
               (!fs::exists(Installed()) || fs::is_empty(Installed(), ec));
    }
};

// After the stop's own lines nothing of the run is written: the code line
// and the end line close the log.
void ExpectStopLinesLast(const std::string &log) {
    const std::size_t stopped = log.find("-Setup was stopped by signal ");
    if (stopped == std::string::npos)
        return;
    const std::size_t code = log.find("-Code returned to Windows by setup:", stopped);
    ASSERT_NE(code, std::string::npos) << log;
    std::size_t line = log.find("\r\n", code);
    ASSERT_NE(line, std::string::npos) << log;
    const std::string rest = log.substr(line + 2);
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t next = rest.find("\r\n", at);
        if (next == std::string::npos)
            next = rest.size();
        const std::string text = rest.substr(at, next - at);
        EXPECT_TRUE(text.empty() || text.find("End of Log") != std::string::npos)
            << "a line after the stop's: " << text << "\n"
            << log;
        at = next + 2;
    }
}

// A stop (TERM, INT, HUP in turn) at instants spread over a whole silent
// install with two prerequisites from the package, a downloaded one and
// the product: each run ends non-zero with nothing installed or 0 with the
// product whole (never as stopped over an installed product), leaves
// nothing of itself, and a run after all of them installs.
TEST_F(SetupStops, StopAtEveryInstantOfAnInstall) {
    test::LocalHttpServer http;
    const std::string served = m_root + "/served";
    ASSERT_NO_FATAL_FAILURE(ServeFolder(http, served));
    WriteFile(served + "/fetched.sh", "#!/bin/sh\nexit 0\n" + std::string(200000, '#'));
    WriteFile(m_root + "/quick.sh", "#!/bin/sh\nexit 0\n");
    fs::create_directories(m_root + "/pkg");
    const std::string setup =
        BuildSetup(m_root + "/pkg", s_dir->path() + "/v1", "{PKG-0001}", "2.3.0",
                   "[PREREQUISITES]\r\nApp1=first\r\nApp2=second\r\nApp3=fetched\r\n"
                   "[first]\r\nSetupFile=first.sh\r\nOptions=i\r\n"
                   "[second]\r\nSetupFile=second.sh\r\nOptions=i\r\n"
                   "[fetched]\r\nUrl=" +
                       http.Url("/files/fetched.sh") + "\r\nOptions=i\r\n",
                   "u", {{"first.sh", m_root + "/quick.sh"}, {"second.sh", m_root + "/quick.sh"}});
    // The length of a whole run spreads the instants; the outcomes alone
    // are checked.
    const auto begun = std::chrono::steady_clock::now();
    Outcome whole = Run(setup, "/exenoui");
    const auto length = std::chrono::steady_clock::now() - begun;
    ASSERT_EQ(whole.status, 0) << whole.log;
    ASSERT_TRUE(InstalledWhole()) << whole.log;
    ASSERT_EQ(Run(setup, "/exenoui /noprereqs /x //").status, 0);

    constexpr int kInstants = 36;
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    int stopped = 0;
    int installed = 0;
    int faulty = 0;
    int partsBefore = 0;
    for (int n = 0; n < kInstants; ++n) {
        const auto delay = length * 6 / 5 * n / kInstants;
        const int signal = signals[n % 3];
        SCOPED_TRACE(
            "signal " + std::to_string(signal) + " after " +
            std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
            " us");
        const std::string log = m_root + "/sweep-" + std::to_string(n) + ".log";
        const pid_t pid = Spawn({setup, "/exelog", log, "/exenoui"}, environ);
        ASSERT_NE(pid, 0);
        std::this_thread::sleep_for(delay);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_TRUE(AwaitEnd(pid, status, 60)) << "the setup did not end\n" << ReadFile(log);
        const std::string text = ReadFile(log);
        const bool success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (success) {
            ++installed;
            EXPECT_TRUE(InstalledWhole()) << text;
            EXPECT_EQ(text.find("-Setup was stopped by signal"), std::string::npos) << text;
        } else {
            ++stopped;
            EXPECT_TRUE(NothingInstalled()) << "status " << status << "\n" << text;
        }
        ExpectStopLinesLast(text);
        ExpectNothingLeft(setup, text);
        if (fs::exists(Registered())) {
            ASSERT_EQ(Run(setup, "/exenoui /noprereqs /x //").status, 0);
        }
        fs::remove_all(Installed());
        const int parts =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        faulty += parts > partsBefore;
        partsBefore = parts;
    }
    std::printf("[          ] %d runs stopped, %d installed, %d wrong\n", stopped, installed,
                faulty);
    const Outcome again = Run(setup, "/exenoui");
    EXPECT_EQ(again.status, 0) << again.log;
    EXPECT_TRUE(InstalledWhole()) << again.log;
    ExpectNothingLeft(setup, again.log);
}

// Silent runs remove only downloads they wrote: three of one package at once
// share its cache (one fetches, the others wait, nothing stays); or one over
// the user's own file where the package downloads (refused for its MD5)
// whose download fails, is stopped, or may not go into a folder others can
// write: the user's file stays.
TEST_F(SetupStops, DownloadsRemoveOnlyWhatTheRunWrote) {
    test::LocalHttpServer http;
    ASSERT_NO_FATAL_FAILURE(ServeFolder(http, m_root + "/served"));
    WriteFile(m_root + "/served/tool.sh", "#!/bin/sh\nexit 0\n" + std::string(400000, '#'));
    WriteFile(m_root + "/stand-in", "#!/bin/sh\nexit 0\n");
    ::chmod((m_root + "/stand-in").c_str(), 0755);
    m_env.Set("KRV_MSIEXEC", m_root + "/stand-in");
    const std::string folder = m_root + "/tmp/RgDl", users = folder + "/tool.sh";
    const struct {
        const char *path;     // served: /files/, or a slow /gen/
        fs::perms folderMode; // of the user's file's folder; none: no such file
        bool stop;
        const char *line;
    } cases[] = {
        {"/files/tool.sh?throttle=10&chunk=8192", fs::perms::none, false,
         "-Return code of launched file:0\r\n"},
        {"/files/missing.sh", fs::perms::owner_all, false, "-Download failed. Error:"},
        {"/gen/2000000?throttle=20&chunk=4096", fs::perms::owner_all, true,
         "-Setup was stopped by signal 15"},
        {"/files/tool.sh", fs::perms::all, false,
         "writable by other users; nothing is downloaded into it"},
    };
    fs::create_directories(m_root + "/pkg");
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const bool user = c.folderMode != fs::perms::none;
        if (user) {
            WriteFile(users, "the user's own");
            fs::permissions(folder, c.folderMode);
        }
        const std::string setup = BuildSetup(
            m_root + "/pkg", s_dir->path() + "/v1", "{PKG-0001}", "2.3.0",
            std::string("MinWIVer=0\r\n") + (user ? "DownloadFolder=[TempFolder]RgDl\r\n" : "") +
                "[PREREQUISITES]\r\nApp1=tool\r\n[tool]\r\nUrl=" + http.Url(c.path) +
                "\r\nFolder=?tool.sh\r\nOptions=i\r\n" +
                (user ? "MD5=0123456789abcdef0123456789abcdef\r\n" : ""));
        std::vector<std::pair<pid_t, std::string>> runs;
        for (int k = user ? 2 : 0; k < 3; ++k) {
            const std::string log = m_root + "/downloads-" + std::to_string(++n) + ".log";
            runs.emplace_back(Spawn({setup, "/exelog", log, "/exenoui"}, environ), log);
            ASSERT_NE(runs.back().first, 0);
        }
        if (c.stop) {
            ASSERT_TRUE(AwaitFile(users + ".part", 60)) << ReadFile(runs[0].second);
            ::kill(runs[0].first, SIGTERM);
        }
        for (const auto &[pid, log] : runs) {
            int status = -1;
            ASSERT_TRUE(AwaitEnd(pid, status, 120)) << "the setup did not end\n" << ReadFile(log);
            EXPECT_TRUE(user || status == 0) << status << "\n" << ReadFile(log);
            EXPECT_NE(ReadFile(log).find(c.line), std::string::npos) << ReadFile(log);
        }
        if (user) {
            EXPECT_EQ(ReadFile(users), "the user's own");
            EXPECT_FALSE(fs::exists(users + ".part"));
            fs::remove_all(folder);
        }
        std::error_code ec;
        for (const auto &entry : fs::recursive_directory_iterator(m_root + "/home/.cache", ec))
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
}

// A run that comes while another runs the prerequisite it downloaded finds
// that run's file, which goes at that run's end: it waits on the file's lock
// as a download does, then fetches and starts the file itself. The tool runs
// once for each run, and no run reports a start that failed.
TEST_F(SetupStops, ARunThatComesWhileAnotherStartsItsDownloadWaits) {
    test::LocalHttpServer http;
    ASSERT_NO_FATAL_FAILURE(ServeFolder(http, m_root + "/served"));
    const std::string started = m_root + "/started", go = m_root + "/go", ran = m_root + "/ran";
    // The first start holds on until the test lets it go.
    WriteFile(m_root + "/served/tool.sh", "#!/bin/sh\necho ran >> '" + ran + "'\ntouch '" +
                                              started + "'\nwhile [ ! -e '" + go +
                                              "' ]; do sleep 0.02; done\nexit 0\n");
    WriteFile(m_root + "/stand-in", "#!/bin/sh\nexit 0\n");
    ::chmod((m_root + "/stand-in").c_str(), 0755);
    m_env.Set("KRV_MSIEXEC", m_root + "/stand-in");
    fs::create_directories(m_root + "/pkg");
    const std::string setup =
        BuildSetup(m_root + "/pkg", s_dir->path() + "/v1", "{PKG-0001}", "2.3.0",
                   "MinWIVer=0\r\n[PREREQUISITES]\r\nApp1=tool\r\n[tool]\r\nUrl=" +
                       http.Url("/files/tool.sh") + "\r\nFolder=?tool.sh\r\nOptions=i\r\n");
    const std::string first = m_root + "/first.log", second = m_root + "/second.log";
    const pid_t firstRun = Spawn({setup, "/exelog", first, "/exenoui"}, environ);
    ASSERT_NE(firstRun, 0);
    ASSERT_TRUE(AwaitFile(started, 60)) << ReadFile(first);
    const pid_t secondRun = Spawn({setup, "/exelog", second, "/exenoui"}, environ);
    ASSERT_NE(secondRun, 0);
    const std::string waits = "-Another setup of this package downloads or uses the same file; "
                              "this one waits until it is done with it: ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(second).find(waits) == std::string::npos &&
           ReadFile(second).find("-Launching file:") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WriteFile(go, "");
    for (const auto &[pid, log] : {std::pair{firstRun, first}, std::pair{secondRun, second}}) {
        int status = -1;
        ASSERT_TRUE(AwaitEnd(pid, status, 120)) << "the setup did not end\n" << ReadFile(log);
        const std::string text = ReadFile(log);
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(text.find("-Launch failed."), std::string::npos) << text;
        const std::size_t code = text.find("-Return code of launched file:0\r\n");
        EXPECT_NE(code, std::string::npos) << text;
        EXPECT_EQ(text.find("-Return code of launched file:", code + 1), std::string::npos) << text;
    }
    const std::string text = ReadFile(second);
    const std::size_t waited = text.find(waits);
    EXPECT_NE(waited, std::string::npos) << text;
    EXPECT_LT(waited, text.find("-Download completed succesfully.")) << text;
    EXPECT_EQ(ReadFile(ran), "ran\nran\n");
    std::error_code ec;
    for (const auto &entry : fs::recursive_directory_iterator(m_root + "/home/.cache", ec))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

// The terminal closed while the installer writes a large product (SIGHUP
// to the setup's whole process group): the installer undoes its work as
// on a cancel, and the setup ends 128 + 1 with nothing installed, instead
// of an installer cut off half-way with its files and journal left.
TEST_F(SetupStops, ClosedTerminalUndoesTheInstall) {
    const std::string tree = m_root + "/big-tree";
    for (int n = 0; n < 1500; ++n)
        WriteFile(tree + "/share/f" + std::to_string(n / 100) + "/" + std::to_string(n) + ".txt",
                  "file " + std::to_string(n));
    WriteFile(tree + "/bin/tool", "tool 2.3.0");
    fs::create_directories(m_root + "/pkg");
    const std::string setup = BuildSetup(m_root + "/pkg", tree, "{PKG-0001}", "2.3.0");
    const std::string log = m_root + "/hangup.log";
    std::vector<std::string> args = {setup, "/exelog", log, "/exenoui"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, setup.c_str(), nullptr, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    // The installer is at work once its staging folder is in the product's.
    const auto staging = [&] {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(Installed(), ec))
            if (entry.path().filename().string().starts_with(".krv-staging-"))
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!staging() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(staging()) << ReadFile(log);
    ::kill(-pid, SIGHUP);
    int status = 0;
    ASSERT_TRUE(AwaitEnd(pid, status, 60)) << "the setup did not end\n" << ReadFile(log);
    const std::string text = ReadFile(log);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP) << text;
    EXPECT_NE(text.find("-Return code of msiexec.exe:1602\r\n"), std::string::npos) << text;
    EXPECT_TRUE(NothingInstalled()) << text;
    ExpectNothingLeft(setup, text);
    const Outcome again = Run(setup, "/exenoui");
    EXPECT_EQ(again.status, 0) << again.log;
    EXPECT_EQ(ReadFile(Installed() + "/bin/tool"), "tool 2.3.0");
}

} // namespace
} // namespace krv::setup
