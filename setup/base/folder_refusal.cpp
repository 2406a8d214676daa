/*
 * Builds each refusal twice: once as an English log line and once as a line in the interface
 * language. The English template is formatted with the refused path, the reason and, for folders,
 * the fix. The shown line uses the translated template and pieces looked up by id. Each piece
 * falls back to its English text on its own, so a partly translated language still yields a full
 * sentence. Reason and fix ids are a base id plus the FolderRefusal value.
 */
#include "folder_refusal.h"

#include "ui_strings.h"

#include <cstring>
#include <utility>

namespace krv::setup {

namespace {

// The text of `id` in the interface language, else the English one.
std::string Shown(uint32_t id, const char *english) {
    // An empty string means the language has no text for this id, so the English passed in is used
    // instead.
    std::string text = LoadUiStringInUiLanguage(id);
    return text.empty() ? std::string(english) : text;
}

// The enum value offsets into the reason and fix tables, so translated texts are found at base +
// value.
uint32_t Index(platform::FolderRefusal refusal) {
    return static_cast<uint32_t>(refusal);
}

} // namespace

RefusalSentence FolderRefusalSentence(const platform::OpenedFolder &folder, RefusedWork work) {
    const bool download = work == RefusedWork::kDownload;
    const char *sentence = download ? "The folder %s %s; nothing is downloaded into it. %s"
                                    : "The folder %s %s; nothing is extracted into it. %s";
    const char *reason = platform::FolderRefusalText(folder.refusal);
    const char *fix = platform::FolderRefusalFix(folder.refusal, folder.setupMakes);
    // The fix table follows setupMakes, just as FolderRefusalFix chose its English fix from it.
    const uint32_t fixes =
        folder.setupMakes ? ui_text::kFolderFixesSetupMakes : ui_text::kFolderFixesAbove;
    RefusalSentence out;
    out.log = FormatUiText(sentence, {folder.failedAt, reason, fix});
    out.shown = FormatUiText(
        Shown(download ? ui_text::kFolderRefusedDownload : ui_text::kFolderRefusedExtract,
              sentence),
        {folder.failedAt, Shown(ui_text::kFolderRefusalReasons + Index(folder.refusal), reason),
         Shown(fixes + Index(folder.refusal), fix)});
    return out;
}

// Copies the held folder's refusal, failed path and setupMakes into an OpenedFolder, so both
// overloads share one sentence builder.
RefusalSentence FolderRefusalSentence(const platform::HeldFolder &folder, RefusedWork work) {
    platform::OpenedFolder failed;
    failed.refusal = folder.refusal();
    failed.failedAt = folder.failedAt();
    failed.setupMakes = folder.setupMakes();
    return FolderRefusalSentence(failed, work);
}

RefusalSentence LockFileRefusalSentence(const std::string &path, const char *reason) {
    const char *sentence =
        "The lock file %s %s; this setup does not wait on it and downloads nothing into its "
        "folder. Remove that file, or give the package a download folder only you may write.";
    // The reasons a lock file shares with a folder read as the folder's; a
    // reason with no text of its own is shown as the log has it.
    uint32_t reasonId = 0;
    const std::pair<const char *, uint32_t> ownReasons[] = {
        {"is not a regular file", ui_text::kLockNotRegularFile},
        {"has another name elsewhere (a hard link)", ui_text::kLockSecondName},
        {"lies in a folder another user could change", ui_text::kLockFolderShared}};
    for (const auto &[text, id] : ownReasons)
        if (std::strcmp(reason, text) == 0)
            reasonId = id;
    // This loop runs after the first one, so a reason that equals a folder refusal text takes that
    // folder reason id.
    for (const platform::FolderRefusal refusal :
         {platform::FolderRefusal::Link, platform::FolderRefusal::OtherOwner})
        if (std::strcmp(reason, platform::FolderRefusalText(refusal)) == 0)
            reasonId = ui_text::kFolderRefusalReasons + Index(refusal);
    RefusalSentence out;
    out.log = FormatUiText(sentence, {path, std::string(reason)});
    out.shown =
        FormatUiText(Shown(ui_text::kLockFileRefused, sentence), {path, Shown(reasonId, reason)});
    return out;
}

} // namespace krv::setup
