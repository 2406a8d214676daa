// krv-console-loops-bench: the console's two long loops, bulk article
// programming and the stress test, run by their own handlers against the
// emulator paced at a line rate, timed against the wire time of the bytes
// the line carried in the same run.
//
//   krv-console-loops-bench [ARTICLES] [RECEIPTS] [POSITIONS] [BAUD] [BURST]
//     ARTICLES   articles of the bulk run (default 1000; 10000 is the whole run)
//     RECEIPTS   receipts of the stress run (default 20)
//     POSITIONS  positions per receipt (default 8)
//     BAUD       line rate (default 38400)
//     BURST      bytes the emulator hands over at once (default 1)
//
// Both loops are stopped from inside, by a click on their stop button that
// the window handles between two steps, as an operator's would be; the
// stress run's pause after each receipt is left out of the figures.
#include "article_logic.h"
#include "console_state.h"
#include "console_windows.h"
#include "driver_binding.h"
#include "emulator.h"
#include "main_window.h"
#include "message_layer.h"
#include "stress_test_window.h"
#include "tool_usage.h"

#include "KRV_T100DRV.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using krv::emu::PrinterEmulator;

// The wall-clock time of one timed run, and how many bytes the emulator counted on its line during
// that same run.
struct Figures {
    double seconds = 0;
    uint64_t wireBytes = 0;
};

// Counts ten bit times per byte. For example, 3840 bytes at 38400 bit/s take 1.0 s. Baud is never
// zero here because main accepts only 9600, 19200 or 38400.
double WireSeconds(uint64_t bytes, uint32_t baud) {
    return static_cast<double>(bytes) * 10.0 / baud;
}

// Ratio is time taken over wire time, so 1.000 means the run went exactly as fast as the line
// allows and more means time spent beyond it. The last column is milliseconds per step.
void Report(const char *name, const Figures &f, uint32_t baud, int steps, const char *step) {
    const double wire = WireSeconds(f.wireBytes, baud);
    std::printf("%-28s %6d %-9s %8.2f s  wire %8.2f s  ratio %5.3f  %7.2f ms/%s\n", name, steps,
                step, f.seconds, wire, f.seconds / wire, 1e3 * f.seconds / steps, step);
}

// Clicks `button` from the window's event handling once `done` holds.
void StopWhen(QObject *owner, std::function<bool()> done, QPushButton *button) {
    // The timer belongs to `owner` and has a zero interval. It therefore fires each time the event
    // loop runs, and the loops only let it run between their steps. It stops and is deleted before
    // the click, so it cannot click twice.
    auto *timer = new QTimer(owner);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, done, button] {
        if (!done())
            return;
        timer->stop();
        timer->deleteLater();
        button->click();
    });
    timer->start();
}

// Counts the requests with this command byte that the emulator recorded since its last
// ClearRecords.
int Count(const PrinterEmulator &emu, uint8_t command) {
    return static_cast<int>(emu.Requests(command).size());
}

// Button41 both starts and stops the bulk run. A full run of kBulkArticleCount articles ends by
// itself. A shorter one is stopped by a second click once that many 0x22 (article) requests have
// arrived. click() returns only when the loop has ended, so the timing covers the whole run.
Figures BulkThroughTheWindow(TForm1 &form, PrinterEmulator &emu, int articles) {
    auto *button = form.Control<QPushButton>(QStringLiteral("Button41"));
    // Clears the records so that Count sees only this run's requests. The direct run that came
    // before would otherwise be counted too.
    emu.ClearRecords();
    if (articles < krv::console::kBulkArticleCount)
        StopWhen(
            &form, [&emu, articles] { return Count(emu, 0x22) >= articles; }, button);
    const uint64_t bytes0 = emu.WireBytes();
    const auto start = Clock::now();
    button->click();
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.wireBytes = emu.WireBytes() - bytes0;
    // A stop that lands a step late shows up here as one article too many. That ends the bench
    // with status 1 rather than reporting skewed figures.
    if (Count(emu, 0x22) != articles) {
        std::fprintf(stderr, "bulk run wrote %d articles, not %d\n", Count(emu, 0x22), articles);
        std::exit(1);
    }
    return f;
}

Figures BulkDirect(PrinterEmulator &emu, int articles) {
    const uint64_t bytes0 = emu.WireBytes();
    const auto start = Clock::now();
    for (int n = 1; n <= articles; ++n) {
        if (!krv::console::CallProgramArticle(0, krv::console::BulkArticleRequest(n))) {
            std::fprintf(stderr, "article %d refused\n", n);
            std::exit(1);
        }
    }
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.wireBytes = emu.WireBytes() - bytes0;
    return f;
}

// Each receipt is counted by its 0x14 (payment) request. Button2 is clicked once `receipts` of
// them have arrived. The check afterwards fails if the loop sent a different number.
Figures StressThroughTheWindow(TForm2 &stress, PrinterEmulator &emu, int receipts, int positions) {
    emu.ClearRecords();
    stress.SpinEdit1->setValue(positions);
    StopWhen(
        &stress, [&emu, receipts] { return Count(emu, 0x14) >= receipts; }, stress.Button2);
    const uint64_t bytes0 = emu.WireBytes();
    const auto start = Clock::now();
    // Called directly rather than through a click. Like click(), it returns only after the loop
    // has been stopped.
    stress.Button1Click();
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.wireBytes = emu.WireBytes() - bytes0;
    if (Count(emu, 0x14) != receipts) {
        std::fprintf(stderr, "stress run printed %d receipts, not %d\n", Count(emu, 0x14),
                     receipts);
        std::exit(1);
    }
    return f;
}

} // namespace

// The ranges in this text are the bounds passed to NumberArgument below, so the usage and the
// checks agree.
constexpr const char *kUsage =
    "usage: krv-console-loops-bench [ARTICLES] [RECEIPTS] [POSITIONS] [BAUD] [BURST]\n"
    "  ARTICLES   articles of the bulk run (default 1000, 1..10000; 10000 is the whole run)\n"
    "  RECEIPTS   receipts of the stress run (default 20, 1..10000)\n"
    "  POSITIONS  positions per receipt (default 8, 1..255)\n"
    "  BAUD       line rate: 9600, 19200 or 38400 (default)\n"
    "  BURST      bytes the emulator hands over at once (default 1, 1..64)\n"
    "The default run takes about 30 s.\n";

int main(int argc, char **argv) {
    using krv::tools::NumberArgument;
    krv::tools::AnswerHelp(argc, argv, kUsage);
    krv::tools::AtMostArguments(argc, argv, 5, kUsage);
    // Each number is read by its argument position, with its default and its inclusive bounds. A
    // value outside the bounds exits with the usage.
    const int articles = static_cast<int>(
        NumberArgument(argc, argv, 1, 1000, 1, krv::console::kBulkArticleCount, kUsage));
    const int receipts = static_cast<int>(NumberArgument(argc, argv, 2, 20, 1, 10000, kUsage));
    const int positions = static_cast<int>(NumberArgument(argc, argv, 3, 8, 1, 255, kUsage));
    const auto baud =
        static_cast<uint32_t>(NumberArgument(argc, argv, 4, 38400, 9600, 38400, kUsage));
    const auto burst = static_cast<uint32_t>(NumberArgument(argc, argv, 5, 1, 1, 64, kUsage));
    // The range check lets through any value from 9600 to 38400, such as 28800. This narrows it to
    // the three rates the window's combo box offers.
    if (baud != 9600 && baud != 19200 && baud != 38400)
        krv::tools::ExitWithUsage(kUsage, false, "BAUD is 9600, 19200 or 38400");
    krv::tools::LineBufferedOutput();
    // Runs the window without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace krv::console;

    krv::emu::EmulatorOptions options;
    options.paceBaud = baud;
    options.paceBurst = burst;
    PrinterEmulator emu(options);
    krv::emu::RegisterAllCommands(emu);
    if (!emu.Start()) {
        std::fprintf(stderr, "no pty\n");
        return 1;
    }
    ::setenv("KRV_COM1", emu.SlavePath().c_str(), 1);

    // Every box is answered and recorded instead of shown.
    MessageScript script;
    TForm1 form;
    // The windows are registered in Windows() before any handler runs.
    Windows().Form1 = &form;
    TForm2 stress;
    Windows().Form2 = &stress;
    // The stress log goes to a temporary folder, which is removed when the folder object goes out
    // of scope at the end of main.
    QTemporaryDir logFolder;
    if (!logFolder.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the log: %s\n",
                     logFolder.errorString().toLocal8Bit().constData());
        return 1;
    }
    stress.SetLogPath(QDir(logFolder.path()).filePath(QStringLiteral("Logo.txt")));
    // A zero pause keeps the per-receipt pause out of the figures, as the usage states.
    stress.SetReceiptPause(0);

    State().StartupArgument = QStringLiteral("-free");
    // Maps the rate to the combo box position. For example, 19200 gives index 1.
    const int rateIndex = baud == 9600 ? 0 : baud == 19200 ? 1 : 2;
    form.Control<QComboBox>(QStringLiteral("ComboBox7"))->setCurrentIndex(rateIndex);
    // Connects through the window's own handler. On failure, the texts of the boxes the script
    // answered say why.
    form.Button31Click();
    if (!State().Connected) {
        std::fprintf(stderr, "no link: %s\n", script.Texts().join(" | ").toLocal8Bit().constData());
        return 1;
    }
    // Drops the connection's messages so that only those of the timed runs remain.
    script.messages.clear();

    std::printf("emulator paced at %u bit/s, %u byte(s) handed over at once\n", baud, burst);
    const Figures direct = BulkDirect(emu, articles);
    Report("bulk, driver calls alone", direct, baud, articles, "article");
    const Figures bulk = BulkThroughTheWindow(form, emu, articles);
    Report("bulk, through the window", bulk, baud, articles, "article");
    // Scales the partial bulk run up to the full one. For example, 1000 articles in 25 s give 250
    // s for 10000.
    if (articles < kBulkArticleCount)
        std::printf("  10000 articles extrapolated: %.1f s (wire %.1f s)\n",
                    bulk.seconds * kBulkArticleCount / articles,
                    WireSeconds(bulk.wireBytes, baud) * kBulkArticleCount / articles);
    const Figures run = StressThroughTheWindow(stress, emu, receipts, positions);
    Report("stress, through the window", run, baud, receipts, "receipt");
    std::printf("  %d positions a receipt, pause after each receipt left out\n", positions);

    // Closes the window before stopping the emulator, while its terminal still answers.
    form.FormClose();
    emu.Stop();
    return 0;
}
