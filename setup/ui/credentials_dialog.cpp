/*
 * Shows a modal Qt dialog that asks for a user name, a password and whether to remember them for a
 * host, above an explanation built from the host and the server's realm.
 * QtCredentialsPrompter::Ask is the entry point. It returns nothing when no display is available.
 * Otherwise it runs the dialog on the application's thread: directly when it is called there, or
 * by queuing it there and blocking the caller until the dialog closes. A cancelled or closed
 * dialog gives no answer.
 */
#include "credentials_dialog.h"

#include "messages.h"
#include "plain_text.h"
#include "program_icon.h"
#include "qt_message_boxes.h"
#include "ui_strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace krv::setup {

namespace {

// The dialog gets a parent even when the caller passes none or a non-widget object: the active
// window is used. Answer is read after exec returns, while the dialog still exists.
std::optional<CredentialsAnswer> RunDialog(const std::string &host, const std::string &realm,
                                           QObject *ownerObject) {
    QWidget *owner = qobject_cast<QWidget *>(ownerObject);
    if (!owner)
        owner = QApplication::activeWindow();
    CredentialsDialog dialog(host, realm, owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Answer();
}

} // namespace

// The realm sentence is appended only when the server sent a realm; an empty realm leaves the
// first sentence alone.
std::string CredentialsExplanation(const std::string &host, const std::string &realm) {
    std::string text = FormatUiString(ui_text::kCredentialsNeeded, host);
    if (!realm.empty())
        text += FormatUiString(ui_text::kCredentialsServerSays, realm);
    return text;
}

// Every widget is created with this dialog as its parent, so Qt deletes them with the dialog.
CredentialsDialog::CredentialsDialog(const std::string &host, const std::string &realm,
                                     QWidget *owner)
    : QDialog(owner), m_user(new QLineEdit(this)), m_password(new QLineEdit(this)),
      m_remember(
          new QCheckBox(QString::fromStdString(LoadUiString(ui_text::kCredentialsRemember)), this)),
      m_explanation(AsPlainText(
          new QLabel(QString::fromStdString(CredentialsExplanation(host, realm)), this))) {
    setWindowTitle(QString::fromStdString(host));
    SetProgramIcon(*this);
    setModal(true);
    m_explanation->setWordWrap(true);
    m_password->setEchoMode(QLineEdit::Password);

    auto *fields = new QFormLayout;
    fields->addRow(QString::fromStdString(LoadUiString(ui_text::kCredentialsUser)), m_user);
    fields->addRow(QString::fromStdString(LoadUiString(ui_text::kCredentialsPassword)), m_password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_explanation);
    layout->addLayout(fields);
    layout->addWidget(m_remember);
    layout->addWidget(buttons);
}

CredentialsAnswer CredentialsDialog::Answer() const {
    CredentialsAnswer answer;
    answer.user = m_user->text().toStdString();
    answer.password = m_password->text().toStdString();
    answer.remember = m_remember->isChecked();
    return answer;
}

// Widgets may only be made on the application's thread. A blocking queued call from that same
// thread would wait on itself, so the check comes first. Capturing answer by reference works
// because the calling thread waits until the lambda has run.
std::optional<CredentialsAnswer>
QtCredentialsPrompter::Ask(const std::string &host, const std::string &realm, QObject *owner) {
    if (!QtDisplayAvailable())
        return std::nullopt;
    QCoreApplication *app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        return RunDialog(host, realm, owner);
    std::optional<CredentialsAnswer> answer;
    QMetaObject::invokeMethod(
        app, [&] { answer = RunDialog(host, realm, owner); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace krv::setup
