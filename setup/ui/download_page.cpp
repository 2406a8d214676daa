/*
 * Runs the wizard page that downloads the installer's items one by one, with a list of rows,
 * overall and current progress bars, remaining time, the target path and a pause button. A
 * downloader worker reports from its own thread through BeginItem, Advance, EndItem and OnError.
 * Each report is posted to the interface thread stamped with m_generation, and a stamp that is out
 * of date or a set m_abort drops it. StartRow launches the current row; RowEnded waits until the
 * worker is idle and then moves on, wrapping around until it is back at m_cycleFirst. The end
 * shows a failure message, or enables Next and may press it.
 */
#include "download_page.h"

#include "download_codes.h"
#include "files.h"
#include "log.h"
#include "messages.h"
#include "plain_text.h"
#include "prerequisite_installer.h"
#include "prerequisite_model.h"
#include "progress_window.h"
#include "system.h"
#include "ui_dispatcher.h"
#include "ui_strings.h"
#include "wizard_texts.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

#include <unistd.h>

namespace krv::setup {
namespace {

// An error code for which the row is restarted, up to kMaxShortTransferRestarts times, instead of
// failing. kRowFailed is the code passed to RowEnded for a failed row.
constexpr uint32_t kShortTransfer = 0xE000000Fu;
constexpr int kRowFailed = 5;
// The delay at which RestartRow and RowEnded look again while the worker still runs.
constexpr int kPollMs = 5;
// The state column keeps this width whatever it says (a long error is
// shortened, whole in its tooltip); the address takes the rest.
constexpr int kStateColumnWidth = 80;

// A bar shows 64-bit counts: both are scaled down until the range fits.
void SetBar(QProgressBar *bar, uint64_t value, uint64_t maximum) {
    // Example: a maximum of 5,000,000,000 is above the int limit of 2,147,483,647. A shift of 1
    // gives 2,500,000,000, still too large, and a shift of 2 gives 1,250,000,000, which fits. The
    // value is clamped to the maximum first, so the bar never passes its range.
    int shift = 0;
    while ((maximum >> shift) > static_cast<uint64_t>(std::numeric_limits<int>::max()))
        ++shift;
    SetBarRange(bar, static_cast<int>(maximum >> shift));
    bar->setValue(static_cast<int>(std::min(value, maximum) >> shift));
}

// The user cannot move the list's selection; the page moves it.
class ClickBlocker : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning true swallows the event. Only presses, double clicks and keys are stopped;
    // painting and hover still pass.
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

DownloadPage::DownloadPage(WizardSheet &sheet)
    : WizardPage(sheet, wizard_page::kDownload, true, QStringLiteral("Загрузка компонентов"),
                 QStringLiteral("Пожалуйста, подождите, пока загружаются выбранные компоненты.")) {
    m_list = MakeList("1007", {ui_text::kLinkColumn, ui_text::kSizeColumn, ui_text::kStateColumn},
                      {0, 70, kStateColumnWidth});
    // An address keeps its file name in sight: it is shortened in the middle.
    m_list->setTextElideMode(Qt::ElideMiddle);
    // Qt delivers mouse events of a list to its viewport and key events to the list itself, so the
    // filter is installed on both.
    m_list->setFocusPolicy(Qt::NoFocus);
    auto *blocker = new ClickBlocker(m_list);
    m_list->viewport()->installEventFilter(blocker);
    m_list->installEventFilter(blocker);

    m_overallText = AsPlainText(new QLabel(this));
    m_overallText->setObjectName("1013");
    m_overallBar = new QProgressBar(this);
    m_overallBar->setObjectName("1009");
    m_overallBar->setTextVisible(false);
    m_currentText = AsPlainText(new QLabel(this));
    m_currentText->setObjectName("1012");
    m_currentBar = new QProgressBar(this);
    m_currentBar->setObjectName("1008");
    m_currentBar->setTextVisible(false);
    // Also the server's words when a download fails.
    m_speedText = AsPlainText(new QLabel(QStringLiteral("0 КБ/с"), this));
    m_speedText->setObjectName("1014");
    // A long path is shortened in its middle, so that its file name shows;
    // its tooltip holds all of it.
    m_pathText = new ElidedLabel(this);
    m_pathText->setObjectName("1031");
    m_pathText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pathText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pause = new QPushButton(UiText(ui_text::kPause), this);
    m_pause->setObjectName("1011");
    m_autoInstall = new QCheckBox(
        DialogText(
            wizard_page::kDownload, 1026,
            QStringLiteral("Автоматически установить необходимые программы после загрузки.")),
        this);
    m_autoInstall->setObjectName("1026");

    Body()->addWidget(m_list, 1);
    Body()->addWidget(m_overallText);
    Body()->addWidget(m_overallBar);
    Body()->addWidget(m_currentText);
    Body()->addWidget(m_currentBar);
    auto *details = new QFormLayout();
    details->setHorizontalSpacing(kWizardControlGap);
    details->addRow(DialogText(wizard_page::kDownload, 1039, QStringLiteral("Оставшееся время:")),
                    m_speedText);
    details->addRow(DialogText(wizard_page::kDownload, 1038, QStringLiteral("Сохранение в:")),
                    m_pathText);
    auto *row = new QHBoxLayout();
    row->addLayout(details, 1);
    row->addWidget(m_pause, 0, Qt::AlignTop);
    Body()->addLayout(row);
    Body()->addWidget(m_autoInstall);

    // A one-second tick drives the speed and remaining-time text. It starts only in OnSetActive,
    // and only when the environment allows timers.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    connect(m_pause, &QPushButton::clicked, this, [this] { TogglePause(); });
    const WizardEnvironment &environment = sheet.Environment();
    // A factory from the environment takes precedence; otherwise the session downloader is used.
    // Either way, this page receives the reports.
    m_downloader = environment.downloaderFactory
                       ? environment.downloaderFactory(this)
                       : SessionDownloaderFactory(nullptr, environment.messages)(this);
}

DownloadPage::~DownloadPage() {
    // The worker reports to this page: it stops before the page goes.
    StopWork();
    m_downloader.reset();
}

// m_abort is set first so that reports still queued are dropped. Processing events while waiting
// lets a worker that is blocked on this thread finish before Wait joins it.
void DownloadPage::StopWork() {
    m_abort = true;
    m_paused = false;
    m_timer->stop();
    // A worker waiting for an answer of this thread (a prompt) gets it.
    UiDispatcher::WaitProcessingEvents([this] { return !m_downloader->IsRunning(); });
    m_downloader->Wait();
}

// The generation is read when the report is posted, on the worker thread, and compared again when
// it runs on the interface thread. Example: if StartRow moves the generation from 4 to 5, reports
// queued under 4 are discarded.
void DownloadPage::Post(std::function<void()> fn) {
    const uint64_t generation = m_generation.load();
    UiDispatcher::Post(this, [this, generation, fn = std::move(fn)] {
        // A download given up (abort set) or one before the current one
        // reports nothing more.
        if (generation == m_generation.load() && !m_abort)
            fn();
    });
}

// topLevelItem gives null for m_current of -1, so no row is written while none is current.
void DownloadPage::SetColumn(int column, const std::string &text) {
    if (QTreeWidgetItem *item = m_list->topLevelItem(m_current))
        SetCellText(item, column, QString::fromStdString(text));
}

DownloadFigures DownloadPage::Figures() const {
    std::vector<DownloadRowProgress> rows;
    rows.reserve(m_rows.size());
    for (const Row &row : m_rows)
        rows.push_back(row.progress);
    return ComputeDownloadFigures(rows, m_current);
}

// Requires m_current to be a valid row index; it is never -1 here.
DownloadRowProgress &DownloadPage::CurrentProgress() {
    return m_rows[static_cast<std::size_t>(m_current)].progress;
}

void DownloadPage::ShowBars() {
    const DownloadFigures figures = Figures();
    SetBar(m_overallBar, figures.overallDone, figures.overallTotal);
    SetBar(m_currentBar, figures.currentDone, figures.currentWeight);
}

// Next and Finish stay disabled until a cycle ends without failures. Auto-install is offered and
// checked only when no prerequisite needs a web site opened; otherwise it is unchecked and locked.
void DownloadPage::OnSetActive() {
    m_active = true;
    if (Sheet().Environment().timers && !m_timer->isActive())
        m_timer->start();
    Sheet().EnableWizardControl(wizard_button::kNext, false);
    Sheet().EnableWizardControl(wizard_button::kFinish, false);
    m_failures = 0;
    if (m_cameBack) {
        m_cameBack = false;
        // The download left paused is given up; the cycle starts again at
        // the first row (a file already finished is fetched again, a partial
        // one continues from its ".part" file).
        m_abort = true;
        m_paused = false;
        // The new generation drops reports of the download that was given up.
        ++m_generation;
        UiDispatcher::WaitProcessingEvents([this] { return !m_downloader->IsRunning(); });
        m_downloader->Wait();
    }
    FillList(true);
    const bool sites = Sheet().Installer().AnyPrerequisiteToOpenSite();
    m_autoInstall->setChecked(!sites);
    m_autoInstall->setEnabled(!sites);
}

void DownloadPage::FillList(bool start) {
    m_list->clear();
    m_rows.clear();
    m_cycleOver = false;
    for (const DownloadItem &item : Sheet().Installer().Downloads().Items()) {
        Row row;
        row.url = item.url;
        row.expectedSize = item.expectedSize;
        row.progress.expectedSize = item.expectedSize;
        row.prerequisiteIndex = item.prerequisiteIndex;
        auto *entry = new QTreeWidgetItem(m_list);
        SetCellText(entry, 0, QString::fromStdString(item.url));
        entry->setData(0, Qt::UserRole, item.prerequisiteIndex);
        entry->setText(1, item.expectedSize
                              ? QString::fromStdString(FormatByteSize(item.expectedSize, false))
                              : QStringLiteral("???"));
        SetCellText(entry, 2, UiText(ui_text::kDownloadWaiting));
        m_rows.push_back(row);
    }
    m_current = -1;
    m_currentSize = 0;
    ShowBars();
    if (!start)
        return;
    // The cycle begins and ends at row 0: RowEnded stops when the next index wraps back to
    // m_cycleFirst.
    m_current = 0;
    m_cycleFirst = 0;
    if (m_rows.empty()) {
        // Nothing to fetch: the cycle is over at once.
        m_current = -1;
        // With no rows, RowEnded sets m_current to m_cycleFirst, which matches at once, so it runs
        // the end-of-cycle steps.
        RowEnded(0);
        return;
    }
    StartRow();
}

// Resets the row's progress, takes its target path and sets up the check with the expected size
// and, if a prerequisite record exists, its MD5. Back, Finish and pause stay disabled until the
// first BeginItem report. The generation rises before Start so that earlier reports are dropped.
// An error returned by Start itself is handled at once, without posting.
void DownloadPage::StartRow() {
    Row &row = m_rows[static_cast<std::size_t>(m_current)];
    // The row starts again from what its ".part" file holds, which the
    // first report counts again.
    row.progress.bytes = 0;
    row.progress.announcedSize = 0;
    row.progress.completed = false;
    const DownloadList &downloads = Sheet().Installer().Downloads();
    const DownloadItem &item = downloads.Items()[static_cast<std::size_t>(m_current)];
    m_currentSize = row.expectedSize;
    m_succeeded = false;
    m_list->setCurrentItem(m_list->topLevelItem(m_current));
    m_abort = false;
    m_paused = false;
    m_pause->setText(UiText(ui_text::kPause));
    m_firstAdvance = true;
    m_target = downloads.GetDownloadTargetPath(item);
    const SetupSettings &settings = Sheet().Settings();
    const PrerequisiteRecord *record =
        HasRecord(row) ? &settings.prerequisites[static_cast<std::size_t>(row.prerequisiteIndex)]
                       : nullptr;
    m_name = record ? record->name : std::string();
    m_check = DownloadCheck(&Sheet().Installer().Downloads(), m_target, row.expectedSize,
                            record ? record->md5 : std::string());
    m_seconds = 0;
    m_speedBase = 0;
    m_pathText->SetFullText(QString::fromStdString(m_target));
    ShowBars();
    UpdateTexts();
    Sheet().EnableWizardControl(wizard_button::kBack, false);
    Sheet().EnableWizardControl(wizard_button::kFinish, false);
    m_pause->setEnabled(false);
    LogLine("Started download from:" + row.url + ". Saving file to:" + m_target);
    ++m_generation;
    m_downloader->SetKeeping(Sheet().Installer().Downloads().Keeping());
    const uint32_t error = m_downloader->Start(row.url, m_target);
    if (error != 0)
        HandleError({}, error);
}

// ---- the downloader's reports

void DownloadPage::BeginItem(uint64_t size, std::string_view) {
    // The size check runs on the worker thread. Only its result goes to the interface thread.
    const bool accepted = m_check.Announce(size);
    Post([this, size, accepted] { HandleBeginItem(size, accepted); });
}

void DownloadPage::Advance(uint64_t bytes) {
    Post([this, bytes] { HandleAdvance(bytes); });
}

void DownloadPage::EndItem(int) {
    // A download given up is not checked (nor its file deleted).
    if (m_abort)
        return;
    // The check runs on the worker thread. Its callback posts ShowChecking, and the verdict
    // follows in a later post.
    const int verdict = m_check.Finish([this] { Post([this] { ShowChecking(); }); });
    Post([this, verdict, size = m_check.FileSize()] { HandleEndItem(verdict, size); });
}

void DownloadPage::OnError(std::string_view text, uint32_t code) {
    Post([this, text = std::string(text), code] { HandleError(text, code); });
}

// The first report re-enables Back and pause. A size of 0 leaves the expected size as it was. When
// a size was expected and the check refused the announced one, the row fails now. When none was
// expected, the announced size becomes the row's size and its column.
void DownloadPage::HandleBeginItem(uint64_t size, bool sizeAccepted) {
    Sheet().EnableWizardControl(wizard_button::kBack, true);
    Sheet().EnableWizardControl(wizard_button::kFinish, false);
    m_pause->setEnabled(true);
    Row &row = m_rows[static_cast<std::size_t>(m_current)];
    if (size < 1)
        return;
    m_currentSize = size;
    row.progress.announcedSize = size;
    if (row.progress.expectedSize != 0) {
        if (!sizeAccepted)
            RefuseSize(true);
        return;
    }
    row.expectedSize = size;
    row.progress.bytes = 0;
    ShowBars();
    SetColumn(1, ByteSizeText(size));
}

// Reports are increments added to the row's total. The first one, from a resumed file, becomes the
// speed base. Example: 300 KB held, then 500 KB more after 5 seconds: Tick shows (800 − 300) / 5 =
// 100 KB/s.
void DownloadPage::HandleAdvance(uint64_t bytes) {
    if (m_firstAdvance) {
        // The first report is what a resumed file already held.
        m_firstAdvance = false;
        m_speedBase = bytes;
    }
    CurrentProgress().bytes += bytes;
    ShowBars();
}

// A negative index means the row has no prerequisite record.
bool DownloadPage::HasRecord(const Row &row) {
    return row.prerequisiteIndex >= 0 && static_cast<std::size_t>(row.prerequisiteIndex) <
                                             Sheet().Settings().prerequisites.size();
}

// endNow is used when the size was refused at the start: the row ends here. After EndItem,
// HandleEndItem ends the row instead.
void DownloadPage::RefuseSize(bool endNow) {
    LogLine("Size of downloaded file is wrong. Received size:" + std::to_string(m_currentSize));
    ++m_failures;
    SetColumn(2, LoadUiString(ui_text::kWrongSize));
    if (endNow) {
        // The rest of this download's reports are dropped.
        m_abort = true;
        RowEnded(kRowFailed);
    }
}

// The worker is about to compute the file's MD5: the row says so and the
// page cannot be left or paused until the answer is in.
void DownloadPage::ShowChecking() {
    Sheet().EnableWizardControl(wizard_button::kBack, false);
    m_pause->setEnabled(false);
    m_speedText->clear();
    m_active = false;
    SetColumn(2, LoadUiString(ui_text::kCheckingMd5));
}

// Each verdict ends with RowEnded(0): a wrong size or MD5 is counted in m_failures rather than in
// the end code.
void DownloadPage::HandleEndItem(int verdict, uint64_t fileSize) {
    const Row &row = m_rows[static_cast<std::size_t>(m_current)];
    if (verdict == download_check::kWrongSize) {
        m_currentSize = fileSize;
        RefuseSize(false);
    } else if (verdict == download_check::kWrongMd5) {
        LogLine("MD5 of downloaded file is invalid.");
        ++m_failures;
        SetColumn(2, LoadUiString(ui_text::kCorruptFileDeleted));
        // Errors are handled again once the next row starts.
        m_active = true;
    } else {
        if (HasRecord(row)) {
            SetupSettings &settings = Sheet().Settings();
            SetDownloadedFlag(settings, row.prerequisiteIndex, true);
            if (!settings.prerequisites[static_cast<std::size_t>(row.prerequisiteIndex)]
                     .md5.empty()) {
                // After ShowChecking the page is usable again.
                Sheet().EnableWizardControl(wizard_button::kBack, true);
                m_pause->setEnabled(true);
                m_active = true;
            }
        }
        LogLine("Download completed succesfully.");
        m_succeeded = true;
        // The row counts whole; a file of unknown size shows the size it has.
        DownloadRowProgress &progress = CurrentProgress();
        progress.completed = true;
        if (progress.expectedSize == 0)
            SetColumn(1, ByteSizeText(progress.bytes));
        ShowBars();
        UpdateTexts();
        SetColumn(2, LoadUiString(ui_text::kCompleted));
    }
    RowEnded(0);
}

// Cancel ends the wizard. Other errors are only logged while m_active is false, during the MD5
// check, or when no row is current. The count of short-transfer restarts lives in the row, so it
// holds across restarts until FillList makes new rows.
void DownloadPage::HandleError(const std::string &text, uint32_t code) {
    if (code == download_code::kCancelled) {
        // The setup was stopped: the wizard ends, and the run with it.
        LogLine("Download was canceled.");
        m_abort = true;
        m_timer->stop();
        Sheet().PressButton(wizard_button::kCancel);
        return;
    }
    LogLine("Download failed. Error:" + GetInternetErrorText(code));
    if (!m_active || m_current < 0)
        return;
    Row &row = m_rows[static_cast<std::size_t>(m_current)];
    if (code == kShortTransfer && row.shortRestarts < kMaxShortTransferRestarts) {
        ++row.shortRestarts;
        RestartRow();
        return;
    }
    row.failed = true;
    // A folder or lock file refused comes with the sentence that names it
    // and says what to do: the row keeps it (whole in its tooltip) past the
    // end of the cycle.
    SetColumn(2,
              FormatUiString(ui_text::kDownloadError, text.empty() ? GetUiErrorText(code) : text));
    ++m_failures;
    RowEnded(kRowFailed);
}

// ---- sequencing on the user-interface thread

void DownloadPage::RestartRow() {
    // Abort and a new generation silence the running download. The row is polled every kPollMs
    // until the worker stops; StartRow then clears m_abort.
    m_abort = true;
    ++m_generation;
    if (m_downloader->IsRunning()) {
        QTimer::singleShot(kPollMs, this, [this] { RestartRow(); });
        return;
    }
    m_downloader->Wait();
    StartRow();
}

// A pending poll checks the generation, so a restart or a new cycle cancels it. Example: with 3
// rows and m_cycleFirst 0, row 2 moves to (2 + 1) % 3 = 0, which ends the cycle.
void DownloadPage::RowEnded(int code) {
    if (m_downloader->IsRunning()) {
        const uint64_t generation = m_generation.load();
        QTimer::singleShot(kPollMs, this, [this, code, generation] {
            if (generation == m_generation.load())
                RowEnded(code);
        });
        return;
    }
    m_downloader->Wait();
    if (m_rows.empty())
        m_current = m_cycleFirst;
    else
        m_current = m_current < 0 ? 0 : (m_current + 1) % static_cast<int>(m_rows.size());
    if (m_current != m_cycleFirst) {
        StartRow();
        return;
    }
    // The cycle is over.
    m_cycleOver = true;
    m_timer->stop();
    m_speedText->clear();
    m_pathText->SetFullText({});
    m_pause->setEnabled(false);
    // After failures only Back is offered; Next stays disabled.
    if (m_failures > 0) {
        Sheet().Environment().messages.MessageBoxFromStrings(this, ui_text::kSomeNotDownloaded,
                                                             std::nullopt, mb::kIconError);
        m_cameBack = false;
        Sheet().EnableWizardControl(wizard_button::kBack, true);
        return;
    }
    Sheet().EnableWizardControl(wizard_button::kBack, true);
    Sheet().EnableWizardControl(wizard_button::kNext, true);
    if (m_autoInstall->isChecked())
        Sheet().PostPressButton(wizard_button::kNext);
}

// Only the flag and texts change here. Resuming restarts the speed measurement at the bytes held
// now.
void DownloadPage::TogglePause() {
    m_paused = !m_paused;
    if (m_paused) {
        m_pause->setText(UiText(ui_text::kResume));
        m_speedText->clear();
        UpdateTexts();
        SetColumn(2, LoadUiString(ui_text::kPaused));
    } else {
        m_pause->setText(UiText(ui_text::kPause));
        m_seconds = 0;
        m_speedBase = CurrentBytes();
    }
}

// The first tick after a start or resume shows speed 0, because m_seconds is 0. A byte count below
// the base, after a restart, also gives 0. Example: a base of 1,000,000, 4,000,000 bytes and 3
// seconds give 1,000,000 bytes per second.
void DownloadPage::Tick() {
    if (m_paused || !m_active)
        return;
    const DownloadFigures figures = Figures();
    const uint64_t bytes = figures.currentBytes;
    const uint64_t speed =
        m_seconds == 0 || bytes < m_speedBase ? 0 : (bytes - m_speedBase) / m_seconds;
    m_speedText->setText(
        QString::fromStdString(RemainingTimeText(speed, figures.currentSize, bytes)));
    UpdateTexts();
    ++m_seconds;
}

// Paused takes precedence over succeeded. The overall text is always refreshed; the current text
// and the state column only while a row is current.
void DownloadPage::UpdateTexts() {
    const TransferState state = m_paused      ? TransferState::kPaused
                                : m_succeeded ? TransferState::kSucceeded
                                              : TransferState::kRunning;
    const DownloadProgressTexts texts = FormatDownloadProgress(Figures(), m_name, state);
    m_overallText->setText(QString::fromStdString(texts.overall));
    if (m_current < 0)
        return;
    m_currentText->setText(QString::fromStdString(texts.current));
    SetColumn(2, texts.column);
}

// ---- wizard notifications

int DownloadPage::OnWizardBack() {
    // Going back pauses the download and marks it, so OnSetActive later gives it up and starts the
    // cycle again.
    m_pausedBeforeBack = m_paused;
    m_cameBack = true;
    m_paused = true;
    return wizard_move::kDefault;
}

// Sites to open come before installation; without them, Next goes straight to installing.
int DownloadPage::OnWizardNext() {
    m_cameBack = false;
    return Sheet().Installer().AnyPrerequisiteToOpenSite() ? wizard_page::kOpenSites
                                                           : wizard_page::kInstall;
}

} // namespace krv::setup
