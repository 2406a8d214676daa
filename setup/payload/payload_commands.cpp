/*
 * Runs the setup program's command-line actions on the package carried inside its own file, and
 * turns archive result codes into exit codes. ExtractOnly points a PayloadArchive at the program
 * file, picks and opens the target folder, then extracts everything under SetupUi's progress
 * dialog. DeleteMainPackageFiles opens the package through OpenPackageAndSettings, which copies
 * the package's stored settings onto the archive, and then removes the extracted files. Failures
 * reach the user through SetupMessages, mostly via ArchiveResultExitCode.
 */
#include "payload_commands.h"

#include "file_open.h"
#include "files.h"
#include "folder_refusal.h"
#include "ini.h"
#include "log.h"
#include "messages.h"
#include "paths.h"
#include "payload_archive.h"
#include "settings.h"
#include "setup_ui.h"

#include <cstring>

namespace krv::setup {

namespace {

// Opens the program's own package and, when it carries settings, takes the
// extraction folder, keep mode, name stem and PackJars from them.
bool OpenPackageAndSettings(SetupProgram &program, PayloadArchive &archive, SetupUi &ui) {
    ui.SetProductName(program.programPath);
    // A nonzero result from either call is a failure; its code and text are dropped here, so the
    // caller only learns false.
    if (archive.SetArchivePath(program.programPath) || archive.OpenArchive())
        return false;
    // A package without settings keeps the archive's defaults and still counts as opened.
    if (!(archive.ContainerFlags() & payload::container::kHasSettings))
        return true;
    IniDocument document;
    archive.ReadPackageSettings(document);
    GeneralOptions general;
    LoadGeneralOptions(general, document);
    archive.SetExtractionFolder(SettingsExtractionFolder(general));
    archive.SetKeepMode(general.keepMode);
    // An empty stem leaves the archive's own name stem in place.
    if (const std::string stem = SettingsNameStem(general); !stem.empty())
        archive.SetPackageNameStem(stem);
    archive.SetPackJars(general.packJars);
    return true;
}

} // namespace

// kOk gives 0 and kCancelled gives -1 with no message; any other code gives 1 after showing the
// archive's error text, or the code itself when that text is empty.
int ArchiveResultExitCode(const SetupMessages &messages, std::string_view errorText, int code) {
    if (code == payload_result::kOk)
        return 0;
    if (code == payload_result::kCancelled)
        return -1;
    if (!errorText.empty())
        messages.ReportError(errorText, false);
    else
        messages.ReportResultCode(code);
    return 1;
}

int ExtractOnly(SetupProgram &program, std::string_view value) {
    PayloadArchive archive;
    if (const int result = archive.SetArchivePath(program.programPath))
        return ArchiveResultExitCode(program.messages, archive.GetArchiveErrorText(), result);
    // An empty switch value falls back to the archive's package folder.
    const std::string folder = value.empty() ? archive.PackageFolder() : std::string(value);
    archive.SetExtractionFolder(folder);
    if (const int result = archive.OpenArchive())
        return ArchiveResultExitCode(program.messages, archive.GetArchiveErrorText(), result);
    const uint32_t flags = archive.ContainerFlags();
    // When the flags allow neither extraction nor separate groups, the command ends with 0 and
    // writes nothing.
    if (!(flags & (payload::container::kExtractAllowed | payload::container::kSeparateGroups)))
        return 0;
    // A folder the user named is made for the files (they never go anywhere
    // else instead), and only where no other user could change a folder on
    // the way: what is taken out may be started later, as this user.
    if (const platform::OpenedFolder made = platform::OpenFolderPath(ToNativePath(folder), {});
        !made) {
        // A refusal gives the prepared sentence; a plain failure builds one from errno with no
        // shown text, so the log text is shown instead.
        const RefusalSentence text =
            made.refusal != platform::FolderRefusal::None
                ? FolderRefusalSentence(made, RefusedWork::kExtract)
                : RefusalSentence{
                      "Cannot create the folder " + folder + ": " + std::strerror(made.error), {}};
        LogLine(text.log);
        program.messages.ReportError(text.shown.empty() ? text.log : text.shown, false);
        return 1;
    }
    if (const SwitchValue *password = FindSwitch(program.options, switch_id::kAesPassword))
        archive.SetArchivePassword(password->value);
    SetupUi ui(program.windows, program.messages);
    ui.SetProductName(program.programPath);
    const int result = archive.ExtractAll(ui.GetExtractionProgressDialog());
    archive.SetKeepMode(archive_keep::kEverything);
    ui.ReleaseExtractionProgressDialog();
    return ArchiveResultExitCode(program.messages, archive.GetArchiveErrorText(), result);
}

int DeleteMainPackageFiles(SetupProgram &program) {
    PayloadArchive archive;
    SetupUi ui(program.windows, program.messages);
    // Settings are applied first, so the deletion uses the extraction folder, keep mode and name
    // stem the package's settings name.
    if (!OpenPackageAndSettings(program, archive, ui))
        return 1;
    archive.DeleteExtractedFiles();
    return 0;
}

} // namespace krv::setup
