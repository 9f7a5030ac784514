#pragma once

// How the image store reaches its files: the folders of this computer (TLocalImageFiles) or a
// network share through the SMB client library (TShareImageFiles). Paths are full texts: a local
// path, or "smb://server[:port]/share/..." below the connected share.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct TImageEntry {
    QString Name;
    bool Folder = false;
};

class TImageFiles {
public:
    virtual ~TImageFiles() = default;

    // Reaches the place; a local folder needs nothing, a share opens its session. False with a
    // reason that holds no secret.
    virtual bool Open(QString& error) = 0;
    // The path of name inside folder.
    virtual QString Child(const QString& folder, const QString& name) const = 0;

    virtual bool IsFolder(const QString& path) = 0;
    virtual bool Exists(const QString& path) = 0;
    // Makes one folder, owner-only where the place keeps modes; 0, or the error number (EEXIST
    // when something is there already).
    virtual int MakeFolder(const QString& path) = 0;
    // Renames a file or folder; 0 or the error number.
    virtual int Rename(const QString& from, const QString& to) = 0;
    // Writes data to a temporary name beside path, flushes it and renames it to path: a reader
    // sees the whole file or none.
    virtual bool WriteFileDurably(const QString& path, const QByteArray& data, QString& error) = 0;
    // The same without the flush: the file reaches the disk with the next SyncAll. Places that
    // flush on close write durably.
    virtual bool WriteFile(const QString& path, const QByteArray& data, QString& error) {
        return WriteFileDurably(path, data, error);
    }
    // Reads a whole file; false when it is missing, unreadable or larger than maxSize (-1: any).
    virtual bool ReadFile(const QString& path, qint64 maxSize, QByteArray& data) = 0;
    virtual bool RemoveFile(const QString& path) = 0;
    // Removes the folder with everything in it; true when nothing of it is left.
    virtual bool RemoveTree(const QString& path) = 0;
    // The entries of a folder except "." and "..", hidden ones too; empty when it cannot be read.
    virtual std::vector<TImageEntry> List(const QString& folder) = 0;
    // Calls found(path, name) for every file below folder, at any depth; found may remove it.
    virtual void ForEachFileBelow(const QString& folder,
                                  const std::function<void(const QString& path, const QString& name)>& found) = 0;
    // Flushes a folder's entries (renames into it) to disk; flushes everything written below
    // root. Places that flush on close do nothing here.
    virtual void SyncFolder(const QString& path) = 0;
    virtual void SyncAll(const QString& root) = 0;
    // Takes the exclusive lock at path (the file is made when missing) without waiting; held
    // until this object ends. False when another process holds it.
    virtual bool Lock(const QString& path) = 0;
    // The text of an error number of this place.
    virtual QString ErrorText(int error) const = 0;
};

// A target of the image tool: a share path ("\\server\share\folder", "//server/share/folder" or
// "smb://server[:port]/share/folder") or a local folder.
bool IsShareTarget(const QString& target);
// The files of a target: the share's (user and password for its session; a blank user connects
// as guest) or the local ones.
std::unique_ptr<TImageFiles> ImageFilesFor(const QString& target, const QString& user, const QString& password);
