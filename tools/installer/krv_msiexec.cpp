// krv-msiexec: installs, maintains and removes packages of ours; see
// setup/installer/installer_engine.h for its argument line and exit codes.
#include "installer_engine.h"
#include "installer_feedback.h"
#include "installer_options.h"
#include "installer_window.h"
#include "program.h"
#include "program_icon.h"
#include "qt_message_boxes.h"
#include "shown_text.h"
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

// The options' lines come from the table the parser reads.
std::string Usage() {
    return "usage: krv-msiexec /i|/f[modes]|/p|/x PACKAGE [options] [NAME=value ...]\n" +
           krv::setup::InstallerOptionsUsage() +
           "  NAME=value          properties (INSTALLDIR, REINSTALL, REMOVE, TRANSFORMS ...)\n"
           "Options in any case, with \"/\" or \"-\". Steps go to standard error; the exit\n"
           "code is the Windows Installer's (0, 1602, 1603, 1605, 1618, 1638, 1639, 3010 ...).\n";
}

} // namespace

int main(int argc, char **argv) {
    static_assert(krv::setup::kInstallerVersion[0] == 5 && krv::setup::kInstallerVersion[1] == 0,
                  "the version note and the recorded installer version differ");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.size() == 1 &&
        (krv::tools::IsHelpOption(arguments[0]) || arguments[0] == "/?" || arguments[0] == "-?")) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    krv::setup::InstallerRequest request;
    std::string error;
    if (!krv::setup::ParseInstallerArguments(arguments, request, error)) {
        std::fprintf(stderr, "krv-msiexec: %s\n", krv::setup::EscapedText(error).c_str());
        std::fputs(Usage().c_str(), stderr);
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
        const int openError = errno;
        logFile = std::move(own.file.fd);
        if (!logFile.valid()) {
            const std::string why = !folder ? folder.FailureText()
                                    : own.refusal
                                        ? folder.PathOf(name) + " " + own.refusal
                                        : folder.PathOf(name) + ": " + std::strerror(openError);
            std::fprintf(stderr, "krv-msiexec: the log is not written: %s\n", why.c_str());
        }
    }
    krv::setup::InstallerContext context;
    context.cancelled = [] { return g_cancelled.load(); };
    // Names and texts from the package reach the terminal and the log with
    // their control characters written out, never as commands to either.
    context.log = [&logFile](std::string_view text) {
        const std::string line = krv::setup::EscapedText(text);
        std::fprintf(stderr, "krv-msiexec: %s\n", line.c_str());
        if (logFile.valid()) {
            const std::string written = line + "\n";
            krv::platform::WriteFully(logFile.get(), written.data(), written.size());
        }
    };
    int code = 0;
    const krv::setup::InstallerFeedback feedback = krv::setup::InstallerFeedbackOf(request.uiLevel);
    // Qt starts only where a display answers: a missing or closed one leaves
    // the run as it is without one, never failed.
    bool shown = false;
    if (feedback.Shows() && krv::platform::DisplayNamed(argc, argv)) {
        // Before the display's probe, which builds an application of the
        // toolkit's too.
        krv::setup::ProgramUseOwnRuntimeFolder();
        shown = krv::platform::DisplayAvailable(argc, argv);
    }
    if (shown) {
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
