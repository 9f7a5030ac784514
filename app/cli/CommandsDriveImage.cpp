// Commands of drive image jobs: new --image, points and restore of such a job.

#include "app/cli/Commands.h"
#include "app/cli/ScheduleFlags.h"
#include "app/cli/TCliContext.h"
#include "app/cli/TCliRunner.h"

#include "core/base/OleDate.h"
#include "core/model/JobNameCheck.h"
#include "core/settings/TAppGlobals.h"
#include "jobs/driveimage/ImageVolumes.h"
#include "jobs/driveimage/TJob_DriveImage.h"

#include <QDir>
#include <QFileInfo>

namespace {

TJob_DriveImage* FindImageJob(TCliContext& context, const QString& name) {
    for (int i = 0; i < context.Jobs().Count(); ++i)
        if (context.Jobs().At(i)->stJobName == name)
            return dynamic_cast<TJob_DriveImage*>(context.Jobs().At(i));
    return nullptr;
}

} // namespace

bool IsDriveImageJob(TCliContext& context, const QString& name) {
    return FindImageJob(context, name) != nullptr;
}

// Creates and saves a drive image job. Every check runs before anything is written: schedule
// flags, volumes, keep count, destination, share credentials and name. Then the job file is saved,
// the job is appended to the list, and the jobs list is saved last.
int CommandNewImage(TCliContext& context, const QStringList& images) {
    QString to, keep, user, sharePasswordFile;
    const bool hasTo = context.TakeOption(QStringLiteral("--to"), &to);
    const bool hasKeep = context.TakeOption(QStringLiteral("--keep-versions"), &keep);
    const bool hasUser = context.TakeOption(QStringLiteral("--user"), &user);
    const bool hasSharePassword = context.TakeOption(QStringLiteral("--share-password-file"), &sharePasswordFile);
    TSchedulingSettings schedule;
    QString scheduleMessage;
    // Only the Invalid result stops the command here, with the message TakeScheduleFlags filled
    // in; any other result goes on with schedule as the call left it.
    if (TakeScheduleFlags(context, schedule, scheduleMessage) == TScheduleFlags::Invalid)
        return context.Usage(scheduleMessage);
    // Each --image value may list several volumes separated by commas, and each piece is trimmed.
    // For example, "--image /dev/sda1,/mnt/data" plus "--image /home" gives three volumes, and
    // empty pieces such as the middle of "a,,b" are skipped.
    QStringList volumes;
    for (const QString& image : images)
        for (const QString& item : image.split(u',', Qt::SkipEmptyParts))
            volumes.append(item.trimmed());
    // After the options are taken, exactly one argument, the job name, must be left, with at least
    // one volume and a --to. Otherwise the full usage, schedule flags included, is shown.
    if (context.Args.size() != 1 || volumes.isEmpty() || !hasTo)
        return context.Usage(QStringLiteral("usage: new NAME --image VOLUME [--image VOLUME]... --to FOLDER|SHARE "
                                            "[--user USER [--share-password-file FILE]] [--keep-versions N] ") +
                             ScheduleFlagsUsage());
    QStringList sources;
    for (const QString& volume : std::as_const(volumes)) {
        TImageVolume resolved;
        QString error;
        // The first volume that ResolveImageVolume rejects ends the command with the resolver's
        // own error text, before any job exists.
        if (!ResolveImageVolume(volume, resolved, error))
            return context.Usage(error);
        // Devices keep their name (a /dev/disk/by-uuid link stays stable); files and mount points
        // are recorded by their absolute path.
        const QString path =
            volume.startsWith(QStringLiteral("/dev/")) ? volume : QDir::cleanPath(QFileInfo(volume).absoluteFilePath());
        // Spellings that clean to the same absolute path, such as "./data" and "data", are kept
        // once, in first-seen order. Device paths are compared exactly as written.
        if (!sources.contains(path))
            sources.append(path);
    }
    bool number = false;
    // toInt reports non-numbers through number, so "abc", "0" and "-2" are all refused. The
    // accepted text is parsed again when it is stored.
    if (hasKeep && (keep.toInt(&number) < 1 || !number))
        return context.Usage(QStringLiteral("--keep-versions takes a number of at least 1"));
    // The image tool writes into a folder of this computer or of a network share.
    TDestinationSettings destination;
    const bool share = to.startsWith(QStringLiteral("smb://"), Qt::CaseInsensitive) ||
                       to.startsWith(QStringLiteral("//")) || to.startsWith(QStringLiteral("\\\\"));
    const QFileInfo target(to);
    if (share) {
        if (!ParseDestination(context, to, destination))
            return ceUsage;
    } else if (to.contains(QStringLiteral("://")) || to.startsWith(u'\\') || to.startsWith(QStringLiteral("cloud:"))) {
        return context.Usage(
            QStringLiteral("drive images are stored in a local folder (a mounted drive) or on a network share only"));
    } else if (!target.isDir()) {
        return context.Usage(TranslateText(QStringLiteral("The directory does not exist:")) + u' ' + to);
    }
    if ((hasUser || hasSharePassword) && !share)
        return context.Usage(QStringLiteral("--user and --share-password-file are for a network share"));
    if (hasSharePassword && !hasUser)
        return context.Usage(QStringLiteral("--share-password-file needs --user"));
    QString sharePassword;
    // The password file is read only after every option combination has passed, so a usage error
    // never touches the file.
    if (hasSharePassword && !ReadPasswordFile(context, sharePasswordFile, sharePassword))
        return ceUsage;

    TJobList& jobs = context.Jobs();
    // The job is created under check.Name as CheckJobName returns it, not under the raw argument.
    // An empty rejection message falls back to a generic one.
    const TJobNameCheck check = CheckJobName(context.Args.first(), jobs);
    if (check.Verdict != TJobNameVerdict::Accepted)
        return context.Usage(check.Message.isEmpty() ? QStringLiteral("that name cannot be used") : check.Message);
    auto job = std::make_unique<TJob_DriveImage>(check.Name);
    job->Settings.SourceDrivesList = sources;
    // Autoclean is on exactly when --keep-versions was given. The count is stored as text made
    // from the parsed number, so "05" is stored as "5".
    job->Settings.AutocleanOldBackups = hasKeep;
    if (hasKeep)
        job->Settings.NumberOfBackupVersionsToKeep = QString::number(keep.toInt());
    if (share) {
        job->DestinationSettings.DestinationType = dtNetwork;
        job->DestinationSettings.Network.UNCPath = destination.Network.UNCPath;
        job->DestinationSettings.Network.Username = user;
        job->DestinationSettings.Network.Password = sharePassword;
    } else {
        job->DestinationSettings.DestinationType = dtLocalOrExternalDrive;
        // The chosen folder is the "disk"; the job's images go to the job's folder below it.
        job->DestinationSettings.LocalOrExternalDrive.Disk = QDir::cleanPath(target.absoluteFilePath());
        job->DestinationSettings.LocalOrExternalDrive.Subfolder.clear();
    }
    job->SchedulingSettings = schedule;
    job->SchedulingSettings.LastModificationDateTime = OleDate::Now();

    // The job file is written before the job joins the list, so a failure here leaves the jobs
    // list as it was.
    if (!job->SaveLocalJobFile(job->LocalJobFilePath()))
        return context.Usage(QStringLiteral("cannot save the job file ") + job->LocalJobFilePath());
    // The name is copied here because job is moved into the list on the next line.
    const QString name = job->stJobName;
    jobs.Append(std::move(job));
    if (!jobs.SaveJobsList()) {
        context.Err << TranslateText(QStringLiteral("Error: unable to save the jobs list:")) << jobs.JobsListPath()
                    << Qt::endl;
        return ceErrors;
    }
    AddToEventsLog(QStringLiteral("Created new job: \"%s\"."), name);
    context.Out << "Created job \"" << name << "\"." << Qt::endl;
    return ceOk;
}

// Prints each version the job reports as its Id, a tab, then its volumes joined by ", ". Versions
// read before an error are still printed; the error then goes to Err and the result is ceErrors. A
// null result from RequireLockedJob, or a job of another type, gives ceUsage.
int CommandPointsImage(TCliContext& context) {
    TJobLock lock;
    auto* job = dynamic_cast<TJob_DriveImage*>(context.RequireLockedJob(context.Args.first(), lock));
    if (!job)
        return ceUsage;
    QList<TImageVersion> versions;
    QString error;
    const bool ok = job->ReadImageVersions(versions, error);
    for (const TImageVersion& version : std::as_const(versions))
        context.Out << version.Id << '\t' << version.Volumes.join(QStringLiteral(", ")) << '\n';
    // Out is flushed before anything goes to Err, so the listed versions appear ahead of the
    // error.
    context.Out.flush();
    if (!ok) {
        context.Err << error << Qt::endl;
        return ceErrors;
    }
    return ceOk;
}

int CommandRestoreImage(TCliContext& context) {
    QString version, volume, to;
    const bool hasVersion = context.TakeOption(QStringLiteral("--version"), &version);
    const bool hasVolume = context.TakeOption(QStringLiteral("--volume"), &volume);
    const bool hasTo = context.TakeOption(QStringLiteral("--to"), &to);
    if (context.Args.size() != 1 || !hasTo)
        return context.Usage(
            QStringLiteral("usage: restore NAME [--version ID] [--volume VOLUME] --to DEVICE_OR_FILE"));
    TJobLock lock;
    auto* job = dynamic_cast<TJob_DriveImage*>(context.RequireLockedJob(context.Args.first(), lock));
    if (!job)
        return ceUsage;
    // Without --volume, the job must image exactly one volume, and that one is restored.
    if (!hasVolume) {
        if (job->Settings.SourceDrivesList.size() != 1)
            return context.Usage(QStringLiteral("the job images several volumes: name one with --volume"));
        volume = job->Settings.SourceDrivesList.first();
    }
    if (!hasVersion) {
        // The latest version that holds the volume.
        QList<TImageVersion> versions;
        QString error;
        // A read error ends the command only when no version came back at all. With partial
        // results, the search goes on.
        if (!job->ReadImageVersions(versions, error) && versions.isEmpty()) {
            context.Err << error << Qt::endl;
            return ceErrors;
        }
        // There is no break, so each match overwrites version and the last match in list order
        // wins. With A{sda1}, B{sda2}, C{sda1} and volume sda1, C is chosen.
        for (const TImageVersion& candidate : std::as_const(versions))
            if (candidate.Volumes.contains(volume))
                version = candidate.Id;
        if (version.isEmpty()) {
            context.Err << "vaultora-cli: the job has no image of " << volume << Qt::endl;
            return ceErrors;
        }
    }
    const QString output =
        to.startsWith(QStringLiteral("/dev/")) ? to : QDir::cleanPath(QFileInfo(to).absoluteFilePath());
    // runner lives until the return, so during RecoverVolume the job's log lines print through it
    // and SIGINT and SIGTERM only request a cancel.
    TCliRunner runner(context, *job);
    return job->RecoverVolume(version, volume, output) ? ceOk : ceErrors;
}
