/*
 * A modal wizard dialog that holds its pages in a stacked widget, with Back, Next, Finish and
 * Cancel buttons below. Each move asks the current page first: OnWizardBack or OnWizardNext
 * answers stay, default (the neighbouring page) or a page id. SetCurrentPage then deactivates the
 * old page, resets the Finish button and activates the new one. Pages share the sheet's settings,
 * installer and environment, and draw its header or background picture, loaded once from resource
 * blocks with generated gradients as defaults. A factory here gives pages downloaders backed by
 * DownloadSession.
 */
#include "wizard_sheet.h"

#include "credentials.h"
#include "download_page.h"
#include "download_session.h"
#include "install_page.h"
#include "open_sites_page.h"
#include "plain_text.h"
#include "prerequisite_installer.h"
#include "prerequisite_model.h"
#include "program_icon.h"
#include "selection_page.h"
#include "settings.h"
#include "toolkit_language.h"
#include "ui_dispatcher.h"
#include "ui_strings.h"
#include "wizard_text_pages.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace krv::setup {
namespace {

// Height of the header band and of the default header picture.
constexpr int kHeaderHeight = 64;

// A picture of our own: a soft gradient with a band, as PNG bytes.
std::string GradientPicture(int width, int height, QColor from, QColor to, bool vertical) {
    // The picture is encoded as PNG in memory, so it can serve as the fallback for a picture block
    // and be loaded the same way as one.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, vertical ? 0 : width, vertical ? height : 0);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // A vertical picture shades from top to bottom and gets a translucent white band over its left
    // third. A horizontal one shades from left to right and gets a 4-pixel band at three quarters
    // of its width, at x = 372 for a width of 497.
    painter.fillRect(vertical ? QRect(0, 0, width / 3, height) : QRect(width * 3 / 4, 0, 4, height),
                     QColor(255, 255, 255, 60));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QBuffer::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The header band: the header picture over the page's width with the title
// and subtitle drawn on it, then the etched line under it.
class HeaderBand : public QWidget {
  public:
    // The title and subtitle sit over the painted picture; the subtitle is indented 22 pixels
    // further than the title.
    HeaderBand(WizardSheet &sheet, const QString &title, const QString &subtitle, QWidget *parent)
        : QWidget(parent), m_sheet(sheet) {
        setObjectName("HeaderBitmap");
        setFixedHeight(kHeaderHeight);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(22, 8, 22, 8);
        auto *titleLabel = AsPlainText(new QLabel(title, this));
        titleLabel->setObjectName("1052");
        titleLabel->setFont(sheet.TitleFont());
        auto *subtitleLabel = AsPlainText(new QLabel(subtitle, this));
        subtitleLabel->setObjectName("1053");
        subtitleLabel->setWordWrap(true);
        subtitleLabel->setContentsMargins(22, 0, 0, 0);
        layout->addWidget(titleLabel);
        layout->addWidget(subtitleLabel);
        layout->addStretch();
    }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QPixmap picture = m_sheet.HeaderPicture();
        // The picture is stretched to the band; with no picture, the band is filled with the
        // palette's base colour.
        if (picture.isNull())
            painter.fillRect(rect(), palette().base());
        else
            painter.drawPixmap(rect(), picture);
    }

  private:
    WizardSheet &m_sheet;
};

// Adapts a DownloadSession to the pages' PageDownloader interface. Each call goes straight to the
// session, and Start supplies fixed values for the session's other arguments.
class SessionDownloader : public PageDownloader {
  public:
    SessionDownloader(CredentialProvider *credentials, ProgressSink *sink, SetupMessages messages)
        : m_session(credentials, {}, sink, std::move(messages)) {}
    uint32_t Start(const std::string &url, const std::string &target) override {
        return m_session.Start(url, target, nullptr, true, {}, false);
    }
    bool IsRunning() const override { return m_session.IsRunning(); }
    uint32_t Wait() override { return m_session.Wait(); }
    uint32_t GetErrorCode() const override { return m_session.GetErrorCode(); }
    void SetKeeping(DownloadKeeping keeping) override { m_session.SetKeeping(std::move(keeping)); }

  private:
    DownloadSession m_session;
};

} // namespace

// These texts and pictures are used when no resource block replaces them: a vertical 164 by 314
// background, and a horizontal header 497 wide and as high as the band.
WizardResources WizardResources::Defaults() {
    WizardResources resources;
    resources.componentsText =
        "<h3>Telmar 2.3</h3>"
        "<p>Программа установит сервисную консоль Telmar и драйвер фискальных регистраторов "
        "KRV-T100 и KRV-T200 с модемом KRV-L5.</p>"
        "<p>Перед установкой мастер проверит, какие программы нужны для работы приложения, "
        "загрузит и установит недостающие.</p>"
        "<p>Нажмите <b>Далее</b>, чтобы продолжить.</p>";
    resources.licenseText =
        "<h3>Лицензионное соглашение Telmar 2.3</h3>"
        "<p>Программное обеспечение предоставляется для обслуживания фискальных регистраторов "
        "KRV-T100 и KRV-T200. Используя его, вы соглашаетесь с условиями поставщика.</p>"
        "<p>Программное обеспечение предоставляется «как есть», без каких-либо гарантий.</p>";
    resources.backgroundPicture =
        GradientPicture(164, 314, QColor(32, 72, 140), QColor(150, 190, 235), true);
    resources.headerPicture =
        GradientPicture(497, kHeaderHeight, QColor(255, 255, 255), QColor(200, 218, 240), false);
    return resources;
}

// An empty block counts as missing, so the fallback is used.
std::string WizardBlock(std::string_view kind, uint32_t id, const std::string &fallback) {
    std::string block = LoadResourceBlock(kind, id);
    return block.empty() ? fallback : block;
}

PageDownloaderFactory SessionDownloaderFactory(CredentialProvider *credentials,
                                               SetupMessages messages) {
    // The factory captures the credentials and messages; each call makes a new downloader that
    // reports to the sink it is given.
    return [credentials, messages](ProgressSink *sink) -> std::unique_ptr<PageDownloader> {
        return std::make_unique<SessionDownloader>(credentials, sink, messages);
    };
}

QString UiText(uint32_t id) {
    return QString::fromStdString(LoadUiString(id));
}

// Text of one control of a dialog in the resources, or the fallback when that text is empty.
QString DialogText(uint32_t dialog, uint32_t control, const QString &fallback) {
    const std::string text = LoadDialogText(dialog, control);
    return text.empty() ? fallback : QString::fromStdString(text);
}

// ---- WizardPage

QTreeWidget *WizardPage::MakeList(const char *name, const std::vector<uint32_t> &titles,
                                  const std::vector<int> &widths) {
    // Column 0 always stretches and widths[0] is not read. For later columns, kFitColumn fits the
    // contents, a positive value fixes the width, and any other value keeps the header's default.
    auto *list = new QTreeWidget(this);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    QStringList labels;
    for (uint32_t id : titles)
        labels << UiText(id);
    list->setHeaderLabels(labels);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (std::size_t column = 1; column < widths.size(); ++column) {
        if (widths[column] == kFitColumn)
            list->header()->setSectionResizeMode(static_cast<int>(column),
                                                 QHeaderView::ResizeToContents);
        else if (widths[column] > 0)
            list->setColumnWidth(static_cast<int>(column), widths[column]);
    }
    return list;
}

void SetCellText(QTreeWidgetItem *item, int column, const QString &text) {
    item->setText(column, text);
    // The tooltip holds the same text as plain text, so the whole value can be read when the cell
    // is too narrow.
    item->setToolTip(column, PlainToolTip(text));
}

void WizardPage::ConnectRowMenu(QTreeWidget *list, std::function<QMenu *(int row)> menuOf) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QTreeWidget::customContextMenuRequested, this,
            [list, menuOf = std::move(menuOf)](const QPoint &at) {
                // A right-click away from any row shows no menu.
                QTreeWidgetItem *item = list->itemAt(at);
                if (!item)
                    return;
                // The row is made current first, so the menu acts on the row the user sees marked.
                list->setCurrentItem(item);
                QMenu *menu = menuOf(list->indexOfTopLevelItem(item));
                menu->exec(list->viewport()->mapToGlobal(at));
                // exec blocks until the menu closes; deleteLater then frees the menu from menuOf
                // once control is back in the event loop.
                menu->deleteLater();
            });
}

WizardPage::WizardPage(WizardSheet &sheet, int id, bool header, const QString &title,
                       const QString &subtitle)
    : QWidget(nullptr), m_sheet(sheet), m_id(id), m_header(header) {
    // The page's object name is its id.
    setObjectName(QString::number(id));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (header) {
        // Resource texts for controls 1052 and 1053 of the page's dialog replace the given title
        // and subtitle when they are present.
        outer->addWidget(new HeaderBand(sheet, DialogText(static_cast<uint32_t>(id), 1052, title),
                                        DialogText(static_cast<uint32_t>(id), 1053, subtitle),
                                        this));
        auto *line = new QFrame(this);
        line->setObjectName("HeaderLine");
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        outer->addWidget(line);
    }
    m_body = new QVBoxLayout();
    m_body->setContentsMargins(22, 10, 22, 10);
    // The page's rows keep the gap of the rest of the wizard (the outer
    // layout's 0 would pass down to them).
    m_body->setSpacing(kWizardControlGap);
    outer->addLayout(m_body, 1);
}

bool WizardPage::OnWizardFinish() {
    // Finishing clears the cancel flag; ShowWizard needs both m_finished and a clear flag to
    // report success.
    m_sheet.SetCancelFlag(false);
    return true;
}

void WizardPage::paintEvent(QPaintEvent *event) {
    // Only pages without a header show the background picture, stretched over the whole page under
    // the page's own painting.
    if (!m_header) {
        const QPixmap background = m_sheet.BackgroundPicture();
        if (!background.isNull()) {
            QPainter painter(this);
            painter.drawPixmap(rect(), background);
        }
    }
    QWidget::paintEvent(event);
}

// ---- WizardSheet

WizardSheet::WizardSheet(SetupSettings &settings, PrerequisiteInstaller &installer,
                         WizardEnvironment environment, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_installer(installer),
      m_environment(std::move(environment)) {
    // The window has a title bar, system menu and close button; the size grip still lets the user
    // enlarge it.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setModal(true);
    SetProgramIcon(*this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_line = new QFrame(this);
    m_line->setObjectName("12326");
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(m_line);
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(11, 4, 11, 0);
    buttons->addStretch();
    // The buttons of the toolkit's wizard, in its language.
    const WizardButtonTexts texts = ToolkitWizardButtonTexts();
    m_back = new QPushButton(texts.back, this);
    m_next = new QPushButton(texts.next, this);
    m_finish = new QPushButton(texts.finish, this);
    m_cancel = new QPushButton(texts.cancel, this);
    // The four are as wide as each other, and each leaves two average
    // characters of room either side of its text: the toolkit's own width
    // leaves a long word ("Завершить") touching the button's edges.
    int width = 0;
    // Ampersands are removed because they mark mnemonics and are not drawn. For example, a text 30
    // pixels wide with an average character width of 6 asks for 54; if one button's size hint is
    // 80, all four get at least 80.
    for (QPushButton *button : {m_back, m_next, m_finish, m_cancel}) {
        const QFontMetrics metrics = button->fontMetrics();
        const QString text = button->text().remove(QLatin1Char('&'));
        width = std::max({width, button->sizeHint().width(),
                          metrics.horizontalAdvance(text) + 4 * metrics.averageCharWidth()});
    }
    for (QPushButton *button : {m_back, m_next, m_finish, m_cancel}) {
        // Auto-default is off, so Enter always goes to Next, the single default button.
        button->setAutoDefault(false);
        button->setMinimumWidth(width);
        buttons->addWidget(button);
    }
    m_next->setDefault(true);
    layout->addLayout(buttons);
    connect(m_back, &QPushButton::clicked, this, [this] { Go(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { Go(+1); });
    connect(m_finish, &QPushButton::clicked, this, [this] { Finish(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

    const bool prereqsGiven = settings.prereqsGiven;
    // When the prerequisites are not given, the components page appears unless flag 'h' is set,
    // and the license page appears only with flag 'e'. The prerequisite, download, open-sites and
    // install pages are always added, in that order.
    if (!prereqsGiven && !HasSetupFlagLetter(settings, 'h'))
        m_pages.push_back(new ComponentsTextPage(*this));
    if (!prereqsGiven && HasSetupFlagLetter(settings, 'e'))
        m_pages.push_back(new LicensePage(*this));
    m_pages.push_back(new PrerequisiteSelectionPage(*this));
    m_pages.push_back(new DownloadPage(*this));
    m_pages.push_back(new OpenSitesPage(*this));
    m_pages.push_back(new PrerequisiteInstallPage(*this));
    for (WizardPage *page : m_pages)
        m_stack->addWidget(page);
    SetWizardTitle();
    // The sheet opens at least 560 by 420, or larger if its layout asks for more.
    resize(std::max(sizeHint().width(), 560), std::max(sizeHint().height(), 420));
}

WizardSheet::~WizardSheet() {
    // Pages stop their workers before the sheet they report to goes, and
    // before any page's destruction begins.
    for (WizardPage *page : m_pages)
        page->StopWork();
    for (WizardPage *page : m_pages) {
        m_stack->removeWidget(page);
        delete page;
    }
    m_pages.clear();
}

bool WizardSheet::ShowWizard() {
    // After exec returns, the current page is told it is no longer active. The result is true only
    // when Finish succeeded and no cancel followed.
    Start();
    exec();
    if (WizardPage *page = CurrentPage())
        page->OnKillActive();
    return m_finished && !m_cancelFlag;
}

void WizardSheet::Start() {
    // Runs only once, and activates the first page in m_pages.
    if (m_started || m_pages.empty())
        return;
    m_started = true;
    SetCurrentPage(m_pages.front()->Id());
}

WizardPage *WizardSheet::Page(int id) const {
    for (WizardPage *page : m_pages)
        if (page->Id() == id)
            return page;
    return nullptr;
}

int WizardSheet::IndexOf(int id) const {
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->Id() == id)
            return static_cast<int>(i);
    return -1;
}

bool WizardSheet::HasPageBefore(const WizardPage *page) const {
    // False for a null page, for the first page, and for a page not in the sheet.
    return page && IndexOf(page->Id()) > 0;
}

WizardPage *WizardSheet::CurrentPage() const {
    // The stack holds only WizardPage widgets, all added in the constructor.
    return static_cast<WizardPage *>(m_stack->currentWidget());
}

int WizardSheet::CurrentPageId() const {
    const WizardPage *page = CurrentPage();
    // 0 when no page is current.
    return page ? page->Id() : 0;
}

void WizardSheet::SetCurrentPage(int id) {
    WizardPage *page = Page(id);
    // Unknown ids are ignored, and the current page stays.
    if (!page)
        return;
    m_started = true;
    // The old page is deactivated only when it is a different page and is visible, so the first
    // activation and a repeat of the same page skip OnKillActive.
    if (WizardPage *old = CurrentPage(); old && old != page && old->isVisible())
        old->OnKillActive();
    m_stack->setCurrentWidget(page);
    // The buttons are reset before OnSetActive, so the page can then enable or disable them for
    // itself, as the selection page does.
    UpdateWizardButtons();
    page->OnSetActive();
    emit PageChanged(id);
}

void WizardSheet::UpdateWizardButtons() {
    // Only the first call can fix the minimum size, and only if the sheet is already visible;
    // otherwise showEvent fixes it.
    if (!m_firstActivationDone) {
        m_firstActivationDone = true;
        if (isVisible()) {
            m_minimumFixed = true;
            setMinimumSize(size());
        }
    }
    SetWizardTitle();
    // Finish needs every mandatory prerequisite done and, when the sheet has a license page, that
    // page's acceptance.
    bool finish = m_installer.MandatoryPrerequisitesDone();
    if (auto *licence = static_cast<LicensePage *>(Page(wizard_page::kLicense)))
        finish = finish && licence->Accepted();
    EnableWizardControl(wizard_button::kFinish, finish);
}

QPushButton *WizardSheet::Button(int id) const {
    switch (id) {
    case wizard_button::kBack:
        return m_back;
    case wizard_button::kNext:
        return m_next;
    case wizard_button::kFinish:
        return m_finish;
    case wizard_button::kCancel:
        return m_cancel;
    default:
        return nullptr;
    }
}

void WizardSheet::EnableWizardControl(int id, bool enable) {
    if (QPushButton *button = Button(id))
        button->setEnabled(enable);
}

bool WizardSheet::IsControlEnabled(int id) const {
    const QPushButton *button = Button(id);
    return button && button->isEnabled();
}

void WizardSheet::PressButton(int id) {
    // Back and Next are pressed only when they are enabled; Finish and Cancel act regardless of
    // their state.
    switch (id) {
    case wizard_button::kBack:
        if (m_back->isEnabled())
            Go(-1);
        break;
    case wizard_button::kNext:
        if (m_next->isEnabled())
            Go(+1);
        break;
    case wizard_button::kFinish:
        Finish();
        break;
    case wizard_button::kCancel:
        reject();
        break;
    default:
        break;
    }
}

void WizardSheet::PostPressButton(int id) {
    // Posted through UiDispatcher rather than pressed now; PressButton's enabled checks apply when
    // it runs.
    UiDispatcher::Post(this, [this, id] { PressButton(id); });
}

void WizardSheet::Go(int direction) {
    WizardPage *page = CurrentPage();
    if (!page)
        return;
    // A page answers kStay to block the move, kDefault to go to its neighbour, or the id of the
    // page to show.
    const int answer = direction < 0 ? page->OnWizardBack() : page->OnWizardNext();
    if (answer == wizard_move::kStay)
        return;
    int target = answer;
    if (answer == wizard_move::kDefault) {
        // From the third page, Back gives index 1; from the first page, index -1 is out of range
        // and nothing happens.
        const int index = IndexOf(page->Id()) + direction;
        if (index < 0 || index >= static_cast<int>(m_pages.size()))
            return;
        target = m_pages[static_cast<std::size_t>(index)]->Id();
    }
    SetCurrentPage(target);
}

void WizardSheet::Finish() {
    WizardPage *page = CurrentPage();
    // A page can refuse Finish by returning false; the dialog then stays open.
    if (page && !page->OnWizardFinish())
        return;
    m_finished = true;
    done(QDialog::Accepted);
}

void WizardSheet::reject() {
    // Cancel, and any other path to reject such as Escape, marks the run as cancelled.
    m_cancelFlag = true;
    m_finished = false;
    QDialog::reject();
}

void WizardSheet::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // The wizard cannot be made smaller than it opened.
    if (!m_minimumFixed) {
        // The flag is shared with UpdateWizardButtons, so the minimum size is fixed once, by
        // whichever sees the sheet shown first.
        m_minimumFixed = true;
        setMinimumSize(size());
    }
}

void WizardSheet::SetWizardTitle() {
    setWindowTitle(QString::fromStdString(m_environment.caption));
}

QFont WizardSheet::TitleFont() const {
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    return bold;
}

QPixmap WizardSheet::HeaderPicture() {
    // Both pictures load together on first use. A block that fails to load leaves its pixmap null,
    // which the header band and the pages treat as no picture.
    if (!m_picturesLoaded) {
        m_picturesLoaded = true;
        PictureControl picture;
        const std::string header =
            WizardBlock(kImageFile, kHeaderPictureBlock, m_environment.resources.headerPicture);
        if (picture.LoadFromMemory(header.data(), header.size()))
            m_header = picture.ToPixmap();
        const std::string background = WizardBlock(kImageFile, kBackgroundPictureBlock,
                                                   m_environment.resources.backgroundPicture);
        if (picture.LoadFromMemory(background.data(), background.size()))
            m_background = picture.ToPixmap();
    }
    return m_header;
}

QPixmap WizardSheet::BackgroundPicture() {
    // Called only so that the pictures get loaded.
    HeaderPicture();
    return m_background;
}

} // namespace krv::setup
