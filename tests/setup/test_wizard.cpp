/*
 * Drives the setup wizard through WizardFixture. Each test builds a sheet from PrerequisiteRecord
 * lists and flag letters, presses buttons, and then reads back pages, list columns, message boxes
 * and what the fixture recorded. Shown texts are checked in their Russian form, and
 * ExpectNotEnglish catches known English strings appearing in hints, statuses and boxes. Transfers
 * are scripted per URL in wizard.downloads and stop at marked points until Release is called, so
 * tests step forward with WaitUntil. The last tests cover install outcomes, a full flow against a
 * local HTTP server, the prerequisites step of SetupRunner and PictureControl decoding.
 */
#include "download_page.h"
#include "install_page.h"
#include "language_module.h"
#include "local_servers.h"
#include "open_sites_page.h"
#include "picture_control.h"
#include "prerequisite_model.h"
#include "progress_window.h"
#include "search_engine.h"
#include "selection_page.h"
#include "setup_runner.h"
#include "support_windows.h"
#include "system.h"
#include "ui_strings.h"
#include "wizard_fixture.h"
#include "wizard_steps.h"
#include "wizard_text_pages.h"
#include "wizard_texts.h"

#include <setup_registry.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>

namespace krv::setup {
namespace {

using test::FakeTransfer;
using test::MakeRecord;
using test::WaitUntil;
using test::WizardFixture;

// Short names for the wizard's button ids, as passed to Press and Enabled.
constexpr int kBack = wizard_button::kBack;
constexpr int kNext = wizard_button::kNext;
constexpr int kFinish = wizard_button::kFinish;
constexpr int kCancel = wizard_button::kCancel;

// Returns "<no row>" for a missing row, so a wrong row count shows up as a text mismatch instead
// of a null dereference.
std::string Column(QTreeWidget *list, int row, int column) {
    QTreeWidgetItem *item = list->topLevelItem(row);
    return item ? item->text(column).toStdString() : std::string("<no row>");
}

// Each text of the given columns fits its column: none is cut short.
void ExpectColumnsFitTheirTexts(QTreeWidget *list, std::initializer_list<int> columns) {
    // Pending events are run before widths are read, so queued layout work is applied. Each width
    // must be at least the text's horizontal advance in the list's font.
    QCoreApplication::processEvents();
    const QFontMetrics metrics = list->fontMetrics();
    for (int column : columns)
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QString text = list->topLevelItem(row)->text(column);
            EXPECT_GE(list->columnWidth(column), metrics.horizontalAdvance(text))
                << column << ": " << text.toStdString();
        }
}

// static_cast does no check, so the id must belong to a page of type Page or the pointer is wrong.
template <typename Page> Page *PageOf(WizardFixture &wizard, int id) {
    return static_cast<Page *>(wizard.Sheet().Page(id));
}

// Texts a Russian run once showed in English (hints, the restart question
// and its caption, the failed restart, the caption of a box without one).
void ExpectNotEnglish(const std::string &shown, const std::string &where) {
    // A shown string fails when it contains any of these texts as a substring, so a longer message
    // that embeds one fails too.
    static const std::vector<std::string> english = {
        "Click Next to install the required programs.",
        "Click Next to open the web sites of the required programs.",
        "The computer must be restarted",
        "Restart required",
        "The computer could not be restarted",
        "Error",
    };
    for (const std::string &text : english)
        EXPECT_EQ(shown.find(text), std::string::npos) << where << ": " << shown;
}

// What the boxes shown so far say, captions included.
void ExpectBoxesNotEnglish(const WizardFixture &wizard, const std::string &where) {
    // A box flagged defaultCaption carries no caption of its own, so the caption the user sees,
    // DefaultMessageBoxCaption(), is what gets checked.
    for (const MessageBoxRequest &box : wizard.boxes->Shown()) {
        ExpectNotEnglish(box.text, where + " (box)");
        ExpectNotEnglish(box.defaultCaption ? DefaultMessageBoxCaption() : box.caption,
                         where + " (caption)");
    }
}

TEST(WizardTexts, VersionRequirementAndRemainingTime) {
    // The search's "2.0" is read as the required minimum. The list passed in is what was found,
    // joined with commas, or "ничего" when it is empty.
    PrerequisiteRecord record = MakeRecord("Runtime", source_kind::kUrl, "http://h/r.exe");
    record.searches.push_back({1, "HKLM\\Software\\Runtime", "2.0", "", "", ""});
    EXPECT_EQ(PrerequisiteVersionText(record, {"1.5", "1.7"}),
              "Требуется: 2.0 или выше. Найдено: 1.5, 1.7.");
    EXPECT_EQ(PrerequisiteVersionText(record, {}), "Требуется: 2.0 или выше. Найдено: ничего.");
    // With a second search, verMax 3.0 and state kFound, the requirement reads "3.0 or lower" and
    // the found list gives way to a sentence saying a matching version was found.
    record.searches.push_back(record.searches.front());
    record.verMax = "3.0";
    record.state = prereq_state::kFound;
    EXPECT_EQ(PrerequisiteVersionText(record, {"9"}),
              "Требуется: 3.0 или ниже. Найдена подходящая версия.");
    // Option "i" drops the requirement part and lists none of the values passed in.
    record.options = "i";
    EXPECT_EQ(PrerequisiteVersionText(record, {"9"}), " Найдено: ничего.");
    // Empty bounds read as "any"; two bounds give a between-range.
    EXPECT_EQ(FormatRequirementText("", ""), "Требуется: любая.");
    EXPECT_EQ(FormatRequirementText("1", "2"), "Требуется: между 1 и 2.");

    struct Case {
        uint64_t speed, size, bytes;
        const char *text;
    };
    // In row one, 120 B/s counts as 1024, so the 5000000 bytes left take about 4883 s, shown as 1
    // ч 21 мин. In row two, the time uses the real 1500 B/s (150000 / 1500 = 100 s) while the rate
    // prints as 1.00 KB. In row three, 100000 / 2048 ≈ 48.8 s, cut to 48 с. A zero speed gives no
    // text.
    const std::vector<Case> cases = {
        {120, 5000120, 120, "1 ч 21 мин при 1.00 KB/с"}, // slow speeds count as 1024
        {1500, 150000, 0, "1 мин 40 с при 1.00 KB/с"},   // shown rounded down to whole KB
        {2048, 100000, 0, "48 с при 2.00 KB/с"},
        {0, 100000, 0, ""},
        {4096, 10, 20, "0 с при 4.00 KB/с"}, // more received than announced
        {589824, 0, 5000, "576.00 KB/с"},    // no size: the rate alone
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemainingTimeText(c.speed, c.size, c.bytes), c.text) << c.speed;

    // As these cases show, bytes of an unknown-size file are scaled onto kUnknownSizeShare by the
    // announced size. One byte of a 1 MiB announcement counts 5, a full announcement counts the
    // whole share even at 2^40, and a zero announcement counts nothing.
    EXPECT_EQ(ScaledUnknownShare(1, 1048576), 5u);
    EXPECT_EQ(ScaledUnknownShare(1ull << 40, 1ull << 40), kUnknownSizeShare);
    EXPECT_EQ(ScaledUnknownShare(10, 0), 0u);
    // 250 of 1000 bytes gives 25%, both in the row's column and at the start of the overall text.
    // A paused transfer shows the paused word in its column whatever its byte counts.
    const DownloadProgressTexts texts =
        FormatDownloadProgress({250, 1000, 30, 120}, "Viewer", TransferState::kRunning);
    EXPECT_EQ(texts.column, "25%");
    EXPECT_EQ(texts.overall.rfind("Выполнение: 25% (", 0), 0u) << texts.overall;
    EXPECT_EQ(FormatDownloadProgress({1536, 0, 5, 5}, "x", TransferState::kPaused).column,
              "Приостановлено");
    // Percent stops at 100 when done exceeds total.
    EXPECT_EQ(Percent(300, 200), 100);
}

TEST(WizardTexts, VersionColumnShowsWhatTheSearchFindsNow) {
    WizardFixture wizard; // a registry of its own
    // These two subkeys are what the registry-key search reports as the found versions 1.5 and
    // 1.7.
    for (const char *version : {"1.5", "1.7"})
        ASSERT_TRUE(platform::RegistryCreateKey(platform::RegistryHive::LocalMachine,
                                                std::string("Software\\Runtime\\") + version));
    PrerequisiteRecord record = MakeRecord("Runtime", source_kind::kUrl, "http://h/r.exe");
    record.searches.push_back(
        {search_type::kRegistryKey, "HKLM\\Software\\Runtime", "2.0", "", "", ""});
    wizard.Build({record}, "h");
    auto *page = PageOf<PrerequisiteSelectionPage>(wizard, wizard_page::kSelection);
    EXPECT_EQ(Column(page->List(), 0, 1), "Требуется: 2.0 или выше. Найдено: 1.5, 1.7.");
    ExpectColumnsFitTheirTexts(page->List(), {1, 2});
    // Set after Build, option "i" makes FirstSearchFoundValues return nothing even though the keys
    // still exist.
    record.options = "i";
    EXPECT_TRUE(FirstSearchFoundValues(record).empty());
}

TEST(WizardFrame, PagesFollowTheFlagsAndPrereqsSwitch) {
    struct Case {
        const char *flags;
        bool prereqsGiven;
        std::vector<int> pages;
        bool backOnFirst;
        bool nextOnFirst;
    };
    using namespace wizard_page;
    // Without "h" the components text page leads, "e" adds the licence page, and a given
    // prerequisites switch drops both text pages. With "he" the licence comes first, and Next
    // stays off there until the terms are accepted.
    const std::vector<Case> cases = {
        {"", false, {kComponentsText, kSelection, kDownload, kOpenSites, kInstall}, false, true},
        {"h", false, {kSelection, kDownload, kOpenSites, kInstall}, false, true},
        {"he", false, {kLicense, kSelection, kDownload, kOpenSites, kInstall}, false, false},
        {"e",
         false,
         {kComponentsText, kLicense, kSelection, kDownload, kOpenSites, kInstall},
         false,
         true},
        {"e", true, {kSelection, kDownload, kOpenSites, kInstall}, false, true},
    };
    for (const Case &c : cases) {
        WizardFixture wizard;
        wizard.Build({MakeRecord("Pkg", source_kind::kSetupFile, "pkg.sh")}, c.flags,
                     c.prereqsGiven);
        std::vector<int> ids;
        // Pages() holds only the pages built for these flags, in order, so the whole id vector is
        // compared.
        for (WizardPage *page : wizard.Sheet().Pages())
            ids.push_back(page->Id());
        EXPECT_EQ(ids, c.pages) << c.flags << c.prereqsGiven;
        EXPECT_EQ(wizard.Sheet().CurrentPageId(), c.pages.front()) << c.flags;
        EXPECT_EQ(wizard.Enabled(kBack), c.backOnFirst) << c.flags;
        EXPECT_EQ(wizard.Enabled(kNext), c.nextOnFirst) << c.flags;
    }
}

TEST(WizardFrame, PrereqsSwitchPressesNextOnceAndResizingKeepsTheMinimum) {
    WizardFixture wizard;
    // With the prerequisites switch given and one open-site record, showing the sheet moves on by
    // itself past the selection to the open-sites page, which opens the URL when reached.
    wizard.Build({MakeRecord("Pkg", source_kind::kOpenSite, "http://site.example/pkg")}, "", true);
    WizardSheet &sheet = wizard.Sheet();
    sheet.show();
    ASSERT_TRUE(WaitUntil([&] { return sheet.CurrentPageId() == wizard_page::kOpenSites; }));
    EXPECT_EQ(wizard.windows.OpenedUrls(), std::vector<std::string>{"http://site.example/pkg"});
    const QSize opened = sheet.size();
    // Shrinking below the size reached at opening is refused: the sheet keeps that size as its
    // minimum.
    sheet.resize(opened.width() / 2, opened.height() / 2);
    EXPECT_EQ(sheet.size(), opened);
    sheet.resize(opened.width() + 100, opened.height() + 80);
    QApplication::processEvents();
    // Growing the sheet widens the current page to the sheet's full width.
    EXPECT_EQ(sheet.CurrentPage()->width(), sheet.width());
    // Back to the list: Next is not pressed a second time.
    wizard.Press(kBack);
    QApplication::processEvents();
    EXPECT_EQ(sheet.CurrentPageId(), wizard_page::kSelection);
    EXPECT_TRUE(sheet.CancelFlag());
}

TEST(WizardFrame, LanguageModuleReplacesThePagesTexts) {
    // The module is a copy of the built-in one with some texts overridden. Dialog texts are keyed
    // by page id and then by the control's object name; UI strings are keyed by number.
    auto module = std::make_shared<ResourceModule>(*BuiltinResourceModule());
    module->dialogs[wizard_page::kLicense][1052] = "License Agreement";
    module->dialogs[wizard_page::kLicense][1045] = "I accept the terms";
    module->strings[145] = "Name";
    // The module is active only while Build runs and is restored right after, so the pages must
    // take their texts at build time.
    const auto previous = SetResourceModule(module);
    WizardFixture wizard;
    wizard.Build({MakeRecord("Core", source_kind::kSetupFile, "core.sh")}, "he");
    SetResourceModule(previous);
    auto *licence = PageOf<LicensePage>(wizard, wizard_page::kLicense);
    EXPECT_EQ(licence->findChild<QLabel *>("1052")->text().toStdString(), "License Agreement");
    EXPECT_EQ(licence->AcceptButton()->text().toStdString(), "I accept the terms");
    // Texts the module lacks stay those of the program.
    EXPECT_EQ(licence->findChild<QLabel *>("1053")->text().toStdString(),
              "Пожалуйста, внимательно прочитайте следующий текст");
    auto *selection = PageOf<PrerequisiteSelectionPage>(wizard, wizard_page::kSelection);
    EXPECT_EQ(selection->List()->headerItem()->text(0).toStdString(), "Name");
}

TEST(WizardFrame, LanguageModuleBlocksReplaceTheLicenceAndHeaderPicture) {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(QColor(0, 128, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::string licence = "<p>Module licence</p>";
    // The module text is a header line followed by blocks. Each block is a tab-separated line with
    // B, a block name, an id and a byte size, then that many raw bytes and a newline. The sizes
    // come from the data itself, so binary PNG bytes pass through intact.
    const std::string text = "KRV-LANGUAGE-MODULE 1\nB\tRTF_FILE\t219\t" +
                             std::to_string(licence.size()) + "\n" + licence +
                             "\nB\tIMAGE_FILE\t222\t" + std::to_string(png.size()) + "\n" +
                             png.toStdString() + "\n";
    auto module = std::make_shared<ResourceModule>();
    ASSERT_TRUE(ParseLanguageModule(text, *module));
    // The module stays selected while the wizard runs (pictures load when
    // first drawn).
    const auto previous = SetResourceModule(module);
    WizardFixture wizard;
    wizard.Build({MakeRecord("Core", source_kind::kSetupFile, "core.sh")}, "e");
    auto *licencePage = PageOf<LicensePage>(wizard, wizard_page::kLicense);
    // The licence block's HTML paragraph appears on the page as the plain text "Module licence".
    EXPECT_EQ(licencePage->Text()->toPlainText().toStdString(), "Module licence");
    EXPECT_EQ(wizard.Sheet().HeaderPicture().size(), QSize(4, 2));
    // What the module lacks is the program's own.
    auto *components = PageOf<ComponentsTextPage>(wizard, wizard_page::kComponentsText);
    RichTextView own(false);
    // The module has no components block, so the page must match a view rendered from the default
    // components text.
    own.SetRichText(WizardResources::Defaults().componentsText);
    EXPECT_EQ(components->Text()->toPlainText(), own.toPlainText());
    // The module has no background picture either, so the background stays the program's own
    // 164x314.
    EXPECT_EQ(wizard.Sheet().BackgroundPicture().size(), QSize(164, 314));
    SetResourceModule(previous);
}

TEST(WizardFrame, ComponentsTextScrollsWithoutCaretOrMenu) {
    // 200 paragraphs in a 200x100 view give the scroll bar a positive maximum, so scrolling can be
    // measured.
    RichTextView view(true);
    std::string text = "<p>Telmar</p>";
    for (int i = 0; i < 200; ++i)
        text += "<p>line " + std::to_string(i) + "</p>";
    view.SetRichText(text);
    view.resize(200, 100);
    view.show();
    QApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // One wheel notch downwards (-120) must move the bar, and PageDown must then move it further.
    QWheelEvent wheel(QPointF(10, 10), view.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    const int afterWheel = bar->value();
    EXPECT_GT(afterWheel, 0);
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&view, &pageDown);
    EXPECT_GT(bar->value(), afterWheel);
    // A context menu request must open no popup, and the text must not be selectable by mouse or
    // keyboard.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10),
                           view.viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(view.viewport(), &menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(view.textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(view.textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(WizardFrame, LicenceGatesNextAndFinish) {
    struct Case {
        const char *what;
        bool mandatoryFound; // a mandatory prerequisite is handled
        bool finishWhenAccepted;
    };
    // Finish is allowed after acceptance only when no mandatory prerequisite is left; with Core
    // missing it stays off.
    const std::vector<Case> cases = {{"mandatory handled", true, true},
                                     {"mandatory missing", false, false}};
    for (const Case &c : cases) {
        WizardFixture wizard;
        if (c.mandatoryFound)
            wizard.installed.insert("Core");
        wizard.Build({MakeRecord("Core", source_kind::kSetupFile, "core.sh", "m")}, "e");
        // With "e" the components text page comes first, so one Next reaches the licence.
        wizard.Press(kNext);
        auto *licence = PageOf<LicensePage>(wizard, wizard_page::kLicense);
        ASSERT_EQ(wizard.Sheet().CurrentPage(), licence) << c.what;
        // The licence opens in the declined state.
        EXPECT_TRUE(licence->DeclineButton()->isChecked());
        EXPECT_FALSE(wizard.Enabled(kNext)) << c.what;
        EXPECT_FALSE(wizard.Enabled(kFinish)) << c.what;
        EXPECT_TRUE(wizard.Enabled(kBack)) << c.what; // the text page comes first
        licence->AcceptButton()->setChecked(true);
        EXPECT_TRUE(wizard.Enabled(kNext)) << c.what;
        EXPECT_EQ(wizard.Enabled(kFinish), c.finishWhenAccepted) << c.what;
        licence->DeclineButton()->setChecked(true);
        EXPECT_FALSE(wizard.Enabled(kNext)) << c.what;
        // Going back and forth keeps the answer.
        licence->AcceptButton()->setChecked(true);
        // Leaving the page and coming back must not reset the radio buttons.
        wizard.Press(kBack);
        wizard.Press(kNext);
        EXPECT_TRUE(licence->AcceptButton()->isChecked()) << c.what;
        EXPECT_TRUE(wizard.Enabled(kNext)) << c.what;
    }
    WizardFixture first;
    first.Build({MakeRecord("Core", source_kind::kSetupFile, "core.sh")}, "he");
    EXPECT_FALSE(first.Enabled(kBack)); // the licence is the first page
}

TEST(WizardSelection, MandatoryParentsChildrenAndTheNextStep) {
    WizardFixture wizard;
    // Found and FoundMandatory count as installed, so their rows start unticked. Core is mandatory
    // and missing, and Child names Parent in its fifth argument.
    wizard.installed.insert("Found");
    wizard.installed.insert("FoundMandatory");
    wizard.Build({MakeRecord("Core", source_kind::kSetupFile, "core.sh", "m"),
                  MakeRecord("Found", source_kind::kSetupFile, "found.sh"),
                  MakeRecord("Parent", source_kind::kOpenSite, "http://p.example/"),
                  MakeRecord("Child", source_kind::kUrl, "http://c.example/c.exe", "", "Parent"),
                  MakeRecord("FoundMandatory", source_kind::kSetupFile, "fm.sh", "m")},
                 "h");
    auto *page = PageOf<PrerequisiteSelectionPage>(wizard, wizard_page::kSelection);
    QTreeWidget *list = page->List();
    // There is one row per record, in record order, so the row indexes below follow the MakeRecord
    // list.
    ASSERT_EQ(list->topLevelItemCount(), 5);
    EXPECT_EQ(Column(list, 1, 2), "Пропустить"); // found: listed unticked
    EXPECT_EQ(Column(list, 3, 2), "Загрузить");
    ExpectColumnsFitTheirTexts(list, {1, 2});
    // The ticked URL child needs downloading, so Next leads to the download step and the hint is
    // UI string 154.
    EXPECT_EQ(page->NextAction(), WizardNextAction::kDownload);
    EXPECT_EQ(page->Hint()->text().toStdString(), LoadUiString(154));

    EXPECT_TRUE(test::HasProgramIcon(wizard.Sheet()));

    // A mandatory prerequisite that is missing cannot be unticked: its box
    // stays ticked behind the message that says so.
    Qt::CheckState behindTheMessage = Qt::Unchecked;
    // The callback runs while the box is up, so it samples the checkbox at that moment; the box
    // must already read Checked then.
    wizard.boxes->WhenShown([&](const MessageBoxRequest &) {
        behindTheMessage = list->topLevelItem(0)->checkState(0);
    });
    EXPECT_FALSE(page->SetRowChecked(0, false));
    EXPECT_EQ(behindTheMessage, Qt::Checked);
    // The callback is cleared so later boxes are not sampled.
    wizard.boxes->WhenShown({});
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    // The installer's selection also stays on row 0 after the refused untick.
    EXPECT_TRUE(wizard.Installer().IsSelected(0));
    ASSERT_EQ(wizard.Boxes().size(), 1u);
    EXPECT_EQ(wizard.Boxes()[0], LoadUiString(168));
    ExpectBoxesNotEnglish(wizard, "mandatory");
    // One that is present can be ticked and unticked.
    EXPECT_TRUE(page->SetRowChecked(4, true));
    EXPECT_TRUE(page->SetRowChecked(4, false));
    EXPECT_EQ(wizard.Boxes().size(), 1u);

    // Unticking the parent takes its child; ticking the child brings it back.
    EXPECT_TRUE(page->SetRowChecked(2, false));
    EXPECT_EQ(Column(list, 3, 2), "Пропустить");
    EXPECT_FALSE(wizard.Installer().IsSelected(3));
    EXPECT_TRUE(page->SetRowChecked(3, true));
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);

    struct Step {
        int uncheckRow;
        WizardNextAction action;
        int nextPage;
        std::string hint; // as the user reads it
    };
    // Unticking Child leaves a site to open plus Core to install, so Next goes to the open-sites
    // page. Unticking Parent then leaves only Core, so Next goes to installing.
    const std::vector<Step> steps = {
        {3, WizardNextAction::kOpenSites, wizard_page::kOpenSites,
         "Нажмите кнопку Далее для открытия сайтов необходимых программ."},
        {2, WizardNextAction::kInstall, wizard_page::kInstall,
         "Нажмите кнопку Далее для установки необходимых программ."},
    };
    for (const Step &step : steps) {
        // Each step starts from the selection page because the previous step's Next left it.
        wizard.Sheet().SetCurrentPage(wizard_page::kSelection);
        page->SetRowChecked(step.uncheckRow, false);
        EXPECT_EQ(page->NextAction(), step.action);
        EXPECT_EQ(page->Hint()->text().toStdString(), step.hint);
        EXPECT_TRUE(wizard.Enabled(kNext));
        wizard.Press(kNext);
        EXPECT_EQ(wizard.Sheet().CurrentPageId(), step.nextPage);
        // On the install step the run must end before the loop goes on; the other steps pass at
        // once.
        EXPECT_TRUE(WaitUntil([&] {
            auto *install = PageOf<PrerequisiteInstallPage>(wizard, wizard_page::kInstall);
            return step.nextPage != wizard_page::kInstall || install->RunOver();
        }));
    }
    // Only row 0 (Core) is still selected at the end, and the selection is published as its row
    // index.
    EXPECT_EQ(wizard.publishedSelection, "0");

    // Flag "o": what is present is not listed.
    WizardFixture hidden;
    // Flag "o" hides present prerequisites. With nothing listed there is nothing to do, so only
    // Finish is on.
    hidden.installed.insert("Found");
    hidden.Build({MakeRecord("Found", source_kind::kSetupFile, "found.sh")}, "ho");
    auto *hiddenPage = PageOf<PrerequisiteSelectionPage>(hidden, wizard_page::kSelection);
    EXPECT_EQ(hiddenPage->List()->topLevelItemCount(), 0);
    EXPECT_EQ(hiddenPage->NextAction(), WizardNextAction::kFinish);
    EXPECT_FALSE(hidden.Enabled(kNext));
    EXPECT_TRUE(hidden.Enabled(kFinish));
}

// A wizard started on the download page with the given downloads.
void StartDownloads(WizardFixture &wizard, std::vector<PrerequisiteRecord> records,
                    const std::string &flags = "h") {
    // The flags default to "h", which puts the selection page first, so one Next has to reach the
    // download page.
    wizard.Build(std::move(records), flags);
    wizard.Press(kNext);
    ASSERT_EQ(wizard.Sheet().CurrentPageId(), wizard_page::kDownload);
}

// Builds a URL record under files.example with a fixed exactSize and an optional MD5; the URL
// matches the keys given to downloads.Script.
PrerequisiteRecord Download(const std::string &name, int32_t size, const std::string &md5 = {}) {
    PrerequisiteRecord record =
        MakeRecord(name, source_kind::kUrl, "http://files.example/" + name + ".bin");
    record.exactSize = size;
    record.md5 = md5;
    return record;
}

TEST(WizardDownload, CountersSpeedAndAutoNext) {
    WizardFixture wizard;
    // In a script entry, the first field is the size the server announces (0 for none), the list
    // holds the chunks sent in order, and the third field is an error to end with. The trailing
    // numbers mark where the transfer waits for Release.
    wizard.downloads.Script("http://files.example/A.bin",
                            {{0, {120, 5000000}, 0, 1}}); // waits after 120 bytes
    wizard.downloads.Script("http://files.example/B.bin", {{1048576, {1000, 1047576}, 0, 1, 2}});
    StartDownloads(wizard, {Download("A", 5000120), Download("B", 0)});
    auto *page = PageOf<DownloadPage>(wizard, wizard_page::kDownload);
    EXPECT_EQ(page->OverallTotal(), 5000120u + kUnknownSizeShare);
    EXPECT_EQ(Column(page->List(), 1, 1), "???");
    ASSERT_TRUE(WaitUntil([&] { return page->CurrentBytes() == 120; }));
    EXPECT_TRUE(wizard.Enabled(kBack));
    EXPECT_FALSE(wizard.Enabled(kNext));
    // The first tick only takes a reference point. On the second tick, 120 bytes in one second
    // count as 1024 B/s, so the 5000000 bytes left take about 4883 s, shown as 1 h 21 min.
    page->Tick(); // the first second gives no speed
    EXPECT_EQ(page->SpeedText()->text().toStdString(), "");
    page->Tick();
    EXPECT_EQ(page->SpeedText()->text().toStdString(), "1 ч 21 мин при 1.00 KB/с");
    EXPECT_EQ(Column(page->List(), 0, 2), "0%");

    // Pause keeps the transfer; the row and the button say so.
    page->TogglePause();
    EXPECT_TRUE(page->IsPaused());
    EXPECT_EQ(page->PauseButton()->text().toStdString(), "Продолжить");
    EXPECT_EQ(Column(page->List(), 0, 2), "Приостановлено");
    page->Tick();
    EXPECT_EQ(Column(page->List(), 0, 2), "Приостановлено");
    page->TogglePause();
    EXPECT_EQ(page->PauseButton()->text().toStdString(), "Пауза");

    // B announces 1 MiB for its unknown size: each byte counts 5 overall.
    wizard.downloads.Release();
    // B reports 1048576 bytes from the server, so 1000 of its bytes count 1000 × 5 = 5000 in
    // overall done.
    ASSERT_TRUE(WaitUntil([&] { return page->CurrentRow() == 1 && page->CurrentBytes() == 1000; }));
    EXPECT_EQ(page->OverallDone(), 5000120u + 5000u);
    wizard.downloads.Release();
    EXPECT_EQ(Column(page->List(), 0, 2), "Завершено");
    // Once fetched, B's size column shows the server's size: 1048576 / 1024 = 1024.00 KB.
    EXPECT_EQ(Column(page->List(), 1, 1), "1024.00 KB");
    // Done: Next goes on to the installation by itself.
    ASSERT_TRUE(WaitUntil([&] { return wizard.Sheet().CurrentPageId() == wizard_page::kInstall; }));
    // Done equals total at the end, so B counted its whole share even though its real size differs
    // from kUnknownSizeShare.
    EXPECT_EQ(page->OverallDone(), page->OverallTotal());
    EXPECT_EQ(page->Failures(), 0);
    // The size learned from the server is kept outside the settings record, which is only marked
    // downloaded.
    EXPECT_EQ(wizard.Settings().prerequisites[1].exactSize, 0); // the record is not changed
    EXPECT_TRUE(wizard.Settings().prerequisites[1].downloaded);
}

// A file whose size neither the package nor the server gives: the page
// shows the bytes so far and the rate, no time left; once fetched, it
// counts its whole share of the overall total. The path it is saved
// to keeps its file name in sight however narrow the page.
TEST(WizardDownload, UnknownSizeShowsBytesAndRateWithoutTimeLeft) {
    WizardFixture wizard;
    wizard.downloads.Script("http://files.example/A.bin", {{0, {589824, 1024}, 0, 1}});
    wizard.Build({Download("A", 0)}, "h");
    // 150 'x' characters make the save path far longer than the page can show, so the path has to
    // be elided.
    const std::string folder = wizard.Root() + "/" + std::string(150, 'x') + "/dl";
    std::filesystem::create_directories(folder);
    // The folder is set after Build and before Next, so the download writes there.
    wizard.Installer().Downloads().SetFolder(folder);
    wizard.Press(kNext);
    auto *page = PageOf<DownloadPage>(wizard, wizard_page::kDownload);
    auto text = [page](const char *name) {
        auto *label = page->findChild<QLabel *>(name);
        return label ? label->text().toStdString() : std::string("<no label>");
    };
    ASSERT_TRUE(WaitUntil([&] { return page->CurrentBytes() == 589824; }));
    page->Tick();
    page->Tick();
    // 589824 bytes in the second between ticks give 589824 / 1024 = 576.00 KB per second. With no
    // size there is no time left, only the rate, and the row shows the bytes so far.
    EXPECT_EQ(page->SpeedText()->text().toStdString(), "576.00 KB/с");
    // Labels are found by object name: "1013" carries the overall text and "1012" the current file
    // with its bytes.
    EXPECT_EQ(text("1013"), "Выполнение: 10% (517.75 KB из 5.00 MB)");
    EXPECT_EQ(text("1012"), "Загрузка: A (576.00 KB)");
    EXPECT_EQ(Column(page->List(), 0, 2), "576.00 KB");

    ElidedLabel *target = page->PathText();
    // The tooltip holds the whole path, while the label shows a shortened form.
    EXPECT_EQ(test::Drawn(target->toolTip()).toStdString(), folder + "/A.bin");
    wizard.Sheet().show();
    QApplication::processEvents();
    // The long path must not widen the sheet. The label's text must fit its width, end with the
    // file name, and hold the ellipsis character U+2026 where the middle was cut.
    EXPECT_LE(wizard.Sheet().width(), 800);
    EXPECT_LE(target->fontMetrics().horizontalAdvance(target->text()), target->width());
    EXPECT_TRUE(target->text().endsWith("/A.bin")) << target->text().toStdString();
    EXPECT_TRUE(target->text().contains(QChar(0x2026))) << target->text().toStdString();

    // Unticking auto-install keeps the page open after the cycle, so the final texts can be read.
    page->AutoInstall()->setChecked(false);
    wizard.downloads.Release();
    ASSERT_TRUE(WaitUntil([&] { return page->CycleOver(); }));
    // With the whole unknown-size file fetched, done counts the full share, so the text reaches
    // 100% of 5.00 MB.
    EXPECT_EQ(text("1013"), "Выполнение: 100% (5.00 MB из 5.00 MB)");
    EXPECT_EQ(Column(page->List(), 0, 2), "Завершено");
    EXPECT_EQ(page->Failures(), 0);

    // A file the server sizes only (1 MiB) whose transfer ends short and is
    // continued: what the first try counted is taken back whole, the bar's
    // share of it too.
    WizardFixture again;
    // The first try gets 1400 of the announced 1048576 bytes and then ends with 0xE000000F. The
    // retry sends 1400 + 1047176 = 1048576. If the first 1400 bytes stayed counted, done would
    // exceed total and the text would not read 100%.
    again.downloads.Script("http://files.example/B.bin",
                           {{1048576, {1400}, 0xE000000F}, {1048576, {1400, 1047176}}});
    StartDownloads(again, {Download("B", 0)});
    auto *second = PageOf<DownloadPage>(again, wizard_page::kDownload);
    second->AutoInstall()->setChecked(false);
    ASSERT_TRUE(WaitUntil([&] { return second->CycleOver(); }));
    EXPECT_EQ(second->Failures(), 0);
    EXPECT_EQ(second->OverallDone(), second->OverallTotal());
    EXPECT_EQ(second->findChild<QLabel *>("1013")->text().toStdString(),
              "Выполнение: 100% (5.00 MB из 5.00 MB)");
}

// The overall bar stands where its text says, while a file of known size
// and then one the server gives no size for come in and once both are
// fetched; the fetched file shows its size and a full bar.
TEST(WizardDownload, OverallBarAndTextAgreeForKnownAndUnknownSizes) {
    WizardFixture wizard;
    wizard.downloads.Script("http://files.example/A.bin", {{0, {1000, 1000}, 0, 1}});
    wizard.downloads.Script("http://files.example/B.bin", {{0, {3000, 3000}, 0, 1, 2}});
    StartDownloads(wizard, {Download("A", 2000), Download("B", 0)});
    auto *page = PageOf<DownloadPage>(wizard, wizard_page::kDownload);
    // Auto-install is off so the page stays after both files for the last check.
    page->AutoInstall()->setChecked(false);
    auto *overall = page->findChild<QProgressBar *>("1009");
    auto *current = page->findChild<QProgressBar *>("1008");
    auto *text = page->findChild<QLabel *>("1013");
    ASSERT_TRUE(overall && current && text);
    // A bar's percent is taken from its value relative to its range, through the same Percent the
    // texts use, so both round alike.
    auto percent = [](const QProgressBar *bar) {
        return Percent(uint64_t(bar->value() - bar->minimum()),
                       uint64_t(bar->maximum() - bar->minimum()));
    };
    // Each check ticks first, so the text is refreshed before it is compared with the bar.
    auto expectAgreement = [&](const char *when) {
        page->Tick();
        const std::string shown = text->text().toStdString();
        EXPECT_EQ(shown.rfind("Выполнение: " + std::to_string(percent(overall)) + "% (", 0), 0u)
            << when << ": " << shown;
    };
    ASSERT_TRUE(WaitUntil([&] { return page->CurrentBytes() == 1000; }));
    expectAgreement("half of the known file");
    wizard.downloads.Release();
    ASSERT_TRUE(WaitUntil([&] { return page->CurrentRow() == 1 && page->CurrentBytes() == 3000; }));
    // 3000 bytes of no known size move both bars, if only a little.
    EXPECT_GT(overall->value(),
              int(uint64_t(overall->maximum()) * 2000 / (2000 + kUnknownSizeShare)));
    EXPECT_GT(current->value(), current->minimum());
    expectAgreement("the unknown file under way");
    wizard.downloads.Release();
    ASSERT_TRUE(WaitUntil([&] { return page->CycleOver(); }));
    expectAgreement("both fetched");
    // The total is 2000 + kUnknownSizeShare, which prints as 5.00 MB, and all of it is done.
    EXPECT_EQ(text->text().toStdString(), "Выполнение: 100% (5.00 MB из 5.00 MB)");
    // 6000 bytes / 1024 = 5.859..., shown as 5.85: the value is cut, not rounded.
    EXPECT_EQ(Column(page->List(), 1, 1), "5.85 KB");
    EXPECT_EQ(current->value(), current->maximum());
}

TEST(WizardDownload, FailedRowsKeepTheWizardOnThePage) {
    struct Case {
        const char *what;
        FakeTransfer first;
        std::string md5;
        std::string column; // state of the first row at the end
        int startsOfFirst;
    };
    // Each case fails row A in one way. In the first, the server announces 2000 bytes where the
    // record wants 1000. In the second, the bytes arrive but the given MD5 does not match them. In
    // the third, every try ends short with 0xE000000F and is started again up to
    // kMaxShortTransferRestarts times. In the last, the server answers 0xE0000018 at once.
    const std::vector<Case> cases = {
        {"server size differs", {2000, {2000}}, "", "Неверный размер", 1},
        {"MD5 mismatch", {0, {1000}}, std::string(32, '0'), LoadUiString(139), 1},
        {"transfer keeps ending short",
         {0, {400}, 0xE000000F},
         "",
         "Ошибка: Передача по FTP закончилась до получения всего файла. (0xE000000F)",
         1 + kMaxShortTransferRestarts},
        {"server error",
         {0, {}, 0xE0000018},
         "",
         "Ошибка: Файл не найден на сервере. (0xE0000018)",
         1},
    };
    for (const Case &c : cases) {
        WizardFixture wizard;
        wizard.downloads.Script("http://files.example/A.bin", {c.first});
        wizard.downloads.Script("http://files.example/B.bin", {{0, {10}}});
        StartDownloads(wizard, {Download("A", 1000, c.md5), Download("B", 10)});
        auto *page = PageOf<DownloadPage>(wizard, wizard_page::kDownload);
        // A failed row does not stop the cycle: B still completes, one failure is counted and a
        // single box, UI string 183, reports it.
        ASSERT_TRUE(WaitUntil([&] { return page->CycleOver(); })) << c.what;
        EXPECT_EQ(Column(page->List(), 0, 2), c.column) << c.what;
        EXPECT_EQ(Column(page->List(), 1, 2), "Завершено") << c.what;
        EXPECT_EQ(page->Failures(), 1) << c.what;
        EXPECT_EQ(wizard.Boxes(), std::vector<std::string>{LoadUiString(183)}) << c.what;
        ExpectBoxesNotEnglish(wizard, c.what);
        EXPECT_FALSE(wizard.Enabled(kNext)) << c.what;
        EXPECT_TRUE(wizard.Enabled(kBack)) << c.what;
        EXPECT_EQ(wizard.Sheet().CurrentPageId(), wizard_page::kDownload) << c.what;
        const auto started = wizard.downloads.StartedUrls();
        EXPECT_EQ(std::count(started.begin(), started.end(), "http://files.example/A.bin"),
                  c.startsOfFirst)
            << c.what;
        // A failed row is not marked downloaded, and on an MD5 mismatch the saved file is removed.
        EXPECT_FALSE(wizard.Settings().prerequisites[0].downloaded) << c.what;
        if (!c.md5.empty()) {
            EXPECT_FALSE(std::filesystem::exists(wizard.Root() + "/dl/A.bin")) << c.what;
        }
    }

    // A file of unknown size that the server refuses leaves its bar empty
    // and still at the end of the cycle, not drawn as work going on.
    WizardFixture wizard;
    wizard.downloads.Script("http://files.example/A.bin", {{0, {}, 0xE0000018}});
    StartDownloads(wizard, {Download("A", 0)});
    auto *page = PageOf<DownloadPage>(wizard, wizard_page::kDownload);
    ASSERT_TRUE(WaitUntil([&] { return page->CycleOver(); }));
    // A range of zero width would draw Qt's busy indicator, so both bars must keep a range and sit
    // at its start.
    for (const char *name : {"1008", "1009"}) {
        auto *bar = page->findChild<QProgressBar *>(name);
        ASSERT_NE(bar, nullptr) << name;
        EXPECT_NE(bar->maximum(), bar->minimum()) << name << " is drawn busy";
        EXPECT_EQ(bar->value(), bar->minimum()) << name;
    }
}

TEST(WizardDownload, ComingBackRestartsAtTheFirstRow) {
    WizardFixture wizard;
    // A's first try sends 10 bytes and waits; the second try sends all 20 bytes.
    wizard.downloads.Script("http://files.example/A.bin", {{0, {10, 10}, 0, 1}, {0, {20}}});
    wizard.downloads.Script("http://files.example/B.bin", {{0, {30}}});
    StartDownloads(wizard, {Download("A", 20), Download("B", 30)});
    auto *page = PageOf<DownloadPage>(wizard, wizard_page::kDownload);
    ASSERT_TRUE(WaitUntil([&] { return page->CurrentBytes() == 10; }));
    // Back pauses the running transfer.
    wizard.Press(kBack);
    EXPECT_EQ(wizard.Sheet().CurrentPageId(), wizard_page::kSelection);
    EXPECT_TRUE(page->IsPaused());
    // Returning starts the cycle over at row 0, so A is started a second time. Its first 10 bytes
    // are not counted again, so done is 20 + 30 = 50.
    wizard.Press(kNext);
    ASSERT_EQ(wizard.Sheet().CurrentPageId(), wizard_page::kDownload);
    page->AutoInstall()->setChecked(false);
    ASSERT_TRUE(WaitUntil([&] { return page->CycleOver(); }));
    EXPECT_EQ(wizard.downloads.StartedUrls(),
              (std::vector<std::string>{"http://files.example/A.bin", "http://files.example/A.bin",
                                        "http://files.example/B.bin"}));
    EXPECT_EQ(page->Failures(), 0);
    EXPECT_EQ(page->OverallDone(), 50u);
    EXPECT_TRUE(wizard.Enabled(kNext));
    EXPECT_EQ(wizard.Sheet().CurrentPageId(), wizard_page::kDownload); // 1026 unticked
}

TEST(WizardOpenSites, FinishChecksAgainForWhatTheUserInstalled) {
    WizardFixture wizard;
    // Reaching the open-sites page opens each site once; OpenSiteOfRow opens it again, which makes
    // two opened URLs.
    wizard.Build({MakeRecord("Viewer", source_kind::kOpenSite, "http://viewer.example/get")}, "h");
    wizard.Press(kNext);
    auto *page = PageOf<OpenSitesPage>(wizard, wizard_page::kOpenSites);
    ASSERT_EQ(wizard.Sheet().CurrentPage(), page);
    EXPECT_EQ(wizard.windows.OpenedUrls(), std::vector<std::string>{"http://viewer.example/get"});
    EXPECT_EQ(Column(page->List(), 0, 1), "http://viewer.example/get");
    // The hint is UI string 170 filled with the product name and version.
    EXPECT_EQ(page->Hint()->text().toStdString(), FormatUiString(170, "Telmar 2.3"));
    // No page follows the open-sites page here, so only Finish is on.
    EXPECT_FALSE(wizard.Enabled(kNext));
    EXPECT_TRUE(wizard.Enabled(kFinish));
    page->OpenSiteOfRow(0);
    EXPECT_EQ(wizard.windows.OpenedUrls().size(), 2u);

    // Finish checks the prerequisites again. With Viewer still missing it shows UI string 188 and
    // returns to the selection page instead of ending.
    wizard.Press(kFinish); // not installed yet
    EXPECT_EQ(wizard.Boxes(), std::vector<std::string>{LoadUiString(188)});
    EXPECT_FALSE(wizard.Sheet().Finished());
    EXPECT_EQ(wizard.Sheet().CurrentPageId(), wizard_page::kSelection);
    // Next from the selection page goes back to the open-sites page. With Viewer installed by
    // then, Finish ends the wizard without the cancel flag.
    wizard.Press(kNext);
    wizard.installed.insert("Viewer");
    wizard.Press(kFinish);
    EXPECT_TRUE(wizard.Sheet().Finished());
    EXPECT_FALSE(wizard.Sheet().CancelFlag());
}

TEST(WizardInstall, OutcomesOfTheSetups) {
    struct Case {
        const char *what;
        std::string options; // of the prerequisite
        bool starts;         // its setup starts
        bool installs;       // and installs it
        int rebootAnswer;    // to the restart question
        platform::RebootOutcome reboot;
        std::string rowState;
        std::string status; // 1012 at the end ("" = not looked at)
        bool finished;      // the wizard ended
        bool cancelFlag;
        bool finishEnabled;
        bool backEnabled;
    };
    using platform::RebootOutcome;
    const std::string notStarted = "Ошибка: Нет такого файла или каталога (2)";
    const std::string kRebootFailedText = "\r\nНе удалось перезагрузить компьютер. Перезагрузите "
                                          "его вручную; установка продолжится после перезагрузки.";
    // Option "r" makes the wizard ask for a restart after a good install. A no ends the wizard
    // with the cancel flag set. A yes with a requested restart shows UI string 265 and keeps the
    // wizard open. A yes with a failed restart appends the failure text and turns Finish on.
    // Without "r", a good install presses Finish by itself.
    const std::vector<Case> cases = {
        {"installed: Finish pressed by itself", "", true, true, 0, RebootOutcome::kFailed,
         "Установлено", LoadUiString(180), true, false, true, true},
        {"setup cannot start", "", false, false, 0, RebootOutcome::kFailed, notStarted,
         LoadUiString(178), false, true, false, true},
        {"still missing after its setup", "", true, false, 0, RebootOutcome::kFailed, "Failed",
         LoadUiString(179), false, true, false, true},
        {"restart refused: ends without installing", "r", true, true, answer::kNo,
         RebootOutcome::kFailed, "Установлено", "", true, true, false, false},
        {"restart under way", "r", true, true, answer::kYes, RebootOutcome::kRequested,
         "Установлено", LoadUiString(265), false, true, false, false},
        {"restart fails: reported, Finish on", "r", true, true, answer::kYes,
         RebootOutcome::kFailed, "Установлено", kRebootFailedText, false, true, true, false},
    };
    for (const Case &c : cases) {
        WizardFixture wizard;
        const std::string setup = wizard.Root() + "/own/runtime-setup.sh";
        PrerequisiteRecord record =
            MakeRecord("Runtime", source_kind::kUrl, "file://" + setup, c.options);
        if (c.installs)
            wizard.setupInstalls["runtime-setup.sh"] = "Runtime";
        if (!c.starts)
            wizard.setupsThatDoNotStart.insert("runtime-setup.sh");
        // An answer is queued for the restart question only when the case gives one.
        if (c.rebootAnswer)
            wizard.boxes->Answer(c.rebootAnswer);
        wizard.rebootOutcome = c.reboot;
        wizard.Build({record}, "h");
        EXPECT_EQ(wizard.Installer().GetPrerequisiteState(0), prereq_state::kDownloaded) << c.what;
        wizard.Press(kNext);
        auto *page = PageOf<PrerequisiteInstallPage>(wizard, wizard_page::kInstall);
        ASSERT_EQ(wizard.Sheet().CurrentPage(), page) << c.what;
        EXPECT_FALSE(wizard.Enabled(kFinish)) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return page->RunOver(); })) << c.what;
        QApplication::processEvents();
        EXPECT_EQ(Column(page->List(), 0, 1), c.rowState) << c.what;
        // A long state ("Ошибка: ..."): its column is as wide as it, and the
        // cell's tooltip holds it whole.
        ExpectColumnsFitTheirTexts(page->List(), {1});
        // The state cell's tooltip must hold the whole state text, however long.
        EXPECT_EQ(test::Drawn(page->List()->topLevelItem(0)->toolTip(1)).toStdString(), c.rowState)
            << c.what;
        if (!c.status.empty()) {
            EXPECT_EQ(page->Status()->text().toStdString(), c.status) << c.what;
        }
        ExpectNotEnglish(page->Status()->text().toStdString(), c.what);
        ExpectBoxesNotEnglish(wizard, c.what);
        EXPECT_EQ(wizard.Sheet().Finished(), c.finished) << c.what;
        EXPECT_EQ(wizard.Sheet().CancelFlag(), c.cancelFlag) << c.what;
        if (!c.finished) {
            EXPECT_EQ(wizard.Enabled(kFinish), c.finishEnabled) << c.what;
            EXPECT_EQ(wizard.Enabled(kBack), c.backEnabled) << c.what;
        }
        // Each case launches the setup exactly once, even the one whose setup cannot start, and a
        // restart is requested only after a yes.
        EXPECT_EQ(wizard.launched.size(), 1u) << c.what;
        EXPECT_EQ(wizard.reboots.size(), c.rebootAnswer == answer::kYes ? 1u : 0u) << c.what;
        // Auto-finish is checked to be disabled in every case except the refused restart, which
        // ends the wizard.
        if (c.rebootAnswer != answer::kNo) {
            EXPECT_FALSE(page->AutoFinish()->isEnabled()) << c.what;
        }
    }
}

TEST(WizardFlow, ChooseAcceptDownloadOpenInstallFinish) {
    // The local server gives real bytes: the path /gen/300000 has to yield the 300000-byte pattern
    // that PatternBytes(0, 300000) rebuilds.
    test::LocalHttpServer server;
    ASSERT_TRUE(server.Start({})) << server.Error();
    WizardFixture wizard;
    wizard.realDownloads = true;
    PrerequisiteRecord runtime =
        MakeRecord("Runtime", source_kind::kUrl, server.Url("/gen/300000"));
    runtime.exactSize = 300000;
    // This folder value lands as dl/runtime/runtime-setup.bin: the part before '?' becomes a
    // subfolder and the part after it the file name.
    runtime.folder = "runtime?runtime-setup.bin";
    // Launching that file marks Runtime installed, so the install step succeeds and the wizard
    // finishes by itself.
    wizard.setupInstalls["runtime-setup.bin"] = "Runtime";
    wizard.Build({runtime, MakeRecord("Viewer", source_kind::kOpenSite, "http://viewer.example/")},
                 "e");
    WizardSheet &sheet = wizard.Sheet();
    sheet.show();
    wizard.Press(kNext); // the components text
    auto *licence = PageOf<LicensePage>(wizard, wizard_page::kLicense);
    ASSERT_EQ(sheet.CurrentPage(), licence);
    licence->AcceptButton()->setChecked(true);
    wizard.Press(kNext);
    ASSERT_EQ(sheet.CurrentPageId(), wizard_page::kSelection);
    wizard.Press(kNext);
    auto *download = PageOf<DownloadPage>(wizard, wizard_page::kDownload);
    ASSERT_EQ(sheet.CurrentPage(), download);
    // Auto-install is off because a site still waits to be opened after the downloads.
    EXPECT_FALSE(download->AutoInstall()->isEnabled()); // a site is to be opened
    ASSERT_TRUE(WaitUntil([&] { return download->CycleOver(); }));
    EXPECT_EQ(download->Failures(), 0);
    const std::string file = wizard.Root() + "/dl/runtime/runtime-setup.bin";
    EXPECT_EQ(test::ReadFile(file), test::PatternBytes(0, 300000));
    EXPECT_EQ(Column(download->List(), 0, 2), "Завершено");
    EXPECT_EQ(download->OverallDone(), 300000u);

    // The user fetches the viewer from its site meanwhile.
    wizard.installed.insert("Viewer");
    wizard.Press(kNext);
    ASSERT_EQ(sheet.CurrentPageId(), wizard_page::kOpenSites);
    EXPECT_EQ(wizard.windows.OpenedUrls(), std::vector<std::string>{"http://viewer.example/"});
    wizard.Press(kNext);
    ASSERT_EQ(sheet.CurrentPageId(), wizard_page::kInstall);
    ASSERT_TRUE(WaitUntil([&] { return sheet.Finished(); }));
    EXPECT_FALSE(sheet.CancelFlag());

    // The install page's picture keeps from its text the gap the download
    // page keeps between a label and its value.
    auto *install = PageOf<PrerequisiteInstallPage>(wizard, wizard_page::kInstall);
    auto *icon = install->findChild<QLabel *>("1033");
    ASSERT_NE(icon, nullptr);
    // This is the gap between the icon's right edge and the status text. It must equal the gap
    // between the time-left label and its value on the download page.
    const int iconGap = install->Status()->x() - (icon->x() + icon->width());
    QLabel *speedLabel = nullptr;
    for (QLabel *label : download->findChildren<QLabel *>())
        if (label->text() == QString::fromUtf8("Оставшееся время:"))
            speedLabel = label;
    ASSERT_NE(speedLabel, nullptr);
    const int labelGap = download->SpeedText()->x() - (speedLabel->x() + speedLabel->width());
    EXPECT_GE(iconGap, 4);
    EXPECT_EQ(iconGap, labelGap);

    ASSERT_EQ(wizard.launched.size(), 1u);
    EXPECT_NE(wizard.launched[0].find("runtime-setup.bin"), std::string::npos);
    // Both rows were selected and published as "0,1", and no box appeared during the whole run.
    EXPECT_EQ(wizard.publishedSelection, "0,1");
    EXPECT_TRUE(wizard.Boxes().empty());
}

TEST(WizardInstall, SetupsThatCannotBeTakenOutOfThePackageCancelTheWizard) {
    // Every package call fails here: FindPrerequisiteFile returns 100 with a path that does not
    // exist, ExtractEntries reports a corrupt archive, and no detection program is given.
    class BrokenPackage : public PrerequisitePackage {
      public:
        int FindPrerequisiteFile(std::string_view name, std::string &outPath) override {
            outPath = "/nonexistent/" + std::string(name);
            return 100;
        }
        int ExtractEntries(const std::vector<uint32_t> &, const ExtractionDialogParts &) override {
            return result_code::kCorruptArchive;
        }
        std::string DetectionProgramPath(const SearchRecord &) override { return {}; }
    } package;
    WizardFixture wizard;
    wizard.package = &package;
    wizard.Build({MakeRecord("Runtime", source_kind::kSetupFile, "runtime.run")}, "h");
    // The cancel flag is cleared first, so the wait below shows that the failed extraction set it.
    wizard.Sheet().SetCancelFlag(false);
    wizard.Press(kNext);
    ASSERT_EQ(wizard.Sheet().CurrentPageId(), wizard_page::kInstall);
    // The failure must reject the sheet with the cancel flag set, without finishing and without
    // launching any setup.
    ASSERT_TRUE(WaitUntil([&] {
        return wizard.Sheet().result() == QDialog::Rejected && wizard.Sheet().CancelFlag();
    }));
    EXPECT_FALSE(wizard.Sheet().Finished());
    EXPECT_TRUE(wizard.launched.empty());
}

// A package without files: the prerequisites come from the settings alone.
class SettingsOnlyPackage : public RunnerPackage {
  public:
    // Open and the extraction calls return 0, and the other members return empty values;
    // ReadSettings reads nothing and returns false.
    int Open(const std::string &) override { return 0; }
    std::string PackagePath() const override { return {}; }
    std::string ErrorText() const override { return {}; }
    uint32_t ContainerFlags() const override { return 0; }
    std::string PackageId() const override { return {}; }
    bool ReadSettings(IniDocument &) override { return false; }
    void SetExtractionFolder(const std::string &) override {}
    void SetSecondFolder(const std::string &) override {}
    void SetPackageNameStem(const std::string &) override {}
    void SetPassword(const std::string &) override {}
    void SetKeepMode(int) override {}
    int KeepMode() const override { return 0; }
    void SetPackJars(bool) override {}
    int ExtractMainPackage(std::string &, const ExtractionDialogParts &) override { return 0; }
    int ExtractAll(const ExtractionDialogParts &) override { return 0; }
    void CleanUpExtraction() override {}
};

TEST(WizardRun, FullRunWithPrerequisitesGoesThroughTheWizard) {
    struct Case {
        const char *what;
        std::string flags;
        bool found;  // the prerequisite is present already
        bool cancel; // the user cancels the wizard
        int shown;   // times the wizard was shown
        int result;  // of the prerequisites step
    };
    // The step returns 0, or -1 after a cancel. Flag "b" runs without the wizard, and a
    // prerequisite that is already present leaves nothing to show.
    const std::vector<Case> cases = {
        {"finished", "h", false, false, 1, 0},
        {"cancelled", "h", false, true, 1, -1},
        {"basic run has no wizard", "hb", false, false, 0, 0},
        {"nothing to do", "h", true, false, 0, 0},
    };
    for (const Case &c : cases) {
        WizardFixture fixture; // the stand-ins
        if (c.found)
            fixture.installed.insert("Viewer");
        int shown = 0;
        // The callback runs the sheet when the step shows the wizard: it counts each showing,
        // drives the buttons and returns whether the sheet finished without cancel.
        WizardSteps steps(
            [&](WizardSheet &sheet) {
                ++shown;
                sheet.Start();
                EXPECT_EQ(sheet.CurrentPageId(), wizard_page::kSelection) << c.what;
                if (c.cancel) {
                    sheet.PressButton(kCancel);
                } else {
                    sheet.PressButton(kNext);
                    // Viewer is marked installed between Next and Finish so that Finish's recheck
                    // passes.
                    fixture.installed.insert("Viewer");
                    sheet.PressButton(kFinish);
                }
                return sheet.Finished() && !sheet.CancelFlag();
            },
            fixture.system);
        // The package has no files, so the prerequisites come only from the settings passed to
        // RunPrerequisites.
        SetupRunner runner("/exefullui", fixture.Root() + "/TelmarSetup2.3",
                           std::make_unique<SettingsOnlyPackage>());
        SetupSettings settings;
        settings.general.flagLetters = c.flags;
        settings.general.downloadFolder = fixture.Root() + "/dl";
        settings.prerequisites.push_back(
            MakeRecord("Viewer", source_kind::kOpenSite, "http://viewer.example/"));
        EXPECT_EQ(steps.RunPrerequisites(runner, settings), c.result) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

TEST(WizardPictures, DecodedOrNothing) {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    image.setPixelColor(0, 0, QColor(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    struct Case {
        const char *what;
        std::string bytes;
        bool loaded;
        int width, height;
    };
    // The cases are a valid 4x2 PNG, six bytes that are no picture, no bytes at all, and a PNG cut
    // after 20 bytes. Each failure must leave a 0x0 size and a null pixmap.
    const std::vector<Case> cases = {
        {"png", png.toStdString(), true, 4, 2},
        {"six bytes of nothing", std::string("\x42\x4d\x00\x01\x02\x03", 6), false, 0, 0},
        {"empty", "", false, 0, 0},
        {"cut png", png.left(20).toStdString(), false, 0, 0},
    };
    for (const Case &c : cases) {
        PictureControl picture;
        EXPECT_EQ(picture.LoadFromMemory(c.bytes.data(), c.bytes.size()), c.loaded) << c.what;
        EXPECT_EQ(picture.IsLoaded(), c.loaded) << c.what;
        EXPECT_EQ(picture.Width(), c.width) << c.what;
        EXPECT_EQ(picture.Height(), c.height) << c.what;
        EXPECT_EQ(picture.ToPixmap().isNull(), !c.loaded) << c.what;
    }
    PictureControl picture;
    picture.LoadFromMemory(png.constData(), static_cast<std::size_t>(png.size()));
    // Blue becomes transparent and the crop keeps the top-left 2x1, so the blue pixel (0,0) gets
    // alpha 0 and pixel (1,0) stays red.
    picture.SetTransparentColor(QColor(0, 0, 255));
    picture.SetCrop(QRect(0, 0, 2, 1));
    const QImage drawn = picture.ToPixmap().toImage();
    EXPECT_EQ(drawn.size(), QSize(2, 1));
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
    EXPECT_EQ(drawn.pixelColor(1, 0), QColor(255, 0, 0));
    // HIMETRIC units are hundredths of a millimetre, so 2540 of them make one inch, which is 96
    // pixels at 96 dpi and back again; a dpi of 0 gives 0.
    EXPECT_EQ(PictureControl::HimetricToPixels(2540, 96), 96);
    EXPECT_EQ(PictureControl::PixelsToHimetric(96, 96), 2540);
    EXPECT_EQ(PictureControl::PixelsToHimetric(5, 0), 0);
    // A failed file load also clears the picture that was loaded before.
    EXPECT_FALSE(picture.LoadFromFile("/nonexistent/picture.png"));
    EXPECT_FALSE(picture.IsLoaded());
}

} // namespace
} // namespace krv::setup
