/*
 * Two modal dialogs over the active window: a password prompt that gives the typed text, or
 * nothing on cancel, and a choice between installing a new instance and maintaining one already
 * installed. The instance dialog fills its list through FillRows from InstanceDialogRows and
 * refills it whenever a radio button is clicked. Only on OK does it pass the chosen row's index
 * and mode to AcceptInstanceRow.
 */
#include "runner_dialogs.h"

#include "messages.h"
#include "plain_text.h"
#include "program_icon.h"
#include "ui_strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace krv::setup {

namespace {

QString Text(const std::string &text) {
    return QString::fromStdString(text);
}

// Rebuilds the list from scratch for the given mode: one instance column when new, or name,
// version and path columns otherwise. The first row is made current and selected so OK can start
// enabled. With no rows, nothing is selected.
void FillRows(QTreeWidget &list, const InstalledInstances &instances, bool newMode) {
    list.clear();
    if (newMode) {
        list.setColumnCount(1);
        list.setHeaderLabels({Text(LoadUiString(ui_text::kInstanceColumn))});
        list.setColumnWidth(0, 140);
    } else {
        list.setColumnCount(3);
        list.setHeaderLabels({Text(LoadUiString(ui_text::kProductNameColumn)),
                              Text(LoadUiString(ui_text::kInstanceVersionColumn)),
                              Text(LoadUiString(ui_text::kInstallPathColumn))});
        list.setColumnWidth(0, 140);
        list.setColumnWidth(1, 50);
        list.setColumnWidth(2, 150);
    }
    for (const InstanceRow &row : InstanceDialogRows(instances, newMode)) {
        QStringList cells;
        for (const std::string &cell : row.cells)
            cells << Text(cell);
        auto *item = new QTreeWidgetItem(&list, cells);
        // The row's record is kept on column 0 under Qt::UserRole; acceptance below goes by row
        // index, not by this value.
        item->setData(0, Qt::UserRole, row.record);
    }
    list.header()->setStretchLastSection(true);
    if (list.topLevelItemCount() > 0) {
        list.setCurrentItem(list.topLevelItem(0));
        list.topLevelItem(0)->setSelected(true);
    }
}

} // namespace

std::optional<std::string> ShowPackagePasswordDialog(const std::string &caption) {
    // Every widget below is parented through the layout to this stack dialog, so edit is still
    // valid when its text is read after exec.
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(Text(caption));
    SetProgramIcon(dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Password:")));
    auto *edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    auto *show = new QCheckBox(QStringLiteral("Show password"));
    layout->addWidget(show);
    // Toggling the box switches the echo mode and gives focus back to the edit, so typing can go
    // on.
    QObject::connect(show, &QCheckBox::toggled, edit, [edit](bool on) {
        edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
        edit->setFocus();
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel, Escape or closing the window give no value; an accepted empty field gives an empty
    // string.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text().toStdString();
}

int InstanceSelectionDialog(InstalledInstances &instances, const std::string &caption,
                            const std::string &productName) {
    const bool newPossible = NewInstancePossible(instances);
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(Text(caption));
    SetProgramIcon(dialog);
    auto *layout = new QVBoxLayout(&dialog);
    auto *newRadio = new QRadioButton(QStringLiteral("Установка нового экземпляра."));
    auto *maintainRadio =
        new QRadioButton(QStringLiteral("Поддержка или обновления уже установленной копии:"));
    auto *list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto *note =
        AsPlainText(new QLabel(Text(FormatUiString(ui_text::kAlreadyInstalled, productName))));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(newRadio);
    layout->addWidget(maintainRadio);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);

    // New is offered when a new instance is possible or an upgrade is offered. The starting mode
    // follows newPossible alone, so with only an upgrade the maintain list shows first.
    newRadio->setEnabled(newPossible || instances.upgradeOffered);
    (newPossible ? newRadio : maintainRadio)->setChecked(true);
    FillRows(*list, instances, newPossible);
    // OK starts enabled only when FillRows produced at least one row.
    ok->setEnabled(list->currentItem() != nullptr);
    QObject::connect(newRadio, &QRadioButton::clicked, list,
                     [list, &instances] { FillRows(*list, instances, true); });
    QObject::connect(maintainRadio, &QRadioButton::clicked, list,
                     [list, &instances] { FillRows(*list, instances, false); });
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, ok,
                     [list, ok] { ok->setEnabled(!list->selectedItems().isEmpty()); });
    // The lambda captures locals by reference, which holds because exec() below runs inside this
    // scope. With no row selected, OK does nothing and the dialog stays open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const auto selected = list->selectedItems();
        if (selected.isEmpty())
            return;
        AcceptInstanceRow(instances, newRadio->isChecked(),
                          list->indexOfTopLevelItem(selected.front()));
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // 1 for OK; 2 for Cancel or a closed window.
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

} // namespace krv::setup
