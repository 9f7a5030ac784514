/*
 * Drives one backup of a drive image job by running the image tool as a child process and turning
 * its merged output into the job's log, error count and progress. Run connects to the storage,
 * checks the destination kind, creates the job's folder, decides once whether the tool runs
 * elevated, then starts "start backup" and polls it every WatchMilliseconds while watching the job
 * status for a cancel. A cancel goes through StopTool, which asks a second tool process to "stop
 * job" instead of killing the first. Otherwise old versions may be pruned with "delete backup" and
 * the job file is stored next to the job's folder. Every path after a successful connect ends in
 * WriteEnding; a failed connect ends in ConnectionFailureEnding.
 */
#include "jobs/driveimage/TDriveImageRun.h"

#include "jobs/driveimage/ImageVolumes.h"

#include "core/base/AtomicFile.h"
#include "core/base/OleDate.h"
#include "core/base/TClock.h"
#include "core/base/TextFormat.h"
#include "core/settings/TAppGlobals.h"
#include "jobs/report/JobReport.h"
#include "platform/TElevation.h"
#include "storage/StoragePaths.h"
#include "storage/TSleeper.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {
// The tool's output is read in steps of at most this much, as it arrives.
constexpr int WatchMilliseconds = 100;
} // namespace

// Error actions are both logged and counted in LastJobResult.ErrorsCount. Run reads that count to
// decide whether to prune and whether a nonzero exit code needs a line of its own.
void ApplyToolOutput(TJob& job, const QList<TDriveImageOutputAction>& actions) {
    for (const TDriveImageOutputAction& action : actions) {
        switch (action.Kind) {
        case TDriveImageOutputAction::Error:
            job.AddLogLine(action.Text);
            ++job.LastJobResult.ErrorsCount;
            break;
        case TDriveImageOutputAction::Plain:
            job.AddPlainLine(action.Text);
            break;
        case TDriveImageOutputAction::Progress:
            job.CurrentFileOperationProgress = action.Percent;
            // Only the first 256 characters of the progress text are kept as the shown path.
            job.CurrentFileOperationPath.Set(action.Text.left(256));
            job.RequestRepaint();
            break;
        }
    }
}

TDriveImageRun::TDriveImageRun(TJob_DriveImage& job)
    : m_job(job)
    , m_storage(job, job.Branches, &job.SleeperToUse()) {}

// The elevation rewrites program and arguments in place, so callers must start exactly the
// returned pair, not job.ToolProgramToUse() with args.
void TDriveImageRun::ToolCommand(const TJob_DriveImage& job, bool elevated, const QStringList& args, QString& program,
                                 QStringList& arguments) {
    program = job.ToolProgramToUse();
    arguments = args;
    if (elevated)
        job.ElevationToUse().Elevate(program, arguments);
}

bool TDriveImageRun::StartTool(const TJob_DriveImage& job, QProcess& process, const QString& program,
                               const QStringList& arguments) {
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    QByteArray input = job.ToolInput();
    if (!input.isEmpty()) {
        process.write(input);
        process.waitForBytesWritten();
        // The local copy of the input, which may hold a share's password, is overwritten once it
        // has been written.
        input.fill('\0');
    }
    // Closing the channel gives the tool an end of input after what was written, so it does not
    // wait for more.
    process.closeWriteChannel();
    return true;
}

// Returns true at the first volume that resolves but whose device the user's own rights cannot
// access; names that do not resolve are skipped, and an empty list gives false.
bool TDriveImageRun::NeedsElevation(const TJob_DriveImage& job) {
    for (const QString& name : job.Settings.SourceDrivesList) {
        TImageVolume volume;
        QString error;
        // A volume that cannot be found is the tool's to report; rights would not help.
        if (ResolveImageVolume(name, volume, error) && !job.ElevationToUse().CanAccess(volume.Device, false))
            return true;
    }
    return false;
}

int TDriveImageRun::RunToolToEnd(TJob_DriveImage& job, bool elevated, const QStringList& args) {
    QString program;
    QStringList arguments;
    ToolCommand(job, elevated, args, program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!StartTool(job, process, program, arguments)) {
        job.AddLogLine(job.Tr(QStringLiteral("ERROR:")) + process.errorString());
        return -1;
    }
    TDriveImageOutput output([&job](const QString& text) { return job.Tr(text); });
    // waitForFinished also returns false when the process is not running, so the state check is
    // what ends the loop for a tool that has already exited.
    while (!process.waitForFinished(WatchMilliseconds) && process.state() != QProcess::NotRunning)
        ApplyToolOutput(job, output.Feed(process.readAll()));
    ApplyToolOutput(job, output.Feed(process.readAll()));
    ApplyToolOutput(job, output.Finish());
    // A crash or kill gives -1 rather than whatever exit code QProcess reports.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TDriveImageRun::ReadOutput(QProcess& process, TDriveImageOutput& output) {
    ApplyToolOutput(m_job, output.Feed(process.readAll()));
}

void TDriveImageRun::Run() {
    // 1.
    m_start = m_job.ClockToUse().Now();
    m_job.AddEventtoBackupHistory(Tr(QStringLiteral("Starting the backup.")), false);
    // 2, 3.
    const QString connected = m_storage.ConnectToStorage();
    // The run log is begun only after the connect attempt, so a connect failure still has a log
    // for ConnectionFailureEnding to save.
    m_job.BeginRunLog(m_start);
    // 4.
    if (m_storage.IsConnectError(connected)) {
        ConnectionFailureEnding(connected);
        return;
    }
    m_jobFolder = connected;
    // 5.
    m_job.DeleteTempFiles();
    // The per-job temporary folder (mode 0700) is where StoreJobFile later writes the local copy
    // of the job file.
    CreateFolderPath(JoinPath(m_job.JobOptions.General.PathForTempFiles, m_job.stJobName), 0700);
    m_job.CurrentBackupSize = 0;
    m_job.CurrentBackupFilesProcessed = 0;
    m_job.CurrentFileOperationProgress = 0;
    m_job.CurrentFileOperationPath.Clear();
    m_job.AddSeparatorLine();
    QString resultText;
    // 6.
    if (Cancelled()) {
        m_job.LastJobResult.Cancelled = true;
        WriteEnding(CancelReport());
        return;
    }
    // The tool writes into the job's folder: a folder of this computer or on a share.
    if (m_job.DestinationSettings.DestinationType != dtLocalOrExternalDrive &&
        m_job.DestinationSettings.DestinationType != dtNetwork) {
        m_job.AddErrorLine(
            Tr(QStringLiteral("Drive images can be stored on a local or external drive or a network share only.")));
        m_job.JobStatus = jsCancelling;
        WriteEnding(resultText);
        return;
    }
    // Creates the job's folder with no retries; a failure marks the job as cancelling, which
    // WriteEnding then reports as a cancel.
    if (m_storage.FileOperation(atCreateRemoteFolder, QString(), m_jobFolder, 0, true) != orSuccess) {
        m_job.JobStatus = jsCancelling;
        WriteEnding(resultText);
        return;
    }
    // 7.
    m_elevated = TDriveImageRun::NeedsElevation(m_job);
    QString program;
    QStringList arguments;
    ToolCommand(m_job, m_elevated,
                QStringList{QStringLiteral("start"), QStringLiteral("backup")} +
                    m_job.BackupParameters(TJob_DriveImage::ImageTarget(m_jobFolder)),
                program, arguments);
    m_job.CurrentFileOperationType = atNone;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const bool started = StartTool(m_job, process, program, arguments);
    // A tool that did not start marks the job as cancelling. The run therefore ends through the
    // cancel branch below, but StopTool is skipped.
    if (!started) {
        m_job.JobStatus = jsCancelling;
        m_job.AddLogLine(Tr(QStringLiteral("ERROR:")) + process.errorString());
    }
    // 8, 9.
    TDriveImageOutput output([this](const QString& text) { return Tr(text); });
    if (started) {
        while (!Cancelled()) {
            // Whether the tool had ended is taken before reading. Output written just before it
            // exited is still read in this pass before the loop breaks.
            const bool ended = process.waitForFinished(WatchMilliseconds) || process.state() == QProcess::NotRunning;
            ReadOutput(process, output);
            if (ended)
                break;
        }
        // When the job was cancelled during the loop, no exit code is recorded and Finish is left
        // to StopTool.
        if (!Cancelled()) {
            ApplyToolOutput(m_job, output.Finish());
            m_toolExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            // A tool that fails without a line to say so (killed, crashed) must not pass for a
            // successful run.
            if (m_toolExit != 0 && m_job.LastJobResult.ErrorsCount == 0)
                m_job.AddErrorLine(m_job.TrFormat(QStringLiteral("The drive image tool ended with the exit code %s."),
                                                  {QString::number(m_toolExit)}));
        }
    }
    if (Cancelled()) {
        // 10.
        if (started)
            StopTool(process, output);
        // The cancel line becomes the result, so WriteEnding writes it as given and does not write
        // a second cancel report.
        resultText = CancelReport();
        m_job.LastJobResult.Cancelled = true;
    } else {
        // 11 (a). Pruning waits for the tool: the next run, or a removal, must not meet it.
        if (m_job.Settings.AutocleanOldBackups && m_job.LastJobResult.ErrorsCount == 0) {
            // The setting is a text. For example, "0" parses to 0 and only gives a warning, while
            // "abc" fails to parse and is passed to the tool unchanged for it to judge.
            bool number = false;
            const int keep = m_job.Settings.NumberOfBackupVersionsToKeep.trimmed().toInt(&number);
            // Keeping none would delete the version just made; other texts go to the tool as typed.
            if (number && keep < 1)
                m_job.AddWarningLine(Tr(QStringLiteral("The number of backup versions to keep must be at least 1: "
                                                       "old versions are not deleted.")));
            else
                RunToolToEnd(m_job, m_elevated,
                             QStringList{QStringLiteral("delete"), QStringLiteral("backup")} +
                                 m_job.KeepVersionsParameters(TJob_DriveImage::ImageTarget(m_jobFolder)));
        }
        // 11 (b).
        StoreJobFile();
    }
    WriteEnding(resultText);
}

// Reads output until the banner appears or the tool exits. If the tool ended before its banner, no
// stop request is sent.
void TDriveImageRun::StopTool(QProcess& process, TDriveImageOutput& output) {
    // "stop job" finds a run only once it holds its locks, which its banner tells.
    while (!output.SawBanner() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(WatchMilliseconds);
        ReadOutput(process, output);
    }
    if (process.state() != QProcess::NotRunning) {
        QString program;
        QStringList arguments;
        ToolCommand(m_job, m_elevated, {QStringLiteral("stop"), QStringLiteral("job"), QStringLiteral("-quiet")},
                    program, arguments);
        QProcess stop;
        stop.setProcessChannelMode(QProcess::MergedChannels);
        // The stop process's own output is never read into the job; only its end is awaited after
        // the backup tool has finished.
        stop.start(program, arguments);
        // The tool is never killed: it ends its run cleanly once it sees the request.
        while (!process.waitForFinished(WatchMilliseconds) && process.state() != QProcess::NotRunning)
            ReadOutput(process, output);
        stop.waitForFinished();
    }
    ReadOutput(process, output);
    ApplyToolOutput(m_job, output.Finish());
}

// Each call adds an events-log entry and a history entry, so it must be called once per run:
// either from Run's cancel branch or from WriteEnding, not both.
QString TDriveImageRun::CancelReport() {
    App().EventsLog.AddToEventsLog(m_job.TrFormat(QStringLiteral("\"%s\" backup is cancelled."), {m_job.stJobName}));
    m_job.AddEventtoBackupHistory(Tr(QStringLiteral("Backup is cancelled.")), false);
    return LongTimeText(m_job.ClockToUse().Now()) + QStringLiteral(": ") + Tr(QStringLiteral("Backup is cancelled."));
}

// The job file is saved under the temporary folder, then copied to the job's folder path with
// RemoteJobFileExtension appended. For a folder ".../Job1", the copy goes to ".../Job1" followed
// by that extension.
void TDriveImageRun::StoreJobFile() {
    const QString local =
        JoinPath(m_job.JobOptions.General.PathForTempFiles, m_job.stJobName + App().RemoteJobFileExtension);
    if (!m_job.SaveRemoteJobFile(local)) {
        m_job.AddErrorLine(
            Tr(QStringLiteral("Unable to save the settings. Please check the possibility to write to the file:")) +
            u' ' + local);
        m_job.JobStatus = jsCancelling;
        return;
    }
    // A cancel between the local save and the copy leaves the job file unstored without any error
    // line.
    if (Cancelled())
        return;
    if (m_storage.FileOperation(atCopyFromLocalToRemoteFile, local, m_jobFolder + App().RemoteJobFileExtension,
                                m_job.JobOptions.Processing.IfDestinationNotAvailable_Retry_Times, true) != orSuccess)
        m_job.JobStatus = jsCancelling;
}

void TDriveImageRun::WriteEnding(const QString& resultText) {
    m_job.CurrentFileOperationProgress = 0;
    m_job.CurrentFileOperationPath.Clear();
    // 12. A run that ends without a cancel gets a line that says how it ended.
    QString line = resultText;
    // An empty result with no cancel gets the finished line. An empty result with a cancel means
    // the run itself set cancelling, and that case gets CancelReport.
    if (line.isEmpty() && !Cancelled()) {
        const bool errors = m_job.LastJobResult.ErrorsCount > 0;
        line = LongTimeText(m_job.ClockToUse().Now()) + QStringLiteral(": ") +
               m_job.TrFormat(errors ? QStringLiteral("Drive image backup \"%s\" is finished with errors.")
                                     : QStringLiteral("Drive image backup \"%s\" is finished."),
                              {m_job.stJobName});
        m_job.AddEventtoBackupHistory(errors ? Tr(QStringLiteral("Backup job is finished with errors."))
                                             : Tr(QStringLiteral("Backup job is finished.")),
                                      false);
        // The events log gets the line without its time prefix: everything after the first ": ".
        App().EventsLog.AddToEventsLog(line.mid(line.indexOf(QStringLiteral(": ")) + 2));
    } else if (line.isEmpty()) {
        // Cancelled by the run itself (job file not stored, destination refused).
        line = CancelReport();
    }
    m_job.AddPlainLine(line);
    m_job.AddLogLine(Tr(QStringLiteral("Removing the temporary files.")));
    m_job.DeleteTempFiles();
    m_storage.DisconnectFromStorage();
    // 13.
    m_job.SaveRunLog();
    m_job.LastJobResult.EndTime = OleDate::Now();
    // The local job file is not saved while the application is quitting.
    if (!App().IsQuitting)
        m_job.SaveLocalJobFileAtEndOfRun();
    if (ShouldSendReport(m_job.JobOptions.Email, m_job.LastJobResult.Cancelled, false))
        SendNotificationToEmail(m_job, line);
}

// Unlike WriteEnding, this does not remove temporary files or disconnect from the storage. The
// report check is called with cancelled and connect-failure both true.
void TDriveImageRun::ConnectionFailureEnding(const QString& error) {
    // 14.
    m_job.AddLogLine(Tr(QStringLiteral("Backup is cancelled.")));
    m_job.AddEventtoBackupHistory(Tr(QStringLiteral("Backup is cancelled.")) + u' ' + error, false);
    App().EventsLog.AddToEventsLog(m_job.TrFormat(QStringLiteral("\"%s\" backup is cancelled:"), {m_job.stJobName}) +
                                   u' ' + error);
    m_job.SaveRunLog();
    m_job.LastJobResult.Cancelled = true;
    m_job.LastJobResult.EndTime = OleDate::Now();
    if (!App().IsQuitting)
        m_job.SaveLocalJobFileAtEndOfRun();
    if (ShouldSendReport(m_job.JobOptions.Email, true, true))
        SendNotificationToEmail(m_job, LongTimeText(m_job.ClockToUse().Now()) + QStringLiteral(": ") + error);
}
