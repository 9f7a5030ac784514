#pragma once

// The image tool's commands (the vaultora-imagetool executable is a thin shell around them):
//
//   start backup -backupTarget:T [LOGIN] -include:A,B [-allCritical] [-quiet]
//   delete backup -backupTarget:T [LOGIN] -keepversions:N [-quiet]
//   get versions -backupTarget:T [LOGIN]
//   start recovery -version:ID -backupTarget:T [LOGIN] -itemSource:VOLUME -recoveryTarget:DEVICE_OR_FILE [-quiet]
//   stop job [-quiet]
//
// T is a folder of this computer or of a network share ("\\server\share\folder",
// "//server/share/folder" or "smb://server[:port]/share/folder"). LOGIN is a share's
// "-user:NAME -password:-": the password is the first line of standard input and is refused on
// the command line, where every user of the computer can read it. Without LOGIN a share is used
// as guest.
//
// Parameter names are not case-sensitive; a value may be quoted. One backup, deletion or recovery
// runs at a time per user (a lock file in the tool's runtime folder, which "stop job" reads to
// find it); the store of a target has its own lock as well.

#include <QString>
#include <QStringList>

#include <functional>

enum TImageToolExit : int {
    itOk = 0,
    itFailed = 1,
    itStopped = 2,
    itUsage = 64,
};

class TLvmTools;

// Runs one command (args without the program name); every output line goes through say. Snapshots
// of volumes mounted read-write are taken with lvm (the system's LVM programs when not given).
int RunImageTool(const QStringList& args, const std::function<void(const QString&)>& say);
int RunImageTool(const QStringList& args, const std::function<void(const QString&)>& say, TLvmTools& lvm);

// The folder of the running operation's lock: VAULTORA_IMAGETOOL_RUNTIME_DIR when set, else
// /run/vaultora-imagetool for root and the user's runtime folder for others.
QString ImageToolRuntimeFolder();
