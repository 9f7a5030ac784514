// The files-and-folders wizard: every page's refusals, a job made through the five pages against
// the one "vaultora-cli new" makes, editing that keeps what the pages do not show, Duplicate and
// "Save && Run" from the main window, and the pages' screenshots.

#include "UiTestSupport.h"

#include "../app/CliTestSupport.h"

#include "ui/TDestinationPage.h"
#include "ui/TDriveCombo.h"
#include "ui/TFrmFTPSettings.h"
#include "ui/TJobActions.h"
#include "ui/TSchedulePage.h"
#include "ui/TSourceTree.h"
#include "ui/TfrmAddTime.h"
#include "ui/TfrmCloudClient.h"
#include "ui/TfrmListViewer.h"
#include "ui/TfrmMainVaultora.h"
#include "ui/TfrmPassword.h"
#include "ui/TfrmSourceType.h"
#include "ui/TfrmWizard_FilesBackup.h"

#include "core/model/TJobList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a user makes the wizard do on each page, for one job.
struct TChoices {
    // WorkPages checks each entry in the source tree. An entry ending in "/" has that slash
    // chopped first, so "x/Docs/" ticks the folder "x/Docs".
    QStringList Sources; // folders end with "/"
    // This is an index into FilterCombo. Extensions are typed only when this is not ftNoFilters,
    // so Extensions is ignored for the default.
    int Filter = ftNoFilters;
    QString Extensions;
    // WorkPages calls this with the destination page after the first Next. When it is empty, the
    // page keeps what it already held.
    std::function<void(TDestinationPage&)> Destination;
    TBackupType Type = btIncremental;
    // ByPercent picks which of the two radios is ticked. Both spins are set in either case, so the
    // unchosen value is stored too.
    bool ByPercent = false;
    int Every = 5, Percent = 50, Keep = 10;
    bool PruneFirst = false;
    bool Zip = false, PerFile = false;
    int Level = clFastest;
    QString NoCompression; // empty: the default stays
    // When Method is set, WorkPages ticks the password box, picks this method and answers the
    // password dialog with ZipPassword.
    int Method = -1;       // -1: no password
    QString ZipPassword;
    // With stDisabled the schedule page is not touched, so Days, Times, CatchUp and Shutdown have
    // no effect.
    int ScheduleKind = stDisabled;
    // Days count from 1 and become rows through Tick(day - 1). For example, {1, 5} ticks rows 0
    // and 4.
    QList<int> Days;
    // Each time must be in "HH:mm:ss" form, because WorkPages parses it with exactly that format.
    QStringList Times;
    // CatchUp defaults to ticked. newJobAsCommandLine therefore passes --catch-up for the weekly
    // row to match.
    bool CatchUp = true, Shutdown = false;
};

// Builds an account with only ID, name and host set; every other field keeps its default.
TFTPAccount Account(int32_t id, const QString& name, const QString& host) {
    TFTPAccount account;
    account.ID = id;
    account.AccName = name;
    account.Host = host;
    return account;
}

// Ticks the item at a zero-based row of a checkable list.
void Tick(QListWidget* list, int row) {
    list->item(row)->setCheckState(Qt::Checked);
}

// Answers the password dialog with text.
std::function<int(QDialog&)> PasswordAnswer(const QString& text) {
    // Any dialog other than the password form is rejected. The same text goes into both fields so
    // that the confirmation matches.
    return [text](QDialog& dialog) {
        auto* password = qobject_cast<TfrmPassword*>(&dialog);
        if (!password)
            return int(QDialog::Rejected);
        password->PasswordEdit()->setText(text);
        password->ConfirmationEdit()->setText(text);
        // The dialog is accepted here rather than exec'd, so result() reports Accepted to the form
        // that opened it.
        password->accept();
        return password->result();
    };
}

// Works the five pages as a user would and saves; false when a page refused.
bool WorkPages(TfrmWizard_FilesBackup& form, const TChoices& c, bool andRun = false) {
    // Sources are ticked before the filter is set, and both must be valid before the first Next
    // moves on.
    for (const QString& source : c.Sources)
        form.SourceTree()->SetChecked(source.endsWith(u'/') ? source.chopped(1) : source, true);
    form.FilterCombo()->setCurrentIndex(c.Filter);
    if (c.Filter != ftNoFilters)
        form.FilterEdit()->setText(c.Extensions);
    form.Next();
    // Each Next that a page refuses leaves PageIndex unchanged, which is how a refusal is detected
    // here.
    if (form.PageIndex() != TfrmWizard_FilesBackup::wpDestination)
        return false;
    if (c.Destination)
        c.Destination(*form.DestinationPage());
    form.Next();
    if (form.PageIndex() != TfrmWizard_FilesBackup::wpBackupType)
        return false;
    // Uses click rather than setChecked, so the form reacts to the type change as it would for a
    // user.
    form.TypeButton(c.Type)->click();
    (c.ByPercent ? form.PercentRadio() : form.EveryCopiesRadio())->setChecked(true);
    form.EveryCopiesSpin()->setValue(c.Every);
    form.PercentSpin()->setValue(c.Percent);
    form.KeepSpin()->setValue(c.Keep);
    form.RemoveBeforeBox()->setChecked(c.PruneFirst);
    // There is no page check after this Next. A refusal on the type page leaves the index short of
    // wpSchedule, so the check below catches it.
    form.Next();
    // Uses click so the box's own handling runs, such as the Mirror question checked in
    // timetableAndMirror.
    if (c.Zip)
        form.ZipBox()->click();
    form.IndividualZipBox()->setChecked(c.PerFile);
    form.LevelCombo()->setCurrentIndex(c.Level);
    if (!c.NoCompression.isEmpty())
        form.NoCompressionEdit()->setText(c.NoCompression);
    if (c.Method >= 0) {
        form.ZipPasswordBox()->setChecked(true);
        form.MethodCombo()->setCurrentIndex(c.Method);
        // The answer must be installed before the button is clicked, because the click opens the
        // password dialog at once.
        form.SetDialogRunner(PasswordAnswer(c.ZipPassword));
        form.SetZipPasswordButton()->click();
    }
    form.Next();
    if (form.PageIndex() != TfrmWizard_FilesBackup::wpSchedule)
        return false;
    TSchedulePage& schedule = *form.SchedulePage();
    // Only a non-disabled kind touches the schedule page, leaving its defaults in place otherwise.
    if (c.ScheduleKind != stDisabled) {
        // Ticking the weekly or monthly box is what enables its day list and the timetable, so it
        // comes before the Tick calls.
        QCheckBox* box = c.ScheduleKind == stDaysOfWeek ? schedule.DaysOfWeekBox() : schedule.DaysOfMonthBox();
        box->click();
        for (int day : c.Days)
            Tick(c.ScheduleKind == stDaysOfWeek ? schedule.DaysOfWeekList() : schedule.DaysOfMonthList(), day - 1);
        for (const QString& time : c.Times) {
            // The runner is replaced for every time, and each copy captures its own time by value.
            // Each Add click therefore enters one time.
            schedule.DialogRunner = [time](QDialog& dialog) {
                // The cast assumes that the only dialog the Add button opens is the add-time form.
                static_cast<TfrmAddTime&>(dialog).SetTime(QTime::fromString(time, u"HH:mm:ss"_s));
                return int(QDialog::Accepted);
            };
            schedule.AddButton()->click();
        }
        schedule.CatchUpBox()->setChecked(c.CatchUp);
        schedule.ShutdownBox()->setChecked(c.Shutdown);
    }
    if (andRun)
        form.SaveAndRunAction()->trigger();
    else
        form.SaveButton()->click();
    // After a refusal Tag stays wtClosed, as the refusals test checks. Any other value means Save
    // went through.
    return form.Tag() != TfrmWizard_FilesBackup::wtClosed;
}

// A local folder as the destination page takes it.
std::function<void(TDestinationPage&)> LocalFolder(const QString& folder) {
    // Selects the local-drive kind, then splits the folder into its disk and a subfolder that
    // starts with "/".
    return [folder](TDestinationPage& page) {
        page.DestinationButton(dtLocalOrExternalDrive)->click();
        // DiskOf gives the disk holding the folder. destinationChoosers expects the mount root
        // that QStorageInfo reports for a folder.
        const QString disk = page.DriveCombo()->DiskOf(folder);
        page.DriveCombo()->SelectDisk(disk);
        // The disk prefix is cut off unless the disk is "/". For example, disk "/mnt/x/" and
        // folder "/mnt/x/dest" give "dest", which becomes "/dest". With disk "/", the whole path
        // is kept.
        QString subfolder = folder.mid(disk == u"/"_s ? 0 : disk.size());
        page.LocalSubfolderEdit()->setText(subfolder.startsWith(u'/') ? subfolder : u'/' + subfolder);
    };
}

// Zeroing the modification stamp lets two saves made at different moments compare equal on
// everything else.
TSchedulingSettings WithoutTime(TSchedulingSettings settings) {
    settings.LastModificationDateTime = 0;
    return settings;
}

} // namespace

// Each slot gets a fresh fixture and application context from init. The helpers add the main
// window, a scheduler or a bare wizard as a test needs them.
class TestWizard : public QObject {
    Q_OBJECT

private:
    // Owns the temporary folders, the data folder and the scheduler factory used by the helpers
    // below.
    std::unique_ptr<UiTest::TFixture> m_fixture;
    std::unique_ptr<TApplicationContext> m_context;
    std::unique_ptr<TScheduler> m_scheduler;
    std::unique_ptr<TfrmMainVaultora> m_window;
    // Only one bare wizard lives at a time; each call to Form() destroys the previous one.
    std::unique_ptr<TfrmWizard_FilesBackup> m_form;

    // Creates the folder under the fixture, with any missing parents, and returns its full path.
    QString Folder(const QString& relative) {
        const QString path = m_fixture->Path(relative);
        QDir().mkpath(path);
        return path;
    }

    // Replacing m_form deletes the previous wizard before the new one is cleared, so no references
    // into an old form may be kept.
    TfrmWizard_FilesBackup& Form() {
        m_form = std::make_unique<TfrmWizard_FilesBackup>();
        m_form->ClearControls();
        return *m_form;
    }

    // The program started with these jobs, its window shown, the real files wizard registered.
    TfrmMainVaultora& Window(std::vector<std::unique_ptr<TJob>> jobs, TFilesBackupWizard& wizard) {
        // Each job writes its own job file while the pointer is still valid, and only then is
        // moved into the list.
        for (auto& job : jobs) {
            job->SaveLocalJobFile(job->LocalJobFilePath());
            m_context->Jobs().Append(std::move(job));
        }
        // The jobs list is saved after all jobs are appended, so it names every job passed in.
        m_context->Jobs().SaveJobsList();
        // The scheduler and window are built from the context only after the jobs exist.
        m_scheduler = m_fixture->Scheduler(*m_context);
        m_window = std::make_unique<TfrmMainVaultora>(*m_context, *m_scheduler);
        m_window->AfterStart();
        // Registers the test's wizard object, so NewJob, Properties and Duplicate all run through
        // its DialogRunner.
        m_window->SetWizard(TJobKind::FilesAndFolders, &wizard);
        // The source-type dialog is answered with 1; every other dialog the window opens is
        // rejected.
        m_window->DialogRunner = [](QDialog& dialog) {
            return qobject_cast<TfrmSourceType*>(&dialog) ? 1 : int(QDialog::Rejected);
        };
        return *m_window;
    }

    // A linear search by name returns the first match. It gives nullptr when no job has the name
    // or when the match is not a files-and-folders job.
    TJob_FilesAndFolders* Job(const QString& name) {
        for (int i = 0; i < m_context->Jobs().Count(); ++i)
            if (m_context->Jobs().At(i)->stJobName == name)
                return dynamic_cast<TJob_FilesAndFolders*>(m_context->Jobs().At(i));
        return nullptr;
    }

    // Reads the job back from its file in the given folder, so a test compares what was written
    // rather than the object in memory. A missing file aborts the whole run through qFatal.
    static std::unique_ptr<TJob_FilesAndFolders> Saved(const QString& folder, const QString& name) {
        auto job = std::make_unique<TJob_FilesAndFolders>(name);
        if (!job->LoadLocalJobFile(folder + u'/' + name + u".vld"_s))
            qFatal("no job file for %s", qPrintable(name));
        return job;
    }

private Q_SLOTS:
    // ShownTexts is called to discard messages recorded so far, as the tests do before each step
    // whose messages they check.
    void init() {
        m_fixture = std::make_unique<UiTest::TFixture>();
        m_context = m_fixture->StartContext();
        UiTest::ShownTexts();
    }

    // The form and window go first, since the window was built on the context and scheduler. The
    // fixture that holds the folders goes last.
    void cleanup() {
        m_form.reset();
        m_window.reset();
        m_scheduler.reset();
        m_context.reset();
        m_fixture.reset();
    }

    // Each page refuses what cannot be saved, says why and stays; a warning that lets the user go
    // on moves to the next page.
    void refusals() {
        // Folders a and b share the last name "Docs" under different parents, while c/Docs is
        // written as a file.
        const QString a = Folder(u"a/Docs"_s), b = Folder(u"b/Docs"_s), dest = Folder(u"dest"_s);
        UiTest::WriteFile(m_fixture->Path(u"c/Docs"_s), "file");
        // One account exists, so the FTP cases reach their own checks rather than the
        // missing-account one.
        App().Options.FTPAccounts = {Account(3, u"Backups"_s, u"127.0.0.1"_s)};
        // Set runs on page Page. The case then expects exactly Message, or nothing when it is
        // empty, and the index PageAfter.
        struct TCase {
            const char* Name;
            int Page;
            std::function<void(TfrmWizard_FilesBackup&)> Set;
            QString Message; // empty: no message
            int PageAfter;
        };
        // This text is expected both for the extension filter and for the no-compression list.
        const QString forbidden =
            u"Characters * . , \\ / are not allowed.\r\n\r\nPlease specify extensions separated by "
            u";\r\nExample: txt;doc;exe"_s;
        // Turns a destination-page setter into a form-level Set for the table.
        const auto destination = [](const std::function<void(TDestinationPage&)>& set) {
            return [set](TfrmWizard_FilesBackup& form) { set(*form.DestinationPage()); };
        };
        const std::vector<TCase> cases{
            {"no source", 0, [](TfrmWizard_FilesBackup& form) { form.SourceTree()->Clear(); },
             u"Please add one or more sources to the list"_s, 0},
            {"filter with a dot", 0,
             [](TfrmWizard_FilesBackup& form) {
                 // "*.txt" carries both "*" and ".", which the message names as forbidden.
                 form.FilterCombo()->setCurrentIndex(ftIncludeOnly);
                 form.FilterEdit()->setText(u"*.txt"_s);
             },
             forbidden, 0},
            {"empty filter", 0,
             [](TfrmWizard_FilesBackup& form) {
                 // After the entries are split on ";" and trimmed, nothing is left, which gives
                 // the shorter message.
                 form.FilterCombo()->setCurrentIndex(ftExclude);
                 form.FilterEdit()->setText(u" ; "_s);
             },
             u"Please specify extensions separated by ;\r\nExample: txt;doc;exe"_s, 0},
            {"two folders named Docs", 0, [b](TfrmWizard_FilesBackup& form) { form.SourceTree()->SetChecked(b, true); },
             u"Among the items there are files or folders having the same name, therefore they could be overwritten "
             u"by each other and you could have incorrect backups.\r\n\r\nExample:\r\n"_s +
                 b + u"\r\n"_s + a,
             0},
            {"a folder and a file named Docs", 0,
             [this](TfrmWizard_FilesBackup& form) {
                 // A file and a folder sharing a name are expected to pass with no message, moving
                 // to page 1.
                 form.SourceTree()->SetChecked(m_fixture->Path(u"c/Docs"_s), true);
             },
             QString(), 1},
            {"no disk", 1, destination([](TDestinationPage& page) { page.DriveCombo()->SelectDisk(QString()); }),
             u"Please choose a disk"_s, 1},
            {"missing folder on the disk", 1, destination(LocalFolder(dest + u"/not-there"_s)),
             u"The directory does not exist:\r\n"_s + dest + u"/not-there"_s, 2},
            {"share path of one letter", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtNetwork)->click();
                 // A single letter is refused as a share path.
                 page.UncEdit()->setText(u"x"_s);
             }),
             u"Please choose correct UNC-path"_s, 1},
            {"share path without a share", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtNetwork)->click();
                 page.UncEdit()->setText(u"//server"_s);
             }),
             u"Please choose correct UNC-path"_s, 1},
            {"share path", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtNetwork)->click();
                 // A path with a server, a share and a subfolder is accepted and moves to page 2
                 // with no message.
                 page.UncEdit()->setText(u"//server/share/backups"_s);
             }),
             QString(), 2},
            {"no FTP account", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtFTP)->click();
                 // Index -1 leaves no account selected even though one exists.
                 page.FtpAccountCombo()->setCurrentIndex(-1);
             }),
             u"Please add FTP account"_s, 1},
            {"FTP path with a backslash", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtFTP)->click();
                 page.FtpSubfolderEdit()->setText(u"/a\\b"_s);
             }),
             u"The path cannot contain the \\ character."_s, 1},
            {"cloud path with a backslash", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtCloud)->click();
                 page.CloudSubfolderEdit()->setText(u"\\Backups"_s);
             }),
             u"The path cannot contain the \\ character."_s, 1},
            {"no cloud service", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtCloud)->click();
                 page.ServiceCombo()->setCurrentIndex(-1);
             }),
             u"Please choose a cloud service"_s, 1},
            {"cloud access refused", 1, destination([](TDestinationPage& page) {
                 page.DestinationButton(dtCloud)->click();
                 // The access check returns false. The case expects the page to stay and the
                 // wizard itself to show nothing.
                 page.CloudAccessCheck = [](QWidget*, TCloudService) { return false; };
             }),
             QString(), 1},
            {"ZIP password missing", 3,
             [](TfrmWizard_FilesBackup& form) {
                 // The password box is ticked but no password is ever entered.
                 form.ZipBox()->click();
                 form.ZipPasswordBox()->setChecked(true);
             },
             u"Password is not set"_s, 3},
            {"no-compression list with a comma", 3,
             [](TfrmWizard_FilesBackup& form) {
                 form.ZipBox()->click();
                 // A comma is forbidden in the no-compression list, just as in the extension
                 // filter.
                 form.NoCompressionEdit()->setText(u"zip,rar"_s);
             },
             forbidden, 3},
            {"schedule without a time", 4,
             [](TfrmWizard_FilesBackup& form) {
                 // A day is ticked but the timetable stays empty.
                 form.SchedulePage()->DaysOfWeekBox()->click();
                 Tick(form.SchedulePage()->DaysOfWeekList(), 0);
             },
             u"Please add at least one record to the timetable."_s, 4},
            {"schedule without a day", 4,
             [](TfrmWizard_FilesBackup& form) {
                 // A time is added, but no day of the month is ticked.
                 form.SchedulePage()->DaysOfMonthBox()->click();
                 form.SchedulePage()->AddTimeEntry(u"08:00:00"_s);
             },
             u"Please specify at least one day."_s, 4},
        };
        // Each case starts on a new wizard, so nothing chosen in one case carries into the next.
        for (const TCase& c : cases) {
            TfrmWizard_FilesBackup& form = Form();
            QStringList viewed;
            // Records the text of every list viewer that is opened and accepts every dialog, so a
            // warning that asks lets the page go on.
            form.SetDialogRunner([&viewed](QDialog& dialog) {
                if (auto* viewer = qobject_cast<TfrmListViewer*>(&dialog))
                    viewed.append(viewer->Text());
                return int(QDialog::Accepted);
            });
            // A valid source and destination are set before walking forward, so only the case's
            // Set can make a page refuse.
            form.SourceTree()->SetChecked(a, true);
            LocalFolder(dest)(*form.DestinationPage());
            while (form.PageIndex() < c.Page)
                form.Next();
            QVERIFY2(form.PageIndex() == c.Page, c.Name);
            // Clears messages raised on the way, so only those caused by the case's step are
            // compared.
            UiTest::ShownTexts();
            c.Set(form);
            // Page 4 is the last page and has no Next, so Save does the checking there.
            if (c.Page == 4)
                form.SaveButton()->click();
            else
                form.Next();
            const QStringList shown = UiTest::ShownTexts();
            // The comparison is of whole lists, so a second message counts as a failure as well as
            // a wrong one.
            QVERIFY2(shown == (c.Message.isEmpty() ? QStringList() : QStringList{c.Message}),
                     qPrintable(QString::fromLatin1(c.Name) + u": "_s + shown.join(u" | "_s)));
            QVERIFY2(form.PageIndex() == c.PageAfter, c.Name);
            // Nothing is saved in any case, including those that move on after a warning, so Tag
            // stays wtClosed.
            QVERIFY2(form.Tag() == TfrmWizard_FilesBackup::wtClosed, c.Name);
            // This case also opens a list viewer. It names a before b, one per line, while the
            // message itself lists b first.
            if (QByteArray(c.Name) == "two folders named Docs")
                QCOMPARE(viewed, QStringList{a + u'\n' + b});
        }
    }

    // The extension list is cleaned up on Next; "/" as a source warns that the system is not
    // restorable from a files backup and goes on.
    void sourcesPageCleansAndWarns() {
        TfrmWizard_FilesBackup& form = Form();
        form.SourceTree()->SetChecked(Folder(u"src"_s), true);
        form.FilterCombo()->setCurrentIndex(ftIncludeOnly);
        // After Next this becomes "txt;doc": lowercased, with each entry trimmed and the empty one
        // after the last ";" dropped.
        form.FilterEdit()->setText(u"TXT; doc ;"_s);
        form.Next();
        QCOMPARE(form.FilterEdit()->text(), u"txt;doc"_s);
        QCOMPARE(form.PageIndex(), 1);
        // Goes back to the sources page so the root can be ticked.
        form.Back();
        form.SourceTree()->SetChecked(u"/"_s, true);
        QCOMPARE(form.SourceTree()->Entries(), QStringList{u"/*"_s}); // it covers the folder ticked before
        // Clears messages so that only the warning from this Next is counted.
        UiTest::ShownTexts();
        form.Next();
        const QStringList shown = UiTest::ShownTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().startsWith(u"You have selected the whole disk / for backup.\r\n\r\nPlease note"_s));
        QVERIFY(shown.first().endsWith(u"Then create a new backup job of type \"Drive Image Backup\"."_s));
        // After the root warning the page still moves on, from 0 to 1.
        QCOMPARE(form.PageIndex(), 1);
        // The link's count is the number of entries; the root entry has replaced the folder ticked
        // earlier.
        QVERIFY(form.ViewAsListLink()->text().endsWith(u"(1)"_s));
    }

    // Ticks in the tree: parents show a partial tick, unticking below a ticked folder keeps its
    // siblings, and the list keeps the order of the ticks.
    void sourceTreeTicks() {
        // The tree has one/deep, two, a hidden file at the top and one/file.txt.
        const QString root = Folder(u"tree"_s);
        Folder(u"tree/one/deep"_s);
        Folder(u"tree/two"_s);
        UiTest::WriteFile(root + u"/.hidden"_s, "h");
        UiTest::WriteFile(root + u"/one/file.txt"_s, "f");
        TSourceTree tree;
        TCheckableFileModel& model = *tree.Model();
        // A file and a sibling folder of its parent are ticked, leaving the root partly covered.
        tree.SetChecked(root + u"/one/file.txt"_s, true);
        tree.SetChecked(root + u"/two"_s, true);
        QCOMPARE(model.CheckState(root), Qt::PartiallyChecked);
        QCOMPARE(model.CheckState(root + u"/one/deep"_s), Qt::Unchecked);
        QCOMPARE(tree.Entries(), (QStringList{root + u"/one/file.txt"_s, root + u"/two/*"_s}));
        // Ticking the root replaces both earlier entries with the one root entry.
        tree.SetChecked(root, true);
        QCOMPARE(tree.Entries(), QStringList{root + u"/*"_s});
        QCOMPARE(model.CheckState(root + u"/one/deep"_s), Qt::Checked);
        tree.SetChecked(root + u"/one/deep"_s, false);
        QCOMPARE(tree.Entries(), (QStringList{root + u"/one/file.txt"_s, root + u"/.hidden"_s, root + u"/two/*"_s}));
        QCOMPARE(model.CheckState(root + u"/one"_s), Qt::PartiallyChecked);
        // The places: home first, "/" last, every mounted volume between.
        const QStringList places = TSourceTree::PlacePaths();
        QCOMPARE(places.first(), QDir::homePath());
        QCOMPARE(places.last(), u"/"_s);
        // Each mounted volume is either a real file system or "/", and each appears among the
        // places.
        for (const TVolume& volume : MountedVolumes()) {
            QVERIFY(!IsPseudoFileSystem(volume.FileSystem) || volume.RootPath == u"/"_s);
            QVERIFY(places.contains(volume.RootPath));
        }
    }

    // Times go in order and only once; Mirror and compression exclude each other.
    void timetableAndMirror() {
        TfrmWizard_FilesBackup& form = Form();
        TSchedulePage& schedule = *form.SchedulePage();
        // The weekly box enables the timetable.
        schedule.DaysOfWeekBox()->click();
        QVERIFY(schedule.TimeTableList()->isEnabled());
        // The monthly box unticks the weekly one and disables the weekly day list.
        schedule.DaysOfMonthBox()->click();
        QVERIFY(!schedule.DaysOfWeekBox()->isChecked());
        QVERIFY(!schedule.DaysOfWeekList()->isEnabled());
        // AddTimeEntry returns true for a new time. The repeated 08:00:00 is refused with a
        // message.
        QVERIFY(schedule.AddTimeEntry(u"18:00:00"_s));
        QVERIFY(schedule.AddTimeEntry(u"08:00:00"_s));
        QVERIFY(schedule.AddTimeEntry(u"12:00:00"_s));
        QVERIFY(!schedule.AddTimeEntry(u"08:00:00"_s));
        QCOMPARE(UiTest::ShownTexts(), QStringList{u"Record already exists"_s});
        // The timetable is kept sorted whatever the order in which entries were added.
        QCOMPARE(schedule.TimeTable(), (QStringList{u"08:00:00"_s, u"12:00:00"_s, u"18:00:00"_s}));

        // Mirror, then ZIP: "Yes" makes it Full with one copy kept and ZIP on; "No" turns ZIP off.
        for (const bool yes : {true, false}) {
            TfrmWizard_FilesBackup& wizard = Form();
            // Chooses Mirror first, so that ticking ZIP afterwards raises the question answered
            // below.
            wizard.TypeButton(btSynchronization)->click();
            // The answer is queued before the click, because the click asks at once.
            TMessageBox::SetNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
            wizard.ZipBox()->click();
            QCOMPARE(wizard.ZipBox()->isChecked(), yes);
            QCOMPARE(wizard.BackupType(), yes ? btFull : btSynchronization);
            QCOMPARE(wizard.KeepSpin()->value(), yes ? 1 : 10);
            // "Yes" leaves the index at wpBackupType, while "No" leaves it at 0.
            QCOMPARE(wizard.PageIndex(), yes ? int(TfrmWizard_FilesBackup::wpBackupType) : 0);
        }
        // ZIP chosen first, then Mirror: Next on the type page turns ZIP off.
        TfrmWizard_FilesBackup& wizard = Form();
        // ZIP is ticked while the form is still on its first page, before Mirror is chosen.
        wizard.ZipBox()->click();
        wizard.SourceTree()->SetChecked(Folder(u"src"_s), true);
        LocalFolder(Folder(u"dest"_s))(*wizard.DestinationPage());
        // Two Nexts pass the sources and destination pages to reach the type page.
        wizard.Next();
        wizard.Next();
        wizard.TypeButton(btSynchronization)->click();
        // Mirror disables the number of copies to keep.
        QVERIFY(!wizard.KeepSpin()->isEnabled());
        wizard.Next();
        // Leaving the type page with Mirror unticks ZIP and disables its level.
        QVERIFY(!wizard.ZipBox()->isChecked());
        QVERIFY(!wizard.LevelCombo()->isEnabled());
    }

    // The FTP page edits the program's accounts: a new one gets the next ID and is selected, a
    // removed one gives way to its neighbour, and without accounts the page's controls are off.
    void ftpAccountButtons() {
        // The existing account and the last used ID are both 4, so the next new account should get
        // 5.
        App().Options.FTPAccounts = {Account(4, u"Old"_s, u"old.example"_s)};
        App().Options.LastFTPAccountID = 4;
        TDestinationPage& page = *Form().DestinationPage();
        page.DestinationButton(dtFTP)->click();
        // A subfolder is typed first, so the test can see it reset to "/" when the new account is
        // selected.
        page.FtpSubfolderEdit()->setText(u"/old/folder"_s);
        // Fills in and accepts the FTP settings dialog, and rejects any other dialog.
        page.DialogRunner = [](QDialog& dialog) {
            auto* settings = qobject_cast<TFrmFTPSettings*>(&dialog);
            if (!settings)
                return int(QDialog::Rejected);
            settings->NameEdit()->setText(u"New"_s);
            settings->HostEdit()->setText(u"127.0.0.1"_s);
            settings->accept();
            return settings->result();
        };
        page.AddFtpAccount();
        QCOMPARE(App().Options.FTPAccounts.size(), 2);
        QCOMPARE(App().Options.FTPAccounts.last().ID, 5);
        QCOMPARE(page.FtpAccountCombo()->currentText(), u"New"_s);
        QCOMPARE(page.FtpSubfolderEdit()->text(), u"/"_s);
        // Store writes the selected account's ID into the destination settings.
        TDestinationSettings stored;
        page.Store(stored);
        QCOMPARE(stored.FTP.AccountID, 5);
        // Each removal asks for confirmation, so a "Yes" is queued before each of the two calls.
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        page.RemoveFtpAccount();
        // Removing the selected account selects its remaining neighbour.
        QCOMPARE(page.FtpAccountCombo()->currentText(), u"Old"_s);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        page.RemoveFtpAccount();
        QVERIFY(App().Options.FTPAccounts.isEmpty());
        QVERIFY(!page.FtpAccountCombo()->isEnabled());
        QVERIFY(!page.FtpSubfolderEdit()->isEnabled());
        // With no accounts, Store writes account -1 and subfolder "/".
        page.Store(stored);
        QCOMPARE(stored.FTP, (TFTPDestination{-1, u"/"_s}));
    }

    // The destination's "Choose..." buttons and "Reset Access".
    void destinationChoosers() {
        const QString dest = Folder(u"dest/sub"_s);
        TDestinationPage& page = *Form().DestinationPage();
        // The next file dialog returns this name, and its caption is recorded for TakeCaptions.
        TFileDialog::SetNextFileName(dest);
        page.ChooseLocalFolder();
        QCOMPARE(TFileDialog::TakeCaptions(), QStringList{u"Choose a subfolder"_s});
        // The chosen folder is split into its mount root and a subfolder. mid(1) strips the
        // subfolder's leading "/" so that filePath joins the two.
        const QString disk = page.DriveCombo()->Disk();
        QCOMPARE(disk, QStorageInfo(dest).rootPath());
        QCOMPARE(QDir(disk).filePath(page.LocalSubfolderEdit()->text().mid(1)), dest);
        // A folder that is not there is not taken.
        TFileDialog::SetNextFileName(dest + u"/gone"_s);
        // The dialog returns a folder that does not exist, and the disk and subfolder stay as they
        // were.
        page.ChooseLocalFolder();
        QCOMPARE(QDir(disk).filePath(page.LocalSubfolderEdit()->text().mid(1)), dest);
        // A share the desktop has mounted becomes its share path.
        TFileDialog::SetNextFileName(u"/run/user/1000/gvfs/smb-share:server=nas,share=backups/jobs"_s);
        // A share path that the desktop has mounted under gvfs is rewritten as a
        // "//host/share/rest" share path.
        page.ChooseNetworkFolder();
        QCOMPARE(page.UncEdit()->text(), u"//nas/backups/jobs"_s);
        page.DestinationButton(dtCloud)->click();
        QString chooserTitle;
        // Stands in for the cloud folder chooser: it records the chooser's title and fills the
        // path box as the chooser would.
        TfrmCloudClient::SetChooserRunnerForTesting([&chooserTitle](TfrmCloudClient& chooser) {
            chooserTitle = chooser.windowTitle();
            chooser.PathEdit()->setText(u"/Backups/Work"_s); // as "Select" leaves it
            return int(QDialog::Accepted);
        });
        page.ChooseCloudFolder();
        // The runner is cleared right after use, because it holds a reference to the local
        // chooserTitle.
        TfrmCloudClient::SetChooserRunnerForTesting({});
        // The chooser is titled with the service selected by default, which is the first one.
        QCOMPARE(chooserTitle, u"Cloud Client - DropBox"_s);
        QCOMPARE(page.CloudSubfolderEdit()->text(), u"/Backups/Work"_s);
        // A token is saved for one service, then service index 1 is selected. The check below
        // expects that service's token file to be removed by "Reset Access".
        QVERIFY(SaveRefreshToken(TCloudService::GoogleDrive, u"token"_s));
        page.ServiceCombo()->setCurrentIndex(1);
        UiTest::ShownTexts();
        page.ResetCloudAccessClicked();
        QVERIFY(!QFile::exists(TokenFilePath(TCloudService::GoogleDrive)));
        QCOMPARE(UiTest::ShownTexts(), QStringList{u"Tokens cleared. Access has been reset."_s});
    }

    // A job whose FTP account was removed does not pass to another account unnoticed: the page
    // asks for an account.
    void jobOfRemovedFtpAccount() {
        // The only account has ID 1, while the job names account 9.
        App().Options.FTPAccounts = {Account(1, u"Other"_s, u"other.example"_s)};
        auto job = UiTest::FilesJob(u"Remote"_s, Folder(u"src"_s));
        job->DestinationSettings.DestinationType = dtFTP;
        job->DestinationSettings.FTP = {9, u"/x"_s};
        TfrmWizard_FilesBackup& form = Form();
        // Loads the job's settings into the pages as Properties would.
        form.JobToControls(*job);
        form.Next();
        UiTest::ShownTexts();
        // The second Next would leave the destination page, but the page asks for an account
        // instead of taking account 1.
        form.Next();
        QCOMPARE(UiTest::ShownTexts(), QStringList{u"Please add FTP account"_s});
        QCOMPARE(form.PageIndex(), 1);
        // A job that never used FTP or a cloud offers the last account and the first service.
        job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
        job->DestinationSettings.FTP = {};
        form.JobToControls(*job);
        QCOMPARE(form.DestinationPage()->FtpAccountCombo()->currentText(), u"Other"_s);
        QCOMPARE(form.DestinationPage()->ServiceCombo()->currentText(), u"DropBox"_s);
    }

    // A job made through the five pages holds what "vaultora-cli new" stores for the same choices.
    void newJobAsCommandLine_data() {
        // The row picks one of three sets of choices and their matching command-line arguments.
        QTest::addColumn<int>("row");
        QTest::newRow("incremental to a folder, weekly, include filter") << 0;
        QTest::newRow("mirror to a share, no schedule") << 1;
        QTest::newRow("full with an encrypted ZIP, monthly") << 2;
    }

    void newJobAsCommandLine() {
        QFETCH(int, row);
        // Two source folders, a file source and a password file are prepared for the three rows.
        const QString src = Folder(u"src/Photos"_s), docs = Folder(u"src/Docs"_s), dest = Folder(u"dest"_s);
        UiTest::WriteFile(m_fixture->Path(u"src/notes.txt"_s), "n");
        UiTest::WriteFile(m_fixture->Path(u"zip-password"_s), "s3cret\n");
        TChoices c;
        QStringList args{u"new"_s, u"Job"_s};
        // The weekly row ticks a folder and a file, and passes the raw filter text to both sides
        // so that both must clean it. Days 1 and 5 match "mon,fri", and the times are given out of
        // order.
        if (row == 0) {
            c.Sources = {src + u'/', m_fixture->Path(u"src/notes.txt"_s)};
            c.Filter = ftIncludeOnly;
            c.Extensions = u"TXT; doc ;"_s;
            c.Destination = LocalFolder(dest);
            c.Every = 7;
            c.Keep = 3;
            c.PruneFirst = true;
            c.ScheduleKind = stDaysOfWeek;
            c.Days = {1, 5};
            c.Times = {u"18:00:00"_s, u"08:00:00"_s};
            args << u"--source"_s << src << u"--source"_s << m_fixture->Path(u"src/notes.txt"_s) << u"--to"_s << dest
                 << u"--include"_s << u"TXT; doc ;"_s << u"--full-every"_s << u"7"_s << u"--keep"_s << u"3"_s
                 << u"--prune-first"_s << u"--days-of-week"_s << u"mon,fri"_s << u"--at"_s << u"18:00:00"_s << u"--at"_s
                 << u"08:00:00"_s << u"--catch-up"_s;
        } else if (row == 1) {
            // The share row gives a user name and no schedule, so the wizard's default catch-up
            // differs from the command line.
            c.Sources = {docs + u'/'};
            c.Filter = ftExclude;
            c.Extensions = u"tmp"_s;
            c.Destination = [](TDestinationPage& page) {
                page.DestinationButton(dtNetwork)->click();
                page.UserEdit()->setText(u"ann"_s);
                page.UncEdit()->setText(u"//server/share/backups"_s);
            };
            c.Type = btSynchronization;
            args << u"--source"_s << docs << u"--to"_s << u"//server/share/backups"_s << u"--user"_s << u"ann"_s
                 << u"--type"_s << u"mirror"_s << u"--exclude"_s << u"tmp"_s;
        } else {
            // The monthly row turns on per-file ZIP at the highest level, with a no-compression
            // list and an AES-256 password. The password is typed in the dialog on one side and
            // read from a file on the other.
            c.Sources = {src + u'/', docs + u'/'};
            c.Destination = LocalFolder(dest);
            c.Type = btFull;
            c.ByPercent = false;
            c.Keep = 2;
            c.Zip = true;
            c.PerFile = true;
            c.Level = clMax;
            c.NoCompression = u"ZIP; rar"_s;
            c.Method = emAES256;
            c.ZipPassword = u"s3cret"_s;
            c.ScheduleKind = stDaysOfMonth;
            c.Days = {1, 15};
            c.Times = {u"23:30:00"_s};
            c.CatchUp = false;
            c.Shutdown = true;
            args << u"--source"_s << src << u"--source"_s << docs << u"--to"_s << dest << u"--type"_s << u"full"_s
                 << u"--keep"_s << u"2"_s << u"--zip"_s << u"--per-file"_s << u"--level"_s << u"max"_s
                 << u"--no-compress"_s << u"ZIP; rar"_s << u"--encrypt"_s << u"aes256"_s << u"--password-file"_s
                 << m_fixture->Path(u"zip-password"_s) << u"--days-of-month"_s << u"1,15"_s << u"--at"_s
                 << u"23:30:00"_s << u"--shutdown-after"_s;
        }

        // No jobs exist beforehand, so the saved job is the only one named "Job".
        TFilesBackupWizard wizard;
        TfrmMainVaultora& window = Window({}, wizard);
        bool saved = false;
        // Works the pages inside the window's wizard run, and returns the form's result as the
        // window's dialog runner expects.
        wizard.DialogRunner = [&](TfrmWizard_FilesBackup& form) {
            saved = WorkPages(form, c);
            return form.result();
        };
        // The name of the new job is answered here, before NewJob asks for it.
        TInputBox::SetNextAnswer(u"Job"_s);
        window.Actions().NewJob();
        // When a page refused, the failure message shows the texts that were raised.
        QVERIFY2(saved, qPrintable(UiTest::ShownTexts().join(u" | "_s)));
        const auto madeJob = Saved(m_fixture->DataFolder(), u"Job"_s);
        const TJob_FilesAndFolders& made = *madeJob;

        // The command line runs with its own data folder and an XDG_CONFIG_HOME under the fixture,
        // so its job file lands apart from the wizard's.
        const QString cliData = m_fixture->Path(u"cli-data"_s);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, m_fixture->Path(u"config"_s));
        const TRun run = RunCli(environment, cliData, args);
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        const auto expectedJob = Saved(cliData, u"Job"_s);
        TJob_FilesAndFolders& expected = *expectedJob;
        if (row == 1) // the wizard keeps catch-up ticked for a schedule set later; the command line leaves it off
            expected.SchedulingSettings.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = true;

        // The parts are compared before the whole Settings, so a failure names the part that
        // differs first.
        QCOMPARE(made.Settings.Sources, expected.Settings.Sources);
        QCOMPARE(made.Settings.Backup, expected.Settings.Backup);
        QCOMPARE(made.Settings.Compression, expected.Settings.Compression);
        QCOMPARE(made.Settings, expected.Settings);
        QCOMPARE(made.DestinationSettings, expected.DestinationSettings);
        // Scheduling is compared without its stamp, which is checked separately below because each
        // save sets its own.
        QCOMPARE(WithoutTime(made.SchedulingSettings), WithoutTime(expected.SchedulingSettings));
        QCOMPARE(made.NewSubfolderIsCreatedForEachBackup, expected.NewSubfolderIsCreatedForEachBackup);
        QCOMPARE(made.IconName(), expected.IconName());
        QVERIFY(made.SchedulingSettings.LastModificationDateTime > 0);
    }

    // Properties: Next through the pages and Save changes nothing the pages do not show (other
    // destination kinds' fields, a disk that is no mount point); a source that is gone is dropped.
    void propertiesKeepWhatIsNotShown() {
        const QString src = Folder(u"src"_s);
        // The job uses a local destination with subfolder "/backups", and its disk is a plain
        // folder under the fixture.
        auto job = UiTest::FilesJob(u"Photos"_s, src, u"/backups"_s);
        job->DestinationSettings.LocalOrExternalDrive.Disk = m_fixture->Path(u"base"_s);
        // Network, FTP and cloud fields are filled in even though the job does not use them, to
        // see that editing keeps them.
        job->DestinationSettings.Network = {u"ann"_s, u"pw"_s, u"//server/share"_s};
        job->DestinationSettings.FTP = {42, u"/gone/account"_s};
        job->DestinationSettings.Cloud = {QString(), u"/somewhere"_s};
        // A source whose folder does not exist, which Save is expected to drop.
        job->Settings.Sources.List.append(m_fixture->Path(u"deleted"_s) + u"/*"_s);
        job->Settings.Sources.FilterType = ftExclude;
        job->Settings.Sources.Extensions = u"tmp;bak"_s;
        job->SetBackupType(btDifferential);
        // The full-backup condition is the percentage one, with the value set to 120.
        job->Settings.Backup.PerformFullBackup_Condition = bcSumExceedsPercentOfFullBackup;
        job->Settings.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup = 120;
        job->Settings.Compression.Enabled = true;
        job->Settings.Compression.ProtectWithPassword = true;
        job->Settings.Compression.Password = u"zip-pw"_s;
        job->Settings.Compression.EncryptionMethod = emPkzipClassic;
        job->Settings.Compression.CompressionLevel = clNormal;
        job->SchedulingSettings.SchedulingType = stDaysOfWeek;
        job->SchedulingSettings.DaysOfWeek.at(3) = true;
        job->SchedulingSettings.TimeTable = {u"07:15:00"_s};
        // A snapshot is copied before the job is moved into the window's list.
        TJob_FilesAndFolders before(u"Photos"_s);
        before.CopySettingsFrom(*job);
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(std::move(job));
        TFilesBackupWizard wizard;
        TfrmMainVaultora& window = Window(std::move(jobs), wizard);
        window.SelectJob(Job(u"Photos"_s));
        QString title, passwordState;
        // editing starts false and backOrSave true, so the checks below fail if the runner never
        // ran.
        bool editing = false, backOrSave = true;
        QStringList typeWarnings;
        wizard.DialogRunner = [&](TfrmWizard_FilesBackup& form) {
            title = form.windowTitle();
            editing = form.EditingJob;
            // For an existing job, on its first page, both Back and Save are expected to be
            // disabled.
            backOrSave = form.BackButton()->isEnabled() || form.SaveButton()->isEnabled();
            passwordState = form.ZipPasswordState()->text();
            form.Next();
            form.Next();
            UiTest::ShownTexts();
            // A type change of an existing job warns once.
            form.TypeButton(btFull)->click();
            form.TypeButton(btDifferential)->click();
            typeWarnings = UiTest::ShownTexts();
            form.Next();
            form.Next();
            // After four Nexts the form is on the schedule page, where Save is pressed.
            form.SaveButton()->click();
            return form.result();
        };
        window.Actions().Properties();
        QCOMPARE(title, u"Properties - Photos"_s);
        QVERIFY(editing);
        QVERIFY(!backOrSave);
        QCOMPARE(passwordState, u"Password is set"_s);
        QCOMPARE(typeWarnings, QStringList{u"Changing the backup type will cause the deletion of all backup files."_s});
        const auto afterJob = Saved(m_fixture->DataFolder(), u"Photos"_s);
        const TJob_FilesAndFolders& after = *afterJob;
        // Only the existing source folder is left.
        QCOMPARE(after.Settings.Sources.List, QStringList{src + u"/*"_s});
        // Everything else must equal the snapshot taken before the edit, apart from the dropped
        // source.
        TSpecificSettings expected = before.Settings;
        expected.Sources.List = {src + u"/*"_s};
        QCOMPARE(after.Settings, expected);
        QCOMPARE(after.DestinationSettings, before.DestinationSettings);
        QCOMPARE(WithoutTime(after.SchedulingSettings), WithoutTime(before.SchedulingSettings));
    }

    // Duplicate: a new job under the new name with the same settings; the original stays.
    // "Save && Run" on a new job sets it waiting.
    void duplicateAndSaveAndRun() {
        const QString src = Folder(u"src"_s);
        auto job = UiTest::FilesJob(u"Photos"_s, src, Folder(u"dest"_s));
        job->Settings.Sources.Extensions = u"jpg"_s;
        job->Settings.Sources.FilterType = ftIncludeOnly;
        job->SchedulingSettings.SchedulingType = stDaysOfMonth;
        // The day at index 28 of DaysOfMonth is ticked, together with one time.
        job->SchedulingSettings.DaysOfMonth.at(28) = true;
        job->SchedulingSettings.TimeTable = {u"20:00:00"_s};
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(std::move(job));
        TFilesBackupWizard wizard;
        TfrmMainVaultora& window = Window(std::move(jobs), wizard);
        window.SelectJob(Job(u"Photos"_s));
        // editing starts true, so !editing proves that the runner ran with EditingJob off for the
        // duplicate.
        bool andRun = false, editing = true;
        wizard.DialogRunner = [&](TfrmWizard_FilesBackup& form) {
            editing = form.EditingJob;
            // Four Nexts pass from the sources page to the schedule page without changing
            // anything.
            for (int page = 0; page < 4; ++page)
                form.Next();
            if (andRun)
                form.SaveAndRunAction()->trigger();
            else
                form.SaveButton()->click();
            return form.result();
        };
        TInputBox::SetNextAnswer(u"Photos (Duplicated)"_s);
        // Duplicate asks for the new name, answered above, then opens the wizard on a copy.
        window.Actions().Duplicate();
        QVERIFY(Job(u"Photos (Duplicated)"_s));
        QVERIFY(!editing);
        const auto originalJob = Saved(m_fixture->DataFolder(), u"Photos"_s);
        const TJob_FilesAndFolders& original = *originalJob;
        const auto copyJob = Saved(m_fixture->DataFolder(), u"Photos (Duplicated)"_s);
        const TJob_FilesAndFolders& copy = *copyJob;
        QCOMPARE(copy.stJobName, u"Photos (Duplicated)"_s);
        QCOMPARE(copy.Settings, original.Settings);
        QCOMPARE(copy.DestinationSettings, original.DestinationSettings);
        QCOMPARE(WithoutTime(copy.SchedulingSettings), WithoutTime(original.SchedulingSettings));
        // A plain Save leaves the duplicate not started.
        QCOMPARE(int(Job(u"Photos (Duplicated)"_s)->JobStatus.Load()), int(jsNone));

        // The runner reads this flag, so the next Duplicate uses "Save && Run".
        andRun = true;
        window.SelectJob(Job(u"Photos"_s));
        TInputBox::SetNextAnswer(u"Photos again"_s);
        window.Actions().Duplicate();
        TJob_FilesAndFolders* started = Job(u"Photos again"_s);
        QVERIFY(started);
        // Either a changed status or a recorded start time is taken as proof that the job was
        // started.
        QVERIFY(started->JobStatus.Load() != jsNone || started->LastJobResult.StartTime != 0);
        // Waits for the started run before cleanup destroys the context and job list.
        started->WaitForWorker();
    }

    // Tab reaches every field of each page and each destination kind, in reading order; the
    // destination kinds themselves are one stop, moved along with the arrow keys.
    void tabOrder() {
        TfrmWizard_FilesBackup& form = Form();
        // The window is shown and made active, so focus and key presses reach it.
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // A valid source and destination are set so that each Next moves on.
        form.SourceTree()->SetChecked(QDir::homePath(), true);
        LocalFolder(Folder(u"dest"_s))(*form.DestinationPage());
        const auto check = [&form](const QString& where) {
            const QString fault = UiTest::TabOrderFault(&form);
            QVERIFY2(fault.isEmpty(), qPrintable(where + u": "_s + fault));
        };
        check(u"sources"_s);
        form.Next();
        TDestinationPage& destination = *form.DestinationPage();
        // Focus starts on the first destination kind, and the arrow key then moves through the
        // others.
        destination.DestinationButton(dtLocalOrExternalDrive)->setFocus(Qt::TabFocusReason);
        for (TDestinationType type : {dtNetwork, dtFTP, dtCloud}) {
            // Each Right press is expected to check the next kind in order, and the tab order is
            // checked for each.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QVERIFY(destination.DestinationButton(type)->isChecked());
            check(u"destination %1"_s.arg(int(type)));
        }
        // Returns to the local drive before checking that kind's fields.
        destination.DestinationButton(dtLocalOrExternalDrive)->click();
        check(u"destination disk"_s);
        form.Next();
        check(u"backup type"_s);
        form.Next();
        // ZIP is ticked so the compression fields are enabled and can take focus.
        form.ZipBox()->click();
        check(u"compression"_s);
        form.Next();
        // Ticking the weekly box enables the day list and timetable that the tab order must reach.
        form.SchedulePage()->DaysOfWeekBox()->click();
        check(u"schedule"_s);
    }

    // Screenshots of the pages for the documentation.
    void screenshots() {
        // One account is present so the FTP page shows a filled-in account.
        App().Options.FTPAccounts = {Account(1, u"Home NAS"_s, u"nas.local"_s)};
        TfrmWizard_FilesBackup& form = Form();
        form.setWindowTitle(u" New Job - Documents"_s);
        form.SourceTree()->SetChecked(QDir::homePath(), true);
        form.show();
        // The form must be on screen before grab can capture it.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto shot = [&form](const QString& name) {
            // Each screenshot is saved under the artifacts folder as wizard-<name>.png, and a
            // failed save fails the test.
            QVERIFY(form.grab().save(UiTest::Artifacts + u"/wizard-"_s + name + u".png"_s));
        };
        shot(u"sources"_s);
        LocalFolder(Folder(u"dest"_s))(*form.DestinationPage());
        // Clears any message raised while the destination was set, before moving on to the
        // destination page.
        UiTest::ShownTexts();
        form.Next();
        shot(u"destination-local"_s);
        form.DestinationPage()->DestinationButton(dtNetwork)->click();
        form.DestinationPage()->UncEdit()->setText(u"//nas.local/backups"_s);
        shot(u"destination-network"_s);
        form.DestinationPage()->DestinationButton(dtFTP)->click();
        shot(u"destination-ftp"_s);
        form.DestinationPage()->DestinationButton(dtCloud)->click();
        // Selects the service at index 2 for the cloud screenshot.
        form.DestinationPage()->ServiceCombo()->setCurrentIndex(2);
        shot(u"destination-cloud"_s);
        // Goes back to the local drive so that the next Next passes the destination page.
        form.DestinationPage()->DestinationButton(dtLocalOrExternalDrive)->click();
        form.Next();
        shot(u"backup-type"_s);
        form.Next();
        form.ZipBox()->click();
        shot(u"compression"_s);
        form.Next();
        form.SchedulePage()->DaysOfWeekBox()->click();
        Tick(form.SchedulePage()->DaysOfWeekList(), 0);
        Tick(form.SchedulePage()->DaysOfWeekList(), 3);
        form.SchedulePage()->AddTimeEntry(u"20:00:00"_s);
        shot(u"schedule"_s);
        // The same page in a dark colour scheme.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(UiTest::DarkPalette());
        // Lets the widgets repaint with the dark palette before the grab.
        QCoreApplication::processEvents();
        shot(u"schedule-dark"_s);
        // Restores the palette saved before the change.
        QApplication::setPalette(light);
    }
};

// QTEST_MAIN makes the application and runs each private slot between init and cleanup. The moc
// include is needed because the class with Q_OBJECT is declared in this file.
QTEST_MAIN(TestWizard)
#include "tst_wizard.moc"
