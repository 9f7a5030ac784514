// The main window over a started program: filters and search, the list's keyboard and mouse
// rules, the actions and their refusals, the menus, the language and the saved window state.

#include "UiTestSupport.h"

#include "ui/JobFilter.h"
#include "ui/TFrmFTPSettings.h"
#include "ui/TJobActions.h"
#include "ui/TJobListModel.h"
#include "ui/TJobListView.h"
#include "ui/TJobWizard.h"
#include "ui/TfrmFTPClient.h"
#include "ui/TfrmLog.h"
#include "ui/TfrmMainVaultora.h"
#include "ui/TfrmOptions.h"
#include "ui/TfrmShutdown.h"
#include "ui/TfrmSourceType.h"
#include "ui/TfrmWelcome.h"

#include "core/format/OptionsFile.h"
#include "core/model/TJobList.h"
#include "core/model/TJobLock.h"
#include "core/schedule/TShutdownCountdown.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Two fixed, distinct run times that Finished stamps into a job's last result. The later tests
// read a non-zero EndTime as a run that has ended, so any job given these values looks already run
// to the filters.
constexpr double RunStart = 45400.25;
constexpr double RunEnd = 45400.5;

// Fills a job's last result as a completed run. The error, warning and cancelled values decide
// which of the Errors, Warnings and Cancelled filter nodes will list it; the defaults give a clean
// finished run.
void Finished(TJob& job, int errors = 0, int warnings = 0, bool cancelled = false) {
    job.LastJobResult.StartTime = RunStart;
    job.LastJobResult.EndTime = RunEnd;
    job.LastJobResult.ErrorsCount = errors;
    job.LastJobResult.WarningsCount = warnings;
    job.LastJobResult.Cancelled = cancelled;
}

// Makes a job weekly. It raises one weekday flag without clearing the others and replaces the
// whole time table with the single time given. FilterWindow gives index 3 to both "Today" and
// "EarlierToday", differing only in time, so the filter rows tell the two apart by the hour alone.
void Weekly(TJob& job, int weekday, const QString& time) {
    job.SchedulingSettings.SchedulingType = stDaysOfWeek;
    job.SchedulingSettings.DaysOfWeek.at(size_t(weekday)) = true;
    job.SchedulingSettings.TimeTable = {time};
}

// A wizard that fills the job the way a user would and answers with a chosen result.
class TFakeWizard : public TJobWizard {
public:
    // The result Run hands back, chosen per test: done, done-and-run or cancelled.
    TResult Answer = wrDone;
    QString LastTitle;
    TMode LastMode = wmNew;
    const TJob* LastSource = nullptr;
    QString Source;

    TResult Run(QWidget*, TMode mode, const QString& title, TJob& job, const TJob* source) override {
        LastTitle = title;
        LastMode = mode;
        LastSource = source;
        if (auto* files = dynamic_cast<TJob_FilesAndFolders*>(&job))
            files->Settings.Sources.List = {Source + u"/*"_s};
        return Answer;
    }
};

// Walks the model's rows in order and keeps the names of the rows the view does not hide. The
// result follows list order, not match order, which is why the expected lists in the data tables
// follow the order the jobs were added.
QStringList VisibleNames(const TfrmMainVaultora& window) {
    QStringList names;
    for (int row = 0; row < window.Model()->rowCount(); ++row)
        if (!window.JobsView()->isRowHidden(row, QModelIndex()))
            names.append(window.Model()->JobAt(row)->stJobName);
    return names;
}

// Names of all jobs in the context's list, in list order, whatever the view hides. Tests use it to
// see what a rename, move, removal or creation did to the list itself.
QStringList JobNames(TApplicationContext& context) {
    QStringList names;
    for (int i = 0; i < context.Jobs().Count(); ++i)
        names.append(context.Jobs().At(i)->stJobName);
    return names;
}

} // namespace

// Each test builds a started program through the fixture: a context with saved jobs, a scheduler
// over that context, and a main window over both. The test then drives the window by mouse,
// keyboard or direct calls. Message boxes, input boxes, file dialogs and modal dialogs are
// answered through the queued answers and the window's DialogRunner hook, so nothing waits for a
// person. cleanup tears the four parts down in reverse order of creation.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // The four owned parts, held here so cleanup can destroy them after each test. They are
    // created in this order and destroyed in the opposite order.
    std::unique_ptr<UiTest::TFixture> m_fixture;
    std::unique_ptr<TApplicationContext> m_context;
    std::unique_ptr<TScheduler> m_scheduler;
    std::unique_ptr<TfrmMainVaultora> m_window;

    // The program started with these jobs (their local files and list saved), its window shown.
    TfrmMainVaultora& Window(std::vector<std::unique_ptr<TJob>> jobs, const QStringList& arguments = {}) {
        // The fixture starts the context with the given command-line arguments, so firstShow can
        // pass switches such as a backup or restore request.
        m_context = m_fixture->StartContext(arguments);
        for (auto& job : jobs) {
            // Each job's local file is written before the job moves into the list. The list file
            // saved next then names jobs whose files already exist, as a rename or reload expects.
            job->SaveLocalJobFile(job->LocalJobFilePath());
            m_context->Jobs().Append(std::move(job));
        }
        m_context->Jobs().SaveJobsList();
        // The scheduler and then the window are made from the populated context. The window's
        // constructor takes both, so the context must hold its jobs before either is built.
        m_scheduler = m_fixture->Scheduler(*m_context);
        m_window = std::make_unique<TfrmMainVaultora>(*m_context, *m_scheduler);
        // AfterStart runs before show, so the first show sees a window that has finished its
        // start-up work.
        m_window->AfterStart();
        m_window->show();
        // A window that never reaches the screen would make every mouse and key event below
        // meaningless, so the run stops at once instead of failing later with confusing results.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("the window is not shown");
        return *m_window;
    }

    // Convenience form: one files-and-folders job per name, all with an empty source and the
    // shared "dest" folder as destination, created in the order given.
    TfrmMainVaultora& Window(const QStringList& names) {
        std::vector<std::unique_ptr<TJob>> jobs;
        for (const QString& name : names)
            jobs.push_back(UiTest::FilesJob(name, QString(), m_fixture->Path(u"dest"_s)));
        return Window(std::move(jobs));
    }

    TJob* Job(const QString& name) const { return m_context->Jobs().Find(name); }

    // The jobs of the filter table.
    TfrmMainVaultora& FilterWindow() {
        // Builds the nine jobs the filters table expects. Jobs are only pushed into the vector
        // here and are saved and added to the list by Window, so list order matches the order of
        // add calls.
        std::vector<std::unique_ptr<TJob>> jobs;
        auto add = [&jobs](const QString& name) -> TJob& {
            jobs.push_back(UiTest::FilesJob(name));
            return *jobs.back();
        };
        Finished(add(u"Photos"_s));
        Finished(add(u"Documents"_s), 2);
        Finished(add(u"Music"_s), 0, 0, true);
        Finished(add(u"Mail"_s), 0, 1);
        // Paused but never run. The expected rows show that the Running node lists this paused
        // job.
        add(u"Archive"_s).JobStatus = jsPaused;
        // Weekday index 3 at 10:00 against "EarlierToday" on the same index at 08:00. Under the
        // fixture's clock, Today lists only this one, while both appear under Scheduled and Next
        // 10 days. So the fixture's time lies between the two, and a start already passed today
        // does not count as today's.
        Weekly(add(u"Today"_s), 3, u"10:00:00"_s);
        Weekly(add(u"Saturday"_s), 6, u"08:00:00"_s);
        TJob& monthly = add(u"Monthly"_s);
        monthly.SchedulingSettings.SchedulingType = stDaysOfMonth;
        monthly.SchedulingSettings.DaysOfMonth.at(15) = true;
        monthly.SchedulingSettings.TimeTable = {u"08:00:00"_s};
        // Also counts toward This week only when its next start falls within the week; the "This
        // week" row leaves it out, while "Next 10 days" takes it in.
        Weekly(add(u"EarlierToday"_s), 3, u"08:00:00"_s);
        return Window(std::move(jobs));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so every run gets a fresh
    // fixture. The "dest" folder is made up front because Window(names) points every job's
    // destination at it.
    void init() {
        m_fixture = std::make_unique<UiTest::TFixture>();
        QDir().mkpath(m_fixture->Path(u"dest"_s));
    }

    // Every job is set back to idle before teardown, so no test leaves a job marked waiting,
    // running or paused while the window, scheduler and context are destroyed.
    void cleanup() {
        if (m_context)
            for (int i = 0; i < m_context->Jobs().Count(); ++i)
                m_context->Jobs().At(i)->JobStatus = jsNone;
        // Window first, then scheduler, then context and fixture: the reverse of the order Window
        // builds them, since the window was built over the other two.
        m_window.reset();
        m_scheduler.reset();
        m_context.reset();
        m_fixture.reset();
    }

    // Each row gives a filter value, the names that node should show, and the header path. The
    // test finds the node by the last section of that path, so each row's last section must be a
    // unique node text.
    void filters_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("header");
        QTest::newRow("Jobs") << int(jfJobs)
                              << QStringList{u"Photos"_s, u"Documents"_s, u"Music"_s,   u"Mail"_s,        u"Archive"_s,
                                             u"Today"_s,  u"Saturday"_s,  u"Monthly"_s, u"EarlierToday"_s}
                              << u"Jobs"_s;
        // The Running node lists the paused "Archive" and none of the finished jobs.
        QTest::newRow("Running") << int(jfRunning) << QStringList{u"Archive"_s} << u"Jobs > Running"_s;
        QTest::newRow("Cancelled") << int(jfCancelled) << QStringList{u"Music"_s} << u"Jobs > Cancelled"_s;
        QTest::newRow("Warnings") << int(jfWarnings) << QStringList{u"Mail"_s} << u"Jobs > Warnings"_s;
        QTest::newRow("Errors") << int(jfErrors) << QStringList{u"Documents"_s} << u"Jobs > Errors"_s;
        QTest::newRow("Scheduled") << int(jfScheduled)
                                   << QStringList{u"Today"_s, u"Saturday"_s, u"Monthly"_s, u"EarlierToday"_s}
                                   << u"Jobs > Scheduled"_s;
        // Only "Today" appears; "EarlierToday", on the same weekday but with its time already
        // passed, is left out.
        QTest::newRow("Today") << int(jfToday) << QStringList{u"Today"_s} << u"Jobs > Scheduled > Today"_s;
        // "Today" and "Saturday" fall within this week; "Monthly" and "EarlierToday" do not.
        QTest::newRow("This week") << int(jfThisWeek) << QStringList{u"Today"_s, u"Saturday"_s}
                                   << u"Jobs > Scheduled > This week"_s;
        // Over ten days every scheduled job has a next start, so this node matches Scheduled.
        QTest::newRow("Next 10 days") << int(jfNext10Days)
                                      << QStringList{u"Today"_s, u"Saturday"_s, u"Monthly"_s, u"EarlierToday"_s}
                                      << u"Jobs > Scheduled > Next 10 days"_s;
    }

    // Clicking a node shows its jobs and its path in the header.
    void filters() {
        QFETCH(int, filter);
        QFETCH(QStringList, visible);
        QFETCH(QString, header);
        TfrmMainVaultora& window = FilterWindow();
        QTreeWidget* tree = window.FilterTree();
        // findItems with MatchRecursive searches nested nodes too, which is needed for "Today" and
        // the other children under Scheduled. Taking value(0) gives a null item when nothing
        // matches, which the next check reports.
        QTreeWidgetItem* node =
            tree->findItems(header.section(u" > "_s, -1), Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(node);
        const QRect rect = tree->visualItemRect(node);
        // A real click at the node's centre goes through the tree's own selection handling rather
        // than calling SelectFilter, so the click-to-filter path is what is tested.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(int(window.CurrentFilter()), filter);
        QCOMPARE(VisibleNames(window), visible);
        QCOMPARE(window.HeaderLabel()->text(), header);
        // Every row shows at least one job, so the empty panel must stay hidden.
        QVERIFY(window.EmptyPanel()->isHidden());
    }

    // With the filter "Errors", the card of a job whose last run had 2 errors carries the orange
    // link "Errors: 2".
    void errorsFilterShowsTheErrorsLink() {
        // Uses the filter table's jobs so that "Documents", finished with 2 errors, is the only
        // one under Errors.
        TfrmMainVaultora& window = FilterWindow();
        window.SelectFilter(jfErrors);
        QCOMPARE(VisibleNames(window), QStringList{u"Documents"_s});
        const int row = m_context->Jobs().IndexOf(Job(u"Documents"_s));
        // Takes the card of the model row matching the job's index in the list, since the model's
        // rows follow list order.
        const TJobCard card = window.JobsView()->CardOfRow(row);
        QCOMPARE(card.ResultLinkText(), u"Errors: 2"_s);
        QCOMPARE(card.StatusColour().rgb(), TJobCard::WarningColour);
        // Grabs the list as drawn and scans the link's rectangle pixel by pixel until one exactly
        // equals the warning colour. The loops stop at the first match, so one orange pixel
        // anywhere in the link passes.
        const QImage image = window.JobsView()->viewport()->grab().toImage();
        const QRect link = card.ResultLinkRect();
        bool orange = false;
        for (int x = link.left(); x <= link.right() && !orange; ++x)
            for (int y = link.top(); y <= link.bottom() && !orange; ++y)
                orange = image.pixel(x, y) == TJobCard::WarningColour;
        QVERIFY2(orange, "the errors link is not drawn in orange");
    }

    // Rows are the typed text and the names it should leave visible, in list order. Matching
    // ignores case on both sides, so "OTOS" finds "Photos".
    void search_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("photo") << u"photo"_s << QStringList{u"Photos"_s};
        QTest::newRow("OTOS") << u"OTOS"_s << QStringList{u"Photos"_s};
        // "o" appears in Photos, Documents and Monthly but in neither Music nor Mail.
        QTest::newRow("letters of two names") << u"o"_s << QStringList{u"Photos"_s, u"Documents"_s, u"Monthly"_s};
        QTest::newRow("nothing") << u"Photos2"_s << QStringList{};
    }

    // A confirmed search: the lower-cased text in the lower-cased names, whatever node was
    // selected; the header says "Search results".
    void search() {
        QFETCH(QString, text);
        QFETCH(QStringList, visible);
        std::vector<std::unique_ptr<TJob>> jobs;
        for (const QString& name : {u"Photos"_s, u"Documents"_s, u"Music"_s, u"Monthly"_s, u"Mail"_s})
            jobs.push_back(UiTest::FilesJob(name));
        TfrmMainVaultora& window = Window(std::move(jobs));
        // Selecting the Errors node first, which would show none of these jobs, proves that a
        // search matches against all jobs and not just the current node's.
        window.SelectFilter(jfErrors);
        QLineEdit* box = window.SearchBox();
        box->setFocus();
        QTest::keyClicks(box, text);
        // Return confirms the search; only then do the checks below expect the list, header and
        // tree to have changed.
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(window.Searching());
        QCOMPARE(window.SearchedString(), text);
        QCOMPARE(VisibleNames(window), visible);
        QCOMPARE(window.HeaderLabel()->text(), u"Search results"_s);
        // The search clears the tree's current item, so no node appears selected while results are
        // shown.
        QCOMPARE(window.FilterTree()->currentItem(), nullptr);
        QCOMPARE(window.EmptyPanel()->isVisible(), visible.isEmpty());
        if (visible.isEmpty())
            QCOMPARE(window.EmptyPanel()->text(), u"No items match your search"_s);
        // Clicking a node ends the search.
        window.SelectFilter(jfJobs);
        // After the search ends all five jobs show again, whatever the search had hidden.
        QVERIFY(!window.Searching());
        QCOMPARE(VisibleNames(window).size(), 5);
    }

    // The box shows its placeholder unless it has the focus, and is emptied when it gets it.
    void searchBoxEmptiesOnFocus() {
        // Activating the window does not guarantee focus, so the focus-in event is sent directly
        // to the box below instead of relying on setFocus.
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        window.activateWindow();
        QLineEdit* box = window.SearchBox();
        QCOMPARE(box->placeholderText(), u"Find jobs..."_s);
        box->setText(u"left over"_s);
        // A plain focus-in event, with no reason given, is enough for the box to clear the text
        // left in it.
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(box, &in);
        QCOMPARE(box->text(), QString());
    }

    // Every job filtered out under "Scheduled": the centred panel names the node's path.
    void emptyCategory() {
        // Neither job has a schedule, so the Scheduled node filters both out.
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s, u"Documents"_s});
        window.SelectFilter(jfScheduled);
        QVERIFY(VisibleNames(window).isEmpty());
        QVERIFY(window.EmptyPanel()->isVisible());
        QCOMPARE(window.EmptyPanel()->text(), u"No items found in category \"Jobs > Scheduled\""_s);
        // The panel must lie over the list's viewport, showing that it sits in the list area and
        // not elsewhere in the window.
        QVERIFY(window.EmptyPanel()->geometry().intersects(window.JobsView()->viewport()->rect()));
        window.SelectFilter(jfJobs);
        QVERIFY(window.EmptyPanel()->isHidden());
    }

    // Each row: the text typed into the input box, the list's names afterwards, and the single
    // message box expected (empty for none). Names are trimmed before they are compared, and the
    // comparison with existing names ignores case.
    void rename_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("box");
        QTest::newRow("own name in other case") << u"photos"_s << QStringList{u"Photos"_s, u"Documents"_s}
                                                << u"Job \"photos\" already exists. Please specify another name."_s;
        // Trailing blanks are trimmed, so this is the job's own name unchanged. No box is shown
        // and the list stays as it was.
        QTest::newRow("own name with a trailing blank")
            << u"Photos "_s << QStringList{u"Photos"_s, u"Documents"_s} << QString();
        QTest::newRow("another job's name") << u"DOCUMENTS"_s << QStringList{u"Photos"_s, u"Documents"_s}
                                            << u"Job \"DOCUMENTS\" already exists. Please specify another name."_s;
        // One forbidden character is enough for the refusal, and the box lists the whole set of
        // forbidden characters.
        QTest::newRow("forbidden character") << u"Pho:tos"_s << QStringList{u"Photos"_s, u"Documents"_s}
                                             << u"The following symbols are not allowed in the title:\n\n<>:\"/\\|?*"_s;
        // Leading and trailing blanks are trimmed before the job is renamed, so the list holds
        // "Pictures".
        QTest::newRow("new name") << u" Pictures "_s << QStringList{u"Pictures"_s, u"Documents"_s} << QString();
    }

    void rename() {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        QFETCH(QString, box);
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s, u"Documents"_s});
        window.SelectJob(Job(u"Photos"_s));
        // Queues the text the next input box returns, so Rename runs without waiting for input.
        TInputBox::SetNextAnswer(typed);
        window.Actions().Rename();
        QCOMPARE(TInputBox::TakePrompts(), QStringList{u"New job name:"_s});
        // ShownTexts gives the texts of the message boxes shown since the last take, so an empty
        // row expects that no box appeared at all.
        QCOMPARE(UiTest::ShownTexts(), box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(JobNames(*m_context), names);
        const QString data = m_fixture->DataFolder();
        QVERIFY(QFileInfo::exists(data + u'/' + names.first() + u".vld"_s));
        // Only a real rename moves the job file, logs the event and rewrites the list file. The
        // refused rows and the trailing-blank row leave "Photos" in place.
        if (names.first() != u"Photos"_s) {
            QVERIFY(!QFileInfo::exists(data + u"/Photos.vld"_s));
            QVERIFY(UiTest::EventLines(window).contains(u"Job \"Photos\" is renamed to \"Pictures\"."_s));
            // The list file starts with the byte-order-mark prefix and ends each name with CR LF,
            // in list order, the renamed job keeping its place.
            QCOMPARE(UiTest::ReadFile(data + u"/jobslist.vll"_s), QByteArray("\xEF\xBB\xBFPictures\r\nDocuments\r\n"));
        }
    }

    // Actions on a busy job are refused with the one text, and the job stays as it was.
    void busyJobRefusesActions_data() {
        // One row per action name; the same name is used to find the QAction and to choose the
        // call made below.
        QTest::addColumn<QString>("action");
        for (const char* action : {"actRename", "actRemove", "actBackup", "actRestore", "actProperties", "actDuplicate",
                                   "actHistory", "actViewLog"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }

    void busyJobRefusesActions() {
        QFETCH(QString, action);
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        TJob* job = Job(u"Photos"_s);
        window.SelectJob(job);
        // Waiting counts as busy: it is set after selection and before the display refresh, so the
        // refresh is what greys the actions.
        job->JobStatus = jsWaiting;
        // Action enabling is recalculated here. Without the refresh the action would still show
        // its idle state.
        window.RefreshDisplay();
        QVERIFY(!window.Action(action)->isEnabled());
        // The entry is greyed; a caller that runs it anyway is refused.
        const QStringList refusal{
            u"Unable to complete the action at the moment. Please try again in several seconds."_s};
        // Each action is called directly, bypassing the greyed QAction, to reach the refusal
        // inside the action itself. History and ViewLog are called on the window; the other six go
        // through Actions().
        if (action == u"actRename"_s)
            window.Actions().Rename();
        else if (action == u"actRemove"_s)
            window.Actions().Remove();
        else if (action == u"actBackup"_s)
            window.Actions().Backup();
        else if (action == u"actRestore"_s)
            window.Actions().Restore();
        else if (action == u"actProperties"_s)
            window.Actions().Properties();
        else if (action == u"actDuplicate"_s)
            window.Actions().Duplicate();
        else if (action == u"actHistory"_s)
            window.History();
        else
            window.ViewLog();
        // Exactly one box with the refusal, no input box prompt, and the job keeps its waiting
        // status and its name.
        QCOMPARE(UiTest::ShownTexts(), refusal);
        QCOMPARE(TInputBox::TakePrompts(), QStringList());
        QCOMPARE(job->JobStatus.Load(), jsWaiting);
        QCOMPARE(JobNames(*m_context), QStringList{u"Photos"_s});
    }

    // Rows: the job selected, the direction (negative up, positive down), and the expected list
    // order.
    void moves_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first up") << u"A"_s << -1 << QStringList{u"A"_s, u"B"_s, u"C"_s};
        QTest::newRow("last down") << u"C"_s << 1 << QStringList{u"A"_s, u"B"_s, u"C"_s};
        QTest::newRow("middle up") << u"B"_s << -1 << QStringList{u"B"_s, u"A"_s, u"C"_s};
        QTest::newRow("first down") << u"A"_s << 1 << QStringList{u"B"_s, u"A"_s, u"C"_s};
    }

    // The move buttons move the selected job in the list and in the jobs list file; at the ends
    // nothing happens.
    void moves() {
        QFETCH(QString, selected);
        QFETCH(int, delta);
        QFETCH(QStringList, order);
        TfrmMainVaultora& window = Window(QStringList{u"A"_s, u"B"_s, u"C"_s});
        const QString listPath = m_fixture->DataFolder() + u"/jobslist.vll"_s;
        // The list file is deleted first, so its reappearance shows a move rewrote it, and its
        // absence shows an end-of-list press wrote nothing.
        QFile::remove(listPath);
        window.SelectJob(Job(selected));
        // Clicks the real button for the direction, so the buttons' wiring is tested and not just
        // the move code.
        QTest::mouseClick(delta < 0 ? window.MoveUpButton() : window.MoveDownButton(), Qt::LeftButton);
        QCOMPARE(JobNames(*m_context), order);
        QCOMPARE(window.SelectedJob(), Job(selected));
        // The two end cases keep the starting order, so "moved" is false for them and true for the
        // middle-up and first-down rows.
        const bool moved = order != QStringList{u"A"_s, u"B"_s, u"C"_s};
        QCOMPARE(QFileInfo::exists(listPath), moved);
        if (moved)
            QCOMPARE(UiTest::ReadFile(listPath), "\xEF\xBB\xBF" + order.join(u"\r\n"_s).toUtf8() + "\r\n");
    }

    // Up and Down step over the rows a search hides; every other key is left alone.
    void keyboard() {
        // "Green" and "Blue" sit between "Red" and "Redwood" in the list, so Down from "Red" must
        // skip two hidden rows.
        TfrmMainVaultora& window = Window(QStringList{u"Red"_s, u"Green"_s, u"Blue"_s, u"Redwood"_s});
        // Matching ignores case, so "red" leaves "Red" and "Redwood" visible.
        window.Search(u"red"_s);
        TJobListView* view = window.JobsView();
        view->setFocus();
        window.SelectJob(Job(u"Red"_s));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(window.SelectedJob(), Job(u"Redwood"_s));
        // Down on the last visible row keeps the selection instead of wrapping or landing on a
        // hidden row.
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(window.SelectedJob(), Job(u"Redwood"_s));
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(window.SelectedJob(), Job(u"Red"_s));
        // End, PageDown and a letter key change neither the selection nor the list.
        for (Qt::Key key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_G})
            QTest::keyClick(view, key);
        QCOMPARE(window.SelectedJob(), Job(u"Red"_s));
        QCOMPARE(JobNames(*m_context).size(), 4);
    }

    // The right button selects the row under the mouse; the context menu follows the job's state.
    void rightClickAndContextMenus() {
        // The left selection starts on "A", so the right click must move it.
        TfrmMainVaultora& window = Window(QStringList{u"A"_s, u"B"_s, u"C"_s});
        TJobListView* view = window.JobsView();
        window.SelectJob(Job(u"A"_s));
        const QRect third = view->visualRect(window.Model()->index(2, 0));
        // A right click on the third row's centre both selects that row and makes the context menu
        // follow the new selection.
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, third.center());
        QCOMPARE(window.SelectedJob(), Job(u"C"_s));
        QCOMPARE(window.ContextMenuForSelection()->objectName(), u"mnuIdleJob"_s);

        TJob* job = Job(u"C"_s);
        // Marking the job running and refreshing makes the window offer the running-job menu and
        // enable Pause.
        job->JobStatus = jsRunning;
        window.RefreshDisplay();
        QMenu* running = window.ContextMenuForSelection();
        QCOMPARE(running->objectName(), u"mnuRunningJob"_s);
        QAction* pause = window.Action(u"actPause"_s);
        QCOMPARE(pause->text(), u"Pause"_s);
        QVERIFY(pause->isEnabled());
        // The same action toggles: first it pauses and relabels itself Resume, then it resumes and
        // goes back to running.
        pause->trigger();
        QCOMPARE(job->JobStatus.Load(), jsPaused);
        QCOMPARE(pause->text(), u"Resume"_s);
        pause->trigger();
        QCOMPARE(job->JobStatus.Load(), jsRunning);
        // Cancel only asks the job to stop, so the status is cancelling, not idle.
        window.Action(u"actCancel"_s)->trigger();
        QCOMPARE(job->JobStatus.Load(), jsCancelling);
        window.RefreshDisplay();
        // While cancelling, neither Pause nor Cancel can be used again.
        QVERIFY(!pause->isEnabled());
        QVERIFY(!window.Action(u"actCancel"_s)->isEnabled());
    }

    // Pause All and Cancel All reach every job.
    void pauseAllAndCancelAll() {
        // "C" stays idle throughout, to show the group actions leave idle jobs alone.
        TfrmMainVaultora& window = Window(QStringList{u"A"_s, u"B"_s, u"C"_s});
        Job(u"A"_s)->JobStatus = jsRunning;
        Job(u"B"_s)->JobStatus = jsWaiting;
        // Pause All pauses only the running job; the waiting one is not paused.
        window.Action(u"actPauseAll"_s)->trigger();
        QCOMPARE(Job(u"A"_s)->JobStatus.Load(), jsPaused);
        QCOMPARE(Job(u"B"_s)->JobStatus.Load(), jsWaiting);
        // Cancel All moves the running (here paused) job to cancelling, and a job still waiting
        // goes straight back to idle because it never started.
        window.Action(u"actCancelAll"_s)->trigger();
        QCOMPARE(Job(u"A"_s)->JobStatus.Load(), jsCancelling);
        QCOMPARE(Job(u"B"_s)->JobStatus.Load(), jsNone);
        QCOMPARE(Job(u"C"_s)->JobStatus.Load(), jsNone);
        window.RefreshDisplay();
        // The first three panels after the refresh: three jobs, one counted as running (the
        // cancelling "A"), none counted as cancelled yet.
        const QStringList panels{u"Jobs: 3"_s, u"Running: 1"_s, u"Cancelled: 0"_s};
        QCOMPARE(window.StatusPanelTexts().mid(0, 3), panels);
    }

    // Everything without the mouse: the arrows choose a job, F5 backs it up, Ctrl+L opens its log,
    // Ctrl+F goes to the search box, where Delete edits the text; on the list, Delete asks (No
    // by default, the job named in quotes) and removes the job on Yes.
    void keyboardOnlyFlow() {
        // The source holds one file, so the backup of "My Photos" has something to copy and can
        // end with no errors. "Mail" has no source and is never run here.
        const QString source = m_fixture->Path(u"src"_s);
        UiTest::WriteFile(source + u"/a.txt"_s, "a");
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(UiTest::FilesJob(u"Mail"_s));
        jobs.push_back(UiTest::FilesJob(u"My Photos"_s, source, m_fixture->Path(u"dest"_s)));
        TfrmMainVaultora& window = Window(std::move(jobs));
        TJobListView* view = window.JobsView();
        window.activateWindow();
        view->setFocus();
        window.SelectJob(Job(u"Mail"_s));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(window.SelectedJob(), Job(u"My Photos"_s));

        // F5 only queues the job as waiting; the tick below is what starts it.
        QTest::keyClick(view, Qt::Key_F5);
        QCOMPARE(Job(u"My Photos"_s)->JobStatus.Load(), jsWaiting);
        // The first tick starts the worker; WaitForWorker blocks until it is done; the second tick
        // records the finished run in the job's last result.
        window.Tick();
        Job(u"My Photos"_s)->WaitForWorker();
        window.Tick();
        QVERIFY(Job(u"My Photos"_s)->LastJobResult.EndTime != 0);
        QCOMPARE(Job(u"My Photos"_s)->LastJobResult.ErrorsCount.Load(), 0);

        QString shownLog;
        // Rather than open the log viewer modally, the hook records its title and rejects it, so
        // the test continues without waiting.
        window.DialogRunner = [&shownLog](QDialog& dialog) {
            if (auto* viewer = qobject_cast<TfrmLog*>(&dialog))
                shownLog = viewer->windowTitle();
            return int(QDialog::Rejected);
        };
        QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier);
        QVERIFY2(shownLog.startsWith(u"Log: "_s), qPrintable(shownLog));

        // Ctrl+F moves the focus to the search box, where the letters below are typed.
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), window.SearchBox());
        QTest::keyClicks(window.SearchBox(), u"ab"_s);
        // Home then Delete removes the first character, so "ab" becomes "b". Delete acts on the
        // text and is not taken as the list's remove shortcut, so no box appears.
        QTest::keyClick(window.SearchBox(), Qt::Key_Home);
        QTest::keyClick(window.SearchBox(), Qt::Key_Delete);
        QCOMPARE(window.SearchBox()->text(), u"b"_s);
        QVERIFY(UiTest::ShownTexts().isEmpty());

        view->setFocus();
        window.SelectJob(Job(u"My Photos"_s));
        QTest::keyClick(view, Qt::Key_Delete); // no answer queued: the default
        // With nothing queued the box answers with its default, which is No, so the job count
        // stays at two.
        QList<TMessageBox::TShown> shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().Text, u"Remove the record for backup job \"My Photos\"?"_s);
        QCOMPARE(shown.first().DefaultButton, QMessageBox::No);
        QCOMPARE(JobNames(*m_context).size(), 2);
        // Two answers are queued in order: Yes to the record question, No to the following
        // question about the backup folder.
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        TMessageBox::SetNextAnswer(QMessageBox::No);
        QTest::keyClick(view, Qt::Key_Delete);
        shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), 2);
        // The second box is the folder question, also defaulting to No. Only the record of "My
        // Photos" is removed.
        QCOMPARE(shown.at(1).DefaultButton, QMessageBox::No);
        QCOMPARE(JobNames(*m_context), QStringList{u"Mail"_s});
    }

    // A card's Backup link sets its job waiting; the tick starts it unless another process (a
    // command-line run) holds the job, and the job's lock is free again once the run is over.
    void cardLinkAndJobLock() {
        // Row 1 ("B") has a real source file, so its run can start and finish. "A" is in row 0 and
        // is not touched.
        const QString source = m_fixture->Path(u"src"_s);
        UiTest::WriteFile(source + u"/a.txt"_s, "a");
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(UiTest::FilesJob(u"A"_s));
        jobs.push_back(UiTest::FilesJob(u"B"_s, source, m_fixture->Path(u"dest"_s)));
        TfrmMainVaultora& window = Window(std::move(jobs));
        TJobListView* view = window.JobsView();
        // The card is taken for row 1, so its first link belongs to "B".
        const TJobCard card = view->CardOfRow(1);
        // Hovering the link sets the view's hovered part and a pointing-hand cursor before any
        // click.
        QTest::mouseMove(view->viewport(), card.Link1Rect().center());
        QCOMPARE(view->HoveredPart(), TJobCard::cpLink1);
        QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, card.Link1Rect().center());
        QCOMPARE(window.SelectedJob(), Job(u"B"_s));
        QCOMPARE(Job(u"B"_s)->JobStatus.Load(), jsWaiting);

        // A second lock object stands for another process. It takes the job's lock under the
        // lower-case name, and the tick still sees "B" as held, so lock names match whatever their
        // case.
        TJobLock other;
        QVERIFY(other.TryLock(App().ApplicationDirectory, u"b"_s));
        window.Tick();
        // While the other lock is held, the tick leaves the job waiting and logs one event line
        // saying the job will start after that run.
        QCOMPARE(Job(u"B"_s)->JobStatus.Load(), jsWaiting);
        QVERIFY(UiTest::EventLines(window).contains(
            u"The job \"B\" is running in another process. It starts when that run ends."_s));
        other.Unlock();
        // Once the other lock is released, the next tick starts the job, so its status leaves
        // waiting.
        window.Tick();
        QVERIFY(Job(u"B"_s)->JobStatus != jsWaiting);
        Job(u"B"_s)->WaitForWorker();
        window.Tick();
        // After the run and a tick, the lock can be taken again, proving the run's lock was
        // released.
        QVERIFY(other.TryLock(App().ApplicationDirectory, u"B"_s));
        QVERIFY(Job(u"B"_s)->LastJobResult.EndTime != 0);
    }

    // Rows: which dialog button is pressed, whether the power-off request is accepted, how many
    // power-off requests are expected, and whether the window should close.
    void shutdownDialog_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("powerOffAccepted");
        QTest::addColumn<int>("powerOffRequests");
        QTest::addColumn<bool>("closed");
        QTest::newRow("cancelled") << u"Cancel"_s << true << 0 << false;
        QTest::newRow("shut down") << u"Shutdown"_s << true << 1 << true;
        QTest::newRow("shutdown refused") << u"Shutdown"_s << false << 1 << false;
    }

    // The run of the day's last start turns the computer off: once every job is idle the dialog
    // counts down over the scheduler's countdown; Cancel (or a refused power-off) goes back to
    // normal.
    void shutdownDialog() {
        QFETCH(QString, button);
        QFETCH(bool, powerOffAccepted);
        QFETCH(int, powerOffRequests);
        QFETCH(bool, closed);
        const QString source = m_fixture->Path(u"src"_s);
        UiTest::WriteFile(source + u"/a.txt"_s, "a");
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(UiTest::FilesJob(u"Nightly"_s, source, m_fixture->Path(u"dest"_s)));
        // One weekly start at 09:00 on weekday index 3, marked to shut the computer down after the
        // run.
        Weekly(*jobs.back(), 3, u"09:00:00"_s);
        jobs.back()->SchedulingSettings.ShutdownPCInTheEnd = true;
        // The fixture clock is set one second past the start time, so the first tick finds the job
        // due.
        m_fixture->Clock.Set(QDateTime(QDate(2024, 5, 8), QTime(9, 0, 1)));
        m_fixture->PowerOff.Accept = powerOffAccepted;
        TfrmMainVaultora& window = Window(std::move(jobs));
        QSignalSpy windowClosed(&window, &TfrmMainVaultora::Closed);
        // The scheduler timer is started here so the test can check below that the shutdown dialog
        // stops it and that cancelling starts it again.
        window.StartSchedulerTimer();
        window.Tick();
        // The worker may already have finished by the time this runs, so either an active job or a
        // recorded end time passes.
        QVERIFY(Job(u"Nightly"_s)->IsActive() || Job(u"Nightly"_s)->LastJobResult.EndTime != 0);
        QCOMPARE(window.ShutdownDialog(), nullptr);
        Job(u"Nightly"_s)->WaitForWorker();
        // With the run over and every job idle, this tick is the one that opens the shutdown
        // dialog.
        window.Tick();
        TfrmShutdown* dialog = window.ShutdownDialog();
        QVERIFY(dialog && dialog->isVisible());
        // The scheduler timer stops while the countdown runs.
        QVERIFY(!window.SchedulerTimerActive());
        QCOMPARE(dialog->Text(), u"All backup tasks are done. According to the program settings, the computer will "
                                 u"be turned off after 60 seconds."_s);
        QCOMPARE(dialog->windowTitle(), u"Warning!"_s);
        TShutdownCountdown& countdown = m_scheduler->ShutdownCountdown();
        // One step of the scheduler's countdown takes the text from 60 to 59 seconds.
        countdown.Second();
        QVERIFY(dialog->Text().contains(u"after 59 seconds"_s));
        // The dialog buttons are clicked for real. The extra countdown step after the click shows
        // that Cancel lets no power-off request through later.
        QTest::mouseClick(button == u"Cancel"_s ? dialog->CancelButton() : dialog->ShutdownButton(), Qt::LeftButton);
        countdown.Second();
        QCOMPARE(m_fixture->PowerOff.Requests, powerOffRequests);
        QCOMPARE(windowClosed.count(), closed ? 1 : 0);
        QCOMPARE(App().IsQuitting.load(), closed);
        QCOMPARE(dialog->isVisible(), false);
        // If the window closed, the scheduler timer stays off. After Cancel or a refused
        // power-off, it runs again.
        QCOMPARE(window.SchedulerTimerActive(), !closed);
    }

    void removal_data() {
        // Each answer is queued in order for the boxes that Remove shows one after another.
        QTest::addColumn<QList<int>>("answers"); // Yes = 1, No = 0
        QTest::addColumn<bool>("destinationExists");
        QTest::addColumn<bool>("recordRemoved");
        QTest::addColumn<bool>("folderRemoved");
        QTest::addColumn<QStringList>("boxes");
        const QString confirm = u"Remove the record for backup job \"Photos\"?"_s;
        const QString folder = u"Do you want also to remove the backup folder with all its contents?"_s;
        const QString failed =
            u"Unable to remove the backup folder.\n\nMake sure the storage device is connected. Then remove it "
            u"manually"_s;
        // A No to the first box ends the removal, and the folder question never appears.
        QTest::newRow("not confirmed") << QList<int>{0} << true << false << false << QStringList{confirm};
        QTest::newRow("record only") << QList<int>{1, 0} << true << true << false << QStringList{confirm, folder};
        QTest::newRow("record and folder") << QList<int>{1, 1} << true << true << true << QStringList{confirm, folder};
        // The destination is moved to a missing folder, so the folder cannot be removed. The
        // record is still removed, and a third box reports the failure.
        QTest::newRow("folder unreachable")
            << QList<int>{1, 1} << false << true << false << QStringList{confirm, folder, failed};
    }

    void removal() {
        QFETCH(QList<int>, answers);
        QFETCH(bool, destinationExists);
        QFETCH(bool, recordRemoved);
        QFETCH(bool, folderRemoved);
        QFETCH(QStringList, boxes);
        const QString destination = m_fixture->Path(u"dest"_s);
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(UiTest::FilesJob(u"Photos"_s, QString(), destination));
        jobs.push_back(UiTest::FilesJob(u"Documents"_s, QString(), destination));
        TfrmMainVaultora& window = Window(std::move(jobs));
        // A stored backup folder for "Photos" and its companion file in the destination. Both are
        // expected to go only when the folder removal is confirmed and succeeds.
        UiTest::WriteFile(destination + u"/Photos/2024-05-08 09;00;00 (Full)/a.txt"_s, "a");
        UiTest::WriteFile(destination + u"/Photos.vlj"_s, "stored");
        // Only the in-memory job's destination is changed, so the saved files still exist but the
        // job now points at a folder that is not there.
        if (!destinationExists)
            Job(u"Photos"_s)->DestinationSettings.LocalOrExternalDrive.Subfolder = destination + u"-gone"_s;
        window.SelectJob(Job(u"Photos"_s));
        for (int answer : answers)
            TMessageBox::SetNextAnswer(answer ? QMessageBox::Yes : QMessageBox::No);
        window.Actions().Remove();
        QCOMPARE(UiTest::ShownTexts(), boxes);
        const QStringList remaining =
            recordRemoved ? QStringList{u"Documents"_s} : QStringList{u"Photos"_s, u"Documents"_s};
        QCOMPARE(JobNames(*m_context), remaining);
        QCOMPARE(QFileInfo::exists(m_fixture->DataFolder() + u"/Photos.vld"_s), !recordRemoved);
        // The backup folder and the companion file are kept or removed together.
        QCOMPARE(QFileInfo::exists(destination + u"/Photos"_s), !folderRemoved);
        QCOMPARE(QFileInfo::exists(destination + u"/Photos.vlj"_s), !folderRemoved);
        const QStringList events = UiTest::EventLines(window);
        QCOMPARE(events.contains(u"Job is removed."_s), recordRemoved);
        QCOMPARE(events.contains(u"The backup folder has been removed successfully on the storage device."_s),
                 folderRemoved);
        // After the record is removed, the list file names only "Documents", with the same prefix
        // and line ending as elsewhere.
        if (recordRemoved)
            QCOMPARE(UiTest::ReadFile(m_fixture->DataFolder() + u"/jobslist.vll"_s), QByteArray("\xEF\xBB\xBF"
                                                                                                "Documents\r\n"));
    }

    // Rows: whether "Photos" is waiting when Quit is asked, and whether the answer is Yes.
    void quit_data() {
        QTest::addColumn<bool>("activeJob");
        QTest::addColumn<bool>("yes");
        QTest::newRow("idle, no") << false << false;
        QTest::newRow("idle, yes") << false << true;
        QTest::newRow("waiting job, yes") << true << true;
    }

    // Closing only hides the window; Quit asks, and on Yes the window closes for good.
    void quit() {
        QFETCH(bool, activeJob);
        QFETCH(bool, yes);
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        QSignalSpy closed(&window, &TfrmMainVaultora::Closed);
        // Closing the window is not quitting: no Closed signal, no quit flag.
        window.close();
        QCOMPARE(closed.count(), 0);
        QVERIFY(!App().IsQuitting);
        // The platform may hide the window or minimise it; either passes.
        QVERIFY(window.isHidden() || window.isMinimized());
        // A waiting job is idle enough that the plain quit question is asked, and not the
        // running-jobs question.
        if (activeJob)
            Job(u"Photos"_s)->JobStatus = jsWaiting;
        TMessageBox::SetNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        window.Quit();
        QCOMPARE(UiTest::ShownTexts(), QStringList{u"Quit Vaultora?"_s});
        QCOMPARE(App().IsQuitting.load(), yes);
        QCOMPARE(closed.count(), yes ? 1 : 0);
        // None of the rows leave jobs abandoned, including the waiting row answered Yes.
        QVERIFY(!window.JobsAbandoned());
    }

    // The question names running jobs.
    void quitWithRunningJobs() {
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        // Paused counts as running for the quit question, so the running-jobs wording is asked.
        Job(u"Photos"_s)->JobStatus = jsPaused;
        TMessageBox::SetNextAnswer(QMessageBox::No);
        window.Quit();
        QCOMPARE(UiTest::ShownTexts(),
                 QStringList{u"Some jobs are currently running.\nDo you want to cancel them and quit?"_s});
        QVERIFY(!App().IsQuitting);
    }

    // Choosing German translates the window at once and is saved; the menu marks it alone.
    void language() {
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        QMenu* menu = window.LanguageMenu();
        // Three languages are listed, and the first is checked at the start.
        QCOMPARE(menu->actions().size(), 3);
        QVERIFY(menu->actions().at(0)->isChecked());
        const QString english = window.Action(u"actQuit"_s)->text();
        // Choosing the second entry sets the interface language to "de" and applies it to the open
        // window at once.
        menu->actions().at(1)->trigger();
        QCOMPARE(App().Options.Language.LanguageOfInterface, u"de"_s);
        QVERIFY(window.LanguageMenu()->actions().at(1)->isChecked());
        QVERIFY(!window.LanguageMenu()->actions().at(0)->isChecked());
        // The expected text goes through the same TranslateText the window uses, and differs from
        // the English text, so a missing translation fails.
        QCOMPARE(window.Action(u"actQuit"_s)->text(), TranslateText(u"Quit"_s));
        QVERIFY(window.Action(u"actQuit"_s)->text() != english);
        QCOMPARE(window.HeaderLabel()->text(), TranslateText(u"Jobs"_s));
        TOptions saved;
        // The language is also written to the options file in the data folder, not just changed in
        // memory.
        QVERIFY(LoadOptions(m_fixture->DataFolder() + u"/options.vlo"_s, saved));
        QCOMPARE(saved.Language.LanguageOfInterface, u"de"_s);
        // Message boxes carry translated titles.
        window.SelectJob(Job(u"Photos"_s));
        // No answer is queued, so Remove shows its question, takes the default, and stops there.
        window.Actions().Remove();
        const QList<TMessageBox::TShown> shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().Title, TranslateText(u"Confirm"_s));
        QVERIFY(shown.first().Title != u"Confirm"_s);
        // The translated text keeps its %s placeholder, which is then filled with the quoted job
        // name.
        QCOMPARE(shown.first().Text,
                 TranslateText(u"Remove the record for backup job %s?"_s).replace(u"%s"_s, u"\"Photos\""_s));
        // Choosing index 0 again brings the English texts back.
        window.SelectLanguage(0);
        QCOMPARE(window.Action(u"actQuit"_s)->text(), english);
    }

    // The view, the panels and the geometry come back in the next window.
    void windowState() {
        {
            TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
            // Switching to the table view and hiding the events panel, with the resize, gives
            // three values to compare after the save.
            window.Action(u"actViewTable"_s)->trigger();
            window.Action(u"actEvents"_s)->trigger();
            window.resize(900, 640);
            // Saving writes to the native user settings. Values are stored as integers, so 0 and 1
            // stand for off and on.
            window.SaveWindowState();
            // Reads back the same store the window wrote, using the same format, scope and names.
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, u"Vaultora"_s, u"Vaultora"_s);
            QCOMPARE(settings.value(u"view_as_cards"_s).toInt(), 0);
            QCOMPARE(settings.value(u"events_visible"_s).toInt(), 0);
            QCOMPARE(settings.value(u"filters_visible"_s).toInt(), 1);
            QCOMPARE(settings.value(u"window_w"_s).toInt(), 900);
            QCOMPARE(settings.value(u"window_m"_s).toInt(), 0);
        }
        // A second window is built over the same context and scheduler. The old one is destroyed
        // only after this assignment, so the new one reads what the first saved.
        m_window = std::make_unique<TfrmMainVaultora>(*m_context, *m_scheduler);
        m_window->AfterStart();
        // The restored window comes back in table view, with its header shown below.
        QVERIFY(!m_window->JobsView()->IsCardView());
        QVERIFY(m_window->Action(u"actViewTable"_s)->isChecked());
        QVERIFY(!m_window->Action(u"actEvents"_s)->isChecked());
        QVERIFY(m_window->Action(u"actFilters"_s)->isChecked());
        QCOMPARE(m_window->width(), 900);
        // The table view's header is visible, unlike in card view.
        QVERIFY(!m_window->JobsView()->header()->isHidden());
    }

    void productSite_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("path");
        // The user guide has no language prefix even under German.
        QTest::newRow("user guide") << u"actUserGuide"_s << u"de"_s << u"/manual/index.html"_s;
        // English pages have no language prefix.
        QTest::newRow("support, English") << u"actSupport"_s << u"en"_s << u"/support.html"_s;
        // Other languages put their code in front of the page path.
        QTest::newRow("support, German") << u"actSupport"_s << u"de"_s << u"/de/support.html"_s;
        QTest::newRow("contact, French") << u"actContactUs"_s << u"fr"_s << u"/fr/contact.html"_s;
    }

    void productSite() {
        QFETCH(QString, action);
        QFETCH(QString, language);
        QFETCH(QString, path);
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        App().Options.Language.LanguageOfInterface = language;
        QList<QUrl> opened;
        TProductSite::SetOpener([&opened](const QUrl& url) { opened.append(url); });
        // The base address ends in a slash, and the opened address has a single slash before the
        // page path, so the two are joined without a doubled slash.
        TProductSite::SetAddress(u"https://site.test/"_s);
        window.Action(action)->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl(u"https://site.test"_s + path)});
        // Sets the opener back to one that ignores addresses, so later tests do not append to the
        // freed list.
        TProductSite::SetOpener([](const QUrl&) {});
    }

    void newJob_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("status");
        // The typed name is trimmed before it becomes the job's name. With a plain Done the job
        // stays idle.
        QTest::newRow("done") << int(TJobWizard::wrDone) << u" Holiday "_s << 2 << int(jsNone);
        // Done-and-run saves the job and sets it waiting, so the later tick starts it.
        QTest::newRow("save and run") << int(TJobWizard::wrDoneAndRun) << u"Holiday"_s << 2 << int(jsWaiting);
        // A cancelled wizard adds nothing. The status column is unused when only one job remains.
        QTest::newRow("wizard cancelled") << int(TJobWizard::wrCancelled) << u"Holiday"_s << 1 << 0;
        // The name check ignores case, so "PHOTOS" is refused before the wizard runs.
        QTest::newRow("taken name") << int(TJobWizard::wrDone) << u"PHOTOS"_s << 1 << 0;
    }

    // New Job: the kind, the name, the kind's wizard; a job made there is saved and logged.
    void newJob() {
        QFETCH(int, answer);
        QFETCH(QString, typed);
        QFETCH(int, jobs);
        QFETCH(int, status);
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        TFakeWizard wizard;
        // The answer column holds the wizard result as an int and is turned back into the enum
        // here.
        wizard.Answer = TJobWizard::TResult(answer);
        wizard.Source = m_fixture->Path(u"src"_s);
        // The fake wizard replaces the window's files-and-folders wizard. It is a local object and
        // is not owned by the window.
        window.SetWizard(TJobKind::FilesAndFolders, &wizard);
        QStringList prompts;
        // The kind chooser is answered here: it shows the description of kind 1, records the
        // prompt, and returns 1, which is the number of the files-and-folders kind.
        window.DialogRunner = [&prompts](QDialog& dialog) {
            auto* chooser = qobject_cast<TfrmSourceType*>(&dialog);
            if (!chooser)
                return int(QDialog::Rejected);
            chooser->ShowDescription(1);
            prompts.append(chooser->PromptText());
            return 1;
        };
        // Queues the name the input box returns after the kind is chosen.
        TInputBox::SetNextAnswer(typed);
        window.Actions().NewJob();
        QCOMPARE(prompts, QStringList{u"Files and Folders Backup\nBackup selected files and folders. Incremental, "
                                      u"synchronizing and other backup methods are supported."_s});
        QCOMPARE(m_context->Jobs().Count(), jobs);
        const QStringList shown = UiTest::ShownTexts();
        // A taken name gives exactly the one refusal box.
        if (typed == u"PHOTOS"_s)
            QCOMPARE(shown, QStringList{u"Job \"PHOTOS\" already exists. Please specify another name."_s});
        // The cancelled and taken-name rows stop here, since no job was created.
        if (jobs == 1)
            return;
        // The wizard title starts with a space and ends with the trimmed name.
        QCOMPARE(wizard.LastTitle, u" New Job - Holiday"_s);
        QCOMPARE(wizard.LastMode, TJobWizard::wmNew);
        auto* created = dynamic_cast<TJob_FilesAndFolders*>(Job(u"Holiday"_s));
        QVERIFY(created);
        QCOMPARE(created->Settings.Sources.List, QStringList{wizard.Source + u"/*"_s});
        QCOMPARE(int(created->JobStatus.Load()), status);
        QVERIFY(UiTest::EventLines(window).contains(u"Created new job: \"Holiday\"."_s));
        QCOMPARE(UiTest::ReadFile(m_fixture->DataFolder() + u"/jobslist.vll"_s),
                 QByteArray("\xEF\xBB\xBFPhotos\r\nHoliday\r\n"));
        // A new job object loaded from the saved file gets the same sources, so the wizard's
        // choice reached the disk.
        TJob_FilesAndFolders reloaded(u"Holiday"_s);
        QVERIFY(reloaded.LoadLocalJobFile(m_fixture->DataFolder() + u"/Holiday.vld"_s));
        QCOMPARE(reloaded.Settings.Sources.List, created->Settings.Sources.List);
        // The tick took the job the window saved as it is: a job set waiting has started.
        QCOMPARE(Job(u"Holiday"_s), created);
        // A start time is set only if the job was set waiting, showing that the tick started the
        // very object the window saved.
        QCOMPARE(created->LastJobResult.StartTime != 0, status == jsWaiting);
        // Waiting for the worker keeps the run from outliving the test's folders.
        created->WaitForWorker();
    }

    // A job file that another process (vaultora-cli schedule) rewrote is read again at the next
    // tick, and the list shows the new settings.
    void jobFileChangedElsewhere() {
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s, u"Documents"_s});
        window.SelectJob(Job(u"Documents"_s));
        // A separate job object with the same name but weekly settings, saved over the list job's
        // file, as another process would.
        auto changed = UiTest::FilesJob(u"Documents"_s);
        Weekly(*changed, 3, u"10:00:00"_s);
        const QString path = m_fixture->DataFolder() + u"/Documents.vld"_s;
        QVERIFY(changed->SaveLocalJobFile(path));
        // A modification time of its own, whatever the file system's time resolution.
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // A fixed modification time that differs from the earlier save, so the change is seen even
        // where the file system stores times coarsely.
        QVERIFY(saved.setFileTime(QDateTime(QDate(2026, 1, 5), QTime(9, 30)), QFileDevice::FileModificationTime));
        saved.close();
        // Before the reload, "Documents" has no schedule and is not listed under Today.
        window.SelectFilter(jfToday);
        QCOMPARE(VisibleNames(window), QStringList());
        // The tick notices the newer file, reads it in place of the job's settings, and refreshes
        // the list.
        window.Tick();
        QCOMPARE(Job(u"Documents"_s)->SchedulingSettings.SchedulingType, stDaysOfWeek);
        QCOMPARE(VisibleNames(window), QStringList{u"Documents"_s});
        // The job object stays the same pointer after the reload, and stays selected.
        QCOMPARE(window.SelectedJob(), Job(u"Documents"_s));
    }

    // Duplicate suggests "name (Duplicated)" and gives the wizard the job to start from.
    void duplicate() {
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        TFakeWizard wizard;
        wizard.Source = m_fixture->Path(u"src"_s);
        window.SetWizard(TJobKind::FilesAndFolders, &wizard);
        window.SelectJob(Job(u"Photos"_s));
        // The suggested name is taken as it is, through the queued answer.
        TInputBox::SetNextAnswer(u"Photos (Duplicated)"_s);
        window.Actions().Duplicate();
        QCOMPARE(TInputBox::TakePrompts(), QStringList{u"Duplicate name:"_s});
        QCOMPARE(wizard.LastMode, TJobWizard::wmDuplicate);
        // The wizard gets the original job as its source and works on the new copy.
        QCOMPARE(wizard.LastSource, Job(u"Photos"_s));
        QCOMPARE(JobNames(*m_context), (QStringList{u"Photos"_s, u"Photos (Duplicated)"_s}));
    }

    void logs_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("logExists");
        QTest::addColumn<QString>("title"); // of the viewer; empty: a box
        // Log entries are stored with semicolons in place of colons; the viewer title shows
        // colons.
        QTest::newRow("last log") << u"actViewLog"_s << true << u"Log: 2024-03-05 07:08:09"_s;
        // With the log file missing, no viewer opens; a box names the missing file's full path.
        QTest::newRow("last log gone") << u"actViewLog"_s << false << QString();
        // History opens the viewer with its own title, whether or not the log file exists.
        QTest::newRow("history") << u"actHistory"_s << false << u"History"_s;
    }

    void logs() {
        QFETCH(QString, action);
        QFETCH(bool, logExists);
        QFETCH(QString, title);
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        TJob* job = Job(u"Photos"_s);
        // One stored log entry and one history line, set straight on the job.
        job->LogList = {u"2024-03-05 07;08;09"_s};
        job->BackupHistory = {u"2024-03-05 07:08:09: Starting the backup."_s};
        // The log path is the logging folder, then the job name, then the stored entry with
        // ".txt".
        const QString log = App().Options.Logging.PathForLogFiles + u"/Photos/2024-03-05 07;08;09.txt"_s;
        if (logExists)
            UiTest::WriteFile(log, "07:08:09: ERROR: x\r\n");
        window.SelectJob(job);
        QString shownTitle;
        window.DialogRunner = [&shownTitle](QDialog& dialog) {
            if (auto* viewer = qobject_cast<TfrmLog*>(&dialog))
                shownTitle = viewer->windowTitle();
            return int(QDialog::Rejected);
        };
        window.Action(action)->trigger();
        QCOMPARE(shownTitle, title);
        QCOMPARE(UiTest::ShownTexts(),
                 title.isEmpty() ? QStringList{u"Log file does not exist: "_s + log} : QStringList());
        // The drop-down lists the stored logs with colons.
        window.LogMenu()->popup(QPoint(0, 0));
        QCOMPARE(window.LogMenu()->actions().size(), 1);
        // The menu shows the same entry with colons, as in the viewer title.
        QCOMPARE(window.LogMenu()->actions().first()->text(), u"2024-03-05 07:08:09"_s);
        window.LogMenu()->hide();
    }

    // Tools > FTP Client opens the client standalone; the account dialog's "Proxy Settings..."
    // goes through the window's Options flow on the proxy page.
    void ftpClientAndProxySettings() {
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        QString title;
        // The index starts at 0, so the -1 seen afterwards can only come from the client being
        // opened without an account.
        int accountIndex = 0;
        // Starts at -1, so a page index shows that the options dialog really opened.
        int optionsPage = -1;
        window.DialogRunner = [&](QDialog& dialog) {
            if (auto* client = qobject_cast<TfrmFTPClient*>(&dialog)) {
                title = client->windowTitle();
                accountIndex = client->InitialFTPAccountInd;
            }
            if (auto* options = qobject_cast<TfrmOptions*>(&dialog))
                optionsPage = options->Tabs()->currentIndex();
            return int(QDialog::Rejected);
        };
        window.Action(u"actFtpClient"_s)->trigger();
        QCOMPARE(title, u"FTP Client"_s);
        QCOMPARE(accountIndex, -1);
        // An account dialog is made directly with the window as parent, so its proxy button has
        // the window's options flow to reach.
        TFrmFTPSettings settings(&window);
        settings.OpenProxySettings();
        QCOMPARE(optionsPage, 5);
    }

    // "Save to file..." writes the visible events.
    void saveEventsLog() {
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        // The event goes into the log and is shown after the next tick, which is why the tick
        // comes before the save.
        AddToEventsLog(u"Backup jobs are loaded."_s);
        window.Tick();
        const QString path = m_fixture->Path(u"events.txt"_s);
        // Queues the file name the next save dialog returns.
        TFileDialog::SetNextFileName(path);
        window.SaveEventsLog();
        const QByteArray saved = UiTest::ReadFile(path);
        // The saved file has the byte-order-mark prefix, and each event line has a time, a colon
        // and a space, and ends with CR LF.
        QVERIFY(saved.startsWith("\xEF\xBB\xBF"));
        QVERIFY(saved.contains(": Backup jobs are loaded.\r\n"));
    }

    void firstShow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("fileDialogs");
        const QStringList none;
        // A backup switch with an exact job name sets that job waiting.
        QTest::newRow("/backup names a job") << QStringList{u"/backup"_s, u"Photos"_s} << int(jsWaiting) << none;
        // The job name "photos" does not match "Photos", so no job is touched.
        QTest::newRow("names match exactly") << QStringList{u"-BACKUP"_s, u"photos"_s} << int(jsNone) << none;
        // Restore does not change the status. It asks for an output folder through a file dialog
        // with this caption.
        QTest::newRow("/restore asks for the output folder")
            << QStringList{u"/restore"_s, u"Photos"_s} << int(jsNone) << QStringList{u"Choose an output directory"_s};
        QTest::newRow("no switch") << QStringList{} << int(jsNone) << none;
    }

    // The first show runs the command line's job action, starts the scheduler, and shows no
    // Welcome dialog while there are jobs.
    void firstShow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, fileDialogs);
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(UiTest::FilesJob(u"Photos"_s));
        TfrmMainVaultora& window = Window(std::move(jobs), arguments);
        // The first show happens after the event loop runs, so the check is retried until it
        // holds.
        QTRY_VERIFY(window.FirstShowDone() && window.SchedulerTimerActive());
        // The scheduler is stopped at once, so no later tick starts the waiting job before its
        // status is read.
        m_scheduler->Stop();
        QCOMPARE(int(Job(u"Photos"_s)->JobStatus.Load()), status);
        // The captions of all file dialogs asked for during the first show, in order.
        QCOMPARE(TFileDialog::TakeCaptions(), fileDialogs);
        QCOMPARE(window.WelcomeDialog(), nullptr);
    }

    void kindChooser_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("prompt");
        // Kind numbers start at 1; 0 is left for closing without a choice.
        QTest::newRow("files and folders") << 1
                                           << u"Files and Folders Backup\nBackup selected files and folders. "
                                              u"Incremental, synchronizing and other backup methods are supported."_s;
        QTest::newRow("drive image") << 2
                                     << u"Drive Image Backup\nBackup the operating system with all the settings, "
                                        u"files, folders and applications."_s;
        QTest::newRow("application data") << 3
                                          << u"Application Data Backup\nBackup the settings and data of selected "
                                             u"applications. Backup the game saves."_s;
    }

    // The prompt describes the kind under the pointer; a kind button closes with its number.
    void kindChooser() {
        QFETCH(int, kind);
        QFETCH(QString, prompt);
        // The chooser is made on its own, without the main window.
        TfrmSourceType chooser;
        chooser.show();
        QCOMPARE(chooser.windowTitle(), u" Choose a backup type."_s);
        QCOMPARE(chooser.PromptText(), u"Choose a backup type."_s);
        // A synthetic enter event is sent straight to the button, so no real mouse movement is
        // needed for the hover text.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(chooser.KindButton(kind), &enter);
        QCOMPARE(chooser.PromptText(), prompt);
        // Leaving the button brings back the general prompt.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chooser.KindButton(kind), &leave);
        QCOMPARE(chooser.PromptText(), u"Choose a backup type."_s);
        // A click closes the dialog with the kind's number as its result.
        QTest::mouseClick(chooser.KindButton(kind), Qt::LeftButton);
        QCOMPARE(chooser.result(), kind);
        // Shown again, the dialog closes through the close button with result 0.
        chooser.show();
        QTest::mouseClick(chooser.CloseButton(), Qt::LeftButton);
        QCOMPARE(chooser.result(), 0);
    }

    // "/remove" removes the named job with its backup folder at the first show.
    void firstShowRemove() {
        // A stored backup folder and companion file that the remove switch must delete.
        const QString destination = m_fixture->Path(u"dest"_s);
        UiTest::WriteFile(destination + u"/Photos/x/a.txt"_s, "a");
        UiTest::WriteFile(destination + u"/Photos.vlj"_s, "stored");
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(UiTest::FilesJob(u"Photos"_s, QString(), destination));
        // This builds the program by hand instead of through Window, so the window is never shown
        // and the first-show actions can be run directly.
        m_context = m_fixture->StartContext({u"/remove"_s, u"Photos"_s});
        for (auto& job : jobs)
            m_context->Jobs().Append(std::move(job));
        m_scheduler = m_fixture->Scheduler(*m_context);
        m_window = std::make_unique<TfrmMainVaultora>(*m_context, *m_scheduler);
        m_window->AfterStart();
        // Runs the command-line actions that the first show would run. Remove asks no question
        // here and deletes the folder too.
        m_window->RunFirstShowActions();
        // The list is empty and the backup folder is gone.
        QCOMPARE(m_context->Jobs().Count(), 0);
        QVERIFY(!QFileInfo::exists(destination + u"/Photos"_s));
        const QStringList events = UiTest::EventLines(*m_window);
        QVERIFY(events.contains(u"Job is removed."_s));
        QVERIFY(events.contains(u"The backup folder has been removed successfully on the storage device."_s));
    }

    // No jobs: the Welcome dialog, whose check box keeps it away for good.
    void welcome() {
        // With no jobs, the first show opens the Welcome dialog and shows the empty panel.
        TfrmMainVaultora& window = Window(QStringList{});
        // The dialog appears after the event loop runs, so the check is retried until it holds.
        QTRY_VERIFY(window.WelcomeDialog() && window.WelcomeDialog()->isVisible());
        QVERIFY(window.EmptyPanel()->isVisible());
        // Checking the box and closing the dialog stores the choice as a marker directory in the
        // data folder, and the context then no longer asks for the dialog.
        window.WelcomeDialog()->DoNotShowAgainBox()->setChecked(true);
        window.WelcomeDialog()->close();
        QVERIFY(QFileInfo(m_fixture->DataFolder() + u"/~dsdd"_s).isDir());
        QVERIFY(!m_context->ShouldShowWelcome());
    }

    // Every menu title and entry has a letter of its own, and every toolbar button a name a
    // screen reader can read.
    void lettersAndNames() {
        // Mnemonics are installed before the window is built, so its menus and entries get their
        // letters as they are made.
        TMnemonics::Install();
        TfrmMainVaultora& window = Window(QStringList{u"Mail"_s});
        QStringList titles;
        for (QAction* title : window.menuBar()->actions())
            titles.append(title->text());
        // MnemonicClash returns an empty text when no two titles share a letter, and otherwise a
        // description used as the failure message.
        QVERIFY2(UiTest::MnemonicClash(titles).isEmpty(), qPrintable(UiTest::MnemonicClash(titles)));
        for (QAction* title : window.menuBar()->actions()) {
            QMenu* menu = title->menu();
            // Each menu is popped up so its entries reach their shown state, then hidden after
            // reading.
            menu->popup(window.geometry().center());
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QStringList entries;
            for (QAction* entry : menu->actions()) {
                // Separators and hidden entries take no letter, so only visible entries are
                // compared.
                if (!entry->isSeparator() && entry->isVisible())
                    entries.append(entry->text());
            }
            menu->hide();
            QVERIFY2(UiTest::MnemonicClash(entries).isEmpty(), qPrintable(UiTest::MnemonicClash(entries)));
        }
        // Only buttons visible within the window are checked. Hidden ones are skipped.
        for (QToolButton* button : window.findChildren<QToolButton*>()) {
            if (!button->isVisibleTo(&window))
                continue;
            // Each button must have an accessible interface whose name is not empty. A failure
            // names the button by its object name.
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            QVERIFY(face != nullptr);
            QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(button->objectName()));
        }
    }

    // Tab walks the window as it is laid out: the search box and the filters on the left, the
    // list and its move buttons, the events under them, and round again.
    void tabOrder() {
        // Three jobs and a selection make the list and its move buttons focusable stops.
        TfrmMainVaultora& window = Window(QStringList{u"Mail"_s, u"Docs"_s, u"Music"_s});
        window.SelectJob(Job(u"Docs"_s));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus starts in the search box with a Tab reason, so the walk begins where a user
        // tabbing into the window would.
        window.findChild<QLineEdit*>(u"edSearch"_s)->setFocus(Qt::TabFocusReason);
        QStringList names;
        for (QWidget* widget : UiTest::TabWalk(&window))
            names.append(widget->objectName());
        // The full tab cycle in order, from the search box through the filters, list, move buttons
        // and events panel.
        QCOMPARE(names, (QStringList{u"edSearch"_s, u"tvFilters"_s, u"lbJobsList"_s, u"btnMoveUp"_s, u"btnMoveDown"_s,
                                     u"lbCommonLog"_s, u"btnSaveEvents"_s}));

        // The Welcome dialog is checked on its own. TabOrderFault returns an empty text when its
        // order has no fault.
        TfrmWelcome welcome;
        welcome.show();
        welcome.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&welcome));
        QVERIFY2(UiTest::TabOrderFault(&welcome).isEmpty(), qPrintable(UiTest::TabOrderFault(&welcome)));
    }

    // The toolbar follows the selected job: idle jobs only, and only a visible selection counts.
    void toolbarState() {
        // Two jobs, so a search can hide the selected one while another stays visible.
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s, u"Documents"_s});
        window.SelectJob(Job(u"Photos"_s));
        QVERIFY(window.Action(u"actBackup"_s)->isEnabled());
        QVERIFY(!window.Action(u"actPause"_s)->isEnabled());
        // The search hides "Photos", so its selection is dropped and the job actions are greyed.
        window.Search(u"doc"_s);
        QCOMPARE(window.SelectedJob(), nullptr);
        QVERIFY(!window.Action(u"actBackup"_s)->isEnabled());
        QVERIFY(!window.Action(u"actRemove"_s)->isEnabled());
    }

    // The toolbar's icons come by their freedesktop names; on a desktop without an icon theme
    // (as here) the program's own pictures stand in, so no button is left without one.
    void toolbarIcons() {
        // Each action is paired with the theme name its icon must carry.
        TfrmMainVaultora& window = Window(QStringList{u"Photos"_s});
        const QList<std::pair<const char*, const char*>> icons{{"actNewJob", "document-new"},
                                                               {"actProperties", "document-properties"},
                                                               {"actOpen", "document-open"},
                                                               {"actDuplicate", "edit-copy"},
                                                               {"actRename", "edit-rename"},
                                                               {"actRemove", "edit-delete"},
                                                               {"actBackup", "media-playback-start"},
                                                               {"actRestore", "document-revert"},
                                                               {"actHistory", "view-history"},
                                                               {"actViewLog", "text-x-generic"},
                                                               {"actOptions", "configure"}};
        for (const auto& [action, name] : icons) {
            const QIcon icon = window.Action(QString::fromLatin1(action))->icon();
            // The icon keeps its theme name even when the program's own picture is drawn in its
            // place.
            QCOMPARE(icon.name(), QString::fromLatin1(name));
            // A 24 by 24 pixmap must exist, and at least one pixel must be not fully transparent.
            // The scan stops at the first such pixel.
            const QImage image = icon.pixmap(24, 24).toImage();
            QVERIFY2(!image.isNull(), action);
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) > 0;
            QVERIFY2(drawn, action);
        }
    }
};

// Qt Test builds the application object and runs every private slot as a test, with init before
// and cleanup after each.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
