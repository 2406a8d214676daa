/*
 * A wizard page that lists the requirements whose installer state is "open site", with each one's
 * link. Double-clicking a row, or its menu, opens the link in a browser or copies it. Each
 * activation rebuilds the list from the settings and the installer's states, runs the installer's
 * open-sites pass, then enables Next when something is still to install and Finish otherwise.
 * Finish deselects every requirement and lets the wizard end only when nothing is left to process;
 * otherwise it reports the requirements still missing and goes back to the selection page.
 */
#include "open_sites_page.h"

#include "messages.h"
#include "plain_text.h"
#include "prerequisite_installer.h"
#include "prerequisite_model.h"
#include "ui_strings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace krv::setup {
OpenSitesPage::OpenSitesPage(WizardSheet &sheet)
    : WizardPage(sheet, wizard_page::kOpenSites, true, QStringLiteral("Открыть сайты"),
                 QStringLiteral("Необходимо установить следующие программы. Дважды щёлкните на "
                                "ссылке, чтобы открыть её в браузере.")) {
    // The requirement's name is narrow; the link takes the rest.
    m_list = MakeList("1007", {ui_text::kRequirementColumn, ui_text::kLinkColumn}, {});
    // The requirement column starts at 100 pixels and the user may resize it; the link column
    // takes whatever width is left.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 100);
    m_hint = AsPlainText(new QLabel(this));
    m_hint->setObjectName("1029");
    m_hint->setWordWrap(true);
    Body()->addWidget(m_list, 1);
    Body()->addWidget(m_hint);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        // indexOfTopLevelItem gives -1 for an item that isn't a top-level row, and OpenSiteOfRow
        // then does nothing.
        OpenSiteOfRow(m_list->indexOfTopLevelItem(item));
    });
    // Each right-clicked row gets its own menu, bound to that row number.
    ConnectRowMenu(m_list, [this](int row) { return RowMenu(row); });
}

void OpenSitesPage::OnSetActive() {
    PrerequisiteInstaller &installer = Sheet().Installer();
    const SetupSettings &settings = Sheet().Settings();
    m_list->clear();
    // Rows are added only for open-site requirements, so a row number is not a prerequisite index;
    // the row handlers read the link back from column 1 instead.
    for (std::size_t i = 0; i < settings.prerequisites.size(); ++i) {
        if (installer.GetPrerequisiteState(static_cast<int>(i)) != prereq_state::kOpenSite)
            continue;
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromStdString(settings.prerequisites[i].name));
        item->setText(1, QString::fromStdString(settings.prerequisites[i].source));
    }
    installer.OpenSitesPass(nullptr);
    // Back returns to the requirements.
    Sheet().EnableWizardControl(wizard_button::kBack, true);
    // Either Next or Finish is enabled, never both: Next while the installer still has a
    // requirement to install, Finish once the sites are all that is left.
    if (installer.AnyPrerequisiteToInstall()) {
        m_hint->setText(UiText(ui_text::kNextInstallsSitesHint));
        Sheet().EnableWizardControl(wizard_button::kNext, true);
        Sheet().EnableWizardControl(wizard_button::kFinish, false);
    } else {
        m_hint->setText(QString::fromStdString(
            FormatUiString(ui_text::kFinishWhenSitesDone, Sheet().Environment().productName)));
        Sheet().EnableWizardControl(wizard_button::kNext, false);
        Sheet().EnableWizardControl(wizard_button::kFinish, true);
    }
}

void OpenSitesPage::OpenSiteOfRow(int row) {
    // topLevelItem returns null for a row out of range, such as -1, so a stale row number opens
    // nothing.
    if (QTreeWidgetItem *item = m_list->topLevelItem(row))
        OpenInternetShortcut(item->text(1).toStdString(), Sheet().Environment().windows,
                             Sheet().Installer().Programs());
}

void OpenSitesPage::CopyLinkOfRow(int row) {
    if (QTreeWidgetItem *item = m_list->topLevelItem(row))
        QGuiApplication::clipboard()->setText(item->text(1));
}

QMenu *OpenSitesPage::RowMenu(int row) {
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Открыть в обозревателе"), this,
                    [this, row] { OpenSiteOfRow(row); });
    menu->addAction(QStringLiteral("Скопировать ссылку в буфер обмена"), this,
                    [this, row] { CopyLinkOfRow(row); });
    return menu;
}

int OpenSitesPage::OnWizardBack() {
    return wizard_page::kSelection;
}

bool OpenSitesPage::OnWizardFinish() {
    PrerequisiteInstaller &installer = Sheet().Installer();
    // Every requirement is deselected first, so only requirements that still need processing
    // anyway keep Finish from ending the wizard.
    installer.SelectAllPrerequisites(false);
    if (!installer.AnyPrerequisiteToProcess()) {
        Sheet().SetCancelFlag(false);
        return true;
    }
    Sheet().Environment().messages.MessageBoxFromStrings(this, ui_text::kStillMissing, std::nullopt,
                                                         mb::kIconError);
    // The user comes back to the list of requirements.
    Sheet().SetCurrentPage(wizard_page::kSelection);
    return false;
}

} // namespace krv::setup
