/*
 * Gives the drive image job its settings, its job files and the operations that run the image tool
 * as a child process. Settings are kept in one field order: source drives, the autoclean flag, the
 * versions to keep, then the destination and scheduling blocks. The local body, the enciphered
 * remote file and both readers all follow that order. Backup hands a TDriveImageRun to a worker
 * thread. Remove, ReadImageVersions and RecoverVolume run on the caller's thread and connect to
 * the storage first to learn the job's folder. The tool's arguments are a verb followed by the
 * target parameters, and StoreNeedsRoot and ElevationToUse decide when the tool runs elevated.
 */
#include "jobs/driveimage/TJob_DriveImage.h"

#include "jobs/driveimage/ImageStore.h"
#include "jobs/driveimage/TDriveImageRun.h"

#include "core/base/OleDate.h"
#include "core/base/TClock.h"
#include "core/format/FileCipher.h"
#include "core/format/TPrimitiveReader.h"
#include "core/format/TPrimitiveWriter.h"
#include "core/settings/TAppGlobals.h"
#include "platform/TPkexecElevation.h"
#include "storage/StoragePaths.h"
#include "storage/TSleeper.h"
#include "storage/TStorageBranch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

TJob_DriveImage::TJob_DriveImage(const QString& JobName)
    : TJob(JobName) {
    CanPause = false;
    NewSubfolderIsCreatedForEachBackup = true;
}

void TJob_DriveImage::CopySettingsFrom(const TJob& other) {
    TJob::CopySettingsFrom(other);
    // Settings are copied only when other is also a drive image job; a job of another kind gets
    // the base settings copied and leaves this job's Settings unchanged.
    if (auto* source = dynamic_cast<const TJob_DriveImage*>(&other)) {
        Settings = source->Settings;
    }
}

// Reads in the order WriteLocalBody writes: the result block, then the fields as WriteSettings
// lays them out. Only the result block receives version.
void TJob_DriveImage::ReadLocalBody(TPrimitiveReader& reader, int32_t version) {
    ReadResultBlock(reader, version);
    Settings.SourceDrivesList = reader.ReadStringList();
    Settings.AutocleanOldBackups = reader.ReadBoolean();
    // The count is kept as text and goes unchanged into the tool's -keepversions parameter, so "3"
    // becomes -keepversions:3.
    Settings.NumberOfBackupVersionsToKeep = reader.ReadText();
    ReadDestinationBlock(reader);
    ReadSchedulingBlock(reader);
}

// The one field order for the local body and the remote file. ReadLocalBody and LoadRemoteJobFile
// read in this order, so a field added here must be added to both readers.
void TJob_DriveImage::WriteSettings(TPrimitiveWriter& writer, bool withSecrets) const {
    writer.WriteStringList(Settings.SourceDrivesList);
    writer.WriteBoolean(Settings.AutocleanOldBackups);
    writer.WriteText(Settings.NumberOfBackupVersionsToKeep);
    WriteDestinationBlock(writer, withSecrets);
    WriteSchedulingBlock(writer);
}

void TJob_DriveImage::WriteLocalBody(TPrimitiveWriter& writer) const {
    WriteResultBlock(writer);
    WriteSettings(writer);
}

// The remote file holds the header with RemoteVersion and the settings without secrets,
// enciphered. Unlike the local body, it has no result block.
bool TJob_DriveImage::SaveRemoteJobFile(const QString& path) const {
    TPrimitiveWriter writer;
    WriteHeader(writer, RemoteVersion, Kind());
    WriteSettings(writer, false);
    return WriteEncipheredFile(path, writer.Data());
}

// Returns false only when the enciphered file cannot be read. The header is read in every case;
// with LoadJobSettings false, Settings stay as they were and *destinationChanged is set false.
bool TJob_DriveImage::LoadRemoteJobFile(const QString& path, bool LoadJobSettings, bool* destinationChanged) {
    QByteArray plain;
    if (ReadEncipheredFile(path, plain) != TEncipheredReadResult::Ok)
        return false;
    TPrimitiveReader reader(plain);
    ReadHeader(reader);
    bool changed = false;
    if (LoadJobSettings) {
        Settings.SourceDrivesList = reader.ReadStringList();
        Settings.AutocleanOldBackups = reader.ReadBoolean();
        Settings.NumberOfBackupVersionsToKeep = reader.ReadText();
        // Only the destination block decides changed; a new drive list or version count does not
        // set it.
        changed = ReadRemoteDestinationBlock(reader);
        ReadRemoteSchedulingBlock(reader);
    }
    if (destinationChanged)
        *destinationChanged = changed;
    return true;
}

QJsonObject TJob_DriveImage::SettingsToJson() const {
    return QJsonObject{
        {QStringLiteral("SourceDrivesList"), QJsonArray::fromStringList(Settings.SourceDrivesList)},
        {QStringLiteral("AutocleanOldBackups"), Settings.AutocleanOldBackups},
        {QStringLiteral("NumberOfBackupVersionsToKeep"), Settings.NumberOfBackupVersionsToKeep},
    };
}

// ---- Operations ----

TJob_DriveImage::~TJob_DriveImage() {
    // A worker that is still running is cancelled and joined, because its lambda captures this and
    // must end before the object is gone.
    if (m_worker.joinable()) {
        Cancel();
        m_worker.join();
    }
}

bool TJob_DriveImage::ShareWithUser() const {
    // A blank or whitespace-only user name sends no -user parameter and no password, so the tool
    // connects as guest.
    return DestinationSettings.DestinationType == dtNetwork &&
           !DestinationSettings.Network.Username.trimmed().isEmpty();
}

namespace {

// "NAME:T" (a share's path quoted) and a share's login.
QStringList TargetParametersNamed(const TJob_DriveImage& job, const QString& name, const QString& target) {
    // A local target goes bare, as "-backupTarget:/mnt/disk/Job". A share target is quoted, as
    // -backupTarget:"//server/share/Job", and is followed by -user:NAME and -password:- when
    // ShareWithUser holds.
    if (job.DestinationSettings.DestinationType != dtNetwork)
        return {name + u':' + target};
    QStringList parameters{name + QStringLiteral(":\"") + target + u'"'};
    if (job.ShareWithUser())
        parameters << QStringLiteral("-user:") + job.DestinationSettings.Network.Username
                   << QStringLiteral("-password:-");
    return parameters;
}

} // namespace

QStringList TJob_DriveImage::TargetParameters(const QString& target) const {
    return TargetParametersNamed(*this, QStringLiteral("-backupTarget"), target);
}

QByteArray TJob_DriveImage::ToolInput() const {
    // One line, the password and a newline, to answer the "-password:-" the parameters add. A
    // password "pw" gives "pw\n".
    return ShareWithUser() ? DestinationSettings.Network.Password.toUtf8() + '\n' : QByteArray();
}

QStringList TJob_DriveImage::BackupParameters(const QString& target) const {
    // Sources are joined with commas: {"/dev/sda1", "/dev/sdb"} gives -include:/dev/sda1,/dev/sdb.
    // -allCritical and -quiet follow in every case.
    return TargetParameters(target) + QStringList{QStringLiteral("-include:") + Settings.SourceDrivesList.join(u','),
                                                  QStringLiteral("-allCritical"), QStringLiteral("-quiet")};
}

QStringList TJob_DriveImage::KeepVersionsParameters(const QString& target) const {
    // The deleting verb spells the name in lower case, except with a login.
    const QString name = ShareWithUser() ? QStringLiteral("-backupTarget") : QStringLiteral("-backuptarget");
    // With a count of "3", a local target gives -backuptarget:T, -keepversions:3 and -quiet.
    return TargetParametersNamed(*this, name, target) +
           QStringList{QStringLiteral("-keepversions:") + Settings.NumberOfBackupVersionsToKeep,
                       QStringLiteral("-quiet")};
}

QStringList TJob_DriveImage::RemoveParameters(const QString& target) const {
    // The same list as KeepVersionsParameters with zero versions kept. Remove uses it to have the
    // tool delete every version.
    const QString name = ShareWithUser() ? QStringLiteral("-backupTarget") : QStringLiteral("-backuptarget");
    return TargetParametersNamed(*this, name, target) +
           QStringList{QStringLiteral("-keepversions:0"), QStringLiteral("-quiet")};
}

QString TJob_DriveImage::ToolProgramToUse() const {
    // Search order: the ToolProgram seam, an executable beside the running program, then PATH.
    // When none is found, the bare name is returned and starting the process resolves it or fails.
    if (!ToolProgram.isEmpty())
        return ToolProgram;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vaultora-imagetool");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("vaultora-imagetool"));
    return found.isEmpty() ? QStringLiteral("vaultora-imagetool") : found;
}

const TElevation& TJob_DriveImage::ElevationToUse() const {
    // A single TPkexecElevation, built on first use, serves every job that sets no Elevation seam.
    static const TPkexecElevation pkexec;
    return Elevation ? *Elevation : pkexec;
}

TSleeper& TJob_DriveImage::SleeperToUse() const {
    return Sleeper ? *Sleeper : TSleeper::System();
}

TClock& TJob_DriveImage::ClockToUse() const {
    return Clock ? *Clock : TClock::System();
}

void TJob_DriveImage::WaitForWorker() {
    // Joining the running thread from itself makes std::thread::join throw
    // resource_deadlock_would_occur. The id check lets code on the worker call this without
    // joining itself.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

void TJob_DriveImage::StartWorker(std::function<void()> body) {
    // Waits for the previous worker first, because assigning to a joinable std::thread calls
    // std::terminate.
    WaitForWorker();
    m_worker = std::thread([this, body = std::move(body)] {
        // An exception leaving a thread would terminate the program, so every exception from body
        // becomes an error line in the job instead.
        try {
            body();
        } catch (const std::exception& error) {
            AddErrorLine(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            AddErrorLine(Tr(QStringLiteral("Unexpected error.")));
        }
        // 15. The interface takes jsNone as the sign that the worker is done with the job.
        JobStatus = jsNone;
        RequestRepaint();
    });
}

void TJob_DriveImage::Backup() {
    // StartOperation runs on the caller before the thread starts, so the job state is already set
    // when Backup returns.
    StartOperation(joBackup);
    AddToEventsLog(QStringLiteral("Starting the \"%s\" backup."), stJobName);
    StartWorker([this] {
        TDriveImageRun run(*this);
        run.Run();
    });
}

bool TJob_DriveImage::StoreNeedsRoot(const QString& target, bool write) const {
    // A share's store is the share user's, whoever runs the tool.
    if (DestinationSettings.DestinationType == dtNetwork)
        return false;
    // On a local destination, root is needed only when the store folder exists and the elevation
    // reports that this user cannot access it in the wanted mode. A missing store needs no root.
    const QString store = QDir(target).filePath(QString::fromLatin1(TImageStore::FolderName));
    return QFileInfo::exists(store) && !ElevationToUse().CanAccess(store, write);
}

void TJob_DriveImage::RemoveEmptyJobFolder(TStorageOperations& storage, const QString& target) {
    if (DestinationSettings.DestinationType != dtNetwork) {
        // rmdir fails on a folder that is not empty, so a local folder goes only when the store's
        // removal left it empty.
        QDir().rmdir(target);
        return;
    }
    // Only when nothing else was put there.
    QStringList folders, files;
    // A missing branch or a failed listing leaves the share folder in place.
    if (storage.Branch() && storage.Branch()->ListFolder(target, folders, files) && folders.isEmpty() &&
        files.isEmpty())
        storage.FileOperation(atRemoveRemoteEmptyFolder, QString(), target, 0, true);
}

bool TJob_DriveImage::Remove() {
    // 1.
    OptionsToJobOptions();
    JobOperation = joRemove;
    TStorageOperations storage(*this, Branches, Sleeper);
    // Either the job's folder or an error text, which IsConnectError tells apart; on an error
    // nothing is removed and the text goes to the events log.
    const QString folder = storage.ConnectToStorage();
    if (storage.IsConnectError(folder)) {
        App().EventsLog.AddToEventsLog(folder);
        return false;
    }
    // 2.
    const bool fileRemoved = storage.FileOperation(atRemoveRemoteFile, QString(), folder + App().RemoteJobFileExtension,
                                                   0, true) == orSuccess;
    // 3. The versions go only through the tool, which waits here: true means they are gone.
    bool removed = false;
    // Versions are deleted only with autoclean on, a last run without errors and a local, external
    // or network destination. Otherwise removed stays false even when the job file is gone.
    if (fileRemoved && Settings.AutocleanOldBackups && LastJobResult.ErrorsCount == 0 &&
        (DestinationSettings.DestinationType == dtLocalOrExternalDrive ||
         DestinationSettings.DestinationType == dtNetwork)) {
        const QString target = ImageTarget(folder);
        // Images written as root are deleted as root.
        const bool elevated = StoreNeedsRoot(target, true);
        removed = TDriveImageRun::RunToolToEnd(*this, elevated,
                                               QStringList{QStringLiteral("delete"), QStringLiteral("backup")} +
                                                   RemoveParameters(target)) == 0;
        // The job's folder held only the image store.
        if (removed)
            RemoveEmptyJobFolder(storage, target);
    }
    // 4.
    storage.DisconnectFromStorage();
    // False also when only the job file was removed.
    return removed;
}

bool TJob_DriveImage::ReadImageVersions(QList<TImageVersion>& versions, QString& error) {
    versions.clear();
    OptionsToJobOptions();
    TStorageOperations storage(*this, Branches, Sleeper);
    // The connection serves only to learn the job's folder and is closed before the tool runs; the
    // tool reaches the target on its own.
    const QString folder = storage.ConnectToStorage();
    if (storage.IsConnectError(folder)) {
        error = folder;
        return false;
    }
    storage.DisconnectFromStorage();
    QString program;
    QStringList arguments;
    // ToolCommand fills program and arguments, running the tool elevated when the store needs root
    // to be read.
    TDriveImageRun::ToolCommand(*this, StoreNeedsRoot(ImageTarget(folder), false),
                                QStringList{QStringLiteral("get"), QStringLiteral("versions")} +
                                    TargetParameters(ImageTarget(folder)),
                                program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // waitForFinished(-1) waits with no time limit. A start failure or a crash reports the
    // process's error string.
    if (!TDriveImageRun::StartTool(*this, process, program, arguments) || !process.waitForFinished(-1)) {
        error = Tr(QStringLiteral("ERROR:")) + u' ' + process.errorString();
        return false;
    }
    // Standard output and error are merged and decoded in the local 8-bit encoding. A version
    // takes two lines: "Version identifier: v1" followed by "Can recover: /dev/sda1, /dev/sdb2"
    // gives {"v1", {"/dev/sda1", "/dev/sdb2"}}.
    const QStringList lines = QString::fromLocal8Bit(process.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        static const QString IdMark = QStringLiteral("Version identifier: ");
        static const QString VolumesMark = QStringLiteral("Can recover: ");
        // The last line starting with ERROR is kept, and any such line makes the result false.
        if (lines.at(i).startsWith(u"ERROR"))
            error = lines.at(i);
        // lines.value(i + 1) yields an empty string past the end, so an identifier on the last
        // line is skipped rather than read out of range.
        if (!lines.at(i).startsWith(IdMark) || !lines.value(i + 1).startsWith(VolumesMark))
            continue;
        versions.append({lines.at(i).mid(IdMark.size()).trimmed(),
                         lines.at(i + 1).mid(VolumesMark.size()).trimmed().split(QStringLiteral(", "))});
    }
    // Success needs no ERROR line and exit code 0; the versions parsed so far stay in the list
    // either way.
    return error.isEmpty() && process.exitCode() == 0;
}

bool TJob_DriveImage::RecoverVolume(const QString& version, const QString& volume, const QString& output) {
    // Unlike Backup, this runs the tool on the calling thread and finishes the job state itself.
    StartOperation(joRestore);
    CurrentFileOperationType = atNone;
    TStorageOperations storage(*this, Branches, Sleeper);
    const QString folder = storage.ConnectToStorage();
    bool ok = false;
    if (!storage.IsConnectError(folder)) {
        const QString target = ImageTarget(folder);
        const QFileInfo written(output);
        // Root's images, or a device the user may not write: the tool runs as root.
        const bool elevated = StoreNeedsRoot(target, false) ||
                              !ElevationToUse().CanAccess(written.exists() ? output : written.absolutePath(), true);
        const int exit = TDriveImageRun::RunToolToEnd(
            *this, elevated,
            QStringList{QStringLiteral("start"), QStringLiteral("recovery"), QStringLiteral("-version:") + version} +
                TargetParameters(target) +
                QStringList{QStringLiteral("-itemSource:") + volume, QStringLiteral("-recoveryTarget:") + output,
                            QStringLiteral("-quiet")});
        // Errors logged during the run count as failure even when the tool exits with 0.
        ok = exit == 0 && LastJobResult.ErrorsCount == 0;
        // A positive exit code with no error logged gets an error line, so the job log shows why
        // the restore failed.
        if (exit > 0 && LastJobResult.ErrorsCount == 0)
            AddErrorLine(
                TrFormat(QStringLiteral("The drive image tool ended with the exit code %s."), {QString::number(exit)}));
        storage.DisconnectFromStorage();
    }
    // These closing steps run even after a failed connect; ok then stays false and the log says
    // the job finished with errors.
    const QString line = TrFormat(ok ? QStringLiteral("Restore job \"%s\" is finished.")
                                     : QStringLiteral("Restore job \"%s\" is finished with errors."),
                                  {stJobName});
    AddLogLine(line);
    AddEventtoBackupHistory(ok ? Tr(QStringLiteral("Restore job is finished."))
                               : Tr(QStringLiteral("Restore job is finished with errors.")),
                            false);
    App().EventsLog.AddToEventsLog(line);
    LastJobResult.EndTime = OleDate::Now();
    CurrentFileOperationProgress = 0;
    CurrentFileOperationPath.Clear();
    JobStatus = jsNone;
    // The local job file is not saved while the application is quitting.
    if (!App().IsQuitting)
        SaveLocalJobFileAtEndOfRun();
    return ok;
}
