#include "storage/TNetworkShareBranch.h"

#include "core/base/TFileDescriptor.h"
#include "core/model/TJob.h"
#include "storage/TLocalFileCopy.h"

#include <libsmbclient.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

// The text of an errno value in the local encoding, as the error lines show it.
QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// 0666 less the umask, as open(2) would give a new file. The umask is read from the process
// status: setting it to read it would race with other threads creating files.
mode_t NewFileMode() {
    // Computed once per process. A status line such as "Umask:\t0022" parses, after its
    // six-character label, as octal 022, giving 0666 & ~022 = 0644; a umask of 077 gives 0600.
    // When the file or its line cannot be read, 022 stands.
    static const mode_t mode = [] {
        mode_t mask = 022;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        mask = mode_t(value);
                }
            }
        }
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

} // namespace

TNetworkShareBranch::TNetworkShareBranch(TJob& job, TSleeper* sleeper)
    : TStorageBranch(job)
    , m_connection(sleeper) {}

// The copy buffer, reused by uploads and downloads from file to file. It is resized only when
// CopyBlockSize changes, and never below 4096 bytes, so a CopyBlockSize of 0 or 1000 still gives a
// 4096-byte block.
std::vector<char>& TNetworkShareBranch::Block() {
    const size_t size = size_t(std::max<int64_t>(CopyBlockSize, 4096));
    if (m_block.size() != size)
        m_block.resize(size);
    return m_block;
}

// A destination failure, which the caller may retry; an error of 0 (a call that failed without
// setting errno) is reported as EIO's text.
TBranchResult TNetworkShareBranch::Failure(int error) const {
    return TBranchResult::Failure(SystemError(error ? error : EIO));
}

// Empty when remote is not below m_root or climbs out of it with a "." or ".." name; every
// operation checks for that before any library call.
QByteArray TNetworkShareBranch::Url(const QString& remote) const {
    return ShareItemUrlBelow(m_connection.Share(), m_root, remote);
}

// 0 or the errno of the failed query, taken while the lock is still held; a failure that leaves
// errno at 0 counts as EIO.
int TNetworkShareBranch::Stat(const QByteArray& url, struct stat& st) const {
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    return smbc_getFunctionStat(context)(context, url.constData(), &st) == 0 ? 0 : (errno ? errno : EIO);
}

TConnectResult TNetworkShareBranch::Connect() {
    const TNetworkDestination& network = m_job.DestinationSettings.Network;
    LogPathLine(QStringLiteral("Connecting to the network. Directory:"), network.UNCPath);
    if (!m_connection.Connect(network.UNCPath, network.Username, network.Password))
        return {false, {}, m_connection.FLastError};
    // The folder is taken off so m_root names only the share, the root every path is checked
    // against. The folder is then joined back for the base path: a folder "backups/pc" gives
    // m_root + "/backups/pc".
    TSharePath share = m_connection.Share();
    const QString folder = share.Folder;
    share.Folder.clear();
    m_root = share.ToUrlText();
    const QString base = folder.isEmpty() ? m_root : m_root + u'/' + folder;
    struct stat st;
    // A missing base folder, or a file under its name, fails the connection and closes it again,
    // so nothing stays open after a failed Connect.
    if (Stat(Url(base), st) != 0 || !S_ISDIR(st.st_mode)) {
        m_connection.Disconnect(true);
        m_root.clear();
        return {false, {}, Tr(QStringLiteral("The directory does not exist:")) + u' ' + network.UNCPath};
    }
    return {true, base, {}};
}

QString TNetworkShareBranch::Disconnect() {
    m_connection.Disconnect(false);
    m_root.clear();
    return {};
}

// Prepares an unlink or a replacing rename. Only an existing regular file without its owner's
// write bit is touched, and it gets mode 0666. Returns 0 when nothing needed changing, else the
// chmod's errno. The callers here ignore it and let the call that follows report any failure.
int TNetworkShareBranch::MakeWritable(const QString& remote, const QByteArray& url) {
    struct stat st;
    if (Stat(url, st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) != 0)
        return 0; // nothing there to change
    LogPathLine(QStringLiteral("Removing the read-only attribute:"), remote);
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    return smbc_getFunctionChmod(context)(context, url.constData(), 0666) == 0 ? 0 : errno;
}

TBranchResult TNetworkShareBranch::Upload(const QString& local, const QString& remote) {
    LogTransferLine(QStringLiteral("Copying the file:"), local);
    // The local file is opened once and its size and times are taken from that descriptor, so the
    // status describes exactly the file being read.
    const TFileDescriptor source(::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC));
    struct stat localStat;
    if (!source.IsOpen() || ::fstat(source.Get(), &localStat) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return TBranchResult::LocalAccess(Tr(QStringLiteral("The file does not exist.")) + u' ' + local);
        return TBranchResult::LocalAccess(SystemError(error) + QStringLiteral(": ") + local);
    }
    // A folder, pipe or device is refused before anything is created on the share.
    if (!S_ISREG(localStat.st_mode))
        return TBranchResult::LocalAccess(QStringLiteral("Not a regular file: ") + local);
    const QByteArray url = Url(remote);
    if (url.isEmpty())
        return Failure(EINVAL);

    // The copy goes to a new name beside the target and takes the target's name only when
    // complete, so a failed or cancelled copy never leaves a partial file under the real name,
    // not even when the connection drops before the partial file can be removed.
    const QByteArray temporary =
        Url(remote.left(remote.lastIndexOf(u'/') + 1) + QStringLiteral(".vaultora-") +
            QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".part"));
    SMBCCTX* context = m_connection.Context();
    SMBCFILE* target = nullptr;
    {
        const auto lock = TNetworkPathConnection::LockLibrary();
        // O_EXCL makes the open fail rather than write into an existing file of the same random
        // name. The temporary sits in the target's folder, so the final rename stays within one
        // folder.
        target = smbc_getFunctionOpen(context)(context, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (!target)
            return Failure(errno);
    }
    // Closes the temporary while it is still open, deletes it and hands the error back, so the
    // call can be passed straight into a result.
    auto discard = [&](int error) {
        const auto lock = TNetworkPathConnection::LockLibrary();
        if (target)
            smbc_getFunctionClose(context)(context, target);
        smbc_getFunctionUnlink(context)(context, temporary.constData());
        return error;
    };
    // total comes from the fstat, but the loop copies until end of file; progress for a file that
    // changed since then is measured against the old size.
    const int64_t total = localStat.st_size;
    int64_t done = 0;
    std::vector<char>& block = Block();
    for (;;) {
        // Checked before each block: a cancelled upload deletes its temporary and reports
        // ECANCELED's text as a destination failure.
        if (CancelRequested())
            return TBranchResult::Failure(SystemError(discard(ECANCELED)));
        const ssize_t got = ::read(source.Get(), block.data(), block.size());
        if (got < 0) {
            // An interrupted read is retried; the cancel check runs again first.
            if (errno == EINTR)
                continue;
            const int error = errno;
            discard(error);
            return TBranchResult::LocalAccess(SystemError(error) + QStringLiteral(": ") + local);
        }
        if (got == 0)
            break;
        // A share may accept fewer bytes than offered, so the rest of the block is sent again. A
        // write of 0 bytes counts as EIO, which keeps the loop from spinning forever.
        for (ssize_t written = 0; written < got;) {
            ssize_t n = 0;
            {
                const auto lock = TNetworkPathConnection::LockLibrary();
                n = smbc_getFunctionWrite(context)(context, target, block.data() + written, size_t(got - written));
            }
            if (n <= 0)
                return Failure(discard(n < 0 ? errno : EIO));
            written += n;
        }
        done += got;
        ReportProgress(done, total);
        if (OnProgress)
            OnProgress(done, total);
    }
    {
        const auto lock = TNetworkPathConnection::LockLibrary();
        const int closed = smbc_getFunctionClose(context)(context, target);
        // Cleared as soon as the close was tried, whatever its outcome, so the handle is never
        // closed twice.
        target = nullptr;
        // A failed close means the data may not be complete on the share, so the temporary is
        // deleted and the target left as it was.
        if (closed != 0) {
            const int error = errno;
            smbc_getFunctionUnlink(context)(context, temporary.constData());
            return Failure(error);
        }
        // The last-write time travels with the file where the share keeps it.
        struct timeval times[2];
        // Microseconds from nanoseconds: 123456789 ns becomes 123456 µs. The result of utimes is
        // ignored, so a share that keeps no times still receives the file.
        times[0].tv_sec = localStat.st_atim.tv_sec;
        times[0].tv_usec = localStat.st_atim.tv_nsec / 1000;
        times[1].tv_sec = localStat.st_mtim.tv_sec;
        times[1].tv_usec = localStat.st_mtim.tv_nsec / 1000;
        smbc_getFunctionUtimes(context)(context, temporary.constData(), times);
    }
    // Most uploads make a new file: the rename is tried first and an old file handled only when
    // it is in the way (an SMB rename does not replace), which saves two requests per file.
    if (const int error = RenameOver(temporary, url, remote)) {
        const auto lock = TNetworkPathConnection::LockLibrary();
        // The temporary is deleted, so a failed replace leaves the old file and no stray part
        // file.
        smbc_getFunctionUnlink(context)(context, temporary.constData());
        return Failure(error);
    }
    // The bytes actually read and written, which is the size stored.
    return TBranchResult::Success(done);
}

// Moves from onto to, replacing a file already there. The plain rename is tried first. Only EEXIST
// leads on to making the old file writable, deleting it (ENOENT is tolerated, as it may have gone
// meanwhile) and renaming again. Returns 0 or an errno.
int TNetworkShareBranch::RenameOver(const QByteArray& from, const QByteArray& to, const QString& remote) {
    SMBCCTX* context = m_connection.Context();
    {
        const auto lock = TNetworkPathConnection::LockLibrary();
        if (smbc_getFunctionRename(context)(context, from.constData(), context, to.constData()) == 0)
            return 0;
        // Any other error, such as a missing folder or refused access, is returned without
        // touching the old file.
        if (errno != EEXIST)
            return errno;
    }
    // The old file goes just before the new one takes its name.
    MakeWritable(remote, to);
    const auto lock = TNetworkPathConnection::LockLibrary();
    if (smbc_getFunctionUnlink(context)(context, to.constData()) != 0 && errno != ENOENT)
        return errno;
    return smbc_getFunctionRename(context)(context, from.constData(), context, to.constData()) == 0 ? 0 : errno;
}

TBranchResult TNetworkShareBranch::Download(const QString& remote, const QString& local) {
    LogTransferLine(QStringLiteral("Copying the file:"), remote);
    const QByteArray url = Url(remote);
    if (url.isEmpty())
        return Failure(EINVAL);
    // One open and a status query on its handle: a separate look-up by name first would cost
    // another round of requests per file, which is most of the time a small file takes.
    SMBCCTX* context = m_connection.Context();
    SMBCFILE* source = nullptr;
    struct stat remoteStat;
    {
        const auto lock = TNetworkPathConnection::LockLibrary();
        source = smbc_getFunctionOpen(context)(context, url.constData(), O_RDONLY, 0);
        int error = source ? 0 : errno;
        // The handle's status also tells a folder from a file. A folder opened under this name
        // counts as missing, like ENOENT, so the caller sees "The file does not exist.".
        if (source && smbc_getFunctionFstat(context)(context, source, &remoteStat) != 0)
            error = errno;
        else if (source && !S_ISREG(remoteStat.st_mode))
            error = ENOENT;
        if (error != 0) {
            if (source)
                smbc_getFunctionClose(context)(context, source);
            if (error == ENOENT || error == ENOTDIR || error == EISDIR)
                return TBranchResult::Failure(Tr(QStringLiteral("The file does not exist.")));
            return Failure(error);
        }
    }
    // A read-only local file gets its owner's write bit back; whether that worked is not checked.
    const QFileInfo existing(local);
    if (existing.exists() && !existing.isWritable()) {
        LogPathLine(QStringLiteral("Removing the read-only attribute:"), local);
        QFile::setPermissions(local, existing.permissions() | QFileDevice::WriteOwner);
    }
    // The old local file stays until the new one is complete; the new one gets its permission
    // bits (a new file those of any new file) and the share's times.
    struct stat localStat;
    // An existing regular file keeps its permission bits; 07777 keeps setuid, setgid and sticky
    // too. Otherwise the mode a new file would get applies, e.g. 0644 under umask 022.
    const mode_t mode = ::stat(QFile::encodeName(local).constData(), &localStat) == 0 && S_ISREG(localStat.st_mode)
                            ? localStat.st_mode & 07777
                            : NewFileMode();
    // Access and modification times as the share reported them, handed to the copy together with
    // the mode.
    const struct timespec times[2] = {remoteStat.st_atim, remoteStat.st_mtim};
    const int64_t total = remoteStat.st_size;
    int64_t done = 0;
    bool remoteFailed = false;
    std::vector<char>& block = Block();
    TLocalFileCopy writer;
    const TFileCopyResult written = writer.Receive(
        local,
        [&](int fd, TCopySide& side) {
            while (done < total) {
                if (CancelRequested())
                    return ECANCELED;
                // Never more than is left: the library would otherwise ask the server once more
                // only to hear that the file ends, a request more for every small file.
                const size_t wanted = size_t(std::min<int64_t>(int64_t(block.size()), total - done));
                ssize_t got = 0;
                {
                    const auto lock = TNetworkPathConnection::LockLibrary();
                    got = smbc_getFunctionRead(context)(context, source, block.data(), wanted);
                }
                if (got <= 0) {
                    // Marks the share as the failing side, so the outcome below is a retryable
                    // Failure rather than LocalAccess.
                    side = TCopySide::Source;
                    remoteFailed = true;
                    return got < 0 ? errno : EIO; // shorter than its size: changed under us
                }
                for (ssize_t put = 0; put < got;) {
                    const ssize_t n = ::write(fd, block.data() + put, size_t(got - put));
                    // An interrupted local write is retried with the same remainder.
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0) {
                        // The local target failed; remoteFailed stays false, so this becomes
                        // LocalAccess.
                        side = TCopySide::Target;
                        return errno;
                    }
                    put += n;
                }
                done += got;
                ReportProgress(done, total);
                if (OnProgress)
                    OnProgress(done, total);
            }
            return 0;
        },
        mode, times);
    {
        // The remote handle is closed after the copy whatever its result; a failing close is not
        // reported.
        const auto lock = TNetworkPathConnection::LockLibrary();
        smbc_getFunctionClose(context)(context, source);
    }
    if (written.Ok())
        return TBranchResult::Success();
    // Cancellation and read errors on the share are destination failures. Anything else happened
    // on the local side and is never worth another attempt.
    if (written.Cancelled() || remoteFailed)
        return Failure(written.Error);
    return TBranchResult::LocalAccess(written.ErrorText() + QStringLiteral(": ") + local);
}

TBranchResult TNetworkShareBranch::RemoveFile(const QString& remote) {
    const QByteArray url = Url(remote);
    if (url.isEmpty())
        return Failure(EINVAL);
    // A read-only file is made writable first, because the share refuses to delete it otherwise.
    // For a missing file the unlink fails, and that is reported as a Failure.
    MakeWritable(remote, url);
    LogTransferLine(QStringLiteral("Removing the file:"), remote);
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    if (smbc_getFunctionUnlink(context)(context, url.constData()) != 0)
        return Failure(errno);
    return TBranchResult::Success();
}

// Deletes the folder at url with everything below it, depth first, and returns 0 or the first
// errno; it stops there and leaves removed what is already gone. Entries are gathered under the
// lock and the listing closed before recursing, since each level opens its own listing under its
// own lock. Names arrive in stored form and are only percent-encoded. Anything not reported as a
// folder, links included, is unlinked and not followed.
int TNetworkShareBranch::RemoveTree(const QByteArray& url) {
    SMBCCTX* context = m_connection.Context();
    QList<QByteArray> folders;
    QList<QByteArray> files;
    {
        const auto lock = TNetworkPathConnection::LockLibrary();
        SMBCFILE* dir = smbc_getFunctionOpendir(context)(context, url.constData());
        if (!dir)
            return errno;
        while (const smbc_dirent* entry = smbc_getFunctionReaddir(context)(context, dir)) {
            const QByteArray name(entry->name);
            if (name == "." || name == "..")
                continue;
            const QByteArray item = url + '/' + QUrl::toPercentEncoding(QString::fromUtf8(name));
            (entry->smbc_type == SMBC_DIR ? folders : files).append(item);
        }
        smbc_getFunctionClosedir(context)(context, dir);
    }
    for (const QByteArray& folder : std::as_const(folders))
        if (const int error = RemoveTree(folder))
            return error;
    const auto lock = TNetworkPathConnection::LockLibrary();
    for (const QByteArray& file : std::as_const(files)) {
        if (smbc_getFunctionUnlink(context)(context, file.constData()) == 0)
            continue;
        // A read-only file refuses removal until its attribute is cleared.
        if (smbc_getFunctionChmod(context)(context, file.constData(), 0666) != 0 ||
            smbc_getFunctionUnlink(context)(context, file.constData()) != 0)
            return errno;
    }
    // The folder itself goes last, once its contents are gone.
    return smbc_getFunctionRmdir(context)(context, url.constData()) == 0 ? 0 : errno;
}

TBranchResult TNetworkShareBranch::RemoveEmptyFolder(const QString& remote) {
    LogPathLine(QStringLiteral("Removing the empty directory:"), remote);
    const QByteArray url = Url(remote);
    // For this branch an "empty" folder may still hold items, and they are removed too; every
    // error gives the same message.
    if (url.isEmpty() || RemoveTree(url) != 0)
        return TBranchResult::Failure(Tr(QStringLiteral("Unable to remove the directory.")));
    return TBranchResult::Success();
}

TBranchResult TNetworkShareBranch::RemoveFolderTree(const QString& remote) {
    LogPathLine(QStringLiteral("Removing the full directory:"), remote);
    const QByteArray url = Url(remote);
    if (url.isEmpty() || RemoveTree(url) != 0)
        return TBranchResult::Failure(Tr(QStringLiteral("Unable to remove the directory.")));
    return TBranchResult::Success();
}

bool TNetworkShareBranch::ListFolder(const QString& remote, QStringList& folders, QStringList& files) {
    // Cleared first, so a false result leaves both lists empty.
    folders.clear();
    files.clear();
    const QByteArray url = Url(remote);
    if (url.isEmpty())
        return false;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    SMBCFILE* dir = smbc_getFunctionOpendir(context)(context, url.constData());
    if (!dir)
        return false;
    // The lock is held through the whole listing; names are turned back from their stored form
    // with FromShareName.
    while (const smbc_dirent* entry = smbc_getFunctionReaddir(context)(context, dir)) {
        const QByteArray name(entry->name);
        if (name == "." || name == "..")
            continue;
        (entry->smbc_type == SMBC_DIR ? folders : files).append(FromShareName(QString::fromUtf8(name)));
    }
    smbc_getFunctionClosedir(context)(context, dir);
    return true;
}

TBranchResult TNetworkShareBranch::CreateFolder(const QString& remote) {
    LogPathLine(QStringLiteral("Creating the directory:"), remote);
    // The check in Url means remote begins with m_root, which the walk below relies on when it
    // cuts m_root off.
    if (Url(remote).isEmpty())
        return Failure(EINVAL);
    // Each missing folder from the share's root down.
    SMBCCTX* context = m_connection.Context();
    QString path = m_root;
    for (const QString& name : remote.mid(m_root.size()).split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + name;
        const QByteArray url = Url(path);
        struct stat st;
        // An existing folder is passed over; a file under the name stops the walk with ENOTDIR.
        if (Stat(url, st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return Failure(ENOTDIR);
            continue;
        }
        const auto lock = TNetworkPathConnection::LockLibrary();
        // EEXIST is accepted, since the folder may appear between the query and the creation.
        if (smbc_getFunctionMkdir(context)(context, url.constData(), 0777) != 0 && errno != EEXIST)
            return Failure(errno);
    }
    return TBranchResult::Success();
}

TBranchResult TNetworkShareBranch::RenameFolder(const QString& remote, const QString& newPath) {
    LogPathLine(QStringLiteral("Renaming the directory:"), remote);
    return Rename(remote, newPath);
}

TBranchResult TNetworkShareBranch::RenameFile(const QString& remote, const QString& newPath) {
    LogPathLine(QStringLiteral("Renaming the file:"), remote);
    return Rename(remote, newPath);
}

// Refuses when anything exists at newPath. Any query error, a missing item included, lets the
// rename go ahead, and the rename itself reports a missing source.
TBranchResult TNetworkShareBranch::Rename(const QString& remote, const QString& newPath) {
    const QByteArray from = Url(remote);
    const QByteArray to = Url(newPath);
    if (from.isEmpty() || to.isEmpty())
        return Failure(EINVAL);
    // A rename never replaces what is already there.
    struct stat st;
    const int existing = Stat(to, st);
    if (existing == 0)
        return Failure(EEXIST);
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    if (smbc_getFunctionRename(context)(context, from.constData(), context, to.constData()) != 0)
        return Failure(errno);
    return TBranchResult::Success();
}
