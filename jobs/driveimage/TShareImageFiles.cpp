/*
 * Carries out the image store's file operations on an SMB share through libsmbclient's context
 * function table. Open comes first: it parses the target, connects a session to the share's root
 * and keeps that root's URL text as the prefix Url resolves paths against. Every library call runs
 * under TNetworkPathConnection::LockLibrary, and a failed call reports errno, or EIO when errno is
 * 0. The store lock is a file opened with a deny-all share mode, held in m_lock until Unlock, a
 * RemoveTree over it or destruction.
 */
#include "jobs/driveimage/TShareImageFiles.h"

#include "storage/SharePath.h"

#include <libsmbclient.h>

#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary file is named path, this mark, the process id, a dash and a hex number taken from
// the data's address, as index.tmp-4321-7ffd12a0.
const QString TemporaryMark = QStringLiteral(".tmp-");

} // namespace

TShareImageFiles::TShareImageFiles(QString target, QString user, QString password)
    : m_target(std::move(target))
    , m_user(std::move(user))
    , m_password(std::move(password)) {}

TShareImageFiles::~TShareImageFiles() {
    // The lock file is closed before the session ends, because closing it needs the connection's
    // context.
    Unlock();
    m_connection.Disconnect(true);
}

bool TShareImageFiles::Open(QString& error) {
    TSharePath share;
    // A target that does not parse as a share path fails without connecting.
    if (!ParseSharePath(m_target, share)) {
        error = QStringLiteral("Not a network share path: %1").arg(m_target);
        return false;
    }
    // The session goes to the share's root: the target's folder is the store's to make.
    share.Folder.clear();
    const bool connected = m_connection.Connect(share.ToUrlText(), m_user, m_password);
    m_password.clear(); // the session keeps its own copy
    if (!connected) {
        error = m_connection.FLastError;
        return false;
    }
    // Url resolves every later path against this prefix.
    m_prefix = share.ToUrlText();
    return true;
}

QString TShareImageFiles::Child(const QString& folder, const QString& name) const {
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

QByteArray TShareImageFiles::Url(const QString& path) const {
    // An empty result means the path has no URL below the prefix; every caller turns that into
    // EINVAL or false.
    return ShareItemUrlBelow(m_connection.Share(), m_prefix, path);
}

int TShareImageFiles::Stat(const QString& path, struct stat& st) const {
    const QByteArray url = Url(path);
    if (url.isEmpty())
        return EINVAL;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    // errno is read under the library lock right after the call. A 0 is mapped to EIO so a failure
    // never reads as success.
    return smbc_getFunctionStat(context)(context, url.constData(), &st) == 0 ? 0 : (errno ? errno : EIO);
}

bool TShareImageFiles::IsFolder(const QString& path) {
    struct stat st {};
    return Stat(path, st) == 0 && S_ISDIR(st.st_mode);
}

bool TShareImageFiles::Exists(const QString& path) {
    struct stat st {};
    return Stat(path, st) == 0;
}

int TShareImageFiles::MakeFolder(const QString& path) {
    const QByteArray url = Url(path);
    if (url.isEmpty())
        return EINVAL;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    return smbc_getFunctionMkdir(context)(context, url.constData(), 0700) == 0 ? 0 : (errno ? errno : EIO);
}

int TShareImageFiles::Rename(const QString& from, const QString& to) {
    const QByteArray source = Url(from);
    const QByteArray target = Url(to);
    if (source.isEmpty() || target.isEmpty())
        return EINVAL;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    // The same context serves both ends, so the rename stays inside the one session.
    return smbc_getFunctionRename(context)(context, source.constData(), context, target.constData()) == 0
               ? 0
               : (errno ? errno : EIO);
}

bool TShareImageFiles::WriteFileDurably(const QString& path, const QByteArray& data, QString& error) {
    const QString temporary =
        path + TemporaryMark + QString::number(::getpid()) + u'-' + QString::number(quintptr(&data), 16);
    const QByteArray url = Url(path);
    const QByteArray temporaryUrl = Url(temporary);
    if (url.isEmpty() || temporaryUrl.isEmpty()) {
        error = ErrorText(EINVAL);
        return false;
    }
    SMBCCTX* context = m_connection.Context();
    SMBCFILE* file = nullptr;
    {
        const auto lock = TNetworkPathConnection::LockLibrary();
        // O_TRUNC empties a leftover temporary of the same name instead of writing over its start.
        file = smbc_getFunctionOpen(context)(context, temporaryUrl.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (!file) {
        error = ErrorText(errno ? errno : EIO);
        return false;
    }
    // Closes the file if it is still open and deletes the temporary, so a failed write leaves
    // nothing beside path.
    const auto fail = [&](int code) {
        const auto lock = TNetworkPathConnection::LockLibrary();
        if (file)
            smbc_getFunctionClose(context)(context, file);
        smbc_getFunctionUnlink(context)(context, temporaryUrl.constData());
        error = ErrorText(code ? code : EIO);
        return false;
    };
    const char* at = data.constData();
    size_t left = size_t(data.size());
    // A write may take fewer bytes than asked, so the loop advances by n. A zero return is taken
    // as EIO, which ends a loop that would make no progress.
    while (left > 0) {
        ssize_t n = 0;
        {
            const auto lock = TNetworkPathConnection::LockLibrary();
            n = smbc_getFunctionWrite(context)(context, file, at, left);
        }
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        at += n;
        left -= size_t(n);
    }
    // Held to the end, over the close, the rename and any cleanup.
    const auto lock = TNetworkPathConnection::LockLibrary();
    const int closed = smbc_getFunctionClose(context)(context, file);
    // Cleared so the file is not closed again.
    file = nullptr;
    // A failed close may mean the data did not reach the server, so the temporary is deleted
    // rather than renamed.
    if (closed != 0) {
        const int code = errno;
        smbc_getFunctionUnlink(context)(context, temporaryUrl.constData());
        error = ErrorText(code ? code : EIO);
        return false;
    }
    // An SMB rename does not replace: an older file of the name goes just before, as rename(2)
    // would replace it.
    if (smbc_getFunctionRename(context)(context, temporaryUrl.constData(), context, url.constData()) != 0) {
        int code = errno;
        // Only on EEXIST is the old file unlinked and the rename tried once more; success then
        // returns true.
        if (code == EEXIST && smbc_getFunctionUnlink(context)(context, url.constData()) == 0 &&
            smbc_getFunctionRename(context)(context, temporaryUrl.constData(), context, url.constData()) == 0)
            return true;
        // After a failed retry, the reported code is errno from the unlink or the second rename.
        code = code == EEXIST ? errno : code;
        smbc_getFunctionUnlink(context)(context, temporaryUrl.constData());
        error = ErrorText(code ? code : EIO);
        return false;
    }
    return true;
}

bool TShareImageFiles::ReadFile(const QString& path, qint64 maxSize, QByteArray& data) {
    const QByteArray url = Url(path);
    if (url.isEmpty())
        return false;
    SMBCCTX* context = m_connection.Context();
    SMBCFILE* file = nullptr;
    struct stat st {};
    {
        // The open and the checks share one lock. A folder, or a file larger than maxSize, is
        // closed and refused.
        const auto lock = TNetworkPathConnection::LockLibrary();
        file = smbc_getFunctionOpen(context)(context, url.constData(), O_RDONLY, 0);
        if (!file)
            return false;
        if (smbc_getFunctionFstat(context)(context, file, &st) != 0 || !S_ISREG(st.st_mode) ||
            (maxSize >= 0 && st.st_size > maxSize)) {
            smbc_getFunctionClose(context)(context, file);
            return false;
        }
    }
    // data is sized from fstat before reading; after a short read it stays partly filled and the
    // result is false.
    data.resize(qsizetype(st.st_size));
    qint64 done = 0;
    bool ok = true;
    while (done < st.st_size) {
        // The library lock is taken per read, so other threads can use the library between chunks.
        const auto lock = TNetworkPathConnection::LockLibrary();
        const ssize_t n = smbc_getFunctionRead(context)(context, file, data.data() + done, size_t(st.st_size - done));
        if (n <= 0) {
            ok = false; // shorter than its size: changed while read
            break;
        }
        done += n;
    }
    const auto lock = TNetworkPathConnection::LockLibrary();
    smbc_getFunctionClose(context)(context, file);
    return ok;
}

bool TShareImageFiles::RemoveFile(const QString& path) {
    const QByteArray url = Url(path);
    if (url.isEmpty())
        return false;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    return smbc_getFunctionUnlink(context)(context, url.constData()) == 0;
}

// Depth first: files and subfolders go before rmdir on the folder itself. The first error stops
// the walk and is returned.
int TShareImageFiles::RemoveTreeUrl(const QString& path) {
    const QByteArray url = Url(path);
    if (url.isEmpty())
        return EINVAL;
    SMBCCTX* context = m_connection.Context();
    for (const TImageEntry& entry : List(path)) {
        const QString item = Child(path, entry.Name);
        if (entry.Folder) {
            if (const int error = RemoveTreeUrl(item))
                return error;
        } else if (!RemoveFile(item)) {
            // RemoveFile gives only a bool, so the code comes from errno after its unlink, or EIO
            // when that is 0.
            return errno ? errno : EIO;
        }
    }
    const auto lock = TNetworkPathConnection::LockLibrary();
    return smbc_getFunctionRmdir(context)(context, url.constData()) == 0 ? 0 : (errno ? errno : EIO);
}

bool TShareImageFiles::RemoveTree(const QString& path) {
    // The open lock file inside the tree is closed first. The slash makes "/a" match "/a" and
    // "/a/x" but not "/ab".
    if (m_lock && (m_lockPath == path || m_lockPath.startsWith(path + u'/')))
        Unlock();
    // True also when removal stopped partway but the folder is gone anyway.
    return RemoveTreeUrl(path) == 0 || !Exists(path);
}

std::vector<TImageEntry> TShareImageFiles::List(const QString& folder) {
    std::vector<TImageEntry> entries;
    const QByteArray url = Url(folder);
    if (url.isEmpty())
        return entries;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    SMBCFILE* dir = smbc_getFunctionOpendir(context)(context, url.constData());
    if (!dir)
        return entries;
    while (const smbc_dirent* entry = smbc_getFunctionReaddir(context)(context, dir)) {
        const QByteArray name(entry->name);
        if (name == "." || name == "..")
            continue;
        // Names arrive as UTF-8 and pass through FromShareName. Whether an entry is a folder comes
        // from the listing's type, not from a stat.
        entries.push_back({FromShareName(QString::fromUtf8(name)), entry->smbc_type == SMBC_DIR});
    }
    smbc_getFunctionClosedir(context)(context, dir);
    return entries;
}

void TShareImageFiles::ForEachFileBelow(const QString& folder,
                                        const std::function<void(const QString& path, const QString& name)>& found) {
    // The whole listing first: the folder is not read while files go from it.
    std::vector<std::pair<QString, QString>> files;
    // The lambda calls itself through the std::function it is stored in, so it is captured by
    // reference.
    const std::function<void(const QString&)> walk = [&](const QString& at) {
        for (const TImageEntry& entry : List(at)) {
            if (entry.Folder)
                walk(Child(at, entry.Name));
            else
                files.emplace_back(Child(at, entry.Name), entry.Name);
        }
    };
    walk(folder);
    for (const auto& [path, name] : files)
        found(path, name);
}

bool TShareImageFiles::Lock(const QString& path) {
    // Once the lock is held, further calls return true without opening anything, whatever path
    // they pass.
    if (m_lock)
        return true;
    const QByteArray url = Url(path);
    if (url.isEmpty())
        return false;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    // The share mode is the context's for every open: only this one denies others.
    smbc_setOptionOpenShareMode(context, SMBC_SHAREMODE_DENY_ALL);
    m_lock = smbc_getFunctionOpen(context)(context, url.constData(), O_RDWR | O_CREAT, 0600);
    // The mode is reset at once, still under the library lock, so no other open on the context
    // gets deny-all.
    smbc_setOptionOpenShareMode(context, SMBC_SHAREMODE_DENY_NONE);
    if (m_lock)
        m_lockPath = path;
    return m_lock != nullptr;
}

void TShareImageFiles::Unlock() {
    // Nothing happens when no lock is held, so the destructor and RemoveTree can call it in every
    // case.
    if (!m_lock)
        return;
    SMBCCTX* context = m_connection.Context();
    const auto lock = TNetworkPathConnection::LockLibrary();
    smbc_getFunctionClose(context)(context, m_lock);
    m_lock = nullptr;
    m_lockPath.clear();
}

QString TShareImageFiles::ErrorText(int error) const {
    return TNetworkPathConnection::ErrorText(error);
}
