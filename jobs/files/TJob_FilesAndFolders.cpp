/*
 * Keeps a files-and-folders job's settings in two versioned binary forms and runs its backup and
 * restore. The local job file holds the result block and then the settings. The stored job file at
 * the destination holds the restore-point list, the last run's lists and sizes, and then the
 * settings without secrets. ReadSettings and WriteSettings must keep the same field order, and
 * ReadSettings also accepts older versions. A restore starts with ReadRestorePoints on the calling
 * thread, which downloads and loads the stored job file, and then StartRestore hands the chosen
 * point to a worker. Backups and restores share the one m_worker thread, so StartWorker joins the
 * previous worker before it starts a new one.
 */
#include "jobs/files/TJob_FilesAndFolders.h"

#include "jobs/files/RestorePoints.h"
#include "jobs/files/TBackupRun.h"
#include "jobs/files/TRestoreRun.h"

#include "core/base/AtomicFile.h"
#include "core/base/OleDate.h"
#include "core/base/TClock.h"
#include "core/format/FileCipher.h"
#include "core/format/TEncipheredFileWriter.h"
#include "core/format/TPrimitiveReader.h"
#include "core/format/TPrimitiveWriter.h"
#include "core/settings/TAppGlobals.h"
#include "storage/TSleeper.h"

#include <QJsonArray>
#include <QtEndian>

TJob_FilesAndFolders::TJob_FilesAndFolders(const QString& JobName)
    : TJob(JobName) {
    // Called even for the default type so that NewSubfolderIsCreatedForEachBackup matches it from
    // the start.
    SetBackupType(Settings.Backup.BackupType);
}

void TJob_FilesAndFolders::CopySettingsFrom(const TJob& other) {
    TJob::CopySettingsFrom(other);
    // Settings are copied only from a job of the same kind; from any other job only the base
    // settings come over.
    if (auto* source = dynamic_cast<const TJob_FilesAndFolders*>(&other)) {
        Settings = source->Settings;
        // Goes through SetBackupType rather than the plain assignment above so the derived
        // subfolder flag follows the new type.
        SetBackupType(source->Settings.Backup.BackupType);
    }
}

void TJob_FilesAndFolders::SetBackupType(TBackupType type) {
    Settings.Backup.BackupType = type;
    // Every type except a mirror gets a fresh subfolder per backup; a mirror keeps updating one
    // folder.
    NewSubfolderIsCreatedForEachBackup = type != btSynchronization;
}

QString TJob_FilesAndFolders::IconName() const {
    switch (Settings.Backup.BackupType) {
    case btIncremental:
        return QStringLiteral("job-incremental");
    case btDifferential:
        return QStringLiteral("job-differential");
    case btFull:
        return QStringLiteral("job-full");
    case btSynchronization:
        return QStringLiteral("job-mirror");
    }
    // Reached when the stored type is outside the enum, since ReadSettings casts whatever number
    // the file holds.
    return QStringLiteral("job-incremental");
}

QString UpgradeVersion1SourceEntry(const QString& entry) {
    const qsizetype slash = entry.lastIndexOf(u'/');
    const bool hasExtension = entry.lastIndexOf(u'.') > slash;
    if (hasExtension)
        return entry;
    if (entry.endsWith(u'/'))
        return entry + u'*';
    return entry + QStringLiteral("/*");
}

void TJob_FilesAndFolders::ReadSettings(TPrimitiveReader& reader, int32_t version, bool remote) {
    QStringList sources = reader.ReadStringList();
    if (version == 1)
        for (QString& entry : sources)
            entry = UpgradeVersion1SourceEntry(entry);
    Settings.Sources.List = sources;
    // Versions 1 and 2 stored only an on/off flag, which maps to include-only or no filter; from
    // version 3 on the byte is the TFilterType itself.
    if (version <= 2)
        Settings.Sources.FilterType = reader.ReadBoolean() ? ftIncludeOnly : ftNoFilters;
    else
        Settings.Sources.FilterType = TFilterType(reader.ReadByte());
    Settings.Sources.Extensions = reader.ReadText();
    // Version 1 had three more fields here; they are read only to move past them and are then
    // dropped.
    if (version == 1) {
        reader.ReadStringList();
        reader.ReadBoolean();
        reader.ReadText();
    }
    // Reading the stored job file records whether its destination differs from the job's, and
    // LoadRemoteJobFile reports that to its caller.
    if (remote)
        m_remoteDestinationChanged = ReadRemoteDestinationBlock(reader);
    else
        ReadDestinationBlock(reader);
    SetBackupType(TBackupType(reader.ReadInt32()));
    Settings.Backup.PerformFullBackup_Condition = TPerformFullBackupCondition(reader.ReadInt32());
    Settings.Backup.PerformFullBackup_EveryCopies = reader.ReadInt32();
    Settings.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup = reader.ReadInt32();
    Settings.Backup.NumberFullCopiesToKeep = reader.ReadInt32();
    // Files before version 5 lack this flag, so it falls back to false.
    Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup = version >= 5 ? reader.ReadBoolean() : false;
    Settings.Compression.Enabled = reader.ReadBoolean();
    Settings.Compression.ProtectWithPassword = reader.ReadBoolean();
    // The stored job file holds no password (nor is one taken from an older file that does): the
    // job keeps its own, and a job opened from its storage asks for it.
    const QString password = reader.ReadText();
    if (!remote)
        Settings.Compression.Password = password;
    Settings.Compression.EncryptionMethod = uint8_t(reader.ReadInt32());
    Settings.Compression.CompressionLevel = uint8_t(reader.ReadInt32());
    Settings.Compression.NoCompressionExtensions = reader.ReadText();
    Settings.Compression.CreateIndividualZipForEachItem = reader.ReadBoolean();
    // Must stay last, matching WriteSchedulingBlock at the end of WriteSettings.
    if (remote)
        ReadRemoteSchedulingBlock(reader);
    else
        ReadSchedulingBlock(reader);
}

void TJob_FilesAndFolders::WriteSettings(TPrimitiveWriter& writer, bool withSecrets) const {
    writer.WriteStringList(Settings.Sources.List);
    // Written as one byte, which is the form ReadSettings expects from version 3 on.
    writer.WriteByte(Settings.Sources.FilterType);
    writer.WriteText(Settings.Sources.Extensions);
    WriteDestinationBlock(writer, withSecrets);
    writer.WriteInt32(Settings.Backup.BackupType);
    writer.WriteInt32(Settings.Backup.PerformFullBackup_Condition);
    writer.WriteInt32(Settings.Backup.PerformFullBackup_EveryCopies);
    writer.WriteInt32(Settings.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup);
    writer.WriteInt32(Settings.Backup.NumberFullCopiesToKeep);
    writer.WriteBoolean(Settings.Backup.RemoveOldBackupsBeforeStartingNewBackup);
    writer.WriteBoolean(Settings.Compression.Enabled);
    writer.WriteBoolean(Settings.Compression.ProtectWithPassword);
    // An empty text keeps the field's place in the layout, so readers of both files move through
    // it the same way.
    writer.WriteText(withSecrets ? Settings.Compression.Password : QString());
    writer.WriteInt32(Settings.Compression.EncryptionMethod);
    writer.WriteInt32(Settings.Compression.CompressionLevel);
    writer.WriteText(Settings.Compression.NoCompressionExtensions);
    writer.WriteBoolean(Settings.Compression.CreateIndividualZipForEachItem);
    WriteSchedulingBlock(writer);
}

void TJob_FilesAndFolders::ReadLocalBody(TPrimitiveReader& reader, int32_t version) {
    // The result block comes before the settings; WriteLocalBody writes them in the same order.
    ReadResultBlock(reader, version);
    ReadSettings(reader, version, false);
}

void TJob_FilesAndFolders::WriteLocalBody(TPrimitiveWriter& writer) const {
    WriteResultBlock(writer);
    WriteSettings(writer);
}

bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& path, const TRemoteBackupState& state) const {
    TPrimitiveWriter writer;
    WriteHeader(writer, RemoteVersion, Kind());
    writer.WriteStringList(state.MainBackupList);
    writer.WriteStringList(state.PreviousLocalFilesList);
    writer.WriteStringList(state.PreviousLocalFilesTimeList);
    writer.WriteStringList(state.PreviousLocalDirsList);
    writer.WriteInt64(state.SizeOfLastFullBackup);
    writer.WriteInt64(state.SizeOfAllIncrementsOrLastDifferentialCopy);
    // The settings go out without secrets because this file lives at the destination.
    WriteSettings(writer, false);
    return WriteEncipheredFile(path, writer.Data());
}

namespace {

// Example: the texts "ab" and "c" give 4 bytes of count, then 4+4 bytes for "ab" and 4+2 bytes for
// "c", 18 bytes in all. Whole 64 KiB pieces are handed to the writer, so the lists are never built
// as one buffer.
void WriteTexts(TEncipheredFileWriter& out, const TStringSequence& texts) {
    // The writer's format: a 32-bit count, then per text a 32-bit length and UTF-16LE units.
    QByteArray piece;
    piece.reserve(64 << 10);
    char number[4];
    qToLittleEndian<int32_t>(int32_t(texts.Count), number);
    piece.append(number, 4);
    for (qsizetype i = 0; i < texts.Count; ++i) {
        const QStringView text = texts.At(i);
        qToLittleEndian<int32_t>(int32_t(text.size()), number);
        piece.append(number, 4);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // On a little-endian host the UTF-16 units are already in file order and are copied in one
        // go.
        piece.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
#else
        for (const QChar unit : text) {
            char bytes[2];
            qToLittleEndian<uint16_t>(unit.unicode(), bytes);
            piece.append(bytes, 2);
        }
#endif
        // Flushes once the buffer passes 64 KiB; the final append after the loop sends the rest,
        // which can be just the count when the list is empty.
        if (piece.size() >= (64 << 10)) {
            out.Append(piece);
            piece.resize(0);
        }
    }
    out.Append(piece);
}

void ReadTexts(TPrimitiveReader& reader, const QByteArray& image, TStringTable& table) {
    // The table keeps the decoded file and records each text only by its offset and unit count, so
    // no text is copied into a QString here.
    table.SetStore(image);
    const int32_t count = reader.ReadListCount();
    table.Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t units = 0;
        // SkipText moves the reader past one text and returns where it starts, which keeps the
        // reader in step for the lists that follow.
        const qsizetype at = reader.SkipText(units);
        table.AddStored(at, units);
    }
}

} // namespace

// Writes the same layout as the other overload: the header and main list, the file and time lists
// through WriteTexts, then the rest. LoadRemoteJobFile can therefore read either one.
bool TJob_FilesAndFolders::SaveRemoteJobFile(const QString& path, const TRemoteBackupState& state,
                                             const TStringSequence& files, const TStringSequence& times) const {
    // The file is created with mode 0600, and its durability is that of a working copy; nothing is
    // in place until Commit succeeds.
    TEncipheredFileWriter out(path, 0600, TEncipheredFileWriter::TDurability::WorkingCopy);
    TPrimitiveWriter head;
    WriteHeader(head, RemoteVersion, Kind());
    head.WriteStringList(state.MainBackupList);
    out.Append(head.Data());
    WriteTexts(out, files);
    WriteTexts(out, times);
    TPrimitiveWriter tail;
    tail.WriteStringList(state.PreviousLocalDirsList);
    tail.WriteInt64(state.SizeOfLastFullBackup);
    tail.WriteInt64(state.SizeOfAllIncrementsOrLastDifferentialCopy);
    WriteSettings(tail, false);
    out.Append(tail.Data());
    return out.Commit();
}

bool TJob_FilesAndFolders::LoadRemoteJobFileLists(const QString& path, TRemoteBackupState& state, TStringTable& files,
                                                  TStringTable& times) {
    QByteArray plain;
    if (ReadEncipheredFile(path, plain) != TEncipheredReadResult::Ok)
        return false;
    TPrimitiveReader reader(plain);
    // The header is read by hand here rather than with ReadHeader: from version 4 on, one more
    // 32-bit value follows the version and is skipped.
    const int32_t version = reader.ReadInt32();
    if (version >= 4)
        reader.ReadInt32();
    state.MainBackupList = reader.ReadStringList();
    // These stay empty because their contents now live in the two tables.
    state.PreviousLocalFilesList.clear();
    state.PreviousLocalFilesTimeList.clear();
    ReadTexts(reader, plain, files);
    ReadTexts(reader, plain, times);
    // The settings that follow in the file are not read.
    state.PreviousLocalDirsList = reader.ReadStringList();
    state.SizeOfLastFullBackup = reader.ReadInt64();
    state.SizeOfAllIncrementsOrLastDifferentialCopy = reader.ReadInt64();
    // No settings were read, so no destination change can be reported.
    m_remoteDestinationChanged = false;
    return true;
}

bool TJob_FilesAndFolders::LoadRemoteJobFile(const QString& path, bool LoadJobSettings, TRemoteBackupState& state,
                                             bool* destinationChanged) {
    QByteArray plain;
    if (ReadEncipheredFile(path, plain) != TEncipheredReadResult::Ok)
        return false;
    TPrimitiveReader reader(plain);
    const int32_t version = ReadHeader(reader);
    state.MainBackupList = reader.ReadStringList();
    state.PreviousLocalFilesList = reader.ReadStringList();
    state.PreviousLocalFilesTimeList = reader.ReadStringList();
    state.PreviousLocalDirsList = reader.ReadStringList();
    state.SizeOfLastFullBackup = reader.ReadInt64();
    state.SizeOfAllIncrementsOrLastDifferentialCopy = reader.ReadInt64();
    // Cleared first so that a call that skips the settings reports no change instead of a stale
    // one from an earlier read.
    m_remoteDestinationChanged = false;
    if (LoadJobSettings)
        ReadSettings(reader, version, true);
    if (destinationChanged)
        *destinationChanged = m_remoteDestinationChanged;
    return true;
}

QJsonObject TJob_FilesAndFolders::SettingsToJson() const {
    const TSpecificSettings& s = Settings;
    return QJsonObject{
        {QStringLiteral("Sources"), QJsonObject{{QStringLiteral("List"), QJsonArray::fromStringList(s.Sources.List)},
                                                {QStringLiteral("FilterType"), int(s.Sources.FilterType)},
                                                {QStringLiteral("Extensions"), s.Sources.Extensions}}},
        {QStringLiteral("Backup"),
         QJsonObject{
             {QStringLiteral("BackupType"), int(s.Backup.BackupType)},
             {QStringLiteral("PerformFullBackup_Condition"), int(s.Backup.PerformFullBackup_Condition)},
             {QStringLiteral("PerformFullBackup_EveryCopies"), s.Backup.PerformFullBackup_EveryCopies},
             {QStringLiteral("PerformFullBackup_SumExceedsPercentOfFullBackup"),
              s.Backup.PerformFullBackup_SumExceedsPercentOfFullBackup},
             {QStringLiteral("NumberFullCopiesToKeep"), s.Backup.NumberFullCopiesToKeep},
             {QStringLiteral("RemoveOldBackupsBeforeStartingNewBackup"),
              s.Backup.RemoveOldBackupsBeforeStartingNewBackup},
         }},
        {QStringLiteral("Compression"),
         QJsonObject{
             {QStringLiteral("Enabled"), s.Compression.Enabled},
             {QStringLiteral("ProtectWithPassword"), s.Compression.ProtectWithPassword},
             {QStringLiteral("PasswordIsSet"), !s.Compression.Password.isEmpty()},
             {QStringLiteral("EncryptionMethod"), int(s.Compression.EncryptionMethod)},
             {QStringLiteral("CompressionLevel"), int(s.Compression.CompressionLevel)},
             {QStringLiteral("NoCompressionExtensions"), s.Compression.NoCompressionExtensions},
             {QStringLiteral("CreateIndividualZipForEachItem"), s.Compression.CreateIndividualZipForEachItem},
         }},
    };
}

// ---- Operations ----

TJob_FilesAndFolders::~TJob_FilesAndFolders() {
    // Cancels and joins before the members go away, since the worker still uses this job and
    // destroying a joinable std::thread calls std::terminate.
    if (m_worker.joinable()) {
        Cancel();
        m_worker.join();
    }
}

void TJob_FilesAndFolders::WaitForWorker() {
    // The id check matters when this runs on the worker itself: a thread that joins itself makes
    // join throw.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
}

void TJob_FilesAndFolders::StartWorker(std::function<void()> body) {
    // Assigning to m_worker while it still holds a joinable thread would terminate the program, so
    // the previous worker must have ended first.
    WaitForWorker();
    m_worker = std::thread([this, body = std::move(body)] {
        // Exceptions are logged here because one that escaped the thread function would terminate
        // the process.
        try {
            body();
        } catch (const std::exception& error) {
            AddErrorLine(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            AddErrorLine(Tr(QStringLiteral("Unexpected error.")));
        }
        // The interface takes jsNone as the sign that the worker is done with the job.
        JobStatus = jsNone;
        RequestRepaint();
    });
}

void TJob_FilesAndFolders::Backup() {
    StartOperation(joBackup);
    AddToEventsLog(QStringLiteral("Starting the \"%s\" backup."), stJobName);
    StartWorker([this] {
        // Runs that have no test seams set fall back to the system sleeper and clock.
        TBackupRun run(*this, Sleeper ? *Sleeper : TSleeper::System(), Clock ? *Clock : TClock::System(), Branches);
        run.Run();
    });
}

bool TJob_FilesAndFolders::Remove() {
    OptionsToJobOptions();
    JobOperation = joRemove;
    TStorageOperations storage(*this, Branches, Sleeper);
    const QString folder = storage.ConnectToStorage();
    // ConnectToStorage returns either the destination folder or an error text, and IsConnectError
    // tells which.
    if (storage.IsConnectError(folder)) {
        App().EventsLog.AddToEventsLog(folder);
        return false;
    }
    bool removed = storage.FileOperation(atRemoveRemoteFile, QString(), folder + App().RemoteJobFileExtension, 0,
                                         true) == orSuccess;
    // The short-circuit leaves the folder in place when removing the stored job file failed. The
    // connection is closed in either case.
    removed = removed && storage.FileOperation(atRemoveRemoteNotEmptyFolder, QString(), folder, 0, true) == orSuccess;
    storage.DisconnectFromStorage();
    return removed;
}

TRestoreListing TJob_FilesAndFolders::ReadRestorePoints() {
    TRestoreListing listing;
    // 1.
    JobStatus = jsRunning;
    JobOperation = joReadRestorePoints;
    CurrentFileOperationType = atNone;
    // Only step 2 is missing from this numbering.
    CurrentFileOperationPath.Clear();
    OptionsToJobOptions();
    // 3.
    LastJobResult.Cancelled = false;
    LastJobResult.ErrorsCount = 0;
    LastJobResult.WarningsCount = 0;
    LastJobResult.Log.clear();
    // 4.
    TStorageOperations storage(*this, Branches, Sleeper);
    const QString folder = storage.ConnectToStorage();
    if (storage.IsConnectError(folder)) {
        listing.Error =
            Tr(QStringLiteral("Unable to connect to the backup storage.")) + QStringLiteral("\r\n") + folder;
        JobStatus = jsNone;
        return listing;
    }
    // 5.
    const QString temp = JobOptions.General.PathForTempFiles;
    CreateFolderPath(temp + u'/' + stJobName, 0700);
    AddLogLine(Tr(QStringLiteral("Reading the list of restore points.")));
    const QString storedCopy = temp + u'/' + stJobName + App().RemoteJobFileExtension;
    // The stored job file is copied into the temporary folder created just above and loaded from
    // there.
    const bool downloaded = storage.FileOperation(atCopyFromRemoteToLocalFile, storedCopy,
                                                  folder + App().RemoteJobFileExtension, 0, true) == orSuccess;
    // A successful copy of _startflag.vll is read as a last run that was interrupted; when the
    // flag is absent the copy fails and the run counts as complete.
    const bool interrupted =
        storage.FileOperation(atCopyFromRemoteToLocalFile, temp + u'/' + stJobName + QStringLiteral("/_startflag.vll"),
                              folder + QStringLiteral("/_startflag.vll"), 0, false) == orSuccess;
    storage.DisconnectFromStorage();
    CurrentFileOperationType = atNone;
    CurrentFileOperationPath.Clear();
    // 6.
    TRemoteBackupState state;
    bool loaded = false;
    if (downloaded) {
        // Damaged data is handled the same way as a failed download: the temporary files go and
        // the job returns to idle.
        try {
            loaded = LoadRemoteJobFile(storedCopy, false, state);
        } catch (const TDecodeError&) {
            loaded = false;
        }
    }
    if (!loaded) {
        listing.Error = TrFormat(QStringLiteral("Unable to copy the job file \"%s\" from the backup directory."),
                                 {stJobName + App().RemoteJobFileExtension});
        DeleteTempFiles();
        JobStatus = jsNone;
        return listing;
    }
    // 7. The restore follows the type recorded at the destination.
    TBackupType type;
    // The first entry of the restore-point list is a marker that holds the type; when it cannot be
    // read, the job's own type stays.
    if (!state.MainBackupList.isEmpty() && BackupTypeFromMarker(state.MainBackupList.first(), type))
        SetBackupType(type);
    listing.Mirror = Settings.Backup.BackupType == btSynchronization;
    // 8.
    if (interrupted && listing.Mirror) {
        JobStatus = jsCancelling;
        listing.Error =
            TrFormat(QStringLiteral("Last backup job was cancelled, so %s is not able to restore your files. "
                                    "Please copy the backup folder \"%s\" from the storage manually."),
                     {QString::fromUtf16(TAppGlobals::ApplicationTitle), stJobName});
        AddErrorLine(listing.Error);
        // CancelRestore sets the status back to jsNone, logs the cancellation and deletes the
        // temporary files.
        CancelRestore();
        return listing;
    }
    // 9.
    if (!state.MainBackupList.isEmpty())
        state.MainBackupList.removeFirst();
    listing.Raw = state.MainBackupList;
    // A mirror leaves Points empty because it is restored whole.
    if (!listing.Mirror) {
        for (const QString& entry : std::as_const(state.MainBackupList))
            listing.Points.append(QString(entry).replace(u';', u':'));
        AddLogLine(Tr(QStringLiteral("Choosing the restore point.")));
    }
    // Kept so that StartRestore can log the chosen point by its index. The job stays in jsRunning
    // until the restore starts or is cancelled.
    m_restorePoints = listing.Points;
    listing.Ok = true;
    return listing;
}

void TJob_FilesAndFolders::CancelRestore() {
    JobStatus = jsNone;
    DeleteTempFiles();
    AddLogLine(Tr(QStringLiteral("Restore is cancelled.")));
    AddToEventsLog(QStringLiteral("\"%s\" restore is cancelled."), stJobName);
    AddEventtoBackupHistory(Tr(QStringLiteral("Restore is cancelled.")), false);
    LastJobResult.Cancelled = true;
    LastJobResult.EndTime = OleDate::Now();
    // The local job file is not saved while the application is quitting.
    if (!App().IsQuitting)
        SaveLocalJobFileAtEndOfRun();
}

void TJob_FilesAndFolders::StartRestore(const QString& OutPath, const QString& password, int ListIndex) {
    // The bounds check guards only the log line; -1, used for a mirror, logs nothing, and the
    // index is passed on unchanged.
    if (ListIndex >= 0 && ListIndex < m_restorePoints.size())
        AddLogLine(Tr(QStringLiteral("Chosen restore point:")) + u' ' + m_restorePoints.at(ListIndex));
    // Arguments are captured by value because the worker outlives this call.
    StartWorker([this, OutPath, password, ListIndex] {
        TRestoreRun run(*this, Sleeper ? *Sleeper : TSleeper::System(), Branches);
        run.Run(OutPath, password, ListIndex);
    });
}
