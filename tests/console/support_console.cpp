/*
 * Shared fixtures for the console tests. RecordingDriver passes each driver call to an inner
 * driver and logs it in `calls`. Its public knobs can fail Init from a chosen call, fail Close, or
 * replace the error text and error bytes. ConsoleTest resets the global console state and windows
 * around each test. ConsoleEmulatorTest adds a started printer emulator reached through the
 * KRV_COM1 variable, and ConnectedConsoleTest adds a locale, the recorder, the main forms and a
 * completed connect. Each SetUp calls its base first, each TearDown undoes its own layer before
 * calling its base, and the helpers find form widgets by object name.
 */
#include "support_console.h"

#include "access_modes.h"
#include "console_state.h"
#include "console_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

namespace krv::test {

using namespace krv::console;

// The call is logged and counted before any failure is decided, so a refused Init still shows in
// `calls`. With failInitFromCall = 1 and initCount reset to 0, the next call counts as 1 and
// returns false without reaching the inner driver.
bool RecordingDriver::Init(int port, uint32_t baud) {
    calls << QStringLiteral("Init %1 %2").arg(port).arg(baud);
    ++initCount;
    if (failInitFromCall > 0 && initCount >= failInitFromCall)
        return false;
    return m_inner.Init(port, baud);
}

bool RecordingDriver::Close() {
    calls << QStringLiteral("Close");
    // The inner Close always runs, so with failClose set the link really is closed while the
    // caller is told it was not.
    const bool closed = m_inner.Close();
    return failClose ? false : closed;
}

bool RecordingDriver::GetStatus(PrinterStatus &status) {
    calls << QStringLiteral("GetStatus");
    return m_inner.GetStatus(status);
}

bool RecordingDriver::ChangeBaudRate(int rateIndex) {
    calls << QStringLiteral("ChangeBaudRate %1").arg(rateIndex);
    return m_inner.ChangeBaudRate(rateIndex);
}

bool RecordingDriver::GetPaperState(PaperState &state) {
    calls << QStringLiteral("GetPaperState");
    return m_inner.GetPaperState(state);
}

QString RecordingDriver::ErrorMessage() {
    // An errorText set by the test replaces the inner driver's message.
    return errorText ? *errorText : m_inner.ErrorMessage();
}

void RecordingDriver::CodeError(uint8_t &result, uint8_t &status, uint8_t &extFlags) {
    // Injected error bytes supply result and status, and the extension flags are then always 0.
    if (errorBytes) {
        result = errorBytes->first;
        status = errorBytes->second;
        extFlags = 0;
        return;
    }
    m_inner.CodeError(result, status, extFlags);
}

void ConsoleTest::SetUp() {
    ResetState();
    // Replaces the window registry with an empty one so that no form pointer from an earlier test
    // survives.
    Windows() = ConsoleWindows{};
    script = std::make_unique<MessageScript>();
}

void ConsoleTest::TearDown() {
    script.reset();
    // The library handle is read from State() here, so this must run before ResetState clears it.
    ReleaseDriverLibrary(State().DriverLibraryHandle);
    ResetState();
    Windows() = ConsoleWindows{};
}

void ConsoleEmulatorTest::SetUp() {
    ConsoleTest::SetUp();
    m_emulator = std::make_unique<krv::emu::PrinterEmulator>(Options());
    krv::emu::RegisterAllCommands(*m_emulator);
    // Sales need groups with rates; the article memory stays empty.
    ASSERT_TRUE(krv::emu::GiveServiceTaxRates(*m_emulator));
    ASSERT_TRUE(m_emulator->Start());
    const std::string port = Port();
    ASSERT_FALSE(port.empty());
    // The port variable is overwritten for each test and removed again in TearDown.
    setenv("KRV_COM1", port.c_str(), 1);
    // The emulator answers within milliseconds: a second is plenty, and a
    // broken link then fails a test in a few seconds instead of sixteen.
    setenv("KRV_TEST_REPLY_LIMIT_MS", "1000", 1);
}

void ConsoleEmulatorTest::TearDown() {
    // The driver's link is closed while the emulator is still running.
    RealDriver().Close();
    m_emulator->Stop();
    unsetenv("KRV_COM1");
    unsetenv("KRV_TEST_REPLY_LIMIT_MS");
    ConsoleTest::TearDown();
}

void ConsoleEmulatorTest::FailNextStatusQueries(int count) {
    // Three NakFrame faults are queued for each query meant to fail, so count 2 queues six.
    for (int i = 0; i < count * 3; ++i)
        m_emulator->QueueFault(krv::emu::Fault::NakFrame);
}

QLocale ConnectedConsoleTest::Locale() {
    return QLocale(QLocale::Ukrainian, QLocale::Ukraine);
}

void ConnectedConsoleTest::SetUp() {
    ConsoleEmulatorTest::SetUp();
    // A fatal ASSERT in the base SetUp only leaves that function, so this check keeps the forms
    // from being built after a failed emulator start.
    if (HasFatalFailure())
        return;
    // setDefault changes the locale for the whole process, so the previous default is kept for
    // TearDown to restore.
    m_previousLocale = QLocale();
    QLocale::setDefault(Locale());
    recorder = std::make_unique<RecordingDriver>(RealDriver());
    // scoped refers to the recorder, which is why TearDown destroys scoped first and the recorder
    // after it.
    scoped = std::make_unique<ScopedDriver>(*recorder);
    form = std::make_unique<TForm1>();
    forms = std::make_unique<TForm5>();
    Windows().Form1 = form.get();
    Windows().Form5 = forms.get();
    State().StartupArgument = QStringLiteral("-free");
    // Connects through the main form's button with the '-free' startup argument. If that fails,
    // the collected message texts explain why.
    form->Button31Click();
    ASSERT_TRUE(State().Connected) << script->Texts().join(" | ").toStdString();
    // Setup traffic is wiped so that each test sees only its own messages, driver calls and
    // emulator records.
    script->messages.clear();
    recorder->calls.clear();
    Emu().ClearRecords();
}

void ConnectedConsoleTest::TearDown() {
    // form is null here when SetUp stopped early, and FormClose is then skipped.
    if (form)
        form->FormClose();
    forms.reset();
    form.reset();
    scoped.reset();
    recorder.reset();
    QLocale::setDefault(m_previousLocale);
    ConsoleEmulatorTest::TearDown();
}

void ConnectedConsoleTest::SetText(const char *name, const QString &text) {
    // A missing widget fails the test, and ASSERT_NE returns before the null pointer is used.
    auto *edit = form->findChild<QLineEdit *>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
}

QString ConnectedConsoleTest::Text(const char *name) {
    const QString objectName = QString::fromLatin1(name);
    // A line edit of that name wins over a label. If neither exists, the test fails without
    // stopping and gets an empty string.
    if (const auto *edit = form->findChild<QLineEdit *>(objectName))
        return edit->text();
    if (const auto *label = form->findChild<QLabel *>(objectName))
        return label->text();
    ADD_FAILURE() << "no edit or label " << name;
    return {};
}

void ConnectedConsoleTest::SetChecked(const char *name, bool on) {
    auto *box = form->findChild<QCheckBox *>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    box->setChecked(on);
}

void ConnectedConsoleTest::SetIndex(const char *name, int index) {
    auto *combo = form->findChild<QComboBox *>(QString::fromLatin1(name));
    ASSERT_NE(combo, nullptr) << name;
    combo->setCurrentIndex(index);
}

std::vector<uint8_t> ConnectedConsoleTest::Commands() {
    std::vector<uint8_t> commands;
    for (const krv::emu::Bytes &request : Emu().Requests())
        commands.push_back(request.empty() ? 0 : request[0]);
    return commands;
}

krv::emu::Bytes ConnectedConsoleTest::Request(uint8_t command) {
    std::vector<krv::emu::Bytes> found = Requests(command);
    // Only the first request with that command is returned, or an empty one when none was sent.
    return found.empty() ? krv::emu::Bytes{} : std::move(found.front());
}

void ConnectedConsoleTest::Clear() {
    Emu().ClearRecords();
    recorder->calls.clear();
    script->messages.clear();
}

std::vector<krv::emu::Bytes> ConnectedConsoleTest::Requests(uint8_t command) {
    return Emu().Requests(command);
}

std::unique_ptr<QWidget> MakeControlTree() {
    auto root = std::make_unique<QWidget>();
    // Creates one widget for each operation control plus Button31 and Button57, choosing its class
    // by the name's prefix. root is the parent of all of them and owns them.
    for (const QString &name : OperationControls() + QStringList{QStringLiteral("Button31"),
                                                                 QStringLiteral("Button57")}) {
        QWidget *widget = nullptr;
        if (name.startsWith(QLatin1String("Edit")))
            widget = new QLineEdit(root.get());
        else if (name.startsWith(QLatin1String("CheckBox")))
            widget = new QCheckBox(root.get());
        else if (name.startsWith(QLatin1String("ComboBox")))
            widget = new QComboBox(root.get());
        else if (name.startsWith(QLatin1String("Button")) ||
                 name.startsWith(QLatin1String("BitBtn")))
            widget = new QPushButton(root.get());
        else
            widget = new QWidget(root.get());
        widget->setObjectName(name);
    }
    return root;
}

std::string BinPath(const std::string &name) {
    // The tests live in the bin folder themselves.
    const char *bin = std::getenv("KRV_TEST_BIN");
    const std::string folder =
        bin && *bin ? std::string(bin) : QCoreApplication::applicationDirPath().toStdString();
    return folder + "/" + name;
}

} // namespace krv::test
