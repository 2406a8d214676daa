// The language dialog (template 217): a list of the available languages by
// name, the suggested one selected, OK and Cancel.
#include "runner_dialogs.h"

#include "messages.h"
#include "plain_text.h"
#include "program_icon.h"
#include "ui_strings.h"

#include <setup_locale.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace krv::setup {

namespace {

// Texts come from dialog template 217: the caption under control 0, the prompt under 0xFFFF, and
// the OK and Cancel labels under 1 and 2.
constexpr uint32_t kLanguageDialogId = 217;
constexpr uint32_t kPromptControl = 0xFFFF;

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadDialogText(kLanguageDialogId, control));
}

} // namespace

LanguageDialogResult ShowLanguageDialog(const std::vector<uint16_t> &available, uint16_t suggested,
                                        const std::string &caption) {
    QDialog dialog(QApplication::activeWindow());
    // An empty caption falls back to the template's own title.
    dialog.setWindowTitle(caption.empty() ? DialogText(0) : QString::fromStdString(caption));
    SetProgramIcon(dialog);
    auto *layout = new QVBoxLayout(&dialog);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(&dialog);
    icon->setObjectName("1044");
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    row->addWidget(icon);
    row->addWidget(AsPlainText(new QLabel(DialogText(kPromptControl), &dialog)), 1);
    layout->addLayout(row);
    auto *list = new QComboBox(&dialog);
    int selected = -1;
    // Each entry carries its language id as item data. A language the platform cannot name is
    // listed by its number, so 1033 with no name shows as "1033". If an id appears more than once,
    // the last copy is the one selected.
    for (uint16_t id : available) {
        const std::string name = platform::LocalizedLanguageName(id);
        list->addItem(QString::fromStdString(name.empty() ? std::to_string(id) : name),
                      QVariant(uint(id)));
        if (id == suggested)
            selected = list->count() - 1;
    }
    // When the suggested id isn't listed, the first entry is selected. With an empty list nothing
    // can be selected and the index stays -1.
    list->setCurrentIndex(selected >= 0 ? selected : 0);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(DialogText(1));
    buttons->button(QDialogButtonBox::Cancel)->setText(DialogText(2));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.raise();
    dialog.activateWindow();
    LanguageDialogResult out;
    // A language is returned only when the user pressed OK with an entry selected. Cancel, closing
    // the window or an empty list leave out as constructed.
    if (dialog.exec() == QDialog::Accepted && list->currentIndex() >= 0) {
        out.result = 1;
        out.selected = static_cast<uint16_t>(list->currentData().toUInt());
    }
    return out;
}

} // namespace krv::setup
