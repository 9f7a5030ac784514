#pragma once

#include "jobs/driveimage/TImageFiles.h"

#include "storage/TNetworkPathConnection.h"

struct _SMBCFILE;
struct stat;

// The image store's files on a network share, through the SMB client library over a session of
// its own. The server flushes what a closed file holds, so a file is complete under its temporary
// name before the rename gives it its real one. The lock is the lock file held open with a share
// mode that lets no other opener in; the server drops it with the session, as the kernel drops an
// flock with its process.
class TShareImageFiles : public TImageFiles {
public:
    TShareImageFiles(QString target, QString user, QString password);
    ~TShareImageFiles() override;
    TShareImageFiles(const TShareImageFiles&) = delete;
    TShareImageFiles& operator=(const TShareImageFiles&) = delete;

    // Connects to the share of the target; the target's folder itself may not exist yet.
    bool Open(QString& error) override;
    QString Child(const QString& folder, const QString& name) const override;
    bool IsFolder(const QString& path) override;
    bool Exists(const QString& path) override;
    int MakeFolder(const QString& path) override;
    int Rename(const QString& from, const QString& to) override;
    bool WriteFileDurably(const QString& path, const QByteArray& data, QString& error) override;
    bool ReadFile(const QString& path, qint64 maxSize, QByteArray& data) override;
    bool RemoveFile(const QString& path) override;
    // Lets go of the lock first when the lock file is inside: the server refuses to remove a file
    // that is held open without sharing.
    bool RemoveTree(const QString& path) override;
    std::vector<TImageEntry> List(const QString& folder) override;
    void ForEachFileBelow(const QString& folder,
                          const std::function<void(const QString& path, const QString& name)>& found) override;
    void SyncFolder(const QString& /*path*/) override {}
    void SyncAll(const QString& /*root*/) override {}
    bool Lock(const QString& path) override;
    QString ErrorText(int error) const override;

private:
    // The client library's URL of a path below the connected share; empty for any other path.
    QByteArray Url(const QString& path) const;
    // 0 when the item is there (st filled), else the error number.
    int Stat(const QString& path, struct stat& st) const;
    int RemoveTreeUrl(const QString& path);
    void Unlock();

    QString m_target;
    QString m_user;
    QString m_password;
    TNetworkPathConnection m_connection;
    QString m_prefix; // "smb://server[:port]/share" as paths begin
    _SMBCFILE* m_lock = nullptr;
    QString m_lockPath;
};
