/*
 * Wraps a TLocalDriveBranch built on the same job and passes each storage call through to it, with
 * three exceptions. Upload and CreateFolder first ask a hook the test owns. HoldsLinks reads a
 * flag the test owns instead of asking the inner branch. The branch stores only pointers to the
 * hooks and the flag, so a test can reassign them between or during runs, and they must outlive
 * the branch.
 */
#pragma once

#include "storage/TLocalDriveBranch.h"

#include <QString>

#include <functional>
#include <optional>

// The local-drive branch with a hook before every upload and folder creation: a test can fail
// one file, act on the job at a chosen moment (pause, cancel), or take the destination away. It
// can also play a destination that holds no symbolic links.
class THookedBranch : public TStorageBranch {
public:
    using THook = std::function<std::optional<TBranchResult>(const QString& local, const QString& remote)>;

    // Each pointer may be null. A null holdsLinks means the destination keeps links.
    THookedBranch(TJob& job, THook* onUpload, THook* onCreateFolder, const bool* holdsLinks = nullptr)
        : TStorageBranch(job)
        , m_inner(job)
        , m_onUpload(onUpload)
        , m_onCreateFolder(onCreateFolder)
        , m_holdsLinks(holdsLinks) {}

    TConnectResult Connect() override { return m_inner.Connect(); }
    QString Disconnect() override { return m_inner.Disconnect(); }
    bool UploadsFromTemporaryCopy() const override { return m_inner.UploadsFromTemporaryCopy(); }
    // With no flag given this reports true; otherwise it follows the flag's value at the moment of
    // the call.
    bool HoldsLinks() const override { return !m_holdsLinks || *m_holdsLinks; }
    QString ReadableInPlace(const QString& remote) const override { return m_inner.ReadableInPlace(remote); }
    TBranchResult Upload(const QString& local, const QString& remote) override {
        // Both the pointer and the std::function behind it are checked, so an empty function
        // counts as no hook. A hook returning a result replaces the real upload; std::nullopt lets
        // the real upload run.
        if (m_onUpload && *m_onUpload)
            if (std::optional<TBranchResult> result = (*m_onUpload)(local, remote))
                return *result;
        return m_inner.Upload(local, remote);
    }
    TBranchResult Download(const QString& remote, const QString& local) override {
        return m_inner.Download(remote, local);
    }
    TBranchResult RemoveFile(const QString& remote) override { return m_inner.RemoveFile(remote); }
    TBranchResult RemoveEmptyFolder(const QString& remote) override { return m_inner.RemoveEmptyFolder(remote); }
    TBranchResult RemoveFolderTree(const QString& remote) override { return m_inner.RemoveFolderTree(remote); }
    TBranchResult CreateFolder(const QString& remote) override {
        // A folder has no local source, so the hook gets an empty local path. Which pointer a hook
        // sits behind is all that tells the two hooked calls apart.
        if (m_onCreateFolder && *m_onCreateFolder)
            if (std::optional<TBranchResult> result = (*m_onCreateFolder)(QString(), remote))
                return *result;
        return m_inner.CreateFolder(remote);
    }
    TBranchResult RenameFolder(const QString& remote, const QString& newPath) override {
        return m_inner.RenameFolder(remote, newPath);
    }
    TBranchResult RenameFile(const QString& remote, const QString& newPath) override {
        return m_inner.RenameFile(remote, newPath);
    }

private:
    // Holds the real work; the hooks only decide whether it is reached.
    TLocalDriveBranch m_inner;
    THook* m_onUpload;
    THook* m_onCreateFolder;
    const bool* m_holdsLinks;
};
