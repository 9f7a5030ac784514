// The drive image wizard, offscreen: its page checks, the keep-versions box, the destination kinds
// it offers, editing a job through the window, and the job it makes beside vaultora-cli's.

#include "UiTestSupport.h"

#include "../app/CliTestSupport.h"

#include "ui/TDestinationPage.h"
#include "ui/TDriveCombo.h"
#include "ui/TJobActions.h"
#include "ui/TSchedulePage.h"
#include "ui/TfrmAddTime.h"
#include "ui/TfrmMainVaultora.h"
#include "ui/TfrmPassword.h"
#include "ui/TfrmSourceType.h"
#include "ui/TfrmWizard_DriveImageBackup.h"

#include "core/model/TJobList.h"
#include "jobs/driveimage/ImageVolumes.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each value picks one destination for a pageChecks row. dcNoDisk picks the local drive kind with
// no disk selected, and dcFolder picks a real folder through ChooseFolder. The other three pick
// the share kind and type "\\", "server" or "//server/images" into the share path.
enum TDestinationChoice { dcNoDisk, dcFolder, dcShareTooShort, dcShareNotAPath, dcShare };
// Each value picks one schedule for a pageChecks row. scNone leaves the page alone, and
// scWeekNoDay ticks days of week and adds a time but no day. scWeekNoTime ticks one day but adds
// no time, scMonthNoDay ticks days of month and adds a time but no day, and scWeekly ticks a day
// and adds a time.
enum TScheduleChoice { scNone, scWeekNoDay, scWeekNoTime, scMonthNoDay, scWeekly };

// A local folder as the destination page takes it: its volume and the rest as the subfolder.
void ChooseFolder(TDestinationPage& page, const QString& folder) {
    // The local kind is clicked first so that the drive combo and subfolder edit set below belong
    // to the chosen destination.
    page.DestinationButton(dtLocalOrExternalDrive)->click();
    const QString disk = page.DriveCombo()->DiskOf(folder);
    page.DriveCombo()->SelectDisk(disk);
    // Whatever follows the disk becomes the subfolder. For example, "/tmp/f/images" on disk "/tmp"
    // gives "/f/images", and on disk "/" the whole path is kept.
    const QString subfolder = folder.mid(disk == u"/"_s ? 0 : disk.size());
    // Guarantees a leading slash: a rest of "images" is written as "/images", and an empty rest as
    // "/".
    page.LocalSubfolderEdit()->setText(subfolder.startsWith(u'/') ? subfolder : u'/' + subfolder);
}

void AddTime(TSchedulePage& page, const QString& time) {
    // The runner stands in for showing the dialog modally: it sets the time and reports Accepted
    // at once, so nothing blocks offscreen. The text must match "HH:mm:ss", so "21:30:00" works
    // but "21:30" would give an invalid time.
    page.DialogRunner = [time](QDialog& dialog) {
        static_cast<TfrmAddTime&>(dialog).SetTime(QTime::fromString(time, u"HH:mm:ss"_s));
        return int(QDialog::Accepted);
    };
    // Clicking Add opens the time dialog through the runner above, so the time is in the timetable
    // once the click returns.
    page.AddButton()->click();
}

TSchedulingSettings WithoutTime(TSchedulingSettings settings) {
    // Zeroing the stamp lets two schedules be compared field by field without regard to when each
    // was saved; propertiesKeepTheJob checks the stamp on its own.
    settings.LastModificationDateTime = 0;
    return settings;
}

// A mounted volume that the image tool can read (the mount point of a block device), or empty.
QString ImageableMountPoint() {
    // Returns the first mounted volume that ResolveImageVolume accepts; the resolved volume and
    // error text are thrown away. An empty result makes the callers skip their test.
    for (const TVolume& volume : MountedVolumes()) {
        TImageVolume resolved;
        QString error;
        if (ResolveImageVolume(volume.RootPath, resolved, error))
            return volume.RootPath;
    }
    return {};
}

} // namespace

class TestImageWizard : public QObject {
    Q_OBJECT

private:
    // Created in init and reset in cleanup in the reverse order, so the window goes before the
    // scheduler and context it was built with.
    std::unique_ptr<UiTest::TFixture> m_fixture;
    std::unique_ptr<TApplicationContext> m_context;
    std::unique_ptr<TScheduler> m_scheduler;
    std::unique_ptr<TfrmMainVaultora> m_window;

    // The folder is created under the fixture, because the destination page takes the disk of an
    // existing path.
    QString Folder(const QString& relative) const {
        const QString path = m_fixture->Path(relative);
        QDir().mkpath(path);
        return path;
    }

    // The program started with these jobs, its window shown, the drive image wizard registered;
    // New Job chooses the drive image kind.
    TfrmMainVaultora& Window(std::vector<std::unique_ptr<TJob>> jobs, TDriveImageWizard& wizard) {
        // Each job writes its own job file before it joins the list, and the list is saved
        // afterwards, so the program started below finds both.
        for (auto& job : jobs) {
            job->SaveLocalJobFile(job->LocalJobFilePath());
            m_context->Jobs().Append(std::move(job));
        }
        m_context->Jobs().SaveJobsList();
        // The scheduler and window are created only after the jobs are in the context, so
        // AfterStart sees them.
        m_scheduler = m_fixture->Scheduler(*m_context);
        m_window = std::make_unique<TfrmMainVaultora>(*m_context, *m_scheduler);
        m_window->AfterStart();
        m_window->SetWizard(TJobKind::DriveImage, &wizard);
        // New Job first asks for a source type: that dialog is answered with the drive image kind
        // as its result, and any other dialog is rejected.
        m_window->DialogRunner = [](QDialog& dialog) {
            return qobject_cast<TfrmSourceType*>(&dialog) ? int(TJobKind::DriveImage) : int(QDialog::Rejected);
        };
        return *m_window;
    }

    // A linear search by name that returns nullptr when no job matches, which lets QVERIFY2 report
    // the shown texts instead of crashing.
    TJob* Job(const QString& name) const {
        for (int i = 0; i < m_context->Jobs().Count(); ++i)
            if (m_context->Jobs().At(i)->stJobName == name)
                return m_context->Jobs().At(i);
        return nullptr;
    }

    // Reads "<folder>/<name>.vld" into a fresh job; a missing file stops the whole test run
    // through qFatal.
    static std::unique_ptr<TJob_DriveImage> Saved(const QString& folder, const QString& name) {
        auto job = std::make_unique<TJob_DriveImage>(name);
        if (!job->LoadLocalJobFile(folder + u'/' + name + u".vld"_s))
            qFatal("no job file for %s", qPrintable(name));
        return job;
    }

    // An image file the tool accepts as a volume.
    QString ImageFile() const {
        // The path is fixed, so each call rewrites the same 64 KiB file of zero bytes and returns
        // the same path.
        const QString path = m_fixture->Path(u"volumes/disk.img"_s);
        UiTest::WriteFile(path, QByteArray(64 * 1024, '\0'));
        return path;
    }

private Q_SLOTS:
    // Each test function gets a fresh fixture and context. The shown texts are fetched and
    // discarded, so a later comparison sees only what that test caused.
    void init() {
        m_fixture = std::make_unique<UiTest::TFixture>();
        m_context = m_fixture->StartContext();
        UiTest::ShownTexts();
    }

    void cleanup() {
        m_window.reset();
        m_scheduler.reset();
        m_context.reset();
        m_fixture.reset();
    }

    // The page column is the page index the wizard must end on. The tag column is wtClosed when a
    // check refuses and wtSave when the job is saved.
    void pageChecks_data() {
        QTest::addColumn<bool>("volume");
        QTest::addColumn<int>("destination");
        QTest::addColumn<int>("schedule");
        QTest::addColumn<int>("page");        // where the wizard stays
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::addColumn<int>("tag");
        const int closed = TfrmWizard_DriveImageBackup::wtClosed;
        QTest::newRow("no volume") << false << int(dcFolder) << int(scNone)
                                   << int(TfrmWizard_DriveImageBackup::wpVolumes)
                                   << u"Please add one or more sources to the list"_s << closed;
        QTest::newRow("no disk") << true << int(dcNoDisk) << int(scNone)
                                 << int(TfrmWizard_DriveImageBackup::wpDestination) << u"Please choose a disk"_s
                                 << closed;
        QTest::newRow("share of one character")
            << true << int(dcShareTooShort) << int(scNone) << int(TfrmWizard_DriveImageBackup::wpDestination)
            << u"Please choose correct UNC-path"_s << closed;
        QTest::newRow("share that is no share path")
            << true << int(dcShareNotAPath) << int(scNone) << int(TfrmWizard_DriveImageBackup::wpDestination)
            << u"Please choose correct UNC-path"_s << closed;
        QTest::newRow("weekly without a day")
            << true << int(dcFolder) << int(scWeekNoDay) << int(TfrmWizard_DriveImageBackup::wpSchedule)
            << u"Please specify at least one day."_s << closed;
        QTest::newRow("weekly without a time")
            << true << int(dcFolder) << int(scWeekNoTime) << int(TfrmWizard_DriveImageBackup::wpSchedule)
            << u"Please add at least one record to the timetable."_s << closed;
        QTest::newRow("monthly without a day")
            << true << int(dcShare) << int(scMonthNoDay) << int(TfrmWizard_DriveImageBackup::wpSchedule)
            << u"Please specify at least one day."_s << closed;
        QTest::newRow("folder, weekly") << true << int(dcFolder) << int(scWeekly)
                                        << int(TfrmWizard_DriveImageBackup::wpSchedule) << QString()
                                        << int(TfrmWizard_DriveImageBackup::wtSave);
        QTest::newRow("share, no schedule")
            << true << int(dcShare) << int(scNone) << int(TfrmWizard_DriveImageBackup::wpSchedule) << QString()
            << int(TfrmWizard_DriveImageBackup::wtSave);
    }

    // Each page refuses what cannot be saved, says why and stays there.
    void pageChecks() {
        QFETCH(bool, volume);
        QFETCH(int, destination);
        QFETCH(int, schedule);
        QFETCH(int, page);
        QFETCH(QString, warning);
        QFETCH(int, tag);
        TfrmWizard_DriveImageBackup form;
        // ClearControls puts the form in its new-job state, which the four checks below pin down:
        // Back off, Next on, Save off, nothing ticked.
        form.ClearControls();
        QVERIFY(!form.BackButton()->isEnabled());
        QVERIFY(form.NextButton()->isEnabled());
        QVERIFY(!form.SaveButton()->isEnabled());
        QVERIFY(form.CheckedVolumes().isEmpty());
        if (volume)
            QVERIFY(form.AddVolume(ImageFile()));
        // With no volume the wizard stays on the volumes page, so both blocks below are skipped
        // and the row ends with the volume warning.
        form.Next();
        if (form.PageIndex() == TfrmWizard_DriveImageBackup::wpDestination) {
            TDestinationPage& target = *form.DestinationPage();
            switch (destination) {
            case dcNoDisk:
                target.DestinationButton(dtLocalOrExternalDrive)->click();
                // An empty disk selection is what brings up "Please choose a disk".
                target.DriveCombo()->SelectDisk(QString());
                break;
            case dcFolder:
                ChooseFolder(target, Folder(u"images"_s));
                break;
            default:
                target.DestinationButton(dtNetwork)->click();
                target.UncEdit()->setText(destination == dcShareTooShort   ? u"\\"_s
                                          : destination == dcShareNotAPath ? u"server"_s
                                                                           : u"//server/images"_s);
            }
            // A refused destination leaves the page at wpDestination, so the schedule block is
            // skipped.
            form.Next();
        }
        // The schedule page is the last one: Next is off and Save is on.
        if (form.PageIndex() == TfrmWizard_DriveImageBackup::wpSchedule) {
            QVERIFY(form.BackButton()->isEnabled());
            QVERIFY(!form.NextButton()->isEnabled());
            QVERIFY(form.SaveButton()->isEnabled());
            TSchedulePage& when = *form.SchedulePage();
            if (schedule == scMonthNoDay) {
                when.DaysOfMonthBox()->click();
                AddTime(when, u"12:00:00"_s);
            } else if (schedule != scNone) {
                when.DaysOfWeekBox()->click();
                if (schedule != scWeekNoDay)
                    when.DaysOfWeekList()->item(2)->setCheckState(Qt::Checked);
                if (schedule != scWeekNoTime)
                    AddTime(when, u"21:30:00"_s);
            }
            // Save runs the schedule checks. A refusal keeps the page at wpSchedule and the tag at
            // wtClosed, while success sets wtSave.
            form.SaveButton()->click();
        }
        QCOMPARE(form.PageIndex(), page);
        // A refusing row must show exactly its one warning, and an accepted row must show nothing
        // at all.
        QCOMPARE(UiTest::ShownTexts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(form.Tag(), tag);
    }

    // The number of versions can be changed only while the box is ticked; whatever is typed is
    // stored and handed to the image tool as it stands.
    void keepVersions() {
        TfrmWizard_DriveImageBackup form;
        form.ClearControls();
        QCheckBox* box = form.KeepVersionsBox();
        QLineEdit* edit = form.KeepVersionsEdit();
        QCOMPARE(box->text(), u"Keep the following number of backup versions:"_s);
        QVERIFY(!box->isChecked());
        // The default count of 3 is shown but cannot be edited until the box is ticked.
        QCOMPARE(edit->text(), u"3"_s);
        QVERIFY(!edit->isEnabled());
        box->click();
        QVERIFY(edit->isEnabled());
        // Text that is not a number is accepted as it stands; ControlsToJob stores it unchanged.
        edit->setText(u"two"_s);
        TJob_DriveImage job(u"System"_s);
        form.ControlsToJob(job);
        QVERIFY(job.Settings.AutocleanOldBackups);
        QCOMPARE(job.Settings.NumberOfBackupVersionsToKeep, u"two"_s);
        // The target path is only an argument here; the stored text passes straight into the
        // -keepversions parameter.
        QVERIFY(job.KeepVersionsParameters(u"/target"_s).contains(u"-keepversions:two"_s));
        box->click();
        QVERIFY(!edit->isEnabled());
        // Unticking switches pruning off but keeps the typed count in the settings.
        form.ControlsToJob(job);
        QVERIFY(!job.Settings.AutocleanOldBackups);
        QCOMPARE(job.Settings.NumberOfBackupVersionsToKeep, u"two"_s);

        // An existing job shows its own number, editable only when it prunes.
        job.Settings = {{u"/"_s}, true, u"7"_s};
        form.JobToControls(job);
        QVERIFY(box->isChecked());
        QVERIFY(edit->isEnabled());
        QCOMPARE(edit->text(), u"7"_s);
    }

    // Only a disk and a share are offered; a share typed before choosing a disk stays with the
    // job and comes back when the job is edited.
    void networkThenDiskKeepsTheShare() {
        TfrmWizard_DriveImageBackup form;
        form.ClearControls();
        TDestinationPage& page = *form.DestinationPage();
        QVERIFY(!page.DestinationButton(dtLocalOrExternalDrive)->isHidden());
        QVERIFY(!page.DestinationButton(dtNetwork)->isHidden());
        QVERIFY(page.DestinationButton(dtFTP)->isHidden());
        QVERIFY(page.DestinationButton(dtCloud)->isHidden());
        // A cleared form starts on the local drive kind.
        QCOMPARE(page.DestinationType(), dtLocalOrExternalDrive);
        page.DestinationButton(dtNetwork)->click();
        page.UserEdit()->setText(u"ann"_s);
        page.UncEdit()->setText(u"//nas/images"_s);
        // The password dialog is filled with matching entries and accepted without being shown;
        // its result is handed back to SetNetworkPassword.
        page.DialogRunner = [](QDialog& dialog) {
            auto& password = static_cast<TfrmPassword&>(dialog);
            password.PasswordEdit()->setText(u"pw"_s);
            password.ConfirmationEdit()->setText(u"pw"_s);
            password.accept();
            return password.result();
        };
        page.SetNetworkPassword();
        QCOMPARE(page.NetworkPasswordState()->text(), u"Password is set"_s);
        const QString folder = Folder(u"images"_s);
        // Switching to a local disk after the share fields are filled is the case being checked:
        // the job stores the disk kind.
        ChooseFolder(page, folder);

        TJob_DriveImage job(u"System"_s);
        form.ControlsToJob(job);
        const TDestinationSettings& stored = job.DestinationSettings;
        QCOMPARE(stored.DestinationType, dtLocalOrExternalDrive);
        QCOMPARE(stored.LocalOrExternalDrive.Disk, folder);
        QCOMPARE(stored.LocalOrExternalDrive.Subfolder, QString());
        // The network fields are still stored next to the local destination, so choosing a disk
        // does not wipe the share.
        QCOMPARE(stored.Network.Username, u"ann"_s);
        QCOMPARE(stored.Network.Password, u"pw"_s);
        QCOMPARE(stored.Network.UNCPath, u"//nas/images"_s);

        // A second form restores everything from the job alone, including the password state of
        // the share.
        TfrmWizard_DriveImageBackup again;
        again.JobToControls(job);
        TDestinationPage& shown = *again.DestinationPage();
        QCOMPARE(shown.DestinationType(), dtLocalOrExternalDrive);
        QCOMPARE(shown.DriveCombo()->Disk(), folder);
        QCOMPARE(shown.UncEdit()->text(), u"//nas/images"_s);
        QCOMPARE(shown.UserEdit()->text(), u"ann"_s);
        QCOMPARE(shown.NetworkPasswordState()->text(), u"Password is set"_s);
    }

    // "Add image file or device..." ticks what the image tool can read and refuses the rest.
    void addImageFileOrDevice() {
        TfrmWizard_DriveImageBackup form;
        form.ClearControls();
        const QString image = ImageFile();
        // The next file dialog returns this path without being shown.
        TFileDialog::SetNextFileName(image);
        form.AddVolumeButton()->click();
        QCOMPARE(form.CheckedVolumes(), QStringList{image});
        QCOMPARE(form.VolumeItem(image)->text(TfrmWizard_DriveImageBackup::vcDevice), u"Image file"_s);
        TFileDialog::SetNextFileName(Folder(u"plain folder"_s));
        form.AddVolumeButton()->click();
        // A plain folder is refused with a message that joins the text and the path with CRLF, and
        // the ticked list stays as it was.
        QCOMPARE(UiTest::ShownTexts(),
                 QStringList{u"This is neither a mount point, a block device nor an image file:\r\n"_s +
                             m_fixture->Path(u"plain folder"_s)});
        QCOMPARE(form.CheckedVolumes(), QStringList{image});
        // The mounted volumes of block devices are listed with their devices, unticked; no
        // pseudo file systems, no shares.
        for (const TVolume& volume : MountedVolumes()) {
            QTreeWidgetItem* item = form.VolumeItem(volume.RootPath);
            if (!volume.Device.startsWith(u"/dev/"_s)) {
                QVERIFY2(!item, qPrintable(volume.RootPath));
                continue;
            }
            QVERIFY2(item, qPrintable(volume.RootPath));
            QCOMPARE(item->checkState(TfrmWizard_DriveImageBackup::vcVolume), Qt::Unchecked);
            QCOMPARE(item->text(TfrmWizard_DriveImageBackup::vcDevice), volume.Device);
        }
        // /proc is checked by name as well, so it stays excluded even if the loop above never
        // meets it.
        QVERIFY(!form.VolumeItem(u"/proc"_s));
    }

    // Tab walks each page in reading order; the pages are photographed for the documentation.
    void tabOrderAndScreenshots() {
        TfrmWizard_DriveImageBackup form;
        form.ClearControls();
        // The title copies the leading space that New Job gives it, as newJobAsCommandLine
        // expects.
        form.setWindowTitle(u" New Job - System"_s);
        TFileDialog::SetNextFileName(ImageFile());
        form.AddVolumeButton()->click();
        form.show();
        form.activateWindow();
        // The window must be active before tab order can be walked offscreen.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // TabOrderFault returns empty when focus moves in reading order; otherwise the page name
        // and fault become the failure message. Each page is also saved as a PNG in Artifacts.
        const auto check = [&form](const QString& page) {
            const QString fault = UiTest::TabOrderFault(&form);
            QVERIFY2(fault.isEmpty(), qPrintable(page + u": "_s + fault));
            QVERIFY(form.grab().save(UiTest::Artifacts + u"/image-wizard-"_s + page + u".png"_s));
        };
        check(u"volumes"_s);
        form.Next();
        ChooseFolder(*form.DestinationPage(), Folder(u"images"_s));
        // Ticking the box enables the count edit, so it joins the tab walk and appears in the
        // screenshot.
        form.KeepVersionsBox()->click();
        check(u"destination"_s);
        form.Next();
        check(u"schedule"_s);
    }

    // Properties of an existing job through the window: every field is shown, a volume that is
    // not mounted now stays ticked, and saving unchanged keeps the job as it was.
    void propertiesKeepTheJob() {
        // This test needs a real block device; without one it is skipped.
        const QString mounted = ImageableMountPoint();
        if (mounted.isEmpty())
            QSKIP("no mounted block device on this computer");
        // gone.img is never written, and the device path below is given to the job as it stands;
        // both stand for volumes that cannot be found now.
        const QString gone = m_fixture->Path(u"gone.img"_s);
        const QString device = u"/dev/disk/by-uuid/0000-not-here"_s;
        auto job = std::make_unique<TJob_DriveImage>(u"System"_s);
        job->Settings = {{mounted, gone, device}, true, u"4"_s};
        job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
        job->DestinationSettings.LocalOrExternalDrive = {Folder(u"images"_s), QString()};
        // The share fields are kept even though the destination is local, as
        // networkThenDiskKeepsTheShare showed they survive.
        job->DestinationSettings.Network = {u"ann"_s, QString(), u"//nas/old"_s};
        job->SchedulingSettings.SchedulingType = stDaysOfWeek;
        job->SchedulingSettings.DaysOfWeek.at(4) = true;
        job->SchedulingSettings.TimeTable = {u"03:00:00"_s};
        job->SchedulingSettings.ShutdownPCInTheEnd = true;
        // The copy is taken before the job is moved into the list and serves as the reference for
        // after the save.
        TJob_DriveImage before(u"System"_s);
        before.CopySettingsFrom(*job);
        std::vector<std::unique_ptr<TJob>> jobs;
        jobs.push_back(std::move(job));
        TDriveImageWizard wizard;
        TfrmMainVaultora& window = Window(std::move(jobs), wizard);
        window.SelectJob(Job(u"System"_s));
        QString title;
        QStringList ticked;
        bool iconSet = false;
        int keepShown = -1;
        // The runner replaces showing the wizard: it records what the form displays, steps to the
        // schedule page and saves with no changes.
        wizard.DialogRunner = [&](TfrmWizard_DriveImageBackup& form) {
            title = form.windowTitle();
            iconSet = !form.windowIcon().isNull();
            ticked = form.CheckedVolumes();
            // toInt turns text that is not a number into 0; here the stored "4" should come out as
            // 4.
            keepShown = form.KeepVersionsEdit()->text().toInt();
            form.Next();
            form.Next();
            form.SaveButton()->click();
            return form.result();
        };
        // Properties opens the wizard on the job selected above.
        window.Actions().Properties();
        QCOMPARE(title, u"Properties - System"_s);
        QVERIFY(iconSet);
        QCOMPARE(ticked, (QStringList{mounted, gone, device}));
        QCOMPARE(keepShown, 4);
        QVERIFY(UiTest::ShownTexts().isEmpty());
        // The job file is read back from the data folder, so what was written is compared rather
        // than what is in memory.
        const auto after = Saved(m_fixture->DataFolder(), u"System"_s);
        QCOMPARE(after->Settings, before.Settings);
        QCOMPARE(after->DestinationSettings, before.DestinationSettings);
        // The timestamps are left out of the comparison, but the saved one must be positive, so
        // saving stamps the schedule.
        QCOMPARE(WithoutTime(after->SchedulingSettings), WithoutTime(before.SchedulingSettings));
        QVERIFY(after->SchedulingSettings.LastModificationDateTime > 0);
    }

    void newJobAsCommandLine_data() {
        QTest::addColumn<bool>("mountPoint");
        QTest::newRow("image file") << false;
        QTest::newRow("mount point") << true;
    }

    // New Job in the window with the drive image kind makes the job that vaultora-cli new makes
    // for the same volume, folder and number of versions.
    void newJobAsCommandLine() {
        QFETCH(bool, mountPoint);
        // The image file row never skips; the mount point row needs a real block device.
        const QString volume = mountPoint ? ImageableMountPoint() : ImageFile();
        if (volume.isEmpty())
            QSKIP("no mounted block device on this computer");
        const QString folder = Folder(u"images"_s);
        TDriveImageWizard wizard;
        TfrmMainVaultora& window = Window({}, wizard);
        QString title;
        wizard.DialogRunner = [&](TfrmWizard_DriveImageBackup& form) {
            title = form.windowTitle();
            if (mountPoint)
                form.VolumeItem(volume)->setCheckState(TfrmWizard_DriveImageBackup::vcVolume, Qt::Checked);
            else
                form.AddVolume(volume);
            form.Next();
            ChooseFolder(*form.DestinationPage(), folder);
            form.KeepVersionsBox()->click();
            form.KeepVersionsEdit()->setText(u"2"_s);
            form.Next();
            form.SaveButton()->click();
            return form.result();
        };
        // The input box that asks for the job name gets "System" without being shown.
        TInputBox::SetNextAnswer(u"System"_s);
        window.Actions().NewJob();
        QCOMPARE(title, u" New Job - System"_s);
        // If the job is missing, the shown texts, joined by " | ", explain why.
        QVERIFY2(Job(u"System"_s), qPrintable(UiTest::ShownTexts().join(u" | "_s)));
        QCOMPARE(Job(u"System"_s)->Kind(), TJobKind::DriveImage);
        const auto made = Saved(m_fixture->DataFolder(), u"System"_s);

        // The command line gets its own data folder, and XDG_CONFIG_HOME points under the fixture,
        // so its job file lands apart from the window's.
        const QString cliData = m_fixture->Path(u"cli-data"_s);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_s, m_fixture->Path(u"config"_s));
        const TRun run =
            RunCli(environment, cliData,
                   {u"new"_s, u"System"_s, u"--image"_s, volume, u"--to"_s, folder, u"--keep-versions"_s, u"2"_s});
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        const auto expected = Saved(cliData, u"System"_s);
        // Settings are compared through their JSON form; the destination, schedule kind and
        // subfolder flag are compared directly.
        QCOMPARE(made->ToJson().value(u"Settings"_s), expected->ToJson().value(u"Settings"_s));
        QCOMPARE(made->DestinationSettings, expected->DestinationSettings);
        QCOMPARE(made->SchedulingSettings.SchedulingType, expected->SchedulingSettings.SchedulingType);
        QCOMPARE(made->NewSubfolderIsCreatedForEachBackup, expected->NewSubfolderIsCreatedForEachBackup);
        QCOMPARE(made->IconName(), u"job-driveimage"_s);
    }
};

// The test main builds the application and runs each slot in turn; init and cleanup wrap every
// test, and each data row runs its test once.
QTEST_MAIN(TestImageWizard)
#include "tst_imagewizard.moc"
