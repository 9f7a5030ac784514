// The restore of a drive image job from the main window, with the real image tool on an ext4
// image file: the versions read on their own thread, a volume written back into a file (byte for
// byte the volume), a recovery stopped half-way (no half target left), the way through a live
// system for a mounted volume (the command, Copy, the restart into the boot menu), and the error
// box when the destination cannot be reached.

#include "UiTestSupport.h"

#include "tests/driveimage/TImageFixture.h"

#include "ui/TJobActions.h"
#include "ui/TJobCard.h"
#include "ui/TfrmMainVaultora.h"
#include "ui/TfrmRestore_DriveImage.h"

#include "core/model/TJobList.h"
#include "jobs/driveimage/TJob_DriveImage.h"
#include "platform/TFakeRebootToBootMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int WorkerTimeoutMs = 120000;

} // namespace

class TestImageRestore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<UiTest::TFixture> m_fixture;
    std::unique_ptr<TApplicationContext> m_context;
    std::unique_ptr<TScheduler> m_scheduler;
    std::unique_ptr<TfrmMainVaultora> m_window;
    TFakeRebootToBootMenu m_reboot;
    // The job as the program holds it now: once idle, a tick may read its saved job file into a
    // new object.
    TJob_DriveImage* Job() const {
        return m_context ? dynamic_cast<TJob_DriveImage*>(m_context->Jobs().Find(u"Disk"_s)) : nullptr;
    }
    QString m_missing;
    // A volume mounted by the test, undone in cleanup.
    QString m_loopDevice;
    QString m_mountPoint;

    QString Path(const QString& relative) const { return m_fixture->Path(relative); }
    QString Volume() const { return Path(u"volume.img"_s); }
    QString Log() const { return Job() ? Job()->LastJobResult.Log.join(u'\n') : QString(); }

    // The program with one drive image job of volume, backed up once into dest, its window shown.
    void StartWithBackup(const QString& volume) {
        m_context = m_fixture->StartContext();
        auto job = std::make_unique<TJob_DriveImage>(u"Disk"_s);
        job->Settings.SourceDrivesList = {volume};
        job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
        job->DestinationSettings.LocalOrExternalDrive.Disk = Path(u"dest"_s);
        job->ToolProgram = ImageToolPath();
        job->SaveLocalJobFile(job->LocalJobFilePath());
        m_context->Jobs().Append(std::move(job));
        m_context->Jobs().SaveJobsList();
        Job()->Backup();
        Job()->WaitForWorker();
        QVERIFY2(Job()->LastJobResult.ErrorsCount == 0, qPrintable(Log()));
        m_scheduler = m_fixture->Scheduler(*m_context);
        m_window = std::make_unique<TfrmMainVaultora>(*m_context, *m_scheduler);
        m_window->Actions().SetRebootToBootMenu(&m_reboot);
        m_window->AfterStart();
        m_window->show();
    }

    // Opens the restore and waits for the versions.
    void DialogWithVersions(TfrmRestore_DriveImage*& dialog) {
        m_window->Actions().RestoreJob(Job());
        dialog = nullptr;
        const auto ready = [&] {
            dialog = m_window->findChild<TfrmRestore_DriveImage*>();
            return dialog && dialog->isVisible() && !dialog->IsChecking() && !dialog->IsReading();
        };
        QTRY_VERIFY_WITH_TIMEOUT(ready(), WorkerTimeoutMs);
    }

    // The card as the window draws it now.
    std::unique_ptr<TJobCard> Card() const {
        return std::make_unique<TJobCard>(*Job(), App().Options, QRect(0, 0, 600, 80), QApplication::font());
    }

    bool Run(const QString& program, const QStringList& args, QString* output = nullptr) {
        const TToolRun run = RunProgram(program, args);
        if (output)
            *output = run.Output.trimmed();
        return run.Exit == 0;
    }

private Q_SLOTS:
    void initTestCase() {
        m_missing = MissingFilesystemTools();
        qunsetenv("VAULTORA_TEST_CRASH_AT");
        qunsetenv("VAULTORA_TEST_PAUSE_AT");
        qputenv("VAULTORA_TEST_NO_SYNC", "1");
    }

    void init() {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(u"needs e2fsprogs (missing: %1)"_s.arg(m_missing)));
        m_fixture = std::make_unique<UiTest::TFixture>();
        // The tool's lock and stop requests in a folder of this test alone: "stop job" must not
        // reach another test's tool.
        QVERIFY(QDir().mkpath(Path(u"runtime"_s)));
        qputenv("VAULTORA_IMAGETOOL_RUNTIME_DIR", QFile::encodeName(Path(u"runtime"_s)));
        QVERIFY(QDir().mkpath(Path(u"dest"_s)));
        QVERIFY(QDir().mkpath(Path(u"scratch"_s)));
        QVERIFY(MakeVolume(Volume(), Path(u"scratch"_s), 16, 501));
        m_reboot.IsSupported = true;
        m_reboot.Accept = true;
        m_reboot.Requests = 0;
    }

    void cleanup() {
        qunsetenv("VAULTORA_TEST_PAUSE_AT");
        if (Job())
            Job()->WaitForWorker();
        m_window.reset();
        m_scheduler.reset();
        m_context.reset();
        if (!m_mountPoint.isEmpty())
            Run(u"umount"_s, {m_mountPoint});
        if (!m_loopDevice.isEmpty())
            Run(u"losetup"_s, {u"-d"_s, m_loopDevice});
        m_mountPoint.clear();
        m_loopDevice.clear();
        m_fixture.reset();
    }

    // The versions appear; the volume goes into a file byte for byte; the dialog keeps the job
    // busy without links on its card until it closes.
    void recoverNowIntoAFile() {
        StartWithBackup(Volume());
        TfrmRestore_DriveImage* dialog = nullptr;
        DialogWithVersions(dialog);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dialog->windowTitle(), u" Restore Drive Image"_s);
        QCOMPARE(dialog->VersionList()->count(), 1);
        QCOMPARE(dialog->VolumeList()->count(), 1);
        QCOMPARE(dialog->VolumeList()->item(0)->text(), Volume());
        QCOMPARE(Job()->JobStatus.Load(), jsRunning);
        QCOMPARE(Card()->Link1(), TJobCard::caNone);
        QCOMPARE(Card()->Link2(), TJobCard::caNone);
        // Not in use: written here, by default back where it came from.
        QCOMPARE(dialog->VolumePage(), 1);
        QCOMPARE(dialog->TargetCombo()->currentText(), Volume());

        const QString output = Path(u"out/restored.img"_s);
        QVERIFY(QDir().mkpath(Path(u"out"_s)));
        dialog->TargetCombo()->setEditText(output);
        // The question names the target; No (its default) writes nothing.
        dialog->RecoverButton()->click();
        QList<TMessageBox::TShown> shown = TMessageBox::TakeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().Text.contains(u'"' + output + u'"'), qPrintable(shown.first().Text));
        QCOMPARE(shown.first().DefaultButton, QMessageBox::No);
        QVERIFY(!dialog->IsRecovering());
        QVERIFY(!QFileInfo::exists(output));

        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        dialog->RecoverButton()->click();
        QVERIFY(dialog->IsRecovering());
        QVERIFY(dialog->ProgressBar()->isVisible());
        QVERIFY(!dialog->CloseButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRecovering(), WorkerTimeoutMs);
        QVERIFY2(Job()->LastJobResult.ErrorsCount == 0, qPrintable(Log()));
        QCOMPARE(dialog->ResultLabel()->text(), u"The volume is written to \"%1\"."_s.arg(output));
        QCOMPARE(dialog->ProgressBar()->value(), 100);
        QCOMPARE(UiTest::ShownTexts().size(), 1); // the question only
        QCOMPARE(Sha256OfFile(output), Sha256OfFile(Volume()));
        QCOMPARE(QFileInfo(output).size(), QFileInfo(Volume()).size());
        // Still open: still busy, still without links.
        QCOMPARE(Job()->JobStatus.Load(), jsRunning);
        QCOMPARE(Job()->JobOperation.Load(), joReadRestorePoints);
        QCOMPARE(Card()->Link2(), TJobCard::caNone);
        QVERIFY(UiTest::EventLines(*m_window).contains(u"Restore job \"Disk\" is finished."_s));

        QPointer<TfrmRestore_DriveImage> watched(dialog);
        dialog->CloseButton()->click();
        QCOMPARE(Job()->JobStatus.Load(), jsNone);
        QTRY_VERIFY(watched.isNull());
        QCOMPARE(Card()->Link2(), TJobCard::caRestore);
    }

    // Cancel stops the tool half-way: no target file, not even a partial one.
    void cancelLeavesNoHalfTarget() {
        StartWithBackup(Volume());
        TfrmRestore_DriveImage* dialog = nullptr;
        DialogWithVersions(dialog);
        if (QTest::currentTestFailed())
            return;
        const QString output = Path(u"restored.img"_s);
        dialog->TargetCombo()->setEditText(output);
        std::atomic<bool> paused{false};
        Job()->OnLogLine = [&paused](const QString& line) {
            if (line.contains(u"test pause: recovery-batch"_s))
                paused = true;
        };
        qputenv("VAULTORA_TEST_PAUSE_AT", "recovery-batch");
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        dialog->RecoverButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(paused.load(), WorkerTimeoutMs);
        qunsetenv("VAULTORA_TEST_PAUSE_AT");
        // The run is under way: its card offers Cancel too, the dialog its own.
        QTRY_VERIFY(dialog->StopButton()->isEnabled());
        QCOMPARE(Card()->Link2(), TJobCard::caCancel);
        QVERIFY(QFileInfo::exists(output + u".vaultora-partial"_s));
        dialog->StopButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRecovering(), WorkerTimeoutMs);
        Job()->OnLogLine = nullptr;
        QVERIFY(Job()->LastJobResult.Cancelled);
        QVERIFY2(Log().contains(u"The recovery operation was stopped before completing."_s), qPrintable(Log()));
        QCOMPARE(dialog->ResultLabel()->text(), u"The recovery is cancelled."_s);
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(output + u".vaultora-partial"_s));
        QCOMPARE(UiTest::ShownTexts().size(), 1); // the question only, no error box
        QVERIFY(UiTest::EventLines(*m_window).contains(u"\"Disk\" restore is cancelled."_s));
        QCOMPARE(Job()->JobStatus.Load(), jsRunning);
        dialog->CloseButton()->click();
        QCOMPARE(Job()->JobStatus.Load(), jsNone);
    }

    // A cancel from the window (its Cancel, the quit) while only the dialog is open closes it.
    void cancelFromTheWindowClosesTheDialog() {
        StartWithBackup(Volume());
        TfrmRestore_DriveImage* dialog = nullptr;
        DialogWithVersions(dialog);
        if (QTest::currentTestFailed())
            return;
        QPointer<TfrmRestore_DriveImage> watched(dialog);
        Job()->Cancel();
        QTRY_VERIFY(watched.isNull());
        QCOMPARE(Job()->JobStatus.Load(), jsNone);
        QCOMPARE(UiTest::ShownTexts(), QStringList());
    }

    // Versions that cannot be read: the dialog says so and why.
    void unreadableVersionsAreShownInTheDialog() {
        StartWithBackup(Volume());
        Job()->ToolProgram = Path(u"no-such-tool"_s);
        TfrmRestore_DriveImage* dialog = nullptr;
        DialogWithVersions(dialog);
        if (QTest::currentTestFailed())
            return;
        const QString text = dialog->StatusLabel()->text();
        QVERIFY2(text.startsWith(u"Unable to read the image versions:\nERROR: "_s), qPrintable(text));
        QCOMPARE(dialog->VersionList()->count(), 0);
        QVERIFY(!dialog->RecoverButton()->isEnabled());
        QCOMPARE(UiTest::ShownTexts(), QStringList());
        dialog->CloseButton()->click();
        QCOMPARE(Job()->JobStatus.Load(), jsNone);
    }

    // A version that cannot be written back says why in a box; the dialog stays.
    void failedRecoveryTellsWhy() {
        StartWithBackup(Volume());
        TfrmRestore_DriveImage* dialog = nullptr;
        DialogWithVersions(dialog);
        if (QTest::currentTestFailed())
            return;
        // A folder is neither a file nor a block device.
        QVERIFY(QDir().mkpath(Path(u"out"_s)));
        dialog->TargetCombo()->setEditText(Path(u"out"_s));
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        dialog->RecoverButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->IsRecovering(), WorkerTimeoutMs);
        const QStringList shown = UiTest::ShownTexts();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.last().startsWith(u"The restore of \"Disk\" ended with errors.\n\n"_s),
                 qPrintable(shown.last()));
        QVERIFY2(shown.last().endsWith(
                     u"The recovery target %1 is neither a block device nor a file."_s.arg(Path(u"out"_s))),
                 qPrintable(shown.last()));
        QCOMPARE(dialog->ResultLabel()->text(), u"The recovery failed."_s);
        QVERIFY(dialog->isVisible());
    }

    // A mounted volume is not written here: the command for a live system, Copy, and the
    // restart into the boot menu through the platform's restart.
    void mountedVolumeShowsTheCommand_data() {
        QTest::addColumn<bool>("rebootSupported");
        QTest::addColumn<bool>("rebootAccepted");
        QTest::newRow("restart accepted") << true << true;
        QTest::newRow("restart refused") << true << false;
        QTest::newRow("no boot menu") << false << false;
    }

    void mountedVolumeShowsTheCommand() {
        QFETCH(bool, rebootSupported);
        QFETCH(bool, rebootAccepted);
        if (::geteuid() != 0)
            QSKIP("mounting a loop device needs root");
        QString device;
        QVERIFY(Run(u"losetup"_s, {u"-f"_s, u"--show"_s, Volume()}, &device));
        m_loopDevice = device;
        const QString mountPoint = Path(u"mnt"_s);
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY(Run(u"mount"_s, {device, mountPoint}));
        m_mountPoint = mountPoint;
        m_reboot.IsSupported = rebootSupported;
        m_reboot.Accept = rebootAccepted;
        StartWithBackup(mountPoint);
        TfrmRestore_DriveImage* dialog = nullptr;
        DialogWithVersions(dialog);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dialog->VolumeList()->item(0)->text(), mountPoint);
        QCOMPARE(dialog->VolumePage(), 2);
        const QString version = dialog->VersionList()->item(0)->data(Qt::UserRole).toString();
        QVERIFY(!version.isEmpty());
        const QString command = u"vaultora-imagetool start recovery -version:%1 -backupTarget:%2 -itemSource:%3 "
                                u"-recoveryTarget:%4"_s.arg(version, Path(u"dest/Disk"_s), mountPoint, device);
        QCOMPARE(dialog->CommandLine()->text(), command);
        QVERIFY(dialog->CommandLine()->isReadOnly());
        // A share's command logs in as its user and asks for the password.
        QCOMPARE(TfrmRestore_DriveImage::RecoveryCommand(u"V1"_s, u"\\\\nas\\backups\\Disk"_s, u"/"_s, u"/dev/sda2"_s,
                                                         u"anna b"_s),
                 u"vaultora-imagetool start recovery -version:V1 -backupTarget:\"\\\\\\\\nas\\\\backups\\\\Disk\" "
                 u"-user:\"anna b\" -password:- -itemSource:/ -recoveryTarget:/dev/sda2"_s);
        QApplication::clipboard()->clear();
        dialog->CopyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), command);

        QCOMPARE(dialog->RebootButton()->isVisible(), rebootSupported);
        if (!rebootSupported)
            return;
        // No to the question: nothing happens.
        dialog->RebootButton()->click();
        QCOMPARE(m_reboot.Requests, 0);
        QCOMPARE(UiTest::ShownTexts().size(), 1);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        dialog->RebootButton()->click();
        QCOMPARE(m_reboot.Requests, 1);
        if (rebootAccepted) {
            QVERIFY(App().IsQuitting);
            QCOMPARE(Job()->JobStatus.Load(), jsNone);
            QVERIFY(!m_window->isVisible());
            QCOMPARE(UiTest::ShownTexts().size(), 1);
        } else {
            QVERIFY(!App().IsQuitting);
            QCOMPARE(UiTest::ShownTexts().last(), u"Unable to restart the computer.\n\n"_s + m_reboot.Refusal);
            QVERIFY(dialog->isVisible());
            QVERIFY(m_window->isVisible());
        }
    }

    // The destination cannot be reached: the box with the error and the restore text, both in
    // the events log; the job's error count as before; no dialog.
    void connectFailureIsAnErrorBox() {
        StartWithBackup(Volume());
        Job()->LastJobResult.ErrorsCount = 3;
        QVERIFY(QDir(Path(u"dest"_s)).removeRecursively());
        m_window->Actions().RestoreJob(Job());
        QStringList shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown += UiTest::ShownTexts(), !shown.isEmpty()), WorkerTimeoutMs);
        const QString error = u"ERROR: The directory does not exist: "_s + Path(u"dest"_s);
        QCOMPARE(shown, QStringList{error + u"\n\"Disk\" restore is cancelled."_s});
        QCOMPARE(Job()->LastJobResult.ErrorsCount, 3);
        QCOMPARE(Job()->JobStatus.Load(), jsNone);
        const QStringList events = UiTest::EventLines(*m_window);
        QVERIFY(events.contains(error));
        QVERIFY(events.contains(u"\"Disk\" restore is cancelled."_s));
        QTRY_VERIFY(m_window->findChild<TfrmRestore_DriveImage*>() == nullptr);
    }
};

QTEST_MAIN(TestImageRestore)
#include "tst_imagerestore.moc"
