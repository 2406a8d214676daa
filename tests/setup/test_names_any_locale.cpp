// Names outside ASCII, whatever the locale: a Russian product whose files,
// folders, links and install folder have Cyrillic names is packed with
// krv-package-builder and installed, repaired, upgraded and removed through
// the built programs under LANG=C, silently and at a display alike; a group
// of such names goes out with /extract and away again with /deletelzma.
#include "installer_fixture.h"

#include "e2e_fixture.h"

#include <cstdlib>

#include <sys/wait.h>

namespace krv::setup {
namespace {

using SetupNamesAnyLocale = SetupEndToEnd;

// The exit code of a shell command run in the "C" locale with no display but
// the one given, its standard output and error in `output`; -1 when it did
// not end by itself.
int RunInC(const std::string &command, const std::string &output, const std::string &display = "") {
    const std::string line =
        "env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LANGUAGE -u DISPLAY -u WAYLAND_DISPLAY "
        "-u QT_QPA_PLATFORM LANG=C " +
        (display.empty() ? std::string() : "QT_QPA_PLATFORM=" + display + " ") + command + " >" +
        platform::QuoteArgument(output) + " 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string &text) {
    return platform::QuoteArgument(text);
}

// The built builder's command that writes the setup `out` with the entries.
std::string Builder(const std::string &out, const std::string &entries) {
    return Quoted(BinFolder() + "/krv-package-builder") + " --program " +
           Quoted(BinFolder() + "/TelmarSetup2.3") + " --out " + Quoted(out) + " " + entries;
}

// Files with known modes, so that a tree compares whole with what a run put
// on disk (the installer takes away write rights of group and others).
void WriteTree(const std::string &tree, const std::map<std::string, std::string> &files) {
    for (const auto &[name, content] : files) {
        if (content.rfind("->", 0) == 0) {
            fs::create_directories(fs::path(tree + "/" + name).parent_path());
            fs::create_symlink(content.substr(2), tree + "/" + name);
            continue;
        }
        WriteFile(tree + "/" + name, content);
        fs::permissions(tree + "/" + name, fs::perms(content.rfind("#!", 0) == 0 ? 0755 : 0644));
    }
    for (const auto &entry : fs::recursive_directory_iterator(tree))
        if (entry.is_directory() && !entry.is_symlink())
            fs::permissions(entry.path(), fs::perms(0755));
}

// A setup of the tree for version 2.3.x, packed with the built builder in the
// "C" locale; empty when the builder failed (its words in the failure).
std::string Pack(const std::string &folder, const std::string &tree, const std::string &version) {
    const std::string properties = folder + "/" + version + ".properties";
    const std::string settings = folder + "/" + version + ".ini";
    WriteFile(properties, "ProductCode=" + std::string(kProductCode) +
                              "\nProductVersion=" + version + "\nUpgradeCode=" + kUpgradeCode +
                              "\nPackageCode={PKG-" + version +
                              "}\nProductName=Телмар 2.3\nProductLanguage=1049\n"
                              "INSTALLDIR=[ProgramFilesFolder]Телмар\\Телмар 2.3\\\n");
    WriteFile(settings, Settings("{PKG-" + version + "}", version));
    const std::string out = folder + "/" + version + "/TelmarSetup2.3";
    fs::create_directories(fs::path(out).parent_path());
    const std::string said = folder + "/builder.out";
    const int code = RunInC(Builder(out, "--flags 0x6 --settings " + Quoted(settings) +
                                             " --installer 0 1 Telmar23.msi " + Quoted(tree) + " " +
                                             Quoted(properties)),
                            said);
    EXPECT_EQ(code, 0) << ReadFile(said);
    return code == 0 ? out : std::string();
}

// Each road runs the whole life of the product through the setup and the
// installer in the "C" locale: the silent one with /qn and no display, the
// other at a display with the installer's window and its box. Every step
// ends with 0 and leaves on disk exactly the tree of its version, names
// written as the package holds them; the installer's words name them alike.
TEST_F(SetupNamesAnyLocale, RussianProductLivesWholeOnEveryRoad) {
    const std::string packs = m_root + "/packs";
    WriteTree(packs + "/v1", {{"bin/tool", "#!/bin/sh\necho 2.3.0\n"},
                              {"doc/Руководство.txt", "руководство 2.3.0"},
                              {"doc/Старое.txt", "только в 2.3.0"},
                              {"Справка/Описание.txt", "описание 2.3.0"},
                              {"Справка/ссылка", "->Описание.txt"}});
    WriteTree(packs + "/v2", {{"bin/tool", "#!/bin/sh\necho 2.3.1\n"},
                              {"doc/Руководство.txt", "руководство 2.3.1"},
                              {"Справка/Описание.txt", "описание 2.3.1"},
                              {"Справка/Новое/Файл.txt", "новое в 2.3.1"},
                              {"Справка/ссылка", "->Описание.txt"}});
    const std::string v1 = Pack(packs, packs + "/v1", "2.3.0");
    const std::string v2 = Pack(packs, packs + "/v2", "2.3.1");
    ASSERT_FALSE(v1.empty() || v2.empty());
    const std::string installed = m_root + "/opt/Телмар/Телмар 2.3";

    struct Road {
        const char *name;
        const char *level;   // handed to the installer
        const char *display; // QT_QPA_PLATFORM, "" for none
        const char *said;    // in the installer's words at the first install
    };
    const Road roads[] = {
        {"silent", "/qn", "", "installing Телмар 2.3 2.3.0 into "},
        {"at a display", "", "offscreen", "Продукт Телмар 2.3 2.3.0 успешно установлен."},
    };
    struct Step {
        const char *name;
        const std::string &setup;
        const char *arguments;
        const char *tree; // the version the folder holds after it; "" for none
    };
    const Step steps[] = {{"install", v1, "", "v1"},
                          {"repair", v1, " /fa //", "v1"},
                          {"upgrade", v2, "", "v2"},
                          {"remove", v2, " /x //", ""}};
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            if (std::string(step.name) == "repair") {
                // Damage to repair: one file gone, another changed.
                fs::remove(installed + "/doc/Руководство.txt");
                WriteFile(installed + "/Справка/Описание.txt", "испорчено");
            }
            const std::string log = m_root + "/" + road.name + "-" + step.name + ".log";
            const std::string said = log + ".out";
            const int code = RunInC(Quoted(step.setup) + " /exenoui /exelog " + Quoted(log) + " " +
                                        road.level + step.arguments,
                                    said, road.display);
            EXPECT_EQ(code, 0) << ReadFile(said) << ReadFile(log);
            if (*step.tree) {
                EXPECT_EQ(Tree(installed), Tree(packs + "/" + step.tree));
            } else {
                EXPECT_FALSE(fs::exists(m_root + "/opt/Телмар"));
                EXPECT_FALSE(fs::exists(Registered()));
            }
            if (std::string(step.name) == "install") {
                EXPECT_NE(ReadFile(said).find(road.said), std::string::npos) << ReadFile(said);
            }
        }
    }
}

// /extract puts a group of Cyrillic names in place byte for byte through the
// extraction library the package carries, and /deletelzma finds each of them
// again and takes them away, all in the "C" locale; a name that is not UTF-8
// is refused by the builder, which names it.
TEST_F(SetupNamesAnyLocale, GroupOfRussianNamesExtractsAndGoesAway) {
    const std::string tree = m_root + "/group";
    WriteTree(tree, {{"Справка/Описание.txt", "описание"},
                     {"Справка/ссылка", "->Описание.txt"},
                     {"доп/Данные.txt", "данные"}});
    const std::string setup = m_root + "/dist/TelmarSetup2.3";
    fs::create_directories(m_root + "/dist");
    const std::string said = m_root + "/said";
    ASSERT_EQ(RunInC(Builder(setup, "--flags 0x18 --library " +
                                        Quoted(BinFolder() + "/libkrv_extraction.so") +
                                        " --group 7 3 дерево.txz " + Quoted(tree)),
                     said),
              0)
        << ReadFile(said);
    // Into the temporary folder of the setup root, where /deletelzma looks
    // for the package's files (a package without settings has no folder of
    // its own there).
    const std::string out = m_root + "/tmp";
    EXPECT_EQ(RunInC(Quoted(setup) + " /exenoui /extract " + Quoted(out), said), 0)
        << ReadFile(said);
    EXPECT_EQ(Tree(out), Tree(tree));
    EXPECT_EQ(RunInC(Quoted(setup) + " /deletelzma", said), 0) << ReadFile(said);
    EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{}));

    // A name that is not UTF-8 (Latin-1 here) cannot go into a package.
    WriteTree(tree, {{"\xC9tat.txt", "latin-1"}});
    WriteFile(m_root + "/properties", "ProductName=Телмар\n");
    for (const std::string &entry :
         {"--group 7 3 g.txz " + Quoted(tree),
          "--installer 0 1 p.msi " + Quoted(tree) + " " + Quoted(m_root + "/properties")}) {
        EXPECT_EQ(RunInC(Builder(m_root + "/bad", entry), said), 1);
        EXPECT_NE(ReadFile(said).find("a name that is not UTF-8: "), std::string::npos)
            << ReadFile(said);
    }
    EXPECT_FALSE(fs::exists(m_root + "/bad"));
}

} // namespace
} // namespace krv::setup
