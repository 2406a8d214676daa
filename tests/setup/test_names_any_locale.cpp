// Names outside ASCII under LANG=C: a Russian product with Cyrillic names and a link is packed,
// installed (silently and at a display), repaired, upgraded, removed and extracted as a group.
#include "e2e_fixture.h"
#include "installer_fixture.h"

#include <gmock/gmock.h>

#include <cstdio>

#include <sys/wait.h>

namespace krv::setup {
namespace {

// The machine in a folder only root may change, as /opt is: below one
// others may write, the installer makes every folder private.
class SetupNamesAnyLocale : public SetupEndToEnd {
  protected:
    SetupNamesAnyLocale() : SetupEndToEnd(krv::test::UnsharedParent()) {}
};
constexpr auto *Quoted = &platform::QuoteArgument;

// Runs the shell command under LANG=C with no display but the one given,
// expects it to end with `code` and gives its output.
std::string RunInC(const std::string &command, int code = 0, const std::string &display = "") {
    const std::string line =
        "env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LANGUAGE -u DISPLAY -u WAYLAND_DISPLAY "
        "-u QT_QPA_PLATFORM LANG=C " +
        (display.empty() ? std::string() : "QT_QPA_PLATFORM=" + display + " ") + command +
        " 2>&1 </dev/null";
    FILE *pipe = ::popen(line.c_str(), "r");
    std::string output;
    for (char part[512]; pipe && std::fgets(part, sizeof part, pipe);)
        output += part;
    const int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, code) << command << "\n" << output;
    return output;
}

// The built builder's command that writes the setup `out` with the entries.
std::string Builder(const std::string &out, const std::string &entries) {
    return Quoted(BinFolder() + "/krv-package-builder") + " --program " +
           Quoted(BinFolder() + "/TelmarSetup2.3") + " --out " + Quoted(out) + " " + entries;
}

// Writes the files ("->x": a link to x) with the modes the installer leaves,
// whatever the umask: 0755 for folders and scripts, else 0644.
void WriteTree(const std::string &tree, const std::map<std::string, std::string> &files) {
    for (const auto &[name, content] : files) {
        const fs::path path = tree + "/" + name;
        fs::create_directories(path.parent_path());
        fs::permissions(path.parent_path(), fs::perms(0755));
        if (content.starts_with("->")) {
            fs::create_symlink(content.substr(2), path);
            continue;
        }
        WriteFile(path, content);
        fs::permissions(path, fs::perms(content.starts_with("#!") ? 0755 : 0644));
    }
}

// The setup of packs/v<version>, packed by the builder under LANG=C.
std::string Pack(const std::string &packs, const std::string &version) {
    const std::string at = packs + "/" + version, out = at + "/TelmarSetup2.3";
    WriteFile(at + ".properties",
              "ProductCode=" + std::string(kProductCode) + "\nProductVersion=" + version +
                  "\nUpgradeCode=" + kUpgradeCode + "\nPackageCode={PKG-" + version +
                  "}\nProductName=Телмар 2.3\nProductLanguage=1049\n"
                  "INSTALLDIR=[ProgramFilesFolder]Телмар\\Телмар 2.3\\\n");
    WriteFile(at + ".ini", Settings("{PKG-" + version + "}", version));
    fs::create_directories(at);
    RunInC(Builder(out, "--flags 0x6 --settings " + Quoted(at + ".ini") +
                            " --installer 0 1 Telmar23.msi " + Quoted(packs + "/v" + version) +
                            " " + Quoted(at + ".properties")));
    return out;
}

// Each road (silent with no display; at one, with the installer's window and
// box) ends every step with 0, leaves exactly the tree of its version with the
// names as packed, and its words name the product as written.
TEST_F(SetupNamesAnyLocale, RussianNamesLiveWholeOnEveryRoadAndInAGroup) {
    const std::string packs = m_root + "/packs";
    for (const std::string v : {"0", "1"})
        WriteTree(packs + "/v2.3." + v, {{"bin/tool", "#!/bin/sh\necho 2.3." + v + "\n"},
                                         {"doc/Руководство.txt", "руководство 2.3." + v},
                                         {"Справка/Описание.txt", "описание 2.3." + v},
                                         {"Справка/ссылка", "->Описание.txt"}});
    WriteTree(packs + "/v2.3.0", {{"doc/Старое.txt", "только в 2.3.0"}});
    WriteTree(packs + "/v2.3.1", {{"Справка/Новое/Файл.txt", "новое в 2.3.1"}});
    const std::string v1 = Pack(packs, "2.3.0"), v2 = Pack(packs, "2.3.1");
    ASSERT_FALSE(HasFailure());
    const std::string installed = m_root + "/opt/Телмар/Телмар 2.3";
    for (const auto &[display, level, said] :
         {std::tuple{"", " /qn", " Телмар 2.3 2.3."}, {"offscreen", "", "Продукт Телмар 2.3 2.3."}})
        // Install, repair, upgrade and remove ("none": nothing is left).
        for (const auto &[setup, arguments, version] : {std::tuple{v1, "", "v2.3.0"},
                                                        {v1, " /fa //", "v2.3.0"},
                                                        {v2, "", "v2.3.1"},
                                                        {v2, " /x //", "none"}}) {
            SCOPED_TRACE(std::string(*display ? "display" : "silent") + arguments);
            if (std::string(arguments) == " /fa //") { // one file to repair gone, one changed
                fs::remove(installed + "/doc/Руководство.txt");
                WriteFile(installed + "/Справка/Описание.txt", "испорчено");
            }
            EXPECT_THAT(RunInC(Quoted(setup) + " /exenoui" + level + arguments, 0, display),
                        testing::HasSubstr(said));
            EXPECT_EQ(Tree(installed), Tree(packs + "/" + version));
            EXPECT_EQ(fs::exists(m_root + "/opt/Телмар") || fs::exists(Registered()),
                      std::string(version) != "none");
        }

    // /extract puts the names in place through the package's extraction
    // library, into the root's temporary folder where /deletelzma finds them.
    const std::string group = m_root + "/TelmarSetup2.3", tree = packs + "/v2.3.1";
    RunInC(Builder(group, "--flags 0x18 --library " +
                              Quoted(BinFolder() + "/libkrv_extraction.so") +
                              " --group 7 3 дерево.txz " + Quoted(tree)));
    RunInC(Quoted(group) + " /exenoui /extract " + Quoted(m_root + "/tmp"));
    EXPECT_EQ(Tree(m_root + "/tmp"), Tree(tree));
    RunInC(Quoted(group) + " /deletelzma");
    EXPECT_TRUE(Tree(m_root + "/tmp").empty());
    // A name that is not UTF-8 (Latin-1 here) goes into no group or package.
    WriteTree(tree, {{"\xC9tat.txt", "latin-1"}});
    for (const std::string &entry :
         {"--group 7 3 g.txz " + Quoted(tree),
          "--installer 0 1 p.msi " + Quoted(tree) + " " + Quoted(packs + "/2.3.1.properties")})
        EXPECT_THAT(RunInC(Builder(m_root + "/bad", entry), 1),
                    testing::HasSubstr("a name that is not UTF-8: "));
    EXPECT_FALSE(fs::exists(m_root + "/bad"));
}

} // namespace
} // namespace krv::setup
