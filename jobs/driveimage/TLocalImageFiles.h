/*
 * Declares the local-folder form of TImageFiles. Open needs nothing and succeeds at once. The only
 * state is m_lockFd, the lock descriptor, which is -1 until Lock succeeds. Copying is deleted
 * because two copies would close the same descriptor. The lock lasts as long as the object does.
 */
#pragma once

#include "jobs/driveimage/TImageFiles.h"

// The image store's files in a folder of this computer: POSIX calls, fsync before each rename and
// an flock on the lock file.
class TLocalImageFiles : public TImageFiles {
public:
    TLocalImageFiles() = default;
    ~TLocalImageFiles() override;
    TLocalImageFiles(const TLocalImageFiles&) = delete;
    TLocalImageFiles& operator=(const TLocalImageFiles&) = delete;

    bool Open(QString& /*error*/) override { return true; }
    QString Child(const QString& folder, const QString& name) const override;
    bool IsFolder(const QString& path) override;
    bool Exists(const QString& path) override;
    int MakeFolder(const QString& path) override;
    int Rename(const QString& from, const QString& to) override;
    bool WriteFileDurably(const QString& path, const QByteArray& data, QString& error) override;
    bool WriteFile(const QString& path, const QByteArray& data, QString& error) override;
    bool ReadFile(const QString& path, qint64 maxSize, QByteArray& data) override;
    bool RemoveFile(const QString& path) override;
    bool RemoveTree(const QString& path) override;
    std::vector<TImageEntry> List(const QString& folder) override;
    void ForEachFileBelow(const QString& folder,
                          const std::function<void(const QString& path, const QString& name)>& found) override;
    void SyncFolder(const QString& path) override;
    void SyncAll(const QString& root) override;
    bool Lock(const QString& path) override;
    QString ErrorText(int error) const override;

private:
    int m_lockFd = -1;
};
