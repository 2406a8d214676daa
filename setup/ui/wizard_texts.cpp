/*
 * Turns prerequisite and transfer state into the wizard's counts, choices and texts without
 * touching a window. The selection page counts manager states with CountManagerState, and
 * NextActionOf and NextStepHintId pick its next step and hint; ActionTextId and
 * PrerequisiteVersionText fill its columns. The download page calls ComputeDownloadFigures on its
 * rows, then hands the figures to FormatDownloadProgress and RemainingTimeText. Percent and
 * ByteSizeText are shared by these, and both guard against zero or oversized values.
 */
#include "wizard_texts.h"

#include "prerequisite_model.h"
#include "search_engine.h"
#include "system.h"
#include "ui_strings.h"

#include <algorithm>
#include <limits>

namespace krv::setup {

// FormatByteSize takes 32 bits: larger values are shown at its maximum.
std::string ByteSizeText(uint64_t size) {
    // A count above 32 bits is clamped to the largest 32-bit value, so 5 GiB and 4 GiB read the
    // same.
    return FormatByteSize(
        static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max())),
        false);
}

void CountManagerState(int32_t managerState, SelectionCounts &counts) {
    // kFromPackage and kDownloaded both count as installs; every other state is counted nowhere.
    switch (managerState) {
    case prereq_state::kFromPackage:
    case prereq_state::kDownloaded:
        ++counts.toInstall;
        break;
    case prereq_state::kDownload:
        ++counts.toDownload;
        break;
    case prereq_state::kOpenSite:
        ++counts.toOpen;
        break;
    default:
        break;
    }
}

WizardNextAction NextActionOf(const SelectionCounts &counts) {
    // Checked in a fixed order: counts of 0 downloads, 2 sites and 3 installs give kOpenSites; all
    // zero gives kFinish.
    if (counts.toDownload > 0)
        return WizardNextAction::kDownload;
    if (counts.toOpen > 0)
        return WizardNextAction::kOpenSites;
    if (counts.toInstall > 0)
        return WizardNextAction::kInstall;
    return WizardNextAction::kFinish;
}

uint32_t NextStepHintId(WizardNextAction action) {
    switch (action) {
    case WizardNextAction::kDownload:
        return ui_text::kNextDownloadsHint;
    case WizardNextAction::kOpenSites:
        return ui_text::kNextOpensSitesHint;
    case WizardNextAction::kInstall:
        return ui_text::kNextInstallsHint;
    case WizardNextAction::kFinish:
        break;
    }
    // kFinish, and any value outside the enum, fall through to the finish hint.
    return ui_text::kFinishInstallsHint;
}

uint32_t ActionTextId(int32_t managerState) {
    // Found, excluded and not-selected states read as skip; an unknown state gives 0, which shows
    // no text.
    switch (managerState) {
    case prereq_state::kFromPackage:
    case prereq_state::kDownloaded:
        return ui_text::kInstall;
    case prereq_state::kDownload:
        return ui_text::kDownload;
    case prereq_state::kOpenSite:
        return ui_text::kOpenSite;
    case prereq_state::kFound:
    case prereq_state::kExcluded:
    case prereq_state::kNotSelected:
        return ui_text::kSkip;
    default:
        return 0;
    }
}

namespace {

bool HasOneSimpleSearch(const PrerequisiteRecord &record) {
    // Exactly one search whose type lies in the range kFile through kUpgradeCode; any other count
    // or type is not simple.
    return record.searches.size() == 1 && record.searches[0].type >= search_type::kFile &&
           record.searches[0].type <= search_type::kUpgradeCode;
}

} // namespace

std::vector<std::string> FirstSearchFoundValues(const PrerequisiteRecord &record) {
    // With option 'i', or without one simple search, no search is run and the list is empty.
    if (!HasOneSimpleSearch(record) || HasPrerequisiteOption(record, 'i'))
        return {};
    SearchResult result;
    // Option 'x' is passed to RunSearch as its second argument.
    RunSearch(record.searches[0], HasPrerequisiteOption(record, 'x'), result);
    return result.foundValues;
}

std::string FormatRequirementText(std::string_view minimum, std::string_view maximum) {
    // Either bound may be empty, which gives four texts: any, at most, at least, between.
    if (minimum.empty() && maximum.empty())
        return LoadUiString(ui_text::kRequiredAny);
    if (minimum.empty())
        return FormatUiString(ui_text::kRequiredAtMost, std::string(maximum));
    if (maximum.empty())
        return FormatUiString(ui_text::kRequiredAtLeast, std::string(minimum));
    return FormatUiString(ui_text::kRequiredBetween, std::string(minimum), std::string(maximum));
}

std::string PrerequisiteVersionText(const PrerequisiteRecord &record,
                                    const std::vector<std::string> &firstResultValues) {
    // Option 'i' shows only the found-nothing text, with no requirement before it.
    if (HasPrerequisiteOption(record, 'i'))
        return LoadUiString(ui_text::kFoundNothing);
    // One simple search takes its bounds from the search and lists the found values joined by ",
    // ". Otherwise the record's bounds are used, and the verdict comes from the effective state
    // alone.
    if (HasOneSimpleSearch(record)) {
        const SearchRecord &search = record.searches[0];
        std::string text = FormatRequirementText(search.verMin, search.verMax);
        if (firstResultValues.empty())
            return text + LoadUiString(ui_text::kFoundNothing);
        std::string joined;
        for (const std::string &value : firstResultValues) {
            if (!joined.empty())
                joined += ", ";
            joined += value;
        }
        return text + FormatUiString(ui_text::kFoundValues, joined);
    }
    std::string text = FormatRequirementText(record.verMin, record.verMax);
    return text + LoadUiString(EffectivePrerequisiteState(record) == prereq_state::kFound
                                   ? ui_text::kSuitableVersionFound
                                   : ui_text::kFoundNothing);
}

uint64_t ScaledUnknownShare(uint64_t bytes, uint64_t announcedSize) {
    // No announced size counts nothing. For example, 1048576 bytes of an announced 2097152 stand
    // for 5242880 * 1048576 / 2097152 = 2621440.
    if (announcedSize == 0)
        return 0;
    // bytes * share / size without overflow for any 64-bit byte count.
    const unsigned __int128 product = static_cast<unsigned __int128>(bytes) * kUnknownSizeShare;
    return static_cast<uint64_t>(product / announcedSize);
}

std::string RemainingTimeText(uint64_t bytesPerSecond, uint64_t currentSize,
                              uint64_t currentBytes) {
    if (bytesPerSecond == 0)
        return {};
    // Rates below 1024 are raised to 1024. The shown rate is rounded down to whole KiB, so 1500
    // shows as 1024 bytes.
    const uint64_t speed = std::max<uint64_t>(bytesPerSecond, 1024);
    const std::string speedText = ByteSizeText(speed / 1024 * 1024);
    // With no size there is no time to go: only the rate.
    if (currentSize == 0)
        return FormatUiString(ui_text::kSpeedOnly, speedText);
    // Bytes beyond the size leave nothing to go instead of wrapping. For example, size 5000000 at
    // speed 1024 gives 4882 seconds, which is 1 hour and 21 minutes.
    const uint64_t left = currentSize > currentBytes ? currentSize - currentBytes : 0;
    const uint64_t seconds = left / speed;
    const int64_t hours = static_cast<int64_t>(seconds / 3600);
    const int64_t minutes = static_cast<int64_t>(seconds / 60 % 60);
    const int64_t rest = static_cast<int64_t>(seconds % 60);
    if (hours > 0)
        return FormatUiString(ui_text::kRemainingHours, hours, minutes, speedText);
    if (minutes > 0)
        return FormatUiString(ui_text::kRemainingMinutes, minutes, rest, speedText);
    return FormatUiString(ui_text::kRemainingSeconds, rest, speedText);
}

int Percent(uint64_t part, uint64_t whole) {
    if (whole == 0)
        return 0;
    // The 128-bit product cannot overflow, and a part larger than the whole is capped at 100.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(part) * 100 / whole;
    return static_cast<int>(std::min<unsigned __int128>(scaled, 100));
}

namespace {

// What a row weighs never changes while the list stands: a fetched file of
// unknown size is not weighed again by its bytes.
uint64_t RowWeight(const DownloadRowProgress &row) {
    return row.expectedSize != 0 ? row.expectedSize : kUnknownSizeShare;
}

uint64_t RowDone(const DownloadRowProgress &row) {
    // A completed row counts its full weight. A known size counts its bytes up to that size. An
    // announced size scales the bytes, capped at the share.
    if (row.completed)
        return RowWeight(row);
    if (row.expectedSize != 0)
        return std::min(row.bytes, row.expectedSize);
    if (row.announcedSize != 0)
        return std::min(ScaledUnknownShare(row.bytes, row.announcedSize), kUnknownSizeShare);
    // No size at all: the share is neared, never reached, while bytes come.
    const unsigned __int128 product = static_cast<unsigned __int128>(row.bytes) * kUnknownSizeShare;
    return static_cast<uint64_t>(product /
                                 (static_cast<unsigned __int128>(row.bytes) + kUnknownSizeShare));
}

} // namespace

DownloadFigures ComputeDownloadFigures(const std::vector<DownloadRowProgress> &rows, int current) {
    DownloadFigures figures;
    for (const DownloadRowProgress &row : rows) {
        figures.overallTotal += RowWeight(row);
        figures.overallDone += RowDone(row);
    }
    // A current index out of range, such as -1, leaves the current figures at zero.
    if (current >= 0 && static_cast<std::size_t>(current) < rows.size()) {
        const DownloadRowProgress &row = rows[static_cast<std::size_t>(current)];
        figures.currentBytes = row.bytes;
        figures.currentDone = RowDone(row);
        figures.currentWeight = RowWeight(row);
        // The announced size comes first, then the expected size, then the bytes once completed;
        // otherwise 0, meaning unknown.
        figures.currentSize = row.announcedSize != 0  ? row.announcedSize
                              : row.expectedSize != 0 ? row.expectedSize
                              : row.completed         ? row.bytes
                                                      : 0;
    }
    return figures;
}

DownloadProgressTexts FormatDownloadProgress(const DownloadFigures &figures, std::string_view name,
                                             TransferState state) {
    DownloadProgressTexts texts;
    texts.overall =
        FormatUiString(ui_text::kOverallProgress,
                       static_cast<int64_t>(Percent(figures.overallDone, figures.overallTotal)),
                       ByteSizeText(figures.overallDone), ByteSizeText(figures.overallTotal));
    const uint64_t bytes = figures.currentBytes;
    const uint64_t size = figures.currentSize;
    // Paused and succeeded are chosen before any size test, so they hide the byte counts even when
    // a size is known.
    if (state == TransferState::kPaused) {
        texts.current = LoadUiString(ui_text::kPaused);
        texts.column = texts.current;
    } else if (state == TransferState::kSucceeded) {
        texts.current = LoadUiString(ui_text::kDownloadCompleted);
        texts.column = LoadUiString(ui_text::kCompleted);
    } else if (size == 0) {
        texts.column = ByteSizeText(bytes);
        texts.current =
            FormatUiString(ui_text::kDownloadProgressUnknownSize, std::string(name), texts.column);
    } else {
        const int64_t percent = Percent(bytes, size);
        texts.current = FormatUiString(ui_text::kDownloadProgress, std::string(name), percent,
                                       ByteSizeText(bytes), ByteSizeText(size));
        // With a known size, the column shows only the percentage, such as "40%".
        texts.column = FormatUiText("%d%%", {percent});
    }
    return texts;
}

} // namespace krv::setup
