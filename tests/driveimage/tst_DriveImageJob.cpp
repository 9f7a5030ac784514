// Drive image jobs: the tool's output read line by line (also when a read cuts a line), the tool's
// command lines, whole runs with the real image tool on an image file (pruning, the stored job
// file, removal, cancel through "stop job") and with a scripted stand-in for the tool, and the
// elevated path through the fake elevation.

#include "TImageFixture.h"

#include "core/settings/TAppGlobals.h"
#include "jobs/driveimage/TDriveImageOutput.h"
#include "jobs/driveimage/TJob_DriveImage.h"
#include "platform/TFakeElevation.h"
#include "platform/TPkexecElevation.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using TAction = TDriveImageOutputAction;
// Registers the action list with Qt's meta-type system, which QTest::addColumn and QFETCH need
// before outputLines_data can carry it as a column.
Q_DECLARE_METATYPE(QList<TDriveImageOutputAction>)

namespace {

// Builders for expected actions. Error and plain lines carry no percent, so their third field is 0
// and only Progress sets it.
TAction Error(const QString& text) {
    return {TAction::Error, text, 0};
}
TAction Plain(const QString& text) {
    return {TAction::Plain, text, 0};
}
TAction Progress(const QString& text, int percent) {
    return {TAction::Progress, text, percent};
}

// Prepends the shebang and makes the file owner-executable so the job can start it directly as its
// tool program. Returns false if either the write or the permission change fails.
bool WriteScript(const QString& path, const QByteArray& body) {
    return WriteBytes(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Each test works inside one temporary directory. The job is always named "Daily", so its tool
// target is Dest()/Daily and its stored job file is Dest()/Daily.vlj, which is what the checks
// below look for.
class tst_DriveImageJob : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Names of the filesystem tools that were not found; empty when all are present. Tests that
    // build real volume images skip while it is non-empty.
    QString m_missing;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString Dest() const { return Path(QStringLiteral("dest")); }
    // Joins the log lines with newlines so one contains() can search the whole run's log.
    QString Log(const TJob& job) const { return job.LastJobResult.Log.join(u'\n'); }

    // The tool defaults to the real image tool. toolEndings and missingToolCancelsTheRun pass a
    // script path or a path that does not exist instead.
    std::unique_ptr<TJob_DriveImage> NewJob(const QStringList& volumes, const QString& tool = ImageToolPath()) {
        auto job = std::make_unique<TJob_DriveImage>(QStringLiteral("Daily"));
        job->Settings.SourceDrivesList = volumes;
        job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
        job->DestinationSettings.LocalOrExternalDrive.Disk = Dest();
        job->ToolProgram = tool;
        return job;
    }
    // Backup starts a worker and returns at once, so WaitForWorker is needed before any result is
    // read. Every run that goes through here must leave the job back at jsNone.
    void Run(TJob_DriveImage& job) {
        job.Backup();
        job.WaitForWorker();
        QCOMPARE(job.JobStatus.Load(), jsNone);
    }
    // Asks the real tool for the versions stored under Dest()/Daily. mid(20) drops exactly the
    // 20-character prefix "Version identifier: ", which leaves only the id.
    QStringList Versions() const {
        const TToolRun run =
            RunProgram(ImageToolPath(), {QStringLiteral("get"), QStringLiteral("versions"),
                                         QStringLiteral("-backupTarget:") + Dest() + QStringLiteral("/Daily")});
        QStringList ids;
        for (const QString& line : run.Output.split(u'\n'))
            if (line.startsWith(QStringLiteral("Version identifier: ")))
                ids.append(line.mid(20));
        return ids;
    }
    // A stand-in for the tool that notes its arguments and answers "start backup" with output and
    // exitCode.
    QString ScriptedTool(const QByteArray& output, int exitCode) {
        // The script appends its argument list to "calls". Only "start backup" prints the canned
        // output and exits with exitCode. Any other verb, such as "delete backup", falls through
        // the if and exits 0 with no output.
        const QString script = Path(QStringLiteral("fake-tool.sh"));
        // The output goes into a file that the script prints with cat. This way any bytes,
        // including quotes and newlines, reach the job unchanged, without shell quoting.
        WriteBytes(Path(QStringLiteral("fake-output")), output);
        WriteScript(script, "echo \"$*\" >> '" + QFile::encodeName(Path(QStringLiteral("calls"))) +
                                "'\n"
                                "if [ \"$1 $2\" = 'start backup' ]; then cat '" +
                                QFile::encodeName(Path(QStringLiteral("fake-output"))) + "'; exit " +
                                QByteArray::number(exitCode) + "; fi\n");
        // Starts each data row with an empty call record. The startsWith check in toolEndings
        // depends on the first recorded call being this row's "start backup".
        QFile::remove(Path(QStringLiteral("calls")));
        return script;
    }

private Q_SLOTS:
    // Environment changes made here are inherited by every tool process the jobs start. The
    // runtime folder keeps the tool's runtime files inside the temporary directory. Crash and
    // pause markers left over from the calling shell are cleared so runs neither stop nor wait
    // unexpectedly.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_missing = MissingFilesystemTools();
        QDir().mkpath(Path(QStringLiteral("runtime")));
        qputenv("VAULTORA_IMAGETOOL_RUNTIME_DIR", QFile::encodeName(Path(QStringLiteral("runtime"))));
        qunsetenv("VAULTORA_TEST_CRASH_AT");
        qunsetenv("VAULTORA_TEST_PAUSE_AT");
        // The tool's own tests cover flushing to disk.
        qputenv("VAULTORA_TEST_NO_SYNC", "1");
    }

    // Runs before every test. It empties the destination so no version or job file from an earlier
    // test is seen, and it resets the global options. Zero retries and zero wait make an
    // unreachable destination fail at once instead of waiting.
    void init() {
        QDir(Dest()).removeRecursively();
        QVERIFY(QDir().mkpath(Dest()));
        TAppGlobals& app = App();
        app.ApplicationDirectory = Path(QStringLiteral("data"));
        QDir().mkpath(app.ApplicationDirectory);
        app.Options = TOptions();
        app.Options.General.PathForTempFiles = Path(QStringLiteral("temp"));
        app.Options.Logging.PathForLogFiles = Path(QStringLiteral("logs"));
        app.Options.Processing.IfDestinationNotAvailable_Retry_Times = 0;
        app.Options.Processing.IfDestinationNotAvailable_Wait_Sec = 0;
        app.IsQuitting = false;
    }

    // Each row lists the chunks exactly as successive reads return them, fed one per Feed call,
    // and the actions expected in order. A tool line "ERROR - x" becomes the error text "ERROR: -
    // x", with the colon inserted after ERROR.
    void outputLines_data() {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<TDriveImageOutputAction>>("expected");
        const QString stem = QStringLiteral("Creating a backup of volume /dev/sda1");
        QTest::newRow("error line") << QList<QByteArray>{"ERROR - The volume x was not found.\n"}
                                    << QList<TAction>{Error(QStringLiteral("ERROR: - The volume x was not found."))};
        // The partial "ERR" is held back until the next read completes the line. Only then is it
        // recognised as an error, while "Some text", already complete, comes out first as plain.
        QTest::newRow("error line cut between reads")
            << QList<QByteArray>{"Some text\nERR", "OR - disk failed\n"}
            << QList<TAction>{Plain(QStringLiteral("Some text")), Error(QStringLiteral("ERROR: - disk failed"))};
        QTest::newRow("progress") << QList<QByteArray>{"Creating a backup of volume /dev/sda1, copied (42%).\n"}
                                  << QList<TAction>{Progress(stem, 42)};
        // The text is cut inside "copied", and the line ends with \r\n. The carriage return is
        // dropped, and the progress text keeps only what comes before ", copied (" with 7 as its
        // percent.
        QTest::newRow("progress cut between reads")
            << QList<QByteArray>{"Creating a backup of volume /dev/sda1, cop", "ied (7%).\r\n"}
            << QList<TAction>{Progress(stem, 7)};
        // A ", copied (" line whose bracket does not hold digits followed by % yields no action at
        // all, neither progress nor plain text.
        QTest::newRow("progress without a percent sign") << QList<QByteArray>{"x, copied (5).\n"} << QList<TAction>{};
        QTest::newRow("progress that is no number") << QList<QByteArray>{"x, copied (ab%).\n"} << QList<TAction>{};
        // The error test comes before the progress test: a line that starts with ERROR is an error
        // even if it also matches the progress pattern.
        QTest::newRow("error before progress") << QList<QByteArray>{"ERROR, copied (5%)\n"}
                                               << QList<TAction>{Error(QStringLiteral("ERROR:, copied (5%)"))};
        QTest::newRow("no free space")
            << QList<QByteArray>{"There is not enough free space on the backup storage location.\n"}
            << QList<TAction>{
                   Error(QStringLiteral("ERROR:There is not enough free space on the backup storage location."))};
        QTest::newRow("another operation")
            << QList<QByteArray>{"Another backup or recovery operation is in progress.\n"}
            << QList<TAction>{Error(QStringLiteral("ERROR:Another backup or recovery operation is in progress."))};
        // Banner lines and the empty line produce nothing.
        QTest::newRow("banner") << QList<QByteArray>{"Backup command-line tool [Version 1.0]\nCopyright (C) x\n\n"}
                                << QList<TAction>{};
        QTest::newRow("plain lines, empty ones dropped")
            << QList<QByteArray>{"Hello\n\nWor", "ld\n"}
            << QList<TAction>{Plain(QStringLiteral("Hello")), Plain(QStringLiteral("World"))};
        // When a read contains the access-denied line, all the lines of that read are replaced by
        // one admin error. The ERROR line that follows in the same read is not reported.
        QTest::newRow("access denied replaces the read's lines")
            << QList<QByteArray>{"Access denied. You must be a member of the disk group to read /dev/sda1.\n"
                                 "ERROR - second line\n"}
            << QList<TAction>{Error(QStringLiteral("ERROR: For system backup you must run the application as admin."))};
        // Finish flushes a final line that arrived without a line break.
        QTest::newRow("last line without a line break")
            << QList<QByteArray>{"The end"} << QList<TAction>{Plain(QStringLiteral("The end"))};
    }

    // The identity translator makes the expected texts exactly the ones the parser builds. Finish
    // is called after the last Feed so that any partial line held back is included.
    void outputLines() {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<TDriveImageOutputAction>, expected);
        TDriveImageOutput output([](const QString& text) { return text; });
        QList<TAction> actions;
        for (const QByteArray& read : reads)
            actions += output.Feed(read);
        actions += output.Finish();
        QCOMPARE(actions, expected);
    }

    // Start backup uses "-backupTarget" while the keep and remove commands use "-backuptarget".
    // The keep count is passed exactly as typed, and Remove is keep-versions with 0.
    void commandLines() {
        auto job = NewJob({QStringLiteral("/dev/sda1"), QStringLiteral("/home")});
        QCOMPARE(job->BackupParameters(QStringLiteral("/mnt/usb/Daily")).join(u' '),
                 QStringLiteral("-backupTarget:/mnt/usb/Daily -include:/dev/sda1,/home -allCritical -quiet"));
        job->Settings.NumberOfBackupVersionsToKeep = QStringLiteral("three");
        QCOMPARE(job->KeepVersionsParameters(QStringLiteral("/mnt/usb/Daily")).join(u' '),
                 QStringLiteral("-backuptarget:/mnt/usb/Daily -keepversions:three -quiet"));
        QCOMPARE(job->RemoveParameters(QStringLiteral("/mnt/usb/Daily")).join(u' '),
                 QStringLiteral("-backuptarget:/mnt/usb/Daily -keepversions:0 -quiet"));
        // pkexec runs the tool by its absolute path.
        QString program = QStringLiteral("/usr/bin/vaultora-imagetool");
        QStringList args{QStringLiteral("stop"), QStringLiteral("job")};
        // Elevate rewrites both arguments in place: the program becomes pkexec, and the original
        // absolute tool path moves to the front of the argument list.
        TPkexecElevation().Elevate(program, args);
        QVERIFY(program.endsWith(QStringLiteral("/pkexec")));
        QCOMPARE(args, (QStringList{QStringLiteral("/usr/bin/vaultora-imagetool"), QStringLiteral("stop"),
                                    QStringLiteral("job")}));
    }

    // With autoclean on and keep "1", the second run prunes the first version. That is why the
    // count stays at 1 while the id changes.
    void runsPrunesAndRemoves() {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(m_missing)));
        const QString volume = Path(QStringLiteral("run.img"));
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 101));
        auto job = NewJob({volume});
        job->Settings.AutocleanOldBackups = true;
        job->Settings.NumberOfBackupVersionsToKeep = QStringLiteral("1");
        Run(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0, qPrintable(Log(*job)));
        QVERIFY(!job->LastJobResult.Cancelled);
        QVERIFY(QFileInfo::exists(Dest() + QStringLiteral("/Daily.vlj")));
        QVERIFY(Log(*job).contains(QStringLiteral("The backup operation successfully completed.")));
        // Progress lines from the tool are not copied into the job log.
        QVERIFY(!Log(*job).contains(QStringLiteral(", copied (")));
        const QStringList first = Versions();
        QCOMPARE(first.size(), 1);
        // Changes the volume's content so the second backup makes a different version.
        QVERIFY(PutFileIntoVolume(volume, QStringLiteral("n.bin"), RandomBytes(50000, 102), m_dir.path()));
        Run(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0, qPrintable(Log(*job)));
        const QStringList second = Versions();
        QCOMPARE(second.size(), 1);
        QVERIFY(second != first);

        // With pruning enabled, Remove deletes both the stored job file and the image folder, and
        // reports success.
        QVERIFY(job->Remove());
        QVERIFY(!QFileInfo::exists(Dest() + QStringLiteral("/Daily.vlj")));
        QVERIFY(!QFileInfo::exists(Dest() + QStringLiteral("/Daily")));
    }

    // Without autoclean, Remove returns false and deletes only the stored job file. The image
    // version stays in the store.
    void removeWithoutPruningKeepsTheImages() {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(m_missing)));
        const QString volume = Path(QStringLiteral("keep.img"));
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 111));
        auto job = NewJob({volume});
        Run(*job);
        QCOMPARE(Versions().size(), 1);
        QVERIFY(!job->Remove());
        QVERIFY(!QFileInfo::exists(Dest() + QStringLiteral("/Daily.vlj")));
        QCOMPARE(Versions().size(), 1);
    }

    // Columns: the scripted tool's output and exit code, the error count expected in the job
    // result, whether a "delete backup" call is expected, and the keep setting.
    void toolEndings_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("errors");
        QTest::addColumn<bool>("pruned");
        QTest::addColumn<QString>("keep");
        const QByteArray success("Creating a backup of volume /x, copied (100%).\nDone.\n");
        QTest::newRow("success") << success << 0 << 0 << true << QStringLiteral("3");
        QTest::newRow("error line") << QByteArray("ERROR - Unable to read /x\n") << 1 << 1 << false
                                    << QStringLiteral("3");
        // Errors counted from the output stop the pruning even when the tool says it succeeded.
        QTest::newRow("error line, exit 0") << QByteArray("ERROR - odd\n") << 0 << 1 << false << QStringLiteral("3");
        // No output and exit code 3 still counts as one error, and the log names the exit code, as
        // checked in toolEndings.
        QTest::newRow("silent failure") << QByteArray() << 3 << 1 << false << QStringLiteral("3");
        // Keeping no version would delete the one just made.
        QTest::newRow("keep none") << success << 0 << 0 << false << QStringLiteral("0");
        // Non-numeric keep text is passed through as-is, giving "-keepversions:three".
        QTest::newRow("keep text as typed") << success << 0 << 0 << true << QStringLiteral("three");
    }

    // Drives the job against the scripted tool. It checks the first recorded call, the presence
    // and parameters of the prune call, and the warning count: keep "0" gives exactly one warning,
    // and every other row gives none.
    void toolEndings() {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(int, errors);
        QFETCH(bool, pruned);
        QFETCH(QString, keep);
        auto job = NewJob({QStringLiteral("/x")}, ScriptedTool(output, exitCode));
        job->Settings.AutocleanOldBackups = true;
        job->Settings.NumberOfBackupVersionsToKeep = keep;
        Run(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == errors, qPrintable(Log(*job)));
        const QByteArray calls = ReadBytes(Path(QStringLiteral("calls")));
        QVERIFY(calls.startsWith(QByteArray("start backup -backupTarget:" + QFile::encodeName(Dest()) +
                                            "/Daily -include:/x -allCritical -quiet\n")));
        QCOMPARE(calls.contains("delete backup -backuptarget:"), pruned);
        if (pruned)
            QVERIFY(calls.contains(QByteArray(" -keepversions:" + keep.toUtf8() + " -quiet\n")));
        QCOMPARE(job->LastJobResult.WarningsCount, keep == QStringLiteral("0") ? 1 : 0);
        QCOMPARE(Log(*job).contains(QStringLiteral("exit code 3")), exitCode == 3);
        // The stored job file is written after any ending of the tool that was not a cancel.
        QVERIFY(QFileInfo::exists(Dest() + QStringLiteral("/Daily.vlj")));
    }

    // A tool that cannot be started makes the run cancelled, logs an ERROR line and writes no job
    // file.
    void missingToolCancelsTheRun() {
        auto job = NewJob({QStringLiteral("/x")}, Path(QStringLiteral("no-such-tool")));
        Run(*job);
        QVERIFY(job->LastJobResult.Cancelled);
        QVERIFY(Log(*job).contains(QStringLiteral("ERROR:")));
        QVERIFY(!QFileInfo::exists(Dest() + QStringLiteral("/Daily.vlj")));
    }

    // The fake elevation treats the volume as unreadable, so the job runs the tool through the
    // wrapper. The wrapper records its arguments and then execs them. Each elevated call therefore
    // adds one line to the marker file.
    void cancelStopsTheTool() {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(m_missing)));
        const QString volume = Path(QStringLiteral("cancel.img"));
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 121));
        auto job = NewJob({volume});
        // A run that needed root asks the tool to stop as root too.
        const QString marker = Path(QStringLiteral("cancel-elevated-calls"));
        TFakeElevation elevation;
        elevation.Wrapper = Path(QStringLiteral("elevate-cancel.sh"));
        QVERIFY(WriteScript(elevation.Wrapper, "echo \"$*\" >> '" + QFile::encodeName(marker) + "'\nexec \"$@\"\n"));
        elevation.Denied.insert(volume);
        job->Elevation = &elevation;
        // Atomic because the log callback may set it from another thread while
        // QTRY_VERIFY_WITH_TIMEOUT polls it here.
        std::atomic<bool> paused{false};
        job->OnLogLine = [&paused](const QString& line) {
            if (line.contains(QStringLiteral("test pause: backup-batch")))
                paused = true;
        };
        // Set before Backup so the tool process inherits it and pauses at its backup batch,
        // logging "test pause: backup-batch". It is unset right after so later runs do not pause.
        qputenv("VAULTORA_TEST_PAUSE_AT", "backup-batch");
        job->Backup();
        QTRY_VERIFY_WITH_TIMEOUT(paused.load(), 60000);
        qunsetenv("VAULTORA_TEST_PAUSE_AT");
        job->Cancel();
        job->WaitForWorker();
        QVERIFY(job->LastJobResult.Cancelled);
        QVERIFY2(Log(*job).contains(QStringLiteral("The backup operation was stopped before completing.")),
                 qPrintable(Log(*job)));
        QVERIFY(Log(*job).contains(QStringLiteral("Backup is cancelled.")));
        QVERIFY(Versions().isEmpty());
        QVERIFY(!QFileInfo::exists(Dest() + QStringLiteral("/Daily.vlj")));
        const QList<QByteArray> calls = ReadBytes(marker).split('\n');
        // Two elevations: one for "start backup" and one for the "stop job" that Cancel sends. The
        // second marker line shows the stop going through the same wrapper.
        QCOMPARE(elevation.Elevations, 2);
        QVERIFY(calls.value(0).contains(" start backup "));
        QCOMPARE(calls.value(1), QByteArray(QFile::encodeName(ImageToolPath()) + " stop job -quiet"));
    }

    // A cancel during a recovery asks the tool to stop: the run ends cancelled and the file
    // target is left as it was (here: not there at all).
    void recoveryCancelStopsTheTool() {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(m_missing)));
        const QString volume = Path(QStringLiteral("recover-cancel.img"));
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 141));
        auto job = NewJob({volume});
        // Makes the one version that the paused recovery reads from.
        Run(*job);
        const QStringList versions = Versions();
        QCOMPARE(versions.size(), 1);
        const QString output = Path(QStringLiteral("recovered.img"));
        std::atomic<bool> paused{false};
        job->OnLogLine = [&paused](const QString& line) {
            if (line.contains(QStringLiteral("test pause: recovery-batch")))
                paused = true;
        };
        qputenv("VAULTORA_TEST_PAUSE_AT", "recovery-batch");
        bool recovered = true;
        // RecoverVolume blocks until the recovery ends, so it runs on its own thread while this
        // thread waits for the pause and then cancels.
        std::thread worker([&] { recovered = job->RecoverVolume(versions.first(), volume, output, true); });
        QTRY_VERIFY_WITH_TIMEOUT(paused.load(), 60000);
        qunsetenv("VAULTORA_TEST_PAUSE_AT");
        // While the tool is paused, the recovered data is being written under the
        // ".vaultora-partial" name, not under the final output name.
        QVERIFY(QFileInfo::exists(output + QStringLiteral(".vaultora-partial")));
        job->Cancel();
        worker.join();
        // Cleared so the callback, which captures this test's local flag, is not called during the
        // second recovery below.
        job->OnLogLine = nullptr;
        QVERIFY(!recovered);
        QVERIFY(job->LastJobResult.Cancelled);
        QVERIFY2(Log(*job).contains(QStringLiteral("The recovery operation was stopped before completing.")),
                 qPrintable(Log(*job)));
        QVERIFY(Log(*job).contains(QStringLiteral("Restore is cancelled.")));
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(output + QStringLiteral(".vaultora-partial")));
        // Still busy for the dialog that ran it.
        QCOMPARE(job->JobStatus.Load(), jsRunning);
        QCOMPARE(job->JobOperation.Load(), joReadRestorePoints);
        // Set back to idle by hand, since the cancelled recovery left the job marked as running.
        job->JobStatus = jsNone;
        // Without a cancel the same recovery completes, and the job ends idle.
        QVERIFY2(job->RecoverVolume(versions.first(), volume, output), qPrintable(Log(*job)));
        QCOMPARE(job->JobStatus.Load(), jsNone);
        // Equal hashes show that the uncancelled recovery reproduced the whole volume.
        QCOMPARE(Sha256OfFile(output), Sha256OfFile(volume));
    }

    // The check before the window's restore: the image folder, or the connect error with the
    // error count put back and the events log told.
    void restoreTargetCheck() {
        auto job = NewJob({QStringLiteral("/x")});
        QString target, error;
        QVERIFY(job->CheckRestoreTarget(target, error));
        QCOMPARE(target, Dest() + QStringLiteral("/Daily"));
        // A preset count of 2 shows that the failed check does not add to the error count.
        job->LastJobResult.ErrorsCount = 2;
        App().EventsLog.Clear();
        job->DestinationSettings.LocalOrExternalDrive.Disk = Path(QStringLiteral("gone"));
        QVERIFY(!job->CheckRestoreTarget(target, error));
        QCOMPARE(error, QStringLiteral("ERROR: The directory does not exist: ") + Path(QStringLiteral("gone")));
        QCOMPARE(job->LastJobResult.ErrorsCount, 2);
        const QStringList events = App().EventsLog.PendingLines();
        // Two events: first the connect error, then the line saying the restore is cancelled.
        QCOMPARE(events.size(), 2);
        QVERIFY(events.at(0).endsWith(QStringLiteral(": ") + error));
        QVERIFY(events.at(1).endsWith(QStringLiteral(": \"Daily\" restore is cancelled.")));
    }

    // The same job runs twice. The first run reads the volume directly, with no elevation. After
    // the volume is denied, the second run goes through the wrapper exactly once, and its recorded
    // line begins with the tool path and "start backup". Without pruning, both versions stay.
    void unreadableVolumeRunsElevated() {
        if (!m_missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs e2fsprogs (missing: %1)").arg(m_missing)));
        const QString volume = Path(QStringLiteral("elevated.img"));
        QVERIFY(MakeVolume(volume, m_dir.path(), 16, 131));
        const QString marker = Path(QStringLiteral("elevated-calls"));
        TFakeElevation elevation;
        elevation.Wrapper = Path(QStringLiteral("elevate.sh"));
        QVERIFY(WriteScript(elevation.Wrapper, "echo \"$*\" >> '" + QFile::encodeName(marker) + "'\nexec \"$@\"\n"));
        auto job = NewJob({volume});
        job->Elevation = &elevation;
        Run(*job);
        QCOMPARE(elevation.Elevations, 0); // readable: no elevation
        elevation.Denied.insert(volume);
        Run(*job);
        QVERIFY2(job->LastJobResult.ErrorsCount == 0, qPrintable(Log(*job)));
        QCOMPARE(elevation.Elevations, 1);
        QVERIFY(ReadBytes(marker).startsWith(
            QByteArray(QFile::encodeName(ImageToolPath()) + " start backup -backupTarget:")));
        QCOMPARE(Versions().size(), 2);
    }
};

// Uses a QCoreApplication without a GUI, which is enough for the process and timer work these
// tests do.
QTEST_GUILESS_MAIN(tst_DriveImageJob)
#include "tst_DriveImageJob.moc"
