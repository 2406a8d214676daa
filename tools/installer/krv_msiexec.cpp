// krv-msiexec: installs, maintains and removes packages of ours; see
// setup/installer/installer_engine.h for its argument line and exit codes.
#include "installer_engine.h"
#include "installer_feedback.h"
#include "installer_window.h"
#include "program.h"
#include "program_icon.h"
#include "qt_message_boxes.h"
#include "tool_usage.h"
#include "toolkit_language.h"
#include "version_info.h"

#include <file_door.h>
#include <toolkit_display.h>

#include <QApplication>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

KRV_DECLARE_FILE_VERSION(5, 0, 0, 0);

namespace {

std::atomic<bool> g_cancelled{false};

void OnSignal(int) {
    g_cancelled = true;
}

constexpr const char *kUsage =
    "usage: krv-msiexec /i|/f[modes]|/p|/x PACKAGE [options] [NAME=value ...]\n"
    "  /i PACKAGE          install (again: maintenance)\n"
    "  /f[modes] PACKAGE   reinstall or minor upgrade of the installed product\n"
    "  /p PACKAGE          apply a package over the installed product\n"
    "  /x PACKAGE|CODE     remove\n"
    "  /n CODE             the installed instance to act on\n"
    "  /qn /passive ...    user-interface level (at a display, none given: a progress\n"
    "                      window and a box with the result; /qn: nothing)\n"
    "  /norestart /promptrestart /forcerestart\n"
    "  /l[flags] FILE      also write the steps into FILE\n"
    "  NAME=value          properties (INSTALLDIR, REINSTALL, REMOVE, TRANSFORMS ...)\n"
    "Options in any case, with \"/\" or \"-\". Steps go to standard error; the exit\n"
    "code is the Windows Installer's (0, 1602, 1603, 1605, 1618, 1638, 1639, 3010 ...).\n";

} // namespace

int main(int argc, char **argv) {
    static_assert(krv::setup::kInstallerVersion[0] == 5 && krv::setup::kInstallerVersion[1] == 0,
                  "the version note and the recorded installer version differ");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.size() == 1 &&
        (krv::tools::IsHelpOption(arguments[0]) || arguments[0] == "/?" || arguments[0] == "-?")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    krv::setup::InstallerRequest request;
    std::string error;
    if (!krv::setup::ParseInstallerArguments(arguments, request, error)) {
        std::fprintf(stderr, "krv-msiexec: %s\n", error.c_str());
        std::fputs(kUsage, stderr);
        return krv::setup::installer_exit::kInvalidCommandLine;
    }
    // Ctrl+C, a stop request or a closed terminal: the run is undone and
    // ends as cancelled, never cut off half-way.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);

    // Its own log is made as the installer's other files are (0644, whatever
    // the umask), in a folder the walk accepts and only as a file of this
    // user's with one name: never through a link, never into another user's
    // file. A log refused is said once, and the run goes on without it.
    krv::platform::UniqueFd logFile;
    if (!request.logFile.empty()) {
        std::string name;
        const auto folder = krv::platform::HeldFolder::OpenParent(request.logFile, &name);
        krv::platform::HeldFolder::OwnFileResult own;
        if (folder)
            own = folder.OpenOwnLog(name, 0644);
        logFile = std::move(own.file.fd);
        if (!logFile.valid()) {
            const std::string why = !folder ? folder.FailureText()
                                    : own.refusal
                                        ? folder.PathOf(name) + " " + own.refusal
                                        : folder.PathOf(name) + ": " + std::strerror(errno);
            std::fprintf(stderr, "krv-msiexec: the log is not written: %s\n", why.c_str());
        }
    }
    krv::setup::InstallerContext context;
    context.cancelled = [] { return g_cancelled.load(); };
    context.log = [&logFile](std::string_view line) {
        std::fprintf(stderr, "krv-msiexec: %.*s\n", int(line.size()), line.data());
        if (logFile.valid()) {
            const std::string text = std::string(line) + "\n";
            krv::platform::WriteFully(logFile.get(), text.data(), text.size());
        }
    };
    int code = 0;
    const krv::setup::InstallerFeedback feedback = krv::setup::InstallerFeedbackOf(request.uiLevel);
    // Qt starts only where a display answers: a missing or closed one leaves
    // the run as it is without one, never failed.
    if (feedback.Shows() && krv::platform::DisplayAvailable(argc, argv)) {
        krv::setup::ProgramUseRootRuntimeFolder();
        QApplication app(argc, argv);
        QApplication::setWindowIcon(krv::setup::ProgramIcon());
        krv::setup::UseInstallerLanguage(request);
        krv::setup::FollowUiLanguageInToolkit();
        // On the "offscreen" platform (tests) the box goes to standard output
        // with its safe answer.
        const krv::setup::SetupMessages messages(
            krv::setup::QtDisplayAvailable() ? std::make_shared<krv::setup::QtMessageBoxPresenter>()
                                             : nullptr);
        code = krv::setup::RunInstallerShown(request, context, feedback, messages);
    } else {
        code = krv::setup::RunInstaller(request, context);
    }
    context.log("exit code " + std::to_string(code));
    return code;
}
