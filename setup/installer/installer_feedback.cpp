/*
 * Turns the installer's user-interface level into what it shows, and builds the texts of the
 * progress window and of the result box from ui_text string ids. InstallerFeedbackOf is read once
 * from the request's level. The heading and file texts are built anew from each InstallerProgress
 * the engine reports. InstallerResultBox takes the operation, the product name and the exit code
 * at the end.
 */
#include "installer_feedback.h"

#include "ui_strings.h"

#include <filesystem>

namespace krv::setup {

namespace {

// The reason a box gives for a failure's code; 0 for a code without one.
uint32_t ReasonOf(int code) {
    // Only failures with a text of their own get a reason; kRestartRequired and any code outside
    // this list add nothing, and InstallerResultBox shows the number in every case.
    switch (code) {
    case installer_exit::kUserExit:
        return ui_text::kInstallerCancelled;
    case installer_exit::kFailure:
        return ui_text::kInstallerFatal;
    case installer_exit::kUnknownProduct:
        return ui_text::kInstallerNotInstalled;
    case installer_exit::kAlreadyRunning:
        return ui_text::kInstallerBusy;
    case installer_exit::kPackageOpenFailed:
        return ui_text::kInstallerNoPackage;
    case installer_exit::kTransformFailed:
        return ui_text::kInstallerNoTransform;
    case installer_exit::kOtherVersionInstalled:
        return ui_text::kInstallerOtherVersion;
    default:
        return 0;
    }
}

} // namespace

InstallerFeedback InstallerFeedbackOf(std::string_view uiLevel) {
    using Box = InstallerFeedback::Box;
    if (uiLevel.empty())
        return {true, true, Box::Always};
    std::string level;
    // The first character, the "/" or "-", is dropped and the rest lowered, so "/QB!-" becomes
    // "qb!-".
    for (const char c : uiLevel.substr(1))
        level += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (level == "passive")
        return {true, false, Box::Never};
    // "q", then the level's letter (none: "n"), then its marks.
    std::string_view rest = std::string_view(level).substr(1);
    char letter = 'n';
    if (!rest.empty() && std::string_view("nbrf").find(rest[0]) != std::string_view::npos) {
        letter = rest[0];
        rest.remove_prefix(1);
    }
    // A mark outside "+-!", as in "/qx", gives the default InstallerFeedback: no window, no Cancel
    // and no box.
    if (rest.find_first_not_of("+-!") != std::string_view::npos)
        return {};
    const bool end = rest.find('+') != std::string_view::npos;
    const bool none = rest.find('-') != std::string_view::npos;
    switch (letter) {
    case 'n':
        return {false, false, end ? Box::Always : Box::Never};
    case 'b':
        // "+" wins over "-": "/qb+-" still shows the box at the end.
        return {true, rest.find('!') == std::string_view::npos,
                end ? Box::Always : (none ? Box::Never : Box::OnFailure)};
    // /qr takes no notice of its marks.
    case 'r':
        return {true, true, Box::OnFailure};
    default:
        return {true, true, Box::Always};
    }
}

std::string RequestedProduct(const InstallerRequest &request) {
    // Only a removal with an instance code names that code; any other request names the package's
    // file name, or the target itself when it has no file name part, such as a path that ends in
    // "/".
    if (request.action == InstallerAction::Uninstall && !request.instanceCode.empty())
        return request.instanceCode;
    const std::string name = std::filesystem::path(request.target).filename().string();
    return name.empty() ? request.target : name;
}

std::string InstallerProgressHeading(const InstallerProgress &progress) {
    switch (progress.operation) {
    case InstallerOperation::Repair:
        return FormatUiString(ui_text::kInstallerRepairing, progress.product);
    case InstallerOperation::Remove:
        return FormatUiString(ui_text::kInstallerRemoving, progress.product);
    default:
        return FormatUiString(ui_text::kInstallerInstalling, progress.product);
    }
}

std::string InstallerProgressFile(const InstallerProgress &progress) {
    return progress.file.empty() ? std::string()
                                 : FormatUiString(ui_text::kInstallerFile, progress.file);
}

MessageBoxRequest InstallerResultBox(InstallerOperation operation, const std::string &product,
                                     int code, const std::string &logFile) {
    MessageBoxRequest box;
    box.caption = product;
    box.defaultCaption = product.empty();
    if (code == installer_exit::kSuccess || code == installer_exit::kRestartRequired) {
        // In the order of InstallerOperation's values, which index this array.
        const uint32_t done[] = {ui_text::kInstallerInstalled, ui_text::kInstallerRepaired,
                                 ui_text::kInstallerRemoved, ui_text::kInstallerNoChange};
        box.text = FormatUiString(done[int(operation)], product);
        if (code == installer_exit::kRestartRequired)
            box.text += "\n\n" + LoadUiString(ui_text::kInstallerRestart);
        box.style = mb::kOk | mb::kIconInformation;
        return box;
    }
    // NoChange fails with the install text, like Install.
    const uint32_t failed =
        operation == InstallerOperation::Remove   ? ui_text::kInstallerRemoveFailed
        : operation == InstallerOperation::Repair ? ui_text::kInstallerRepairFailed
                                                  : ui_text::kInstallerInstallFailed;
    box.text = FormatUiString(failed, product);
    if (const uint32_t reason = ReasonOf(code))
        box.text += "\n" + LoadUiString(reason);
    box.text += "\n" + FormatUiString(ui_text::kInstallerErrorCode, code);
    if (!logFile.empty())
        box.text += "\n" + FormatUiString(ui_text::kInstallerLog, logFile);
    // A cancel is shown as a warning, not as an error.
    box.style = mb::kOk | (code == installer_exit::kUserExit ? mb::kIconWarning : mb::kIconError);
    return box;
}

} // namespace krv::setup
