// The credential provider's rules and the credentials dialog, headless.
#include "credentials.h"
#include "credentials_dialog.h"
#include "ui_strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace krv::setup;

namespace {

// Stub prompter that returns the same fixed answer on every call and counts the calls. It also
// keeps the last host and realm, so the test can check what the provider passes on.
class CountingPrompter : public CredentialsPrompter {
  public:
    explicit CountingPrompter(std::optional<CredentialsAnswer> answer) : m_answer(answer) {}
    std::optional<CredentialsAnswer> Ask(const std::string &host, const std::string &realm,
                                         QObject *) override {
        // The count lets a row prove that a silent provider never reaches the prompter at all,
        // rather than reaching it and discarding the answer.
        ++asked;
        lastHost = host;
        lastRealm = realm;
        return m_answer;
    }
    int asked = 0;
    std::string lastHost, lastRealm;

  private:
    // An empty optional here plays the user cancelling the prompt.
    std::optional<CredentialsAnswer> m_answer;
};

} // namespace

// Each row builds a fresh provider and prompter, so credentials remembered by one row cannot be
// found by the next.
TEST(CredentialProvider, StoredPromptedRememberedAndSilent) {
    struct Row {
        const char *name;
        bool silent;
        std::optional<CredentialsAnswer> answer;
        bool obtained;
        int asked;
        bool storedAfter;
    };
    // The "silent" row supplies an answer with remember set, yet expects no prompt and nothing
    // stored. The silent check must therefore come before the prompter is asked.
    const Row rows[] = {
        {"remembered", false, CredentialsAnswer{"u", "p", true}, true, 1, true},
        {"not remembered", false, CredentialsAnswer{"u", "p", false}, true, 1, false},
        {"cancelled", false, std::nullopt, false, 1, false},
        {"silent", true, CredentialsAnswer{"u", "p", true}, false, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CredentialProvider provider;
        auto prompter = std::make_shared<CountingPrompter>(row.answer);
        provider.SetPrompter(prompter);
        provider.SetSilent(row.silent);
        std::string user, password;
        // Nothing is stored up front, so the later lookup shows only what PromptCredentials left
        // behind.
        EXPECT_FALSE(provider.GetStoredCredentials(user, password));
        // The URL carries a scheme, a port, a path and a query, but the checks below expect the
        // prompter to receive only the bare host name.
        EXPECT_EQ(provider.PromptCredentials("https://host.example:8443/a?b", "Files", nullptr,
                                             user, password),
                  row.obtained);
        EXPECT_EQ(prompter->asked, row.asked);
        if (row.asked) {
            EXPECT_EQ(prompter->lastHost, "host.example");
            EXPECT_EQ(prompter->lastRealm, "Files");
        }
        std::string storedUser, storedPassword;
        // Only an answer with remember set stays stored. In "not remembered" the prompt still
        // returns true, yet the lookup afterwards fails.
        EXPECT_EQ(provider.GetStoredCredentials(storedUser, storedPassword), row.storedAfter);
        if (row.storedAfter) {
            EXPECT_EQ(storedUser + ":" + storedPassword, "u:p");
        }
    }
    // An empty user name counts as nothing stored.
    CredentialProvider provider;
    provider.SetStoredCredentials("", "p");
    std::string user, password;
    // The password alone is not enough: the lookup reports nothing, even though a non-empty
    // password was set.
    EXPECT_FALSE(provider.GetStoredCredentials(user, password));
}

TEST(CredentialsDialog, TypedAnswerAndNoPromptWithoutADisplay) {
    // The explanation in the interface language, as every other text.
    for (const auto &[module, said] :
         {std::pair{BuiltinResourceModule(),
                    "Сервер files.example запрашивает имя пользователя и пароль. Сервер сообщает: "
                    "Files"},
          {EnglishResourceModule(), "The server files.example requires a user name and password. "
                                    "The server says: Files"}}) {
        // The resource module is process-wide state, and every dialog built after it reads its
        // texts from it. That is why it is reset to nullptr after the loop.
        SetResourceModule(module);
        EXPECT_EQ(CredentialsDialog("files.example", "Files", nullptr)
                      .ExplanationLabel()
                      ->text()
                      .toStdString(),
                  said);
    }
    SetResourceModule(nullptr);
    // The dialog is built but never shown. Its fields are filled in code, and Answer reads them
    // back; the Cyrillic user name checks that the text survives the QString to std::string round
    // trip.
    CredentialsDialog dialog("files.example", "Files", nullptr);
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    dialog.UserEdit()->setText(QStringLiteral("агент"));
    dialog.PasswordEdit()->setText(QStringLiteral("s3cret"));
    dialog.RememberBox()->setChecked(true);
    const CredentialsAnswer answer = dialog.Answer();
    EXPECT_EQ(answer.user, "агент");
    EXPECT_EQ(answer.password, "s3cret");
    EXPECT_TRUE(answer.remember);
    // Offscreen nobody can answer: the prompt is cancelled, not left waiting.
    EXPECT_FALSE(QtCredentialsPrompter().Ask("h", "r", nullptr).has_value());
}

// The offscreen platform must be selected before QApplication is constructed. It lets widgets
// exist without a display, and the final check of the dialog test relies on the offscreen Qt
// prompter returning no answer.
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
