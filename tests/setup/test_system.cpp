/*
 * Tests the setup's system queries on Linux: the system's display name from os-release, version
 * comparisons, the administrator test as writability of the machine folders, registry values as
 * text, version data built into this test program, runtime homes, process starts and the display
 * of sizes and error texts. The SystemQueries fixture points KRV_SETUP_ROOT at a fresh temporary
 * folder for each test, so files and registry keys written there stay apart from the machine's
 * own. The plain TEST cases need no such root. The administrator cases show the registry's hives
 * under "registry" below the setup root.
 */
#include "support_env.h"
#include "system.h"
#include "ui_strings.h"

#include <setup_process.h>
#include <setup_registry.h>
#include <setup_system.h>
#include <version_info.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace krv::setup;
using krv::platform::RegistryHive;
using krv::platform::RegistryValue;
namespace fs = std::filesystem;

// FileVersionsAndVersionStrings reads this quad back from the test program itself: 2 and 3 form
// the high word (2 << 16) | 3, and 4 and 5 form the low word.
KRV_DECLARE_FILE_VERSION(2, 3, 4, 5);
// Name=value pairs separated by NUL characters; EmptyOne has an empty value, which
// GetVersionInfoString reports as not found.
KRV_DECLARE_VERSION_STRINGS("CompanyName=Telmar\0ProductName=Telmar Service 2.3\0EmptyOne=\0");

namespace {

class SystemQueries : public ::testing::Test {
  protected:
    // The registry root variable is removed so that the registry keys of each test are written
    // below the temporary setup root.
    void SetUp() override {
        ASSERT_FALSE(m_root.empty());
        m_env.Set("KRV_SETUP_ROOT", m_root);
        m_env.Unset("KRV_REGISTRY_ROOT");
    }
    static void WriteFile(const std::string &path, const std::string &content) {
        krv::setup::test::WriteFile(path, content);
    }
    // A fatal assertion inside this helper leaves only the helper, not the calling test, so a
    // failed key creation shows up as a failure while the test goes on.
    void SetText(RegistryHive hive, const std::string &key, const char *name,
                 const std::string &text) {
        auto k = krv::platform::RegistryCreateKey(hive, key);
        ASSERT_TRUE(k);
        ASSERT_TRUE(krv::platform::RegistrySetValue(*k, name, RegistryValue::MakeText(text)));
    }

    krv::setup::test::TempDir m_tmp{"system"};
    // This must stay declared after m_tmp, because members are built in declaration order and the
    // path is read from the already built folder.
    const std::string m_root = m_tmp.path();
    krv::setup::test::ScopedEnv m_env;
};

} // namespace

// /etc/os-release wins over /usr/lib/os-release, and PRETTY_NAME wins over NAME. Without
// PRETTY_NAME, NAME and VERSION_ID are joined by a space after their single quotes are removed.
// Escaped double quotes are unescaped.
TEST_F(SystemQueries, OsDisplayNameFromOsRelease) {
    WriteFile(m_root + "/etc/os-release",
              "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
              "(bookworm)\"\nID=debian\n");
    EXPECT_EQ(GetOsDisplayName(), "Debian GNU/Linux 12 (bookworm)");
    WriteFile(m_root + "/etc/os-release", "NAME='Alt Linux'\nVERSION_ID=10.1\n");
    EXPECT_EQ(GetOsDisplayName(), "Alt Linux 10.1");
    fs::remove(m_root + "/etc/os-release");
    WriteFile(m_root + "/usr/lib/os-release", "PRETTY_NAME=\"Fallback \\\"quoted\\\" OS\"\n");
    EXPECT_EQ(GetOsDisplayName(), "Fallback \"quoted\" OS");
    fs::remove(m_root + "/usr/lib/os-release");
    // Without os-release the kernel names the system.
    EXPECT_EQ(GetOsDisplayName().rfind("Linux ", 0), 0u);
    // On this platform the family is 1 and no redirection applies.
    EXPECT_EQ(GetOsFamily(), 1);
    EXPECT_FALSE(IsWow64());
}

// The carriage return of the CRLF line is trimmed, a line without '=' is skipped, and a key that
// is absent stays empty.
TEST(OsRelease, ParsesQuotingAndIgnoresComments) {
    auto r = krv::platform::ParseOsRelease(
        "# comment\nID=ubuntu\r\nNAME=\"Ubuntu\"\nBROKEN LINE\nVERSION_ID='22.04'\n");
    EXPECT_EQ(r.id, "ubuntu");
    EXPECT_EQ(r.name, "Ubuntu");
    EXPECT_EQ(r.versionId, "22.04");
    EXPECT_EQ(r.prettyName, "");
}

TEST(OsVersion, ComparesMajorMinorServicePackThenBuild) {
    // Fields as SetVersion orders them: major 6, minor 1, build 7601, service pack 1.
    const OsVersionCache os{6, 1, 7601, 1, false};
    EXPECT_TRUE(IsVistaOrLater(false, os));
    EXPECT_FALSE(IsVistaOrLater(true, os));
    EXPECT_TRUE(OsVersionAtLeast(SetVersion(6, 1, 0, 0), true, os));
    EXPECT_TRUE(OsVersionAtLeast(SetVersion(6, 1, 7601, 1), false, os));
    EXPECT_FALSE(OsVersionAtLeast(SetVersion(6, 1, 7602, 1), false, os));
    // The service pack decides before the build.
    EXPECT_FALSE(OsVersionAtLeast(SetVersion(6, 1, 100, 2), false, os));
    // Service pack 0 is below 1, so build 9000 still counts as met.
    EXPECT_TRUE(OsVersionAtLeast(SetVersion(6, 1, 9000, 0), false, os));
    EXPECT_FALSE(OsVersionAtLeast(SetVersion(6, 2, 0, 0), false, os));
    // Major 5 stays below 6 whatever the minor.
    EXPECT_FALSE(IsVistaOrLater(false, OsVersionCache{5, 15, 0, 0, false}));
}

TEST(OsVersion, RedirectionAndAdministrator) {
    FsRedirection record;
    DisableFsRedirection(record);
    RevertFsRedirection(record);
    EXPECT_FALSE(record.disabled);
    EXPECT_FALSE(IsRunningUnderWow64());
    // Holds exactly when the test runs as root.
    EXPECT_EQ(CanLockServiceDatabase(), ::geteuid() == 0);
}

// Asked as an ordinary user (root drops to nobody in a child process): the
// answer is whether the machine's folders under the setup root may be
// written, not who the user is.
TEST_F(SystemQueries, AdministratorMeansTheMachineFoldersMayBeWritten) {
    struct Case {
        const char *what;
        std::vector<const char *> writable; // made with mode 0777
        const char *readOnly;               // made with mode 0555, or null
        bool administrator;
    };
    // The first case counts as administrator because the missing machine folders could still be
    // created in the case folder, which anyone may write.
    const Case cases[] = {
        {"nothing made yet", {}, nullptr, true},
        {"every folder made", {"usr/lib", "opt", "registry/HKLM"}, nullptr, true},
        {"system folder read-only", {"opt", "registry/HKLM"}, "usr/lib", false},
        {"program folders read-only", {"usr/lib"}, "opt", false},
        {"machine registry store read-only", {"registry/HKCU"}, "registry/HKLM", false},
        {"registry root read-only, hive not made", {}, "registry", false},
    };
    // Others may not write the shared parent, so only the modes set inside each case folder decide
    // what the dropped user may write.
    fs::permissions(m_root, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    int n = 0;
    for (const Case &c : cases) {
        const std::string root = m_root + "/case" + std::to_string(++n);
        fs::create_directories(root);
        fs::permissions(root, fs::perms::all);
        for (const char *folder : c.writable) {
            fs::create_directories(root + "/" + folder);
            // create_directories uses modes limited by the umask, so each folder up to the case
            // root is opened to everyone.
            for (fs::path p = root + "/" + folder; p != root; p = p.parent_path())
                fs::permissions(p, fs::perms::all);
        }
        if (c.readOnly) {
            fs::create_directories(root + "/" + c.readOnly);
            // Mode 0555: it can be read and entered, but no ordinary user may write it.
            fs::permissions(root + "/" + c.readOnly,
                            fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
        }
        // The child made by fork inherits this environment, so it sees the case's root.
        m_env.Set("KRV_SETUP_ROOT", root);
        // Root ignores mode bits, so the check must run as an ordinary user. Dropping rights in a
        // child leaves this process able to set up the next cases.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            // The group is set first, because after setuid the process may no longer change it.
            // Exit code 2 reports that rights could not be dropped, and 1 or 0 carries the answer.
            if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(2);
            ::_exit(CanLockServiceDatabase() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        if (WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "cannot drop root rights";
        EXPECT_EQ(WEXITSTATUS(status) == 1, c.administrator) << c.what;
    }
}

// The abbreviations match in any case, and any other first part falls to Users. Without a
// backslash, or with empty text, there is no hive.
TEST(RegistryRoot, AbbreviationsAndEverythingElse) {
    EXPECT_EQ(ParseRegistryRoot("HKLM\\Software"), RegistryHive::LocalMachine);
    EXPECT_EQ(ParseRegistryRoot("hkcu\\x"), RegistryHive::CurrentUser);
    EXPECT_EQ(ParseRegistryRoot("HKCR\\.msi"), RegistryHive::ClassesRoot);
    EXPECT_EQ(ParseRegistryRoot("HKCC\\x"), RegistryHive::CurrentConfig);
    EXPECT_EQ(ParseRegistryRoot("HKU\\.DEFAULT"), RegistryHive::Users);
    EXPECT_EQ(ParseRegistryRoot("Whatever\\x"), RegistryHive::Users);
    EXPECT_FALSE(ParseRegistryRoot("HKLM"));
    EXPECT_FALSE(ParseRegistryRoot(""));
}

TEST_F(SystemQueries, RegistryReferencesAsText) {
    SetText(RegistryHive::LocalMachine, "Software\\Vendor", "Path", "/opt/vendor");
    SetText(RegistryHive::LocalMachine, "Software\\Vendor", "", "default text");
    auto key = krv::platform::RegistryOpenKey(RegistryHive::LocalMachine, "Software\\Vendor");
    ASSERT_TRUE(key);
    // 4000000000 lies above the signed 32-bit range, so reading it back as "4000000000" shows it
    // is treated as unsigned.
    krv::platform::RegistrySetValue(*key, "Count", RegistryValue::MakeNumber(4000000000u));
    krv::platform::RegistrySetValue(*key, "Blob", RegistryValue::MakeBinary({1, 2, 3}));

    // The part after the last backslash names the value. A trailing backslash names the key's
    // unnamed default value; binary data, a missing key or text without a backslash give empty
    // text.
    EXPECT_EQ(ResolveRegistryReference("HKLM\\Software\\Vendor\\Path"), "/opt/vendor");
    EXPECT_EQ(ResolveRegistryReference("HKLM\\Software\\Vendor\\Count"), "4000000000");
    EXPECT_EQ(ResolveRegistryReference("HKLM\\Software\\Vendor\\"), "default text");
    EXPECT_EQ(ResolveRegistryReference("HKLM\\Software\\Vendor\\Blob"), "");
    EXPECT_EQ(ResolveRegistryReference("HKLM\\Software\\Missing\\Path"), "");
    EXPECT_EQ(ResolveRegistryReference("no backslash"), "");

    std::string text = "unchanged";
    EXPECT_FALSE(QueryRegistryValueText(*key, "Blob", text));
    EXPECT_FALSE(QueryRegistryValueText(*key, "Nope", text));
    // Value names are matched regardless of case.
    EXPECT_TRUE(QueryRegistryValueText(*key, "count", text));
    EXPECT_EQ(text, "4000000000");
}

// With no key the query fails. IVer alone gives a major of 2, and a Version with a single dot is
// passed over so IVer still decides. A dotted version with more parts gives its first field, here
// 11. A first field beyond 32 bits, such as 99999999999, makes the query fail.
TEST_F(SystemQueries, InternetExplorerVersion) {
    uint32_t major = 0;
    EXPECT_FALSE(GetInternetExplorerVersion(major));
    const char *key = "Software\\Microsoft\\Internet Explorer";
    SetText(RegistryHive::LocalMachine, key, "IVer", "101");
    EXPECT_TRUE(GetInternetExplorerVersion(major));
    EXPECT_EQ(major, 2u);
    SetText(RegistryHive::LocalMachine, key, "Version", "9.0"); // one dot: IVer decides
    EXPECT_TRUE(GetInternetExplorerVersion(major));
    EXPECT_EQ(major, 2u);
    SetText(RegistryHive::LocalMachine, key, "Version", "11.0.9600.16384");
    EXPECT_TRUE(GetInternetExplorerVersion(major));
    EXPECT_EQ(major, 11u);
    SetText(RegistryHive::LocalMachine, key, "Version", "99999999999.1.1");
    EXPECT_FALSE(GetInternetExplorerVersion(major));
}

TEST_F(SystemQueries, FileVersionsAndVersionStrings) {
    std::string self = krv::platform::ExecutablePath();
    uint32_t high = 0, low = 0;
    // The high word is major << 16 | minor, here 0x00020003.
    EXPECT_EQ(GetFileVersionQuad(self, high, low), 0);
    EXPECT_EQ(high, (2u << 16) | 3u);
    EXPECT_EQ(low, (4u << 16) | 5u);

    std::string text = self;
    // The path goes in through the string and is replaced by the value found; names match
    // regardless of case, and on failure the path is left in place.
    ASSERT_TRUE(GetProductNameOfFile(text));
    EXPECT_EQ(text, "Telmar Service 2.3");
    text = self;
    ASSERT_TRUE(GetVersionInfoString(text, "companyname"));
    EXPECT_EQ(text, "Telmar");
    text = self;
    EXPECT_FALSE(GetVersionInfoString(text, "EmptyOne"));
    EXPECT_FALSE(GetVersionInfoString(text, "Missing"));
    EXPECT_EQ(text, self);

    uint32_t major = 0, minor = 0;
    // The major and minor come from the file version quad built into the test program.
    EXPECT_TRUE(GetDllVersion(self, major, minor));
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 3u);
    EXPECT_FALSE(GetDllVersion("libkrv-no-such-library.so", major, minor));
}

TEST_F(SystemQueries, DamagedFilesHaveNoVersion) {
    std::string plain = m_root + "/plain.txt";
    WriteFile(plain, "not an executable");
    uint32_t high = 7, low = 8;
    // A readable file without version data returns 0 but leaves both outputs as they were, so
    // callers must set them beforehand. A missing file returns non-zero.
    EXPECT_EQ(GetFileVersionQuad(plain, high, low), 0);
    EXPECT_EQ(high, 7u);
    EXPECT_EQ(low, 8u);
    EXPECT_NE(GetFileVersionQuad(m_root + "/missing", high, low), 0);

    // A pipe with no writer would block any read of it: it is no file.
    const std::string pipe = m_root + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_NE(GetFileVersionQuad(pipe, high, low), 0);
    std::string pipeText = pipe;
    EXPECT_FALSE(GetProductNameOfFile(pipeText));
    EXPECT_EQ(pipeText, pipe);

    // An ELF header whose section table points far outside the file.
    std::string self = krv::platform::ExecutablePath();
    // 64 bytes is the size of a 64-bit ELF header. The cuts keep only the identification bytes
    // (16), one byte too few (63) and a whole header with no section table after it (64).
    std::ifstream in(self, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), 64);
    for (std::size_t cut : {16u, 63u, 64u}) {
        std::string truncated = m_root + "/truncated" + std::to_string(cut);
        WriteFile(truncated, head.substr(0, cut));
        std::string text = truncated;
        EXPECT_FALSE(GetProductNameOfFile(text));
    }
    std::string corrupt = head;
    // Bytes 0x28 to 0x2F hold the 8-byte section table offset; all 0xFF puts it far beyond the
    // 4160-byte file.
    for (int i = 0x28; i < 0x30; ++i)
        corrupt[i] = '\xFF'; // e_shoff of a 64-bit header
    WriteFile(m_root + "/corrupt", corrupt + std::string(4096, '\0'));
    std::string text = m_root + "/corrupt";
    EXPECT_FALSE(GetProductNameOfFile(text));
}

TEST_F(SystemQueries, JavaHomesSortedByVersion) {
    const std::string base = "Software\\JavaSoft\\Java Runtime Environment\\";
    // CurrentVersion is no version and is skipped; 1.4 lies below the minimum of 1.5 and drops
    // out.
    for (const char *v : {"1.6", "1.8.0_301", "1.4", "11.0.2", "1.8", "CurrentVersion"})
        SetText(RegistryHive::LocalMachine, base + v, "JavaHome", m_root + "/jre/" + v);
    auto descending = ListJavaHomes(SetVersion(1, 5, 0, 0), false, false);
    std::vector<std::string> homes;
    for (const auto &h : descending)
        homes.push_back(fs::path(h.home).filename().string());
    // Versions compare by number, field by field: 11.0.2 comes first, and 1.8.0_301 ranks above
    // 1.8 for its extra field.
    EXPECT_EQ(homes, (std::vector<std::string>{"11.0.2", "1.8.0_301", "1.8", "1.6"}));
    auto ascending = ListJavaHomes(SetVersion(1, 5, 0, 0), false, true);
    homes.clear();
    for (const auto &h : ascending)
        homes.push_back(fs::path(h.home).filename().string());
    EXPECT_EQ(homes, (std::vector<std::string>{"1.6", "1.8", "1.8.0_301", "11.0.2"}));
    EXPECT_TRUE(ListJavaHomes(SetVersion(1, 5, 0, 0), true, false).empty());

    // The newest home that has the file wins.
    WriteFile(m_root + "/jre/1.8/bin/unpack200", "x");
    WriteFile(m_root + "/jre/1.6/bin/unpack200", "x");
    // The last flag reverses the order, so the oldest home with the file, 1.6, is picked instead
    // of 1.8.
    EXPECT_EQ(FindJavaHome("unpack200", "1.5", "", "", true, false),
              m_root + "/jre/1.8/bin/unpack200");
    EXPECT_EQ(FindJavaHome("unpack200", "1.5", "", "", true, true),
              m_root + "/jre/1.6/bin/unpack200");
    // Preferred folders come first.
    WriteFile(m_root + "/app/jre/bin/unpack200", "x");
    // The first preferred folder lacks the file, so the second one is used before any home from
    // the registry.
    EXPECT_EQ(
        FindJavaHome("unpack200", "1.5", m_root + "/app/jre64", m_root + "/app/jre", true, false),
        m_root + "/app/jre/bin/unpack200");
    // No home reaches version 12, so the result is empty.
    EXPECT_EQ(FindJavaHome("unpack200", "12", "", "", true, false), "");
}

TEST_F(SystemQueries, JavaOfTheDistribution) {
    // Homes of the distribution are found under /usr/lib/jvm; version 1.4 is below the minimum, so
    // the java-11 folder is chosen.
    WriteFile(m_root + "/usr/lib/jvm/java-1.4-old/bin/unpack200", "x");
    WriteFile(m_root + "/usr/lib/jvm/java-11-openjdk-amd64/bin/unpack200", "x");
    EXPECT_EQ(FindJavaHome("unpack200", "1.5", "", "", true, false),
              m_root + "/usr/lib/jvm/java-11-openjdk-amd64/bin/unpack200");
}

TEST_F(SystemQueries, ProcessStartsGoThroughTheLauncher) {
    std::vector<krv::platform::ProcessStartInfo> starts;
    std::vector<bool> waits;
    // The injected launcher records each start and reports exit code 1603 without running
    // anything.
    const krv::platform::ProcessLauncher launcher = [&](const krv::platform::ProcessStartInfo &info,
                                                        bool wait) {
        starts.push_back(info);
        waits.push_back(wait);
        krv::platform::ProcessResult r;
        r.started = true;
        r.waited = wait;
        r.exitCode = 1603;
        return r;
    };
    uint32_t code = 0;
    EXPECT_TRUE(RunProcessAndWait("/usr/bin/msiexec", "msiexec /i \"a b.msi\"", &code,
                                  0x08000000 | 0x8, false, launcher));
    EXPECT_EQ(code, 1603u);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, "/usr/bin/msiexec");
    EXPECT_TRUE(starts[0].detached);
    EXPECT_TRUE(waits[0]);
    // With no exit code wanted and no flags, the start neither waits nor detaches.
    EXPECT_TRUE(RunProcessAndWait("/x", "x", nullptr, 0, false, launcher));
    EXPECT_FALSE(waits[1]);
    EXPECT_FALSE(starts[1].detached);

    std::string exe = m_root + "/bin/tool";
    WriteFile(exe, "#!/bin/sh\n");
    fs::permissions(exe, fs::perms::owner_all);
    // The "\\?\" prefix is removed, the working folder is the program's own, and the command line
    // splits with the quoted "x y" kept as one argument.
    EXPECT_TRUE(ShellExecuteAndWait("\\\\?\\" + exe, "/quiet \"x y\"", &code, true, launcher));
    EXPECT_EQ(starts[2].program, exe);
    EXPECT_EQ(starts[2].workingDirectory, m_root + "/bin");
    EXPECT_EQ(krv::platform::SplitCommandLine(starts[2].commandLine),
              (std::vector<std::string>{exe, "/quiet", "x y"}));

    // A URL is passed to xdg-open as one argument, even with a space in it.
    EXPECT_TRUE(ShellExecuteAndWait("https://example.org/a b", "", nullptr, false, launcher));
    EXPECT_EQ(starts[3].program, "xdg-open");
    EXPECT_EQ(krv::platform::SplitCommandLine(starts[3].commandLine),
              (std::vector<std::string>{"xdg-open", "https://example.org/a b"}));
}

TEST(ProcessRuns, RealProcessExitCode) {
    uint32_t code = 0;
    // With an empty program the command line alone is run; a program that does not exist reports
    // failure.
    EXPECT_TRUE(RunProcessAndWait("", "sh -c \"exit 42\"", &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(RunProcessAndWait("/nonexistent/program", "program", &code));
}

TEST(Presentation, FormatByteSize) {
    // Sizes up to 1048576 bytes are shown in KB and only larger ones in MB. Decimals are cut, not
    // rounded: 1100 / 1024 = 1.074 gives 1.07, and 4294967295 bytes is 4095.999 MB, shown as
    // 4095.99.
    EXPECT_EQ(FormatByteSize(1572864, false), "1.50 MB");
    EXPECT_EQ(FormatByteSize(1024, false), "1.00 KB");
    EXPECT_EQ(FormatByteSize(1048576, false), "1024.00 KB");
    EXPECT_EQ(FormatByteSize(1048577, false), "1.00 MB");
    EXPECT_EQ(FormatByteSize(1100, false), "1.07 KB");
    EXPECT_EQ(FormatByteSize(0, false), "0.00 KB");
    EXPECT_EQ(FormatByteSize(4294967295u, false), "4095.99 MB");
    // With the second flag, 12988 / 1024 = 12.68 shows as 12 KB without decimals, while a size
    // below 1 KB (500 gives 0.488) keeps two decimals.
    EXPECT_EQ(FormatByteSize(12 * 1024 + 700, true), "12 KB");
    EXPECT_EQ(FormatByteSize(500, true), "0.48 KB");
}

TEST(Presentation, ErrorTextsAndNumbers) {
    struct Row {
        uint32_t code;
        const char *text;
    };
    // A known code adds its number in parentheses after the text, and an unknown one shows the
    // number alone. Codes in the 0xE0000000 range are written in hex, others in decimal; errno 2
    // gets the system's text.
    const Row rows[] = {
        {12007, "The server name could not be resolved. (12007)"},
        {12156, "The redirection failed: too many redirections, or a change of scheme. (12156)"},
        {12099, "12099"},
        {2, "No such file or directory (2)"},
        {0xE000000F, "The FTP transfer ended before the whole file arrived. (0xE000000F)"},
        {0xE0000019, "The server answered with an error instead of the file. (0xE0000019)"},
        {0xE00000FF, "0xE00000FF"},
        {4095, "4095"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(GetInternetErrorText(row.code), row.text) << row.code;
    EXPECT_EQ(FormatDecimal(-42), "-42");
}

// What a window shows of an error: the interface language's text (a package
// module of Russian or English falls back to the program's table of its
// language), else the number alone; the log keeps the English text.
TEST(Presentation, ErrorTextsInTheInterfaceLanguage) {
    // Builds a package module with one string and the given language identifier.
    const auto module = [](uint16_t language) {
        return std::make_shared<const ResourceModule>(
            ResourceModule{"package", language, {{161, "Setup"}}, {}, {}});
    };
    const struct {
        std::shared_ptr<const ResourceModule> module;
        uint32_t code;
        const char *shown;
    } rows[] = {
        {nullptr, ENOSPC, "На устройстве не осталось свободного места (28)"},
        {nullptr, 12099, "12099"},
        {module(0x0419), 12007, "Не удалось разрешить имя сервера. (12007)"},
        {EnglishResourceModule(), 0xE0000018, "The file was not found on the server. (0xE0000018)"},
        {module(0x0407), 0xE0000018, "0xE0000018"},
    };
    for (const auto &row : rows) {
        SetResourceModule(row.module);
        EXPECT_EQ(GetUiErrorText(row.code), row.shown);
    }
    SetResourceModule(nullptr); // Russian
    // Even with the Russian interface, the log text stays English.
    EXPECT_EQ(GetInternetErrorText(0xE0000018),
              "The file was not found on the server. (0xE0000018)");
}
