/*
 * Tests the path helpers in two groups. The `PathText` and `EnvironmentText` tests call pure text
 * functions directly: separators, extensions, file-name sanitizing, long-path and UNC forms,
 * splitting, joining and roots. The `RootedPaths` tests point `KRV_SETUP_ROOT` at a fresh
 * temporary folder, so that folder names, the temporary folder, known folders and
 * `ExpandReferences` resolve below that folder rather than the real system. Each test sets or
 * unsets the variables it needs through `m_env` before calling the functions under test.
 */
#include "log.h"
#include "paths.h"
#include "support_env.h"
#include "temp_folder.h"

#include <setup_registry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace krv::setup;
namespace fs = std::filesystem;

namespace {

// Roots every folder and the registry store under a fresh directory.
class RootedPaths : public ::testing::Test {
  protected:
    // Stops before any path is built if the temporary folder could not be made: with an empty
    // `m_root`, `m_root + "/opt/"` would be the system's own `/opt/`.
    void SetUp() override {
        ASSERT_FALSE(m_root.empty());
        m_env.Set("KRV_SETUP_ROOT", m_root);
        // `KRV_REGISTRY_ROOT` is removed so that a store named by the surrounding environment
        // takes no part in the registry lookups below.
        m_env.Unset("KRV_REGISTRY_ROOT");
    }

    // `m_root` is initialised from `m_tmp`, so `m_tmp` must stay declared first: members are
    // initialised in declaration order.
    krv::setup::test::TempDir m_tmp{"paths"};
    const std::string m_root = m_tmp.path();
    krv::setup::test::ScopedEnv m_env;
};

} // namespace

// `AddTrailingBackslash` adds `/` at most once, keeps an existing trailing `\` and leaves an empty
// string empty. `GetFolderPart` cuts at the last separator of either kind.
TEST(PathText, TrailingSeparatorFolderAndExtension) {
    std::string p = "/opt/app";
    AddTrailingBackslash(p);
    EXPECT_EQ(p, "/opt/app/");
    AddTrailingBackslash(p);
    EXPECT_EQ(p, "/opt/app/");
    std::string w = "C:\\dir\\";
    AddTrailingBackslash(w);
    EXPECT_EQ(w, "C:\\dir\\");
    std::string empty;
    AddTrailingBackslash(empty);
    EXPECT_EQ(empty, "");

    EXPECT_EQ(GetFolderPart("C:\\dir\\file.txt"), "C:\\dir");
    EXPECT_EQ(GetFolderPart("/opt/app/file"), "/opt/app");
    EXPECT_EQ(GetFolderPart("[TempFolder]sub\\x/y"), "[TempFolder]sub\\x");
    EXPECT_EQ(GetFolderPart("file"), "");

    EXPECT_EQ(GetExtension("/a/b.tar.gz"), ".gz");
    EXPECT_EQ(GetExtension("noext"), "");
}

// Only the file name carries an extension: a "." in a folder name (a
// TMPDIR of /tmp/dot.dir, a folder under ~/.local) must never cut the path.
TEST(PathText, ExtensionsComeFromTheFileNameOnly) {
    // Each case gives an input path and the expected extension. It also gives the result of
    // `StripExtension` with `.log`, which puts `.log` in place of an existing extension, and the
    // result of `WithExtension` with `.msi`.
    struct Case {
        const char *path, *extension, *stripped, *withMsi;
    } cases[] = {
        {"/opt/setup.exe", ".exe", "/opt/setup.log", "/opt/setup.msi"},
        {"name.msi", ".msi", "name.log", "name.msi"},
        {"/tmp/x/main.msi", ".msi", "/tmp/x/main.log", "/tmp/x/main.msi"},
        {"/opt/setup", "", "/opt/setup", "/opt/setup.msi"},
        {"/tmp/dot.dir/main", "", "/tmp/dot.dir/main", "/tmp/dot.dir/main.msi"},
        {"C:\\dir.v2\\file", "", "C:\\dir.v2\\file", "C:\\dir.v2\\file.msi"},
        {"/home/u/.local/share/T/Telmar23", "", "/home/u/.local/share/T/Telmar23",
         "/home/u/.local/share/T/Telmar23.msi"},
        {"/home/u/.local/a.b/c.tar.gz", ".gz", "/home/u/.local/a.b/c.tar.log",
         "/home/u/.local/a.b/c.tar.msi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetExtension(c.path), c.extension);
        // For "/opt/setup", which has no extension, `StripExtension` leaves the text as it is,
        // while `WithExtension` still appends: the result is "/opt/setup.msi".
        std::string stripped = c.path;
        StripExtension(stripped, ".log");
        EXPECT_EQ(stripped, c.stripped);
        EXPECT_EQ(WithExtension(c.path, ".msi"), c.withMsi);
    }
    // With an empty replacement, `StripExtension` only removes the extension.
    std::string removed = "name.msi";
    StripExtension(removed, "");
    EXPECT_EQ(removed, "name");
}

TEST(PathText, SanitizeReplacesTheNineReservedCharacters) {
    std::string name = "a<b>c:d\"e/f\\g|h?i*j.k";
    SanitizeFileName(name);
    EXPECT_EQ(name, "a_b_c_d_e_f_g_h_i_j.k");
}

// In C++ source, "\\\\?\\" is the four-character long-path prefix `\\?\`.
TEST(PathText, PathForms) {
    EXPECT_TRUE(HasLongPathPrefix("\\\\?\\C:\\x"));
    EXPECT_EQ(SkipLongPathPrefix("\\\\?\\C:\\x"), "C:\\x");
    EXPECT_EQ(SkipLongPathPrefix("C:\\x"), "C:\\x");
    EXPECT_TRUE(IsUncPath("\\\\srv\\share"));
    EXPECT_TRUE(IsUncPath("//srv/share"));
    // A long-path prefix is not a UNC server name, and a bare `\\` with no server after it is not
    // a UNC path either.
    EXPECT_FALSE(IsUncPath("\\\\?\\C:\\x"));
    EXPECT_FALSE(IsUncPath("\\\\"));
    EXPECT_TRUE(IsFullPath("C:\\x"));
    EXPECT_TRUE(IsFullPath("/usr"));
    EXPECT_TRUE(IsFullPath("\\\\srv\\x"));
    EXPECT_FALSE(IsFullPath("relative/x"));
    EXPECT_FALSE(IsFullPath(""));
    // `ToNativePath` drops the long-path prefix and turns every backslash into `/`.
    EXPECT_EQ(ToNativePath("\\\\?\\/opt\\app\\x"), "/opt/app/x");
}

// A drive such as "C:" or a UNC server such as "\\srv" stays as the first piece. A leading `/`
// yields no empty piece, a doubled separator yields an empty piece, and a trailing one yields
// none.
TEST(PathText, SplitPathKeepsRootAndEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitPath("C:\\dir\\file"), (V{"C:", "dir", "file"}));
    EXPECT_EQ(SplitPath("\\\\srv\\share\\dir"), (V{"\\\\srv", "share", "dir"}));
    EXPECT_EQ(SplitPath("name"), (V{"name"}));
    EXPECT_EQ(SplitPath("/home/user/file"), (V{"home", "user", "file"}));
    EXPECT_EQ(SplitPath("a\\\\b\\"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitPath("\\\\?\\C:\\x"), (V{"\\\\?\\C:", "x"}));
}

TEST(PathText, JoinPathPartsTrimsAndJoinsAfterFolderReferences) {
    // Trailing dots and spaces are trimmed from each piece, the pieces are joined with `/`, and no
    // separator is kept right after a `]` reference. For example, "sub. " becomes "sub" and "file
    // " becomes "file".
    EXPECT_EQ(JoinPathParts("[TempFolder]\\sub. \\file "), "[TempFolder]sub/file");
    EXPECT_EQ(JoinPathParts("C:\\a.\\b  \\c"), "C:/a/b/c");
    EXPECT_EQ(JoinPathParts("/opt/app. /bin"), "/opt/app/bin");
    EXPECT_EQ(ToNativePath(JoinPathParts("\\\\?\\/opt/app. /bin")), "/opt/app/bin");
    EXPECT_EQ(JoinPathParts(""), "");
    EXPECT_EQ(JoinPathParts("/"), "/");
}

TEST(PathText, RootOfDriveUncAndLinuxPaths) {
    EXPECT_EQ(GetPathRoot("C:\\dir\\file"), "C:\\");
    EXPECT_EQ(GetPathRoot("\\\\srv\\share\\dir"), "\\\\srv\\share");
    // A UNC path has a root only when something follows the share.
    EXPECT_EQ(GetPathRoot("\\\\srv\\share"), "");
    EXPECT_EQ(GetPathRoot("/usr/lib"), "/");
    EXPECT_EQ(GetPathRoot("relative"), "");
    EXPECT_TRUE(PathRootExists("/usr/lib"));
    EXPECT_FALSE(PathRootExists("relative"));
}

// The temporary folder without a trial root: $TMPDIR when only root and
// this user can change what it holds, else the system's /tmp, with the
// reason logged. Below a folder others may write (the test's folder lies
// in /tmp) a link is refused: another user could have made it.
TEST_F(RootedPaths, TemporaryFolderOthersCanChangeFallsBackToTheSystemsOne) {
    // Without a setup root, `GetTempFolder` reads `TMPDIR`. With a root it would give `m_root +
    // "/tmp/"`, as `FolderNamesResolveUnderTheSetupRoot` shows.
    m_env.Unset("KRV_SETUP_ROOT");
    const std::string own = m_root + "/own-tmp";
    fs::create_directories(own);
    ::chmod(own.c_str(), 0700);
    const std::string open = m_root + "/open-tmp";
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    // Each row pairs a `TMPDIR` value with the expected result. A falling back to "/tmp/" is not
    // counted as a refusal, so `TempFolderRefusal` stays empty on every row.
    std::vector<std::pair<std::string, std::string>> rows = {
        {own, own + "/"},
        {open, "/tmp/"},
        {m_root + "/missing", "/tmp/"},
    };
    // A link is followed where nobody else can have put it: not below /tmp.
    std::optional<krv::test::TempFolder> unshared;
    // `UnsharedParent` may give no folder; the link row is then left out.
    if (const std::string parent = krv::test::UnsharedParent(); !parent.empty()) {
        unshared.emplace("paths-link", parent);
        const std::string target = unshared->path() + "/own-tmp";
        fs::create_directories(target);
        fs::create_directory_symlink(target, unshared->path() + "/link-tmp");
        // The link is followed, so the expected result is the target's path with a trailing `/`.
        rows.push_back({unshared->path() + "/link-tmp", target + "/"});
    }
    for (const auto &[tmpdir, expected] : rows) {
        m_env.Set("TMPDIR", tmpdir);
        EXPECT_EQ(GetTempFolder(), expected) << tmpdir;
        EXPECT_EQ(TempFolderRefusal(), "") << tmpdir;
    }
    // As root, handing the private folder to another user makes it unusable, and the result falls
    // back to "/tmp/".
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        m_env.Set("TMPDIR", own);
        EXPECT_EQ(GetTempFolder(), "/tmp/");
    }
}

// A temporary folder that cannot be used is refused for its real reason
// (not a folder, missing, no rights) in the log and in
// the message, which says what to fix; only a folder another user could
// change is refused as such.
TEST_F(RootedPaths, TemporaryFolderRefusedForItsRealReason) {
    // Changing owners and taking another user's ids both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to take another user's place";
    const std::string log = m_root + "/temp.log";
    // Each root sets up one reason: `/a/tmp` is a plain file, `/b` is never made, `/c` is closed
    // with mode 0700, and `/d/tmp` belongs to uid 23456.
    krv::setup::test::WriteFile(m_root + "/a/tmp", "x");
    fs::create_directories(m_root + "/c/tmp");
    ::chmod((m_root + "/c").c_str(), 0700);
    fs::create_directories(m_root + "/d/tmp");
    ASSERT_EQ(::chown((m_root + "/d/tmp").c_str(), 23456, 23456), 0);
    ::chmod(m_root.c_str(), 01777);
    // For the `/b/b` root, the folder named is `/b`, the first part of the path that is missing.
    const char *const rows[][4] = {
        // the root, the folder named, its reason, what to fix or the words for others
        {"/a", "/a/tmp", "is not a folder", "Put a folder in the place of "},
        {"/b/b", "/b", "does not exist", "Make the folder "},
        {"/c", "/c", "is not open to this user (no rights)", "Give your user the rights to "},
        {"/d", "/d/tmp", "is owned by another user", "from other users"},
    };
    // As another user, who may not enter the third root.
    const int status = krv::setup::test::StatusOfChild([&] {
        // Supplementary groups and the gid are dropped before the uid, because once the uid is no
        // longer 0 the gids could not be changed. Exit code 100 marks a failed drop.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(12345, 12345, 12345) != 0 ||
            ::setresuid(12345, 12345, 12345) != 0)
            return 100;
        // The child's exit code is the number of the first row that did not match, or 0 when all
        // rows matched.
        int row = 0;
        for (const auto &[machine, at, reason, fix] : rows) {
            ++row;
            m_env.Set("KRV_SETUP_ROOT", m_root + machine);
            LoggingEnabled = true;
            SetLogFilePath(log);
            const bool refused = GetTempFolder().empty();
            CloseLog();
            // For row `/a`, this gives "<root>/a/tmp is not a folder)". The log must then hold
            // "cannot be used: <root>/a/tmp/ (<root>/a/tmp is not a folder)", and the message must
            // hold "Put a folder in the place of <root>/a/tmp.".
            const std::string said = m_root + at + " " + reason + ")";
            // Only the `/d` row's fourth column starts with 'f'. It is matched as it stands,
            // without the folder appended.
            const bool others = fix[0] == 'f';
            if (!refused || TempFolderRefusal().find(said) == std::string::npos ||
                TempFolderRefusalMessage().find(others ? fix : fix + m_root + at + ".") ==
                    std::string::npos ||
                krv::setup::test::ReadFile(log).find(
                    (others ? "another user could change it: " : "cannot be used: ") + m_root +
                    machine + "/tmp/ (" + said) == std::string::npos)
                return row;
        }
        return 0;
    });
    // A failure reports the row number the child returned.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "row " << WEXITSTATUS(status);
}

TEST_F(RootedPaths, FolderNamesResolveUnderTheSetupRoot) {
    std::string name = "ProgramFilesFolder";
    ASSERT_TRUE(ResolveFolderName(name));
    EXPECT_EQ(name, m_root + "/opt/");
    name = "AppDataFolder";
    ASSERT_TRUE(ResolveFolderName(name));
    EXPECT_EQ(name, m_root + "/home/.config/");
    name = "LocalAppDataFolder";
    ASSERT_TRUE(ResolveFolderName(name));
    EXPECT_EQ(name, m_root + "/home/.local/share/");
    name = "WindowsVolume";
    ASSERT_TRUE(ResolveFolderName(name));
    EXPECT_EQ(name, m_root + "/");
    // Resolving `TempFolder` under a root also creates the folder, and `GetTempFolder` then gives
    // the same path.
    name = "TempFolder";
    ASSERT_TRUE(ResolveFolderName(name));
    EXPECT_EQ(name, m_root + "/tmp/");
    EXPECT_TRUE(fs::is_directory(m_root + "/tmp"));
    EXPECT_EQ(GetTempFolder(), m_root + "/tmp/");

    // Every table name resolves to a folder path under the root.
    for (const char *n :
         {"ProgramFilesFolder", "CommonFilesFolder", "DesktopFolder", "AllUsersDesktopFolder",
          "AppDataFolder", "FavoritesFolder", "StartMenuFolder", "ProgramMenuFolder",
          "StartupFolder", "FontsFolder", "LocalAppDataFolder", "CommonAppDataFolder",
          "ProgramFiles64Folder", "ProgramFiles", "SystemFolder", "WindowsFolder"}) {
        std::string folder = n;
        ASSERT_TRUE(ResolveFolderName(folder)) << n;
        // `rfind(prefix, 0) == 0` tests that the path starts with the root.
        EXPECT_EQ(folder.rfind(m_root + "/", 0), 0u) << n << " -> " << folder;
        EXPECT_EQ(folder.back(), '/') << n;
    }

    // An unknown name makes `ResolveFolderName` return false and leaves the text unchanged.
    std::string unknown = "NoSuchFolder";
    EXPECT_FALSE(ResolveFolderName(unknown));
    EXPECT_EQ(unknown, "NoSuchFolder");
}

TEST_F(RootedPaths, DesktopAndDownloadsFollowUserDirs) {
    // `user-dirs.dirs` is read from the rooted home, and `$HOME` in it stands for `m_root +
    // "/home"`.
    fs::create_directories(m_root + "/home/.config");
    {
        std::ofstream out(m_root + "/home/.config/user-dirs.dirs");
        out << "# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n";
    }
    std::string desktop = "DesktopFolder";
    ASSERT_TRUE(ResolveFolderName(desktop));
    EXPECT_EQ(desktop, m_root + "/home/Рабочий стол/");
    // `GetKnownFolderPath` returns the folder without a trailing `/`, unlike `ResolveFolderName`.
    std::string downloads;
    ASSERT_TRUE(GetKnownFolderPath("{374DE290-123F-4565-9164-39C4925E467B}", downloads));
    EXPECT_EQ(downloads, m_root + "/home/Загрузки");
    // The GUID is matched without regard to letter case.
    ASSERT_TRUE(GetKnownFolderPath("{374de290-123f-4565-9164-39c4925e467b}", downloads));
}

// Both failed lookups must leave `path` exactly as it was.
TEST_F(RootedPaths, KnownFolderSucceedsOnlyWithAPath) {
    std::string path = "untouched";
    EXPECT_FALSE(GetKnownFolderPath("{00000000-0000-0000-0000-000000000000}", path));
    EXPECT_FALSE(GetKnownFolderPath("not a guid", path));
    EXPECT_EQ(path, "untouched");
    ASSERT_TRUE(GetKnownFolderPath("{374DE290-123F-4565-9164-39C4925E467B}", path));
    // With no `user-dirs.dirs` written, Downloads is `home/Downloads` under the root.
    EXPECT_EQ(path, m_root + "/home/Downloads");
}

// `SetSetupExeDir` takes the program's file path, and `SETUPEXEDIR` becomes its folder with a
// trailing `/`.
TEST_F(RootedPaths, SetupExeDirIsTheFolderOfTheGivenFile) {
    SetSetupExeDir("/media/cd/setup/TelmarSetup2.3");
    std::string name = "SETUPEXEDIR";
    ASSERT_TRUE(ResolveFolderName(name));
    EXPECT_EQ(name, "/media/cd/setup/");
    EXPECT_EQ(ExpandReferences("[SETUPEXEDIR]data.cab"), "/media/cd/setup/data.cab");
}

TEST_F(RootedPaths, ExpandReferencesReplacesFoldersEnvironmentAndRegistry) {
    m_env.Set("KRV_TEST_VAR", "value");
    m_env.Unset("KRV_TEST_UNSET");
    // The key is created under `LocalMachine` so that `!HKLM\...!` references below can read its
    // values.
    auto key = krv::platform::RegistryCreateKey(krv::platform::RegistryHive::LocalMachine,
                                                "Software\\Vendor\\App");
    ASSERT_TRUE(key);
    ASSERT_TRUE(krv::platform::RegistrySetValue(
        *key, "InstallDir", krv::platform::RegistryValue::MakeText("/srv/app")));
    ASSERT_TRUE(krv::platform::RegistrySetValue(*key, "Build",
                                                krv::platform::RegistryValue::MakeNumber(42)));

    // Only the `[...]` reference is replaced; the backslash after it is kept as written.
    EXPECT_EQ(ExpandReferences("[ProgramFilesFolder]Telmar\\bin"), m_root + "/opt/Telmar\\bin");
    EXPECT_EQ(ExpandReferences("a%KRV_TEST_VAR%b"), "avalueb");
    EXPECT_EQ(ExpandReferences("a%KRV_TEST_UNSET%b"), "ab");
    EXPECT_EQ(ExpandReferences("!HKLM\\Software\\Vendor\\App\\InstallDir!/x"), "/srv/app/x");
    // The hive and key path match regardless of case, and a number value is written in decimal: 42
    // becomes "42".
    EXPECT_EQ(ExpandReferences("b=!hklm\\SOFTWARE\\vendor\\app\\build!"), "b=42");
    // A missing value expands to nothing, just as an unset variable does.
    EXPECT_EQ(ExpandReferences("!HKLM\\Software\\Vendor\\App\\Missing!end"), "end");
    EXPECT_EQ(ExpandReferences("[NoSuchFolder]x"), "[NoSuchFolder]x");
}

TEST_F(RootedPaths, ExpandReferencesLeavesUnclosedTextAlone) {
    // A `%`, `[` or `!` that is never closed stays as literal text.
    EXPECT_EQ(ExpandReferences("100% done"), "100% done");
    EXPECT_EQ(ExpandReferences("[TempFolder"), "[TempFolder");
    EXPECT_EQ(ExpandReferences("wow!"), "wow!");
    // The closing "!" is looked for two characters on: "!!" does not close.
    EXPECT_EQ(ExpandReferences("!!x"), "!!x");
    EXPECT_EQ(ExpandReferences(""), "");
}

// `KRV_TEST_NESTED` holds references of its own. They come out literally because replaced text is
// not expanded again.
TEST_F(RootedPaths, ReplacedTextIsNotScannedAgain) {
    m_env.Set("KRV_TEST_NESTED", "%KRV_TEST_VAR%[TempFolder]");
    m_env.Set("KRV_TEST_VAR", "inner");
    EXPECT_EQ(ExpandReferences("<%KRV_TEST_NESTED%>"), "<%KRV_TEST_VAR%[TempFolder]>");
}

// An unset variable returns false and clears `value`.
TEST(EnvironmentText, UnsetVariableIsFalseAndEmpty) {
    krv::setup::test::ScopedEnv env;
    env.Unset("KRV_TEST_UNSET");
    std::string value = "x";
    EXPECT_FALSE(GetEnvironmentText("KRV_TEST_UNSET", value));
    EXPECT_EQ(value, "");
    // A variable that is set but empty counts as present.
    env.Set("KRV_TEST_EMPTY", "");
    EXPECT_TRUE(GetEnvironmentText("KRV_TEST_EMPTY", value));
}
