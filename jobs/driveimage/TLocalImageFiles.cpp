/*
 * Carries out the image store's file operations in local folders, using POSIX calls and Qt's file
 * classes. Paths reach the system through QFile::encodeName. The int results are 0 or errno. Both
 * writes go through the shared WriteFileDurably helper, with or without the flush. SyncAll flushes
 * the whole file system holding the root unless a test point skips it. Lock keeps one flock'd
 * descriptor for the object's life, and the destructor closes it.
 */
#include "jobs/driveimage/TLocalImageFiles.h"

#include "jobs/driveimage/ImageStore.h"
#include "jobs/driveimage/ImageTestPoints.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

TLocalImageFiles::~TLocalImageFiles() {
    // Closing the descriptor releases the flock taken by Lock.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString TLocalImageFiles::Child(const QString& folder, const QString& name) const {
    return QDir(folder).filePath(name);
}

bool TLocalImageFiles::IsFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

bool TLocalImageFiles::Exists(const QString& path) {
    // access with F_OK is true for any entry, folders included.
    return ::access(Native(path).constData(), F_OK) == 0;
}

int TLocalImageFiles::MakeFolder(const QString& path) {
    // Mode 0700 before the umask; EEXIST when anything already has the name.
    return ::mkdir(Native(path).constData(), 0700) == 0 ? 0 : errno;
}

int TLocalImageFiles::Rename(const QString& from, const QString& to) {
    return ::rename(Native(from).constData(), Native(to).constData()) == 0 ? 0 : errno;
}

bool TLocalImageFiles::WriteFileDurably(const QString& path, const QByteArray& data, QString& error) {
    return ::WriteFileDurably(path, data, error);
}

bool TLocalImageFiles::WriteFile(const QString& path, const QByteArray& data, QString& error) {
    // false drops the flush; the write still goes to a temporary name and is renamed into place.
    return ::WriteFileDurably(path, data, error, false);
}

bool TLocalImageFiles::ReadFile(const QString& path, qint64 maxSize, QByteArray& data) {
    QFile file(path);
    // A maxSize of -1 skips the check. The size is checked before reading, so an oversized file is
    // not read at all.
    if (!file.open(QIODevice::ReadOnly) || (maxSize >= 0 && file.size() > maxSize))
        return false;
    data = file.readAll();
    return true;
}

bool TLocalImageFiles::RemoveFile(const QString& path) {
    return QFile::remove(path);
}

bool TLocalImageFiles::RemoveTree(const QString& path) {
    return QDir(path).removeRecursively();
}

std::vector<TImageEntry> TLocalImageFiles::List(const QString& folder) {
    std::vector<TImageEntry> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        entries.push_back({it.fileName(), it.fileInfo().isDir()});
    }
    return entries;
}

void TLocalImageFiles::ForEachFileBelow(const QString& folder,
                                        const std::function<void(const QString& path, const QString& name)>& found) {
    // Files only, in every subfolder; found gets the full path and the bare name.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found(path, it.fileName());
    }
}

void TLocalImageFiles::SyncFolder(const QString& path) {
    ::SyncFolder(path);
}

void TLocalImageFiles::SyncAll(const QString& root) {
    // O_DIRECTORY makes a root that is not a folder fail to open, and then nothing is synced or
    // reported.
    const int rootFd = ::open(Native(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd >= 0) {
        if (!ImageSyncSkipped())
            ::syncfs(rootFd);
        ::close(rootFd);
    }
}

bool TLocalImageFiles::Lock(const QString& path) {
    // Once the lock is held, further calls return true without opening anything, whatever path
    // they pass.
    if (m_lockFd >= 0)
        return true;
    // The lock file is made owner-only when missing. O_CLOEXEC keeps the descriptor, and so the
    // lock, out of child processes.
    const int fd = ::open(Native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB returns false at once when another open file holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

QString TLocalImageFiles::ErrorText(int error) const {
    return QString::fromLocal8Bit(std::strerror(error));
}
