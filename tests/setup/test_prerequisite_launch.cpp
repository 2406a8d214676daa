/*
 * Exercises LaunchList, which runs prerequisite setup programs, stores each exit code under a
 * property of the interboot context and asks for restarts, together with the resume entry that
 * brings setup back after a restart. The fixture roots everything in a temporary folder through
 * KRV_SETUP_ROOT. It hands LaunchList callbacks that count restart requests and record settling
 * pauses instead of sleeping, all under one mutex because the launch thread and workers call them.
 * Message boxes are scripted through m_boxes, which m_messages shares. The interboot context key
 * is deleted after every test, so no test sees another's stored codes.
 */
#include "command_line.h"
#include "interboot_context.h"
#include "launch_list.h"
#include "log.h"
#include "messages.h"
#include "prerequisite_model.h"
#include "resume.h"
#include "support_env.h"
#include "support_offscreen.h"
#include "ui_dispatcher.h"

#include <setup_autostart.h>
#include <setup_reboot.h>
#include <setup_registry.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {
namespace {

using test::ReadFile;
using test::WriteFile;

class PrerequisiteLaunchTest : public ::testing::Test {
  protected:
    // With the registry root and XDG_CONFIG_HOME unset, registry values and the autostart folder
    // are placed from KRV_SETUP_ROOT alone, which is why the resume test finds the autostart
    // folder at m_root plus /home/.config/autostart/.
    void SetUp() override {
        // An empty temporary path would point the setup root at nothing, so the test stops before
        // any file is written.
        ASSERT_FALSE(m_root.empty());
        m_env.Set("KRV_SETUP_ROOT", m_root);
        m_env.Unset("KRV_REGISTRY_ROOT");
        m_env.Unset("XDG_CONFIG_HOME");
    }
    // The context test keeps the key past one store on purpose, so it is removed here whatever the
    // test did.
    void TearDown() override {
        platform::RegistryDeleteKey(platform::RegistryHive::CurrentUser, kInterbootContextKey);
    }

    // An executable script in the test folder.
    std::string Script(const std::string &name, const std::string &body) {
        // A second call with the same name overwrites the script; the 0755 mode lets the launcher
        // execute it directly through its #!/bin/sh line.
        const std::string path = m_root + "/" + name;
        WriteFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Counts the restarts asked for and answers as the test says.
    platform::RebootRequester Reboot() {
        // The restart requester can be called from the launch thread or from a worker, so the
        // count and the scripted answer are touched only under m_lock.
        return [this](const std::string &) {
            std::lock_guard guard(m_lock);
            ++m_reboots;
            return m_rebootAnswer;
        };
    }
    // Records the pauses instead of sleeping.
    LaunchPause Pause() {
        // Only the number of recorded pauses is checked, so each length is kept but never waited
        // out.
        return [this](std::chrono::milliseconds pause) {
            std::lock_guard guard(m_lock);
            m_pauses.push_back(pause.count());
        };
    }
    // Name and result property are the same string, so the exit code is stored under the property
    // the test passes, for example RESULT0 for the first script.
    LaunchItem Item(const std::string &file, const std::string &property, bool reboot = false) {
        LaunchItem item;
        item.file = file;
        item.name = property;
        item.retValPropName = property;
        item.rebootFlag = reboot;
        return item;
    }

    // Declared before m_root, which is initialised from it; members initialise in declaration
    // order, so swapping the two would read a TempDir not yet built.
    test::TempDir m_tmp{"launch"};
    const std::string m_root = m_tmp.path();
    test::ScopedEnv m_env;
    // Shared with m_messages, so answers queued on m_boxes are the ones the list's restart
    // question receives.
    std::shared_ptr<ScriptedMessageBoxes> m_boxes = std::make_shared<ScriptedMessageBoxes>();
    SetupMessages m_messages{m_boxes};
    // Guards m_pauses, m_reboots and m_rebootAnswer, which the callbacks above use from whatever
    // thread the list runs on.
    std::mutex m_lock;
    std::vector<long> m_pauses;
    int m_reboots = 0;
    platform::RebootOutcome m_rebootAnswer = platform::RebootOutcome::kRequested;
};

// Five scripts run one after another on a single list; each run must succeed, store its code under
// its own RESULTi property and record a pause only where the code calls for one. The two signal
// deaths are stored as failure codes, kSignalExitBase plus 9 for KILL and 0xC000000B for SEGV, and
// only those two record a pause.
TEST_F(PrerequisiteLaunchTest, ExitCodesAreStoredAndSignalsMapToTheFailureRange) {
    struct Case {
        const char *what;
        std::string body;
        uint32_t code;
        bool paused;
    };
    const std::vector<Case> cases = {
        {"success", "exit 0", 0, false},
        {"failure", "exit 1", 1, false},
        {"arguments reach the setup", "[ \"$1\" = --quiet ] && exit 42; exit 3", 42, false},
        {"killed", "kill -KILL $$", kSignalExitBase + 9, true},
        {"crashed", "kill -SEGV $$", 0xC000000Bu, true},
    };
    // Results go into this store; the list gets empty process and restart callbacks, and the
    // checked codes are the ones the script bodies exit with.
    RegistryValue store(kInterbootContextKey, {}, nullptr);
    LaunchList list(&store, Pause(), {}, {}, m_messages);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        LaunchItem item =
            Item(Script("setup" + std::to_string(i), cases[i].body), "RESULT" + std::to_string(i));
        // The third script exits 42 only when its first argument is --quiet and 3 otherwise, so a
        // stored 42 shows the command line reached it.
        item.commandLine = "--quiet";
        // Items accumulate on one list, so index i is always the item just added and earlier items
        // are not run again.
        list.AddLaunchItem(item);
        // Cleared per case so the count covers this run only.
        m_pauses.clear();
        EXPECT_TRUE(list.RunLaunchItem(i)) << cases[i].what;
        int32_t stored = 0;
        EXPECT_EQ(store.GetInt(item.retValPropName, stored), 0) << cases[i].what;
        // The store holds signed 32-bit values; a code such as 0xC000000B reads back negative and
        // is compared after casting to unsigned.
        EXPECT_EQ(static_cast<uint32_t>(stored), cases[i].code) << cases[i].what;
        EXPECT_EQ(m_pauses.size(), cases[i].paused ? 1u : 0u) << cases[i].what;
    }
}

// The boundaries: 3010 pauses while its neighbour 3011 and 1641 do not, and every code from
// 0xC0000000 to 0xFFFFFFFF pauses while 0xBFFFFFFF, one below, does not.
TEST_F(PrerequisiteLaunchTest, SettlingPauseFollowsRestartAndFailureCodes) {
    for (uint32_t code : {3010u, 0xC0000005u, 0xC0000000u, 0xFFFFFFFFu})
        EXPECT_TRUE(NeedsSettlingPause(code)) << code;
    for (uint32_t code : {0u, 1u, 1641u, 3011u, 0xBFFFFFFFu})
        EXPECT_FALSE(NeedsSettlingPause(code)) << code;
}

// The launcher reports a start error of ENOENT without running anything; the list must answer
// kFailed, keep the error for LastError and store no result.
TEST_F(PrerequisiteLaunchTest, SetupThatCannotStartStoresNoResult) {
    bool launched = false;
    const platform::ProcessLauncher cannotStart = [&launched](const platform::ProcessStartInfo &,
                                                              bool) {
        launched = true;
        platform::ProcessResult result;
        result.startError = ENOENT;
        return result;
    };
    RegistryValue store(kInterbootContextKey, {}, nullptr);
    LaunchList list(&store, Pause(), cannotStart, {}, m_messages);
    list.AddLaunchItem(Item(m_root + "/missing", "RESULT"));
    // The log is pointed at a file in the test folder and enabled only around the run, then closed
    // before it is read, so the file holds this run's lines.
    CloseLog();
    SetLogFilePath(m_root + "/setup.log");
    LoggingEnabled = true;
    EXPECT_EQ(list.RunLaunchItemWithReboot(0, true), launch_result::kFailed);
    LoggingEnabled = false;
    CloseLog();
    EXPECT_EQ(list.LastError(), static_cast<uint32_t>(ENOENT));
    std::string text;
    // kNotFound rather than a zero value: no code is stored for a program that never started.
    EXPECT_EQ(store.GetString("RESULT", text), store_result::kNotFound);
    // Nothing ran, so no code is reported for it.
    const std::string log = ReadFile(m_root + "/setup.log");
    EXPECT_NE(log.find("-Launch failed. Error:"), std::string::npos) << log;
    EXPECT_EQ(log.find("-Return code of launched file:"), std::string::npos) << log;
    // A setup file the package lacked starts nothing at all.
    launched = false;
    // An item with an empty file name is refused before the launcher is reached, so launched stays
    // false.
    list.AddLaunchItem(Item("", "EMPTY"));
    EXPECT_FALSE(list.RunLaunchItem(1));
    EXPECT_FALSE(launched);
}

// Every case returns kReboot and leaves RebootRequired set; the cases differ in whether a box is
// shown and whether the requester is called. Silent and yes each call it once; no never calls it
// and marks the restart refused; kNotAllowed calls it once but leaves no restart in progress.
TEST_F(PrerequisiteLaunchTest, RestartIsAskedForAsTheItemAndTheUserSay) {
    struct Case {
        const char *what;
        bool silent;
        int answer; // scripted box answer, 0: no box expected
        platform::RebootOutcome outcome;
        int reboots;
        bool refused;
        bool inProgress;
    };
    using platform::RebootOutcome;
    const std::vector<Case> cases = {
        {"silent restarts without asking", true, 0, RebootOutcome::kRequested, 1, false, true},
        {"yes restarts", false, answer::kYes, RebootOutcome::kRequested, 1, false, true},
        {"no refuses", false, answer::kNo, RebootOutcome::kRequested, 0, true, false},
        {"not allowed", true, 0, RebootOutcome::kNotAllowed, 1, false, false},
    };
    const std::string file = Script("setup", "exit 0");
    for (const Case &c : cases) {
        // Box answers, the count and the scripted outcome are reset per case, and each case builds
        // a new list without a store, so no exit code is kept.
        m_boxes->Clear();
        if (c.answer)
            m_boxes->Answer(c.answer);
        m_reboots = 0;
        m_rebootAnswer = c.outcome;
        LaunchList list(nullptr, {}, {}, Reboot(), m_messages);
        list.AddLaunchItem(Item(file, "R", true));
        EXPECT_EQ(list.RunLaunchItemWithReboot(0, c.silent), launch_result::kReboot) << c.what;
        EXPECT_EQ(m_reboots, c.reboots) << c.what;
        EXPECT_TRUE(list.RebootRequired()) << c.what;
        EXPECT_EQ(list.RebootRefused(), c.refused) << c.what;
        EXPECT_EQ(list.RebootInProgress(), c.inProgress) << c.what;
        // A box is expected exactly when an answer was scripted, so a silent item shows none.
        EXPECT_EQ(m_boxes->Shown().size(), c.answer ? 1u : 0u) << c.what;
    }
}

// Records what the launch thread reports.
class RecordingSink : public ProgressSink {
  public:
    // Only the size is recorded; the next test expects it to be 3, the number of items in its
    // list.
    void BeginItem(uint64_t size, std::string_view) override {
        Add("begin " + std::to_string(size));
    }
    void SetStatus(const ProgressStatus &status) override { Add("status " + status.text); }
    void Advance(uint64_t) override { Add("advance"); }
    void OnError(std::string_view, uint32_t code) override { Add("error " + std::to_string(code)); }
    void EndItem(int result) override { Add("end " + std::to_string(result)); }
    // Returns a copy taken under the lock, so the caller can compare it while the launch thread
    // may still add calls.
    std::vector<std::string> Calls() {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

  private:
    // Every override goes through Add, since the launch thread calls the sink while the test
    // thread may read Calls.
    void Add(std::string call) {
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// The second of three items needs a restart and the scripted box answers No. The expected calls
// show a status carrying the script path and an advance for each of the first two items, then end
// 1; the third script never runs, as its marker file is absent, the refusal is kept and the
// requester is never called.
TEST_F(PrerequisiteLaunchTest, ThreadStopsAfterTheItemThatNeedsARestart) {
    m_boxes->Answer(answer::kNo);
    const std::string first = Script("first", "exit 0");
    const std::string second = Script("second", "exit 0");
    const std::string third = Script("third", "touch \"" + m_root + "/third-ran\"");
    LaunchList list(nullptr, {}, {}, Reboot(), m_messages);
    list.AddLaunchItem(Item(first, "A"));
    list.AddLaunchItem(Item(second, "B", true));
    list.AddLaunchItem(Item(third, "C"));
    RecordingSink sink;
    // StartLaunchThread runs the items on another thread; WaitLaunchThread has to return before
    // the sink and list are read.
    list.StartLaunchThread(&sink);
    list.WaitLaunchThread();
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"begin 3", "status " + first, "advance",
                                                      "status " + second, "advance", "end 1"}));
    // access returns nonzero when the path does not exist, so the third script never created its
    // marker.
    EXPECT_NE(::access((m_root + "/third-ran").c_str(), F_OK), 0);
    EXPECT_TRUE(list.RebootRefused());
    EXPECT_EQ(m_reboots, 0);
}

// Notes the thread of each box, and of each restacking of the window it is
// installed on.
class ThreadRecorder : public QObject, public MessageBoxPresenter {
  public:
    // Records which thread showed the box and which window owned it, then answers No so no restart
    // is requested.
    int Show(const MessageBoxRequest &request) override {
        std::lock_guard guard(m_lock);
        m_boxThreads.push_back(QThread::currentThread());
        m_owners.push_back(request.owner);
        return answer::kNo;
    }
    // Returning false lets every event still reach the widget; only ZOrderChange events are
    // recorded.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::ZOrderChange) {
            std::lock_guard guard(m_lock);
            m_windowThreads.push_back(QThread::currentThread());
        }
        return false;
    }
    std::mutex m_lock;
    std::vector<QThread *> m_boxThreads, m_windowThreads;
    std::vector<QObject *> m_owners;
};

// The list runs on a worker while this thread processes events; the restart question must be shown
// on the application's thread with the owner window, and the owner must be restacked on that
// thread too.
TEST_F(PrerequisiteLaunchTest, RestartQuestionFromAWorkerIsAskedOnTheInterfaceThread) {
    test::OffscreenApplication offscreen("test_prerequisite_launch");
    QApplication &app = offscreen.App();
    auto recorder = std::make_shared<ThreadRecorder>();
    QWidget owner;
    owner.show();
    owner.installEventFilter(recorder.get());

    // The list's messages are built on the recorder, so the restart question goes to its Show.
    LaunchList list(nullptr, {}, {}, Reboot(), SetupMessages(recorder));
    list.AddLaunchItem(Item(Script("setup", "exit 0"), "R", true));
    list.SetOwnerWindow(&owner);
    // The list runs on a worker while this thread keeps processing events,
    // as the install page and the progress dialog do.
    std::atomic<bool> done{false};
    // Written by the worker and read only after join, which orders the write before the read.
    int result = -1;
    std::thread worker([&] {
        result = list.RunLaunchItemWithReboot(0, false);
        // done is set before Wake, so the predicate already holds when the wait wakes.
        done = true;
        UiDispatcher::Wake();
    });
    // Returns once the predicate holds; events queued for the box are handled meanwhile on this
    // thread.
    UiDispatcher::WaitProcessingEvents([&done] { return done.load(); });
    worker.join();
    // Handles events still queued after the worker ended, so a restacking that follows the box is
    // recorded before the checks.
    QCoreApplication::processEvents();

    EXPECT_EQ(result, launch_result::kReboot);
    EXPECT_TRUE(list.RebootRefused());
    std::lock_guard guard(recorder->m_lock);
    EXPECT_EQ(recorder->m_boxThreads, std::vector<QThread *>{app.thread()});
    EXPECT_EQ(recorder->m_owners, std::vector<QObject *>{&owner});
    // The owner came to the front again, on its own thread.
    ASSERT_FALSE(recorder->m_windowThreads.empty());
    for (QThread *thread : recorder->m_windowThreads)
        EXPECT_EQ(thread, app.thread());
    owner.removeEventFilter(recorder.get());
}

// A first store writes codes and is kept past its destruction, as a run that restarts would leave
// it; a second store built from the same records reads them back.
TEST_F(PrerequisiteLaunchTest, ContextKeepsFirstCodesAndSurvivesASimulatedRestart) {
    SetupSettings settings;
    PrerequisiteRecord a, b;
    a.retValPropName = "A_RESULT";
    b.retValPropName = "B_RESULT";
    settings.prerequisites = {a, b};
    {
        // First run: codes stored, then a restart is pending.
        std::unique_ptr<RegistryValue> store = MakeInterbootContext(settings);
        EXPECT_EQ(store->SetInt("A_RESULT", 3010), store_result::kOk);
        // A second write to a property already set returns kPresent and keeps the first value,
        // which later reads back as 3010, not 1.
        EXPECT_EQ(store->SetInt("A_RESULT", 1), store_result::kPresent);
        // -1073741819 as a signed 32-bit value has the bit pattern 0xC0000005, the value the
        // read-back is compared with.
        EXPECT_EQ(store->SetInt("B_RESULT", -1073741819), store_result::kOk);
        EXPECT_EQ(store->AddString("TEXT", "12x"), store_result::kOk);
        int32_t value = 0;
        // A text that is not wholly a number and a name never stored both answer kNotNumber.
        EXPECT_EQ(store->GetInt("TEXT", value), store_result::kNotNumber);
        EXPECT_EQ(store->GetInt("MISSING", value), store_result::kNotNumber);
        // Without this the store would remove the key as it leaves scope, and the second run would
        // find nothing.
        store->SetDeleteOnDestruction(false);
    }
    // The read-back at the end of the first run did not take the codes away.
    SetupSettings resumed;
    resumed.prerequisites = {a, b};
    {
        std::unique_ptr<RegistryValue> store = MakeInterbootContext(resumed);
        // Fills resultKnown and resultValue of each record from the property its retValPropName
        // names.
        ReadBackPrerequisiteResults(*store, resumed);
        ASSERT_TRUE(resumed.prerequisites[0].resultKnown);
        EXPECT_EQ(resumed.prerequisites[0].resultValue, 3010);
        EXPECT_EQ(static_cast<uint32_t>(resumed.prerequisites[1].resultValue), 0xC0000005u);
    }
    // The finished run removed the key.
    EXPECT_FALSE(
        platform::RegistryOpenKey(platform::RegistryHive::CurrentUser, kInterbootContextKey));
    // The read-back values live in the settings, so they outlast the removed key.
    EXPECT_TRUE(resumed.prerequisites[1].resultKnown);
}

// BuildExecValue leaves a plain argument bare and quotes the others: a space needs quotes, each
// double quote gets two backslashes before it, each backslash becomes four, % becomes %%, $ gets
// two backslashes, and an empty argument becomes "". ParseExecValue must give each back, a whole
// list must round-trip, and an unclosed quote or a trailing backslash is rejected.
TEST(PrerequisiteResumeEntry, ExecArgumentsAreQuotedAndReadBack) {
    struct Case {
        const char *argument;
        const char *inFile; // as the Exec value holds it
    };
    const std::vector<Case> cases = {
        {"/exenoui", "/exenoui"},
        {"/opt/Setup Files/TelmarSetup2.3", "\"/opt/Setup Files/TelmarSetup2.3\""},
        {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
        {"C:\\temp", "\"C:\\\\\\\\temp\""},
        {"50%", "50%%"},
        {"$HOME", "\"\\\\$HOME\""},
        {"", "\"\""},
    };
    std::vector<std::string> all;
    for (const Case &c : cases) {
        EXPECT_EQ(platform::BuildExecValue({c.argument}), c.inFile) << c.argument;
        auto back = platform::ParseExecValue(c.inFile);
        ASSERT_TRUE(back) << c.argument;
        EXPECT_EQ(*back, std::vector<std::string>{c.argument});
        all.push_back(c.argument);
    }
    // All seven arguments, the empty one included, built into one value and parsed again.
    EXPECT_EQ(platform::ParseExecValue(platform::BuildExecValue(all)), all);
    EXPECT_FALSE(platform::ParseExecValue("\"open"));
    EXPECT_FALSE(platform::ParseExecValue("bad\\"));
}

TEST_F(PrerequisiteLaunchTest, ResumeEntryIsWrittenUpdatedAndRemoved) {
    // Both ':' and '\' become '_' and .job is added; the resume entry name maps '/' the same way
    // and adds .desktop.
    EXPECT_EQ(MakeJobName("C:\\Setup Files\\setup.exe"), "C__Setup Files_setup.exe.job");
    const std::string program = "/opt/Setup Files/TelmarSetup2.3";
    const std::string folder = m_root + "/home/.config/autostart/";
    EXPECT_EQ(ResumeEntryFolder(), folder);
    std::string name;
    ASSERT_TRUE(RegisterResume(&name, program, "/exenoui"));
    // The second registration for the same program rewrites the entry; in its Exec line the quoted
    // "0,1" is written bare, since it needs no quotes there.
    ASSERT_TRUE(RegisterResume(&name, program, "/exenoui /prereqs \"0,1\" /exelog"));
    EXPECT_EQ(name, "_opt_Setup Files_TelmarSetup2.3.desktop");
    const std::string text = ReadFile(folder + name);
    EXPECT_NE(text.find("\nExec=\"/opt/Setup Files/TelmarSetup2.3\" /exenoui /prereqs 0,1 "
                        "/exelog\n"),
              std::string::npos)
        << text;
    auto entry = platform::ReadAutostartEntry(folder, name);
    ASSERT_TRUE(entry);
    // What the session runs gives the runner back the same switches.
    std::vector<std::string> arguments(entry->arguments.begin() + 1, entry->arguments.end());
    CommandLineOptions options = ParseCommandLine(JoinWindowsCommandLine(arguments));
    ASSERT_TRUE(FindSwitch(options, switch_id::kPrereqs));
    EXPECT_EQ(FindSwitch(options, switch_id::kPrereqs)->value, "0,1");
    EXPECT_TRUE(FindSwitch(options, switch_id::kExeLog));
    UnregisterResume(program);
    EXPECT_FALSE(platform::ReadAutostartEntry(folder, name));
    // An empty program registers nothing.
    EXPECT_FALSE(RegisterResume(nullptr, "", "/exenoui"));
    // The folders the entry needed go with it; a folder there before stays.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/home/.config"));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(RegisterResume(&name, program, "/exenoui"));
    UnregisterResume(program);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // An entry put in the place of the one written is not this run's to take.
    ASSERT_TRUE(RegisterResume(&name, program, "/exenoui"));
    WriteFile(folder + "other", "[Desktop Entry]\nExec=other\n"); // a file of its own
    // rename puts a different file under the entry's name; unregistering must leave it byte for
    // byte.
    std::filesystem::rename(folder + "other", folder + name);
    UnregisterResume(program);
    EXPECT_EQ(ReadFile(folder + name), "[Desktop Entry]\nExec=other\n");
}

} // namespace
} // namespace krv::setup
