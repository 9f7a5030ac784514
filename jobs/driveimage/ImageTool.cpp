/*
 * Implements the image tool's command-line verbs: it splits the arguments into a two-word verb and
 * "-name:value" parameters, then backs volumes up into an image store, deletes old versions, lists
 * versions, recovers one volume to a device or file, or asks a running operation to stop. Each
 * verb that changes or reads a store for recovery takes two locks in this order: a per-user
 * operation lock in a runtime folder, then the store's own lock. Long loops check between batches
 * of chunks for a stop file named after their process. A backup reads each volume (through an LVM
 * snapshot when it is mounted read-write) in batches that two threads hash, compress and store,
 * writes one manifest per volume into a version folder under tmp/, and renames that folder into
 * versions/ only after syncing. Recovery fetches each chunk by hash, checks its content against
 * the hash and writes it at its offset.
 */
#include "jobs/driveimage/ImageTool.h"

#include "jobs/driveimage/ImageSnapshot.h"
#include "jobs/driveimage/ImageStore.h"
#include "jobs/driveimage/ImageTestPoints.h"
#include "jobs/driveimage/ImageVolumes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <zstd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using TSay = std::function<void(const QString&)>;

// Chunks read (and compressed by two threads) per step; the stop request is checked between steps.
constexpr size_t BatchChunks = 16;

// Must run right after the failing call, before anything else can change errno.
QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The file-name bytes the POSIX calls below take.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

void SayError(const TSay& say, const QString& text) {
    say(QStringLiteral("ERROR - ") + text);
}

void Banner(const TSay& say) {
    say(QStringLiteral("Backup command-line tool [Version 1.0]"));
    say(QStringLiteral("Copyright (C) Vaultora developers."));
    say(QString());
}

// "-name:value" parameters by lower-case name, and the switches ("-quiet") with an empty value.
struct TParameters {
    // Keyed by the lower-cased name. A repeated parameter keeps its last value, because insert
    // replaces the earlier one.
    QHash<QString, QString> Values;
    // The last argument that is not a parameter; RunImageTool refuses the command line when it is
    // non-empty.
    QString Unknown;
    bool Has(const char* name) const { return Values.contains(QString::fromLatin1(name)); }
    QString Value(const char* name) const { return Values.value(QString::fromLatin1(name)); }
};

TParameters ParseParameters(const QStringList& args) {
    TParameters parameters;
    for (const QString& arg : args) {
        if (!arg.startsWith(u'-') || arg.size() < 2) {
            parameters.Unknown = arg;
            continue;
        }
        const qsizetype colon = arg.indexOf(u':');
        // For "-ab:c" the colon is at 3, and mid(1, 2) gives "ab".
        const QString name = (colon < 0 ? arg.mid(1) : arg.mid(1, colon - 1)).toLower();
        QString value = colon < 0 ? QString() : arg.mid(colon + 1);
        // Only one pair of surrounding quotes is removed. A value of a single quote character
        // stays as it is, because of the size check.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        parameters.Values.insert(name, value);
    }
    return parameters;
}

// The one operation of this user that runs now: its lock file names the process and its store, and
// "stop job" asks it to stop with a file named after its process.
class TOperationLock {
public:
    // Only a taken lock removes this process's stop file. Closing the descriptor frees the flock,
    // which is what StopJob waits for.
    ~TOperationLock() {
        if (m_fd >= 0) {
            ::unlink(Native(StopFile(::getpid())).constData());
            ::close(m_fd);
        }
    }
    static QString LockFile() { return ImageToolRuntimeFolder() + QStringLiteral("/operation.lock"); }
    static QString StopFile(pid_t pid) { return ImageToolRuntimeFolder() + QStringLiteral("/stop-%1").arg(pid); }

    // Opens or creates the lock file owner-only, refusing a symbolic link, and takes an exclusive
    // flock without waiting. Returns false when the file cannot be opened or another process holds
    // the lock; then m_fd stays -1. This code does not remove the lock file, so every run locks
    // the same file.
    bool Take(const QString& store) {
        const int fd = ::open(Native(LockFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        // A request left for an earlier process of the same number is not meant for this one.
        ::unlink(Native(StopFile(::getpid())).constData());
        // The process number on the first line, then the store root. StopJob reads only the
        // leading number.
        const QByteArray content = QByteArray::number(::getpid()) + '\n' + Native(store) + '\n';
        // Should this fail, the lock still holds; only "stop job" cannot find this run.
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, content.constData(), size_t(content.size()), 0);
        return true;
    }
    // A stop request is simply the existence of the file named after this process, which StopJob
    // creates.
    bool StopRequested() const { return ::access(Native(StopFile(::getpid())).constData(), F_OK) == 0; }

private:
    // -1 while no lock is held; the destructor acts only otherwise.
    int m_fd = -1;
};

// The login of a share target: -user:NAME and -password:- (the password is the first line of
// standard input). A password is never taken from the command line, where every user of the
// computer can read it.
struct TCredentials {
    QString User;
    QString Password;
};

// The loop runs while the line holds at most this many bytes, so at most 4097 bytes are kept. A
// longer line is cut there, and its rest stays unread in the input.
constexpr qsizetype MaxPasswordLine = 4096;

QString ReadPasswordLine() {
    // Typed at a terminal, it is not shown.
    termios saved{};
    // Echo is changed only when standard input is a terminal whose settings could be read, and the
    // same saved settings are restored afterwards.
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Only ECHO is cleared. Canonical mode stays on, so a terminal still delivers the input
        // once the line is complete.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    // Byte by byte: nothing after the line is taken from the input.
    while (line.size() <= MaxPasswordLine) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // A read interrupted by a signal is retried rather than ending the line.
        if (n < 0 && errno == EINTR)
            continue;
        // End of input, a read error or the newline ends the line; the newline is not kept.
        if (n <= 0 || c == '\n')
            break;
        line.append(c);
    }
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // A line ending in CRLF loses its carriage return too.
    if (line.endsWith('\r'))
        line.chop(1);
    const QString password = QString::fromUtf8(line);
    // The raw bytes are overwritten once they have been converted.
    line.fill('\0');
    return password;
}

// An error only for a -password value other than "-". A bare "-password" has an empty value, so it
// is refused too. Without -password, Password stays empty, and User may be empty as well.
bool TakeCredentials(const TParameters& parameters, TCredentials& credentials, const TSay& say) {
    credentials.User = parameters.Value("user");
    if (parameters.Has("password") && parameters.Value("password") != u'-') {
        SayError(say, QStringLiteral("A password is read from standard input only: give -password:- and write it "
                                     "as the first line of the input."));
        return false;
    }
    if (parameters.Has("password"))
        credentials.Password = ReadPasswordLine();
    return true;
}

// Reaches the target of the store (a share's session); false with the reason in error.
bool OpenStore(TImageStore& store, const QString& target, QString& error) {
    QString why;
    if (store.Open(why))
        return true;
    // The reason comes from the files layer, which the header says holds no secret.
    error = QStringLiteral("Unable to connect to the backup target %1: %2").arg(target, why);
    return false;
}

// The store at target, opened with the share login (whose password is cleared here); null after
// saying why it could not be opened.
std::unique_ptr<TImageStore> OpenStoreOrSay(const QString& target, TCredentials& credentials, const TSay& say) {
    // The password goes into the files object, and the caller's copy is cleared at once, whether
    // or not Open then succeeds.
    auto store = std::make_unique<TImageStore>(target, ImageFilesFor(target, credentials.User, credentials.Password));
    credentials.Password.clear();
    QString error;
    if (!OpenStore(*store, target, error)) {
        SayError(say, error);
        return nullptr;
    }
    return store;
}

// Creates the folder with mode 0700 or accepts an existing one. It returns true only when lstat
// shows a real directory owned by the effective user, so a link or another user's folder is
// refused.
bool MakeRuntimeFolder() {
    const QString folder = ImageToolRuntimeFolder();
    if (::mkdir(Native(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // In a shared folder (/tmp) it must be this user's own folder, not a planted link.
    return ::lstat(Native(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// Loops over short reads. It returns false on an error, or when the end is reached (n == 0) before
// size bytes were read.
bool ReadAll(int fd, char* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Loops over short writes. A write of zero bytes counts as failure, so the loop cannot spin
// forever.
bool WriteAll(int fd, const char* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Compares the buffer with itself shifted by one byte: when the first byte is zero and each byte
// equals the next, all are zero. Size 1 compares 0 bytes, so only data[0] is checked, and an empty
// buffer counts as zero.
bool IsAllZero(const char* data, size_t size) {
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

// Prints a line only when the whole-number percentage changes. For example, done 3 of 7 shows 42%,
// and a total of 0 shows 100%.
class TProgress {
public:
    TProgress(const TSay& say, QString prefix)
        : m_say(say)
        , m_prefix(std::move(prefix)) {}
    void Show(uint64_t done, uint64_t total) {
        const int percent = total == 0 ? 100 : int(done * 100 / total);
        if (percent == m_last)
            return;
        m_last = percent;
        m_say(m_prefix + QStringLiteral(", copied (%1%).").arg(percent));
    }

private:
    // A reference: the TSay passed in must outlive this object, which holds here because each is a
    // local of the same call.
    const TSay& m_say;
    QString m_prefix;
    int m_last = -1;
};

// Totals over all volumes of one backup: the chunks this run wrote and their compressed bytes.
// Chunks already present are not counted.
struct TBackupCounts {
    qint64 NewChunks = 0;
    qint64 NewBytes = 0;
};

// One chunk of a batch as the two compressing threads see it.
struct TSlot {
    QByteArray Data;
    TChunkRef Ref;
    bool Stored = false; // written by this run
    // The compressed frame's size, set only when Stored is.
    qint64 Bytes = 0;
    // Non-empty means this chunk failed. The main thread reads it only after the helper thread has
    // been joined.
    QString Error;
};

// Runs on two threads at once, on different slots, each with its own compression context. The
// store and its files object are shared. An all-zero chunk is only marked, and is not hashed. Any
// other chunk is hashed, and is skipped when a file of that hash already exists, which is how
// identical chunks are stored once. Otherwise the chunk's folder is made, and the data is
// compressed and written.
void StoreSlot(const TImageStore& store, TSlot& slot, ZSTD_CCtx* context) {
    if (IsAllZero(slot.Data.constData(), size_t(slot.Data.size()))) {
        slot.Ref.Zero = true;
        return;
    }
    slot.Ref.Hash = HashOfBytes(slot.Data.constData(), size_t(slot.Data.size()));
    const QString path = store.ChunkPath(slot.Ref.Hash);
    TImageFiles& files = store.Files();
    // A chunk file exists only complete: it is renamed into place when written, and it is on disk
    // before any version names it (one flush of the store per version). What a run cut short by
    // a power loss left unflushed, the next run removes before it relies on any chunk.
    if (files.Exists(path))
        return;
    // The two-character subfolder under chunks/. EEXIST is accepted because another slot or an
    // earlier run may have made it.
    const QString folder = path.left(path.lastIndexOf(u'/'));
    if (const int failure = files.MakeFolder(folder); failure != 0 && failure != EEXIST) {
        slot.Error = files.ErrorText(failure);
        return;
    }
    const QByteArray frame = CompressChunk(slot.Data.constData(), size_t(slot.Data.size()), context);
    // CompressChunk returns an empty frame on failure.
    if (frame.isEmpty()) {
        slot.Error = QStringLiteral("compression failed");
        return;
    }
    // WriteFile fills slot.Error when it fails, so no message is set here.
    if (!files.WriteFile(path, frame, slot.Error))
        return;
    slot.Stored = true;
    slot.Bytes = frame.size();
}

// Stopped is kept apart from Failed so the caller can return itStopped.
enum class TVolumeResult { Done, Failed, Stopped };

// Reads the whole device chunk by chunk, filling the manifest and adding to counts. It returns
// Failed after saying why when opening, sizing, reading or storing fails. It returns Stopped when
// a stop is requested before a batch; the manifest then holds only the chunks read so far.
TVolumeResult BackupVolume(const TImageStore& store, const TImageVolume& volume, const TOperationLock& operation,
                           const TSay& say, TImageManifest& manifest, TBackupCounts& counts) {
    const int fd = ::open(Native(volume.Device).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            say(QStringLiteral("Access denied. You must be a member of the disk group or run the tool as root to "
                               "read %1.")
                    .arg(volume.Name));
        else
            SayError(say, QStringLiteral("Unable to open %1: %2").arg(volume.Device, SystemError()));
        return TVolumeResult::Failed;
    }
    // The size comes from seeking to the end, which works for block devices as well as files.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        SayError(say, QStringLiteral("Unable to read the size of %1: %2").arg(volume.Device, SystemError()));
        ::close(fd);
        return TVolumeResult::Failed;
    }
    // The Device written here is the device actually read; StartBackup overwrites it with the
    // volume's own device.
    manifest.VolumeSize = uint64_t(end);
    manifest.Source = volume.Name;
    manifest.Device = volume.Device;
    manifest.TimeMs = QDateTime::currentMSecsSinceEpoch();
    // Rounds up: a 600 KiB volume with 256 KiB chunks gives 3 chunks, the last holding 88 KiB.
    const size_t count = size_t((manifest.VolumeSize + manifest.ChunkSize - 1) / manifest.ChunkSize);
    manifest.Chunks.reserve(count);
    // One compression context per thread, so neither thread uses the other's.
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> first(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> second(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    TProgress progress(say, QStringLiteral("Creating a backup of volume %1").arg(volume.Name));
    progress.Show(0, count);
    // The slots are reused by every batch; each slot is reset before its read, so Ref, Stored and
    // Error from the previous batch do not carry over.
    std::vector<TSlot> slots(BatchChunks);
    TVolumeResult result = TVolumeResult::Done;
    for (size_t start = 0; start < count; start += BatchChunks) {
        ImagePausePoint(
            "backup-batch", [&](const char* text) { say(QString::fromUtf8(text)); },
            [&] { return operation.StopRequested(); });
        // Checked only before a batch starts, so a batch once begun finishes. Chunks stored by
        // earlier batches stay on disk, with no version naming them.
        if (operation.StopRequested()) {
            result = TVolumeResult::Stopped;
            break;
        }
        // The last batch may be short: 20 chunks make batches of 16 and 4.
        const size_t inBatch = std::min(BatchChunks, count - start);
        for (size_t k = 0; k < inBatch; ++k) {
            TSlot& slot = slots[k];
            slot = TSlot();
            slot.Data.resize(qsizetype(manifest.SizeOfChunk(start + k)));
            // The offset is computed in 64 bits, so volumes over 4 GiB do not wrap.
            if (!ReadAll(fd, slot.Data.data(), size_t(slot.Data.size()), uint64_t(start + k) * manifest.ChunkSize)) {
                SayError(say, QStringLiteral("Unable to read %1: %2").arg(volume.Device, SystemError()));
                ::close(fd);
                return TVolumeResult::Failed;
            }
        }
        // Both cores: the other thread takes the odd chunks of the batch.
        std::thread helper([&] {
            // The lambda captures slots, inBatch and the contexts by reference; none of them
            // change until the join.
            for (size_t k = 1; k < inBatch; k += 2)
                StoreSlot(store, slots[k], second.get());
        });
        // The main thread takes the even slots with the first context.
        for (size_t k = 0; k < inBatch; k += 2)
            StoreSlot(store, slots[k], first.get());
        // Joined before any slot is read, so both threads' results are complete.
        helper.join();
        // Refs are appended in slot order, so a chunk's index in the manifest times ChunkSize is
        // its offset. The first slot with an error ends the volume.
        for (size_t k = 0; k < inBatch; ++k) {
            if (!slots[k].Error.isEmpty()) {
                SayError(say, QStringLiteral("Unable to write a chunk to %1: %2").arg(store.Root(), slots[k].Error));
                ::close(fd);
                return TVolumeResult::Failed;
            }
            manifest.Chunks.push_back(slots[k].Ref);
            if (slots[k].Stored) {
                ++counts.NewChunks;
                counts.NewBytes += slots[k].Bytes;
                ImageCrashPoint("backup-chunk");
            }
        }
        // Progress counts chunks, not bytes.
        progress.Show(start + inBatch, count);
    }
    ::close(fd);
    return result;
}

// Steps, in order: credentials; volume names; runtime folder; store open and create; operation
// lock, then store lock; clearing an unfinished run; resolving every volume; the version folder
// under tmp/; one manifest per volume; sync; rename into versions/.
int StartBackup(const TParameters& parameters, const TSay& say, TLvmTools& lvm) {
    const QString target = parameters.Value("backuptarget");
    TCredentials credentials;
    if (!TakeCredentials(parameters, credentials, say))
        return itUsage;
    QStringList names;
    // Names are trimmed and deduplicated: "/dev/a, /dev/a,/dev/b" gives /dev/a and /dev/b.
    for (const QString& item : parameters.Value("include").split(u',', Qt::SkipEmptyParts))
        if (!names.contains(item.trimmed()))
            names.append(item.trimmed());
    if (target.isEmpty() || names.isEmpty()) {
        SayError(say, QStringLiteral("The backup target and the volumes to include (-backupTarget, -include) are "
                                     "required."));
        return itUsage;
    }
    // The store is built before any check of the runtime folder; the password is cleared right
    // after.
    TImageStore store(target, ImageFilesFor(target, credentials.User, credentials.Password));
    credentials.Password.clear();
    QString error;
    TOperationLock operation;
    if (!MakeRuntimeFolder()) {
        SayError(say, QStringLiteral("Unable to use the folder %1.").arg(ImageToolRuntimeFolder()));
        return itFailed;
    }
    // Create runs only after Open succeeds.
    const bool created = OpenStore(store, target, error) && store.Create(error);
    // The store lock is tried only once the operation lock is held. If the store lock fails, the
    // operation lock is freed by the destructor on return.
    const bool locked = created && operation.Take(store.Root()) && store.Lock();
    // Printed after both attempts, so that whatever is reported next follows the banner.
    Banner(say);
    if (!created) {
        SayError(say, error);
        return itFailed;
    }
    if (!locked) {
        say(QStringLiteral("Another backup or recovery operation is in progress."));
        return itFailed;
    }
    // A version folder still being built is what an unfinished run leaves; its chunks may not
    // have reached the disk, so the chunks no version names go before this run reuses any.
    if (!store.Files().List(store.TempFolder()).empty()) {
        store.ClearTemporaries();
        QString garbage;
        // A failed collection is reported, but the backup goes on.
        if (store.CollectGarbage(garbage) < 0)
            SayError(say, QStringLiteral("Unable to clear what an unfinished run left: %1").arg(garbage));
    }
    // Every volume is resolved before any is read, so one unknown name fails the run before a
    // version folder exists.
    std::vector<TImageVolume> volumes;
    for (const QString& name : std::as_const(names)) {
        TImageVolume volume;
        if (!ResolveImageVolume(name, volume, error)) {
            SayError(say, error);
            return itFailed;
        }
        volumes.push_back(volume);
    }
    TImageFiles& files = store.Files();
    const QString id = store.NewVersionId();
    // Under tmp/, the folder is not a version until it is renamed into versions/.
    const QString building = store.TempFolder() + u'/' + id;
    // MakeFolder returns a nonzero error number on failure.
    if (const int failure = files.MakeFolder(building)) {
        SayError(say, QStringLiteral("Unable to create the folder %1: %2").arg(building, files.ErrorText(failure)));
        return itFailed;
    }
    // The mark of a run in progress is on disk before any of its chunks.
    files.SyncFolder(store.TempFolder());
    say(QStringLiteral("Creating a backup of volume(s) %1 to %2.").arg(names.join(QStringLiteral(", ")), target));
    TBackupCounts counts;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const TImageVolume& volume = volumes[i];
        // What is read: a snapshot of the volume where LVM can take one. The manifest still names
        // the volume itself.
        TImageSnapshot snapshot(lvm, say);
        // A copy of the volume in which only Device may change, so the snapshot is read under the
        // volume's name.
        TImageVolume read = volume;
        // A snapshot is tried only for a volume mounted read-write; if Take fails, the warning
        // below is printed instead.
        if (volume.MountedReadWrite && snapshot.Take(volume))
            read.Device = snapshot.Device();
        else if (volume.MountedReadWrite)
            say(QStringLiteral("The volume %1 is mounted read-write at %2: its image is crash-consistent only.")
                    .arg(volume.Name, volume.MountPoint));
        TImageManifest manifest;
        const TVolumeResult result = BackupVolume(store, read, operation, say, manifest, counts);
        // BackupVolume stored the device it read; the manifest names the volume's own device
        // instead.
        manifest.Device = volume.Device;
        // Removed after every volume, whatever the result, and before the next volume's snapshot
        // is taken.
        snapshot.Remove();
        if (result != TVolumeResult::Done) {
            // The manifests written so far go with the folder. The chunks stay for a later garbage
            // collection.
            files.RemoveTree(building);
            if (result == TVolumeResult::Stopped) {
                say(QStringLiteral("The backup operation was stopped before completing."));
                return itStopped;
            }
            return itFailed;
        }
        // Manifests are named by position (0.manifest, 1.manifest, ...), which gives ReadVersion
        // its file order.
        if (!files.WriteFileDurably(building + QStringLiteral("/%1.manifest").arg(i), EncodeManifest(manifest),
                                    error)) {
            SayError(say, QStringLiteral("Unable to write the manifest of %1: %2").arg(volume.Name, error));
            files.RemoveTree(building);
            return itFailed;
        }
    }
    ImageCrashPoint("backup-manifest");
    // The chunks named by the manifests and their renames reach the disk with the file system's
    // sync before the version appears.
    files.SyncAll(store.Root());
    // The folder's entries, the manifests, are made durable before the rename publishes them.
    files.SyncFolder(building);
    // This rename is the moment the version becomes complete. On failure the building folder is
    // removed.
    if (const int failure = files.Rename(building, store.VersionFolder(id))) {
        SayError(say, QStringLiteral("Unable to complete the version %1: %2").arg(id, files.ErrorText(failure)));
        files.RemoveTree(building);
        return itFailed;
    }
    // Makes the rename itself survive a power loss.
    files.SyncFolder(store.Root() + QStringLiteral("/versions"));
    say(QStringLiteral("Version identifier: %1").arg(id));
    say(QStringLiteral("New chunks stored: %1 (%2 bytes).").arg(counts.NewChunks).arg(counts.NewBytes));
    say(QStringLiteral("The backup operation successfully completed."));
    return itOk;
}

// -keepversions must parse as an integer of at least 0. With 0, every version is removed, and then
// the store folder too.
int DeleteBackup(const TParameters& parameters, const TSay& say) {
    const QString target = parameters.Value("backuptarget");
    bool ok = false;
    const int keep = parameters.Value("keepversions").toInt(&ok);
    TCredentials credentials;
    const bool login = TakeCredentials(parameters, credentials, say);
    Banner(say);
    if (!login)
        return itUsage;
    if (target.isEmpty() || !ok || keep < 0) {
        SayError(say, QStringLiteral("The backup target and a number of versions to keep (-backupTarget, "
                                     "-keepversions) are required."));
        return itUsage;
    }
    const std::unique_ptr<TImageStore> opened = OpenStoreOrSay(target, credentials, say);
    if (!opened)
        return itFailed;
    TImageStore& store = *opened;
    // A missing store is a success; no lock is taken then.
    if (!store.Exists()) {
        say(QStringLiteral("No backup versions were found at %1.").arg(target));
        return itOk;
    }
    TImageFiles& files = store.Files();
    TOperationLock operation;
    if (!MakeRuntimeFolder() || !operation.Take(store.Root()) || !store.Lock()) {
        say(QStringLiteral("Another backup or recovery operation is in progress."));
        return itFailed;
    }
    // Run before listing, so that a removal cut short earlier is finished first.
    store.ClearTemporaries();
    const QStringList versions = store.Versions();
    // Versions come oldest first, so the first ones are removed: 5 versions with keep 2 remove the
    // 3 oldest, and keep 7 removes none.
    const qsizetype removeCount = std::max<qsizetype>(0, versions.size() - keep);
    for (qsizetype i = 0; i < removeCount; ++i) {
        // Out of versions/ first: from this rename on the version no longer exists as a whole.
        const QString away = store.TempFolder() + QStringLiteral("/removing-") + versions.at(i);
        // A crash after this rename leaves tmp/removing-ID, which a later ClearTemporaries
        // removes.
        if (const int failure = files.Rename(store.VersionFolder(versions.at(i)), away)) {
            SayError(
                say,
                QStringLiteral("Unable to delete the version %1: %2").arg(versions.at(i), files.ErrorText(failure)));
            // Versions removed before this one stay removed, and no chunk is collected in this
            // run.
            return itFailed;
        }
        files.SyncFolder(store.Root() + QStringLiteral("/versions"));
        ImageCrashPoint("delete-version");
        files.RemoveTree(away);
        say(QStringLiteral("Deleted the version %1.").arg(versions.at(i)));
    }
    QString error;
    // Garbage is collected once, after all removals; the callback runs after each chunk removed.
    const qint64 removed = store.CollectGarbage(error, [] { ImageCrashPoint("delete-chunk"); });
    if (removed < 0) {
        SayError(say, error + QStringLiteral(" No chunk was deleted."));
        return itFailed;
    }
    say(QStringLiteral("Chunks deleted: %1.").arg(removed));
    // The whole store folder goes only when keep is 0 and a fresh listing finds no version.
    if (keep == 0 && store.Versions().isEmpty())
        files.RemoveTree(store.Root());
    say(QStringLiteral("The backup deletion operation successfully completed."));
    return itOk;
}

// Takes no lock, so a version can vanish between listing and reading. That case is skipped
// silently; other unreadable versions mark the result failed, while the rest are still listed.
int GetVersions(const TParameters& parameters, const TSay& say) {
    const QString target = parameters.Value("backuptarget");
    TCredentials credentials;
    const bool login = TakeCredentials(parameters, credentials, say);
    Banner(say);
    if (!login)
        return itUsage;
    if (target.isEmpty()) {
        SayError(say, QStringLiteral("The backup target (-backupTarget) is required."));
        return itUsage;
    }
    const std::unique_ptr<TImageStore> opened = OpenStoreOrSay(target, credentials, say);
    if (!opened)
        return itFailed;
    TImageStore& store = *opened;
    // A missing store is treated like one with no versions.
    const QStringList versions = store.Exists() ? store.Versions() : QStringList();
    if (versions.isEmpty()) {
        say(QStringLiteral("No backup versions were found at %1.").arg(target));
        return itOk;
    }
    int result = itOk;
    for (const QString& id : versions) {
        std::vector<TImageManifest> manifests;
        QString error;
        if (!store.ReadVersion(id, manifests, error)) {
            if (store.Files().Exists(store.VersionFolder(id))) { // else removed meanwhile
                SayError(say, error);
                result = itFailed;
            }
            continue;
        }
        QStringList volumes;
        for (const TImageManifest& manifest : manifests)
            volumes.append(manifest.Source);
        say(QStringLiteral("Version identifier: %1").arg(id));
        say(QStringLiteral("Can recover: %1").arg(volumes.join(QStringLiteral(", "))));
        say(QString());
    }
    return result;
}

int StartRecovery(const TParameters& parameters, const TSay& say) {
    const QString id = parameters.Value("version");
    const QString target = parameters.Value("backuptarget");
    const QString item = parameters.Value("itemsource");
    const QString output = parameters.Value("recoverytarget");
    TCredentials credentials;
    const bool login = TakeCredentials(parameters, credentials, say);
    Banner(say);
    if (!login)
        return itUsage;
    if (id.isEmpty() || target.isEmpty() || item.isEmpty() || output.isEmpty()) {
        SayError(say, QStringLiteral("The version, the backup target, the volume and the recovery target (-version, "
                                     "-backupTarget, -itemSource, -recoveryTarget) are required."));
        return itUsage;
    }
    const std::unique_ptr<TImageStore> opened = OpenStoreOrSay(target, credentials, say);
    if (!opened)
        return itFailed;
    TImageStore& store = *opened;
    if (!store.Exists()) {
        SayError(say, QStringLiteral("No backup was found at %1.").arg(target));
        return itFailed;
    }
    TOperationLock operation;
    if (!MakeRuntimeFolder() || !operation.Take(store.Root()) || !store.Lock()) {
        say(QStringLiteral("Another backup or recovery operation is in progress."));
        return itFailed;
    }
    std::vector<TImageManifest> manifests;
    QString error;
    if (!store.ReadVersion(id, manifests, error)) {
        SayError(say, error);
        return itFailed;
    }
    // With several manifests of the same Source, the last match is used.
    const TImageManifest* manifest = nullptr;
    for (const TImageManifest& candidate : manifests)
        if (candidate.Source == item)
            manifest = &candidate;
    if (!manifest) {
        SayError(say, QStringLiteral("The version %1 holds no image of %2.").arg(id, item));
        return itFailed;
    }

    // The target: a block device written in place, or a file written under a temporary name.
    struct stat info {};
    // A target that does not exist yet is treated as a file to create.
    const bool exists = ::stat(Native(output).constData(), &info) == 0;
    const bool device = exists && S_ISBLK(info.st_mode);
    if (exists && !device && !S_ISREG(info.st_mode)) {
        SayError(say, QStringLiteral("The recovery target %1 is neither a block device nor a file.").arg(output));
        return itFailed;
    }
    // An existing target that resolves to a mounted volume is refused. When it does not resolve,
    // recovery goes on.
    if (exists) {
        TImageVolume volume;
        if (ResolveImageVolume(output, volume, error) && volume.Mounted) {
            SayError(say, QStringLiteral("The recovery target %1 is mounted at %2: unmount it first.")
                              .arg(output, volume.MountPoint));
            return itFailed;
        }
    }
    // A file is written under a temporary name and renamed at the end; a device is written in
    // place.
    const QString written = device ? output : output + QStringLiteral(".vaultora-partial");
    // O_EXCL on a block device fails while the kernel holds it (mounted, in use by a mapping).
    const int fd =
        device ? ::open(Native(written).constData(), O_WRONLY | O_EXCL | O_CLOEXEC)
               : ::open(Native(written).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SayError(say, QStringLiteral("Unable to open the recovery target %1: %2").arg(output, SystemError()));
        return itFailed;
    }
    // Closes the target; for a file it also removes the partial file. A device keeps whatever was
    // written to it.
    const auto fail = [&] {
        ::close(fd);
        if (!device)
            ::unlink(Native(written).constData());
        return itFailed;
    };
    if (device) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        // A device larger than the volume is accepted; its bytes past VolumeSize are left as they
        // were.
        if (size < 0 || uint64_t(size) < manifest->VolumeSize) {
            SayError(say, QStringLiteral("The recovery target %1 is smaller than the volume (%2 bytes).")
                              .arg(output)
                              .arg(manifest->VolumeSize));
            return fail();
        }
    } else if (::ftruncate(fd, off_t(manifest->VolumeSize)) != 0) {
        SayError(say, QStringLiteral("Unable to write %1: %2").arg(written, SystemError()));
        return fail();
    }
    say(QStringLiteral("Recovering volume %1 of version %2 to %3.").arg(item, id, output));
    TProgress progress(say, QStringLiteral("Recovering volume %1").arg(item));
    const size_t count = manifest->Chunks.size();
    progress.Show(0, count);
    // A zero chunk writes the first size bytes of this buffer.
    const QByteArray zeros(qsizetype(manifest->ChunkSize), '\0');
    // A chunk frame is never larger than this (zstd's bound), so a damaged file cannot make the
    // reader allocate much.
    const qint64 largestFrame = qint64(ZSTD_compressBound(manifest->ChunkSize)) + 64;
    QByteArray plain;
    QByteArray frame;
    for (size_t i = 0; i < count; ++i) {
        // The stop check runs before chunks 0, 16, 32 and so on.
        if (i % BatchChunks == 0) {
            ImagePausePoint(
                "recovery-batch", [&](const char* text) { say(QString::fromUtf8(text)); },
                [&] { return operation.StopRequested(); });
            if (operation.StopRequested()) {
                say(QStringLiteral("The recovery operation was stopped before completing."));
                // fail's result is not used here; itStopped is returned instead.
                fail();
                return itStopped;
            }
        }
        const TChunkRef& chunk = manifest->Chunks[i];
        const uint32_t size = manifest->SizeOfChunk(i);
        const uint64_t offset = uint64_t(i) * manifest->ChunkSize;
        if (chunk.Zero) {
            if (device && !WriteAll(fd, zeros.constData(), size, offset)) {
                SayError(say, QStringLiteral("Unable to write %1: %2").arg(output, SystemError()));
                return fail();
            }
            continue;
        }
        // Fails when the file is missing, unreadable or larger than largestFrame.
        if (!store.Files().ReadFile(store.ChunkPath(chunk.Hash), largestFrame, frame)) {
            SayError(say, QStringLiteral("The chunk %1 of volume %2 is missing or damaged: the recovery is stopped.")
                              .arg(HashText(chunk.Hash), item));
            return fail();
        }
        // The frame must decompress to exactly size bytes whose SHA-256 equals the file's name, so
        // a file holding other content is caught.
        if (!DecompressChunk(frame, size, plain) ||
            HashOfBytes(plain.constData(), size_t(plain.size())) != chunk.Hash) {
            SayError(say, QStringLiteral("The chunk %1 of volume %2 is damaged: the recovery is stopped.")
                              .arg(HashText(chunk.Hash), item));
            return fail();
        }
        if (!WriteAll(fd, plain.constData(), size, offset)) {
            SayError(say, QStringLiteral("Unable to write %1: %2").arg(output, SystemError()));
            return fail();
        }
        ImageCrashPoint("recovery-chunk");
        // Progress is shown every 16 chunks; the final value is shown after the loop.
        if ((i + 1) % BatchChunks == 0)
            progress.Show(i + 1, count);
    }
    // The data must be on disk before the file takes the target's name.
    if (!ImageSyncSkipped() && ::fsync(fd) != 0) {
        SayError(say, QStringLiteral("Unable to write %1: %2").arg(output, SystemError()));
        return fail();
    }
    ::close(fd);
    // rename replaces any existing file at output in one step.
    if (!device && ::rename(Native(written).constData(), Native(output).constData()) != 0) {
        SayError(say, QStringLiteral("Unable to write %1: %2").arg(output, SystemError()));
        ::unlink(Native(written).constData());
        return itFailed;
    }
    progress.Show(count, count);
    say(QStringLiteral("The recovery operation successfully completed."));
    return itOk;
}

// Opens the lock file read-only. When it cannot be opened, or a shared lock succeeds, no operation
// holds the exclusive lock; a successful shared lock is dropped by the close.
int StopJob(const TSay& say) {
    Banner(say);
    const int fd = ::open(Native(TOperationLock::LockFile()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        if (fd >= 0)
            ::close(fd);
        say(QStringLiteral("There is no backup or recovery operation in progress."));
        return itFailed;
    }
    // The running operation writes its process number right after taking the lock.
    pid_t pid = 0;
    // Up to 500 reads 10 ms apart, about 5 seconds, because Take writes the number only after
    // taking the flock.
    for (int attempt = 0; attempt < 500 && pid <= 0; ++attempt) {
        char text[64] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        // atoi reads the leading digits: "1234\n/store" gives 1234.
        pid = n > 0 ? pid_t(std::atoi(text)) : 0;
        if (pid <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QString error;
    // An empty file is enough: its existence is the request.
    if (pid <= 0 || !WriteFileDurably(TOperationLock::StopFile(pid), QByteArray(), error)) {
        ::close(fd);
        SayError(say, QStringLiteral("Unable to ask the running operation to stop."));
        return itFailed;
    }
    // Returns once the operation has ended (its lock is free).
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(fd);
    say(QStringLiteral("The operation was stopped."));
    return itOk;
}

} // namespace

// The order is: the environment override, a fixed folder for root, then XDG_RUNTIME_DIR when it is
// a directory, else a per-user folder in /tmp. An operation and "stop job" find each other only
// when both compute the same folder, that is, with the same effective user and environment.
QString ImageToolRuntimeFolder() {
    const QString chosen = qEnvironmentVariable("VAULTORA_IMAGETOOL_RUNTIME_DIR");
    if (!chosen.isEmpty())
        return chosen;
    if (::geteuid() == 0)
        return QStringLiteral("/run/vaultora-imagetool");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/vaultora-imagetool");
    return QStringLiteral("/tmp/vaultora-imagetool-%1").arg(::geteuid());
}

int RunImageTool(const QStringList& args, const TSay& say) {
    // The overload below takes the LVM tools as a parameter; this one passes the system's.
    TSystemLvmTools lvm;
    return RunImageTool(args, say, lvm);
}

int RunImageTool(const QStringList& args, const TSay& say, TLvmTools& lvm) {
    // The first two arguments, lower-cased and joined by a space: "Start Backup" gives "start
    // backup". Missing arguments give empty strings.
    const QString verb = args.value(0).toLower() + u' ' + args.value(1).toLower();
    const TParameters parameters = ParseParameters(args.mid(2));
    // Any argument that is not a parameter fails the command before the verb is looked at.
    if (!parameters.Unknown.isEmpty()) {
        SayError(say, QStringLiteral("Unknown parameter: %1").arg(parameters.Unknown));
        return itUsage;
    }
    if (verb == QStringLiteral("start backup"))
        return StartBackup(parameters, say, lvm);
    if (verb == QStringLiteral("delete backup"))
        return DeleteBackup(parameters, say);
    if (verb == QStringLiteral("get versions"))
        return GetVersions(parameters, say);
    if (verb == QStringLiteral("start recovery"))
        return StartRecovery(parameters, say);
    if (verb == QStringLiteral("stop job"))
        return StopJob(say);
    // An unknown verb prints the usage and returns itUsage.
    say(QStringLiteral("usage: vaultora-imagetool start backup -backupTarget:T [LOGIN] -include:A,B [-allCritical] "
                       "[-quiet]"));
    say(QStringLiteral("       vaultora-imagetool delete backup -backupTarget:T [LOGIN] -keepversions:N [-quiet]"));
    say(QStringLiteral("       vaultora-imagetool get versions -backupTarget:T [LOGIN]"));
    say(QStringLiteral(
        "       vaultora-imagetool start recovery -version:ID -backupTarget:T [LOGIN] -itemSource:VOLUME "
        "-recoveryTarget:DEVICE_OR_FILE [-quiet]"));
    say(QStringLiteral("       vaultora-imagetool stop job [-quiet]"));
    say(QStringLiteral("T is a folder or a share (\\\\server\\share\\folder, //server/share/folder or "
                       "smb://server[:port]/share/folder); LOGIN for a share is -user:NAME -password:- with the "
                       "password as the first line of standard input."));
    return itUsage;
}
