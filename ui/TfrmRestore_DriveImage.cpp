/*
 * Runs a modeless dialog through a fixed series of phases. Start marks the job busy and checks the
 * destination on a worker thread. OnChecked then reads the image versions on a second worker.
 * OnRead fills the version list, and each chosen version fills the volume list. A chosen volume
 * either leads to the recover page, where OnRecoverClicked runs the job's recovery on a worker and
 * OnRecovered reports the result, or, when mounted, to the in-use page with a shell command and a
 * reboot. Only one worker lives at a time in m_worker, and its results pass back through
 * m_workerOk, m_error and m_versions. A 100 ms timer mirrors progress and notices a cancel from
 * the main window, and the closing paths call Finish, which idles the job and deletes the dialog.
 */
#include "ui/TfrmRestore_DriveImage.h"

#include "ui/TFileDialog.h"
#include "ui/TMessageBox.h"
#include "ui/UiTr.h"

#include "core/base/TextFormat.h"
#include "jobs/driveimage/ImageVolumes.h"
#include "platform/TRebootToBootMenu.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How often the dialog looks at the job (progress, a cancel from the window).
constexpr int WatchIntervalMs = 100;

// Indexes of m_panels: the lists with the volume pages, and an empty page shown while m_status
// carries a message on its own.
constexpr int ListPanel = 0;
constexpr int MessagePanel = 1;

// Indexes of m_volumePages, kept by inserting each page at its own index; VolumePage reports them.
constexpr int NoVolumePage = 0;
constexpr int RecoverPage = 1;
constexpr int InUsePage = 2;

// Adds no escaping itself; ShellValue escapes first and then calls it.
QString Quoted(const QString& text) {
    return u'"' + text + u'"';
}

// One value of the command line as a shell reads it: as it is when it holds nothing the shell
// would take apart, else in double quotes.
QString ShellValue(const QString& value) {
    // The class lists only characters a shell leaves alone, so /dev/sda1 passes as it is while a
    // path with a space such as my disk comes back as "my disk".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(value).hasMatch())
        return value;
    QString quoted = value;
    // Backslash comes first in the list, else the backslashes added for the other three would be
    // doubled; a$b becomes "a\$b".
    for (const QChar special : {u'\\', u'"', u'$', u'`'})
        quoted.replace(special, QString(u'\\') + special);
    return Quoted(quoted);
}

// The text of a version in the list: its local time when the identifier holds one.
QString VersionText(const QString& id) {
    // The pattern yyyyMMdd-HHmmss is exactly 15 characters; an identifier whose start does not
    // parse as a valid date and time is shown unchanged.
    const QDateTime read = QDateTime::fromString(id.left(15), QStringLiteral("yyyyMMdd-HHmmss"));
    if (!read.isValid())
        return id;
    // The parsed stamp is taken as UTC and shown in local time, with the raw identifier kept in
    // parentheses after it.
    const QDateTime when(read.date(), read.time(), QTimeZone::utc());
    return DateTimeText(when.toLocalTime()) + QStringLiteral("  (") + id + u')';
}

// Block devices a volume may be written to: those with a size that are not mounted (the tool
// itself refuses a device the kernel holds).
QStringList UnmountedBlockDevices() {
    QStringList devices;
    const QDir block(QStringLiteral("/sys/class/block"));
    // Entries come sorted by name, which is the order the target combo box lists them in.
    for (const QString& name : block.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // Memory-backed ram and zram devices are never offered as targets.
        if (name.startsWith(QStringLiteral("ram")) || name.startsWith(QStringLiteral("zram")))
            continue;
        QFile size(block.filePath(name + QStringLiteral("/size")));
        // A size file that cannot be opened, or that reads as zero or as no number (toLongLong
        // then gives 0), drops the device.
        if (!size.open(QIODevice::ReadOnly) || size.readAll().trimmed().toLongLong() <= 0)
            continue;
        const QString device = QStringLiteral("/dev/") + name;
        TImageVolume volume;
        QString error;
        // A device that ResolveImageVolume cannot resolve is dropped along with a mounted one.
        if (ResolveImageVolume(device, volume, error) && !volume.Mounted)
            devices.append(device);
    }
    return devices;
}

} // namespace

// Every widget is a child of the dialog, so Qt deletes them with it; the constructor only builds,
// lays out, wires and names things, and nothing is read and the timer does not run until Start.
TfrmRestore_DriveImage::TfrmRestore_DriveImage(TJob_DriveImage& job, TRebootToBootMenu& reboot, QWidget* parent)
    : QDialog(parent)
    , m_job(job)
    , m_rebootToBootMenu(reboot)
    , m_watch(new QTimer(this))
    , m_status(new QLabel(this))
    , m_panels(new QStackedWidget(this))
    , m_versionList(new QListWidget(this))
    , m_volumeList(new QListWidget(this))
    , m_volumePages(new QStackedWidget(this))
    , m_targetLabel(new QLabel(this))
    , m_target(new QComboBox(this))
    , m_file(new QPushButton(this))
    , m_recover(new QPushButton(this))
    , m_stop(new QPushButton(this))
    , m_progress(new QProgressBar(this))
    , m_result(new QLabel(this))
    , m_inUse(new QLabel(this))
    , m_command(new QLineEdit(this))
    , m_copy(new QPushButton(this))
    , m_reboot(new QPushButton(this))
    , m_close(new QPushButton(this))
    , m_versionsCaption(new QLabel(this))
    , m_volumesCaption(new QLabel(this)) {
    setObjectName(QStringLiteral("frmRestore_DriveImage"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_versionList->setObjectName(QStringLiteral("lbVersions"));
    m_volumeList->setObjectName(QStringLiteral("lbVolumes"));
    // Editable, so a file path can be typed in or set by OnChooseFile as well as a device picked
    // from the list.
    m_target->setEditable(true);
    m_target->setObjectName(QStringLiteral("cbRecoveryTarget"));
    m_progress->setRange(0, 100);
    m_result->setWordWrap(true);
    m_inUse->setWordWrap(true);
    m_command->setReadOnly(true);
    m_command->setObjectName(QStringLiteral("edRecoveryCommand"));

    // The versions and their volumes.
    auto* lists = new QWidget(this);
    auto* listsLayout = new QGridLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->addWidget(m_versionsCaption, 0, 0);
    listsLayout->addWidget(m_volumesCaption, 0, 1);
    listsLayout->addWidget(m_versionList, 1, 0);
    listsLayout->addWidget(m_volumeList, 1, 1);

    // A volume not in use: written back here.
    auto* recoverPage = new QWidget(this);
    auto* recoverLayout = new QVBoxLayout(recoverPage);
    recoverLayout->setContentsMargins(0, 0, 0, 0);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(m_target, 1);
    targetRow->addWidget(m_file);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(m_recover);
    runRow->addWidget(m_progress, 1);
    runRow->addWidget(m_stop);
    recoverLayout->addWidget(m_targetLabel);
    recoverLayout->addLayout(targetRow);
    recoverLayout->addLayout(runRow);
    recoverLayout->addWidget(m_result);
    recoverLayout->addStretch(1);

    // The running system's volume: the way through a live system.
    auto* inUsePage = new QWidget(this);
    auto* inUseLayout = new QVBoxLayout(inUsePage);
    inUseLayout->setContentsMargins(0, 0, 0, 0);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(m_command, 1);
    commandRow->addWidget(m_copy);
    auto* rebootRow = new QHBoxLayout;
    rebootRow->addWidget(m_reboot);
    rebootRow->addStretch(1);
    inUseLayout->addWidget(m_inUse);
    inUseLayout->addLayout(commandRow);
    inUseLayout->addLayout(rebootRow);
    inUseLayout->addStretch(1);

    // An empty page, shown while no volume is chosen.
    m_volumePages->insertWidget(NoVolumePage, new QWidget(this));
    m_volumePages->insertWidget(RecoverPage, recoverPage);
    m_volumePages->insertWidget(InUsePage, inUsePage);

    auto* choice = new QWidget(this);
    auto* choiceLayout = new QVBoxLayout(choice);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    choiceLayout->addWidget(lists, 1);
    choiceLayout->addWidget(m_volumePages);
    m_panels->insertWidget(ListPanel, choice);
    m_panels->insertWidget(MessagePanel, new QWidget(this));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_close, QDialogButtonBox::RejectRole);
    // The Close button, Esc and the window's close all end in reject, which decides whether the
    // dialog may go now.
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmRestore_DriveImage::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_panels, 1);
    layout->addWidget(buttons);
    resize(640, 480);

    connect(m_versionList, &QListWidget::currentRowChanged, this, &TfrmRestore_DriveImage::OnVersionChosen);
    connect(m_volumeList, &QListWidget::currentRowChanged, this, &TfrmRestore_DriveImage::OnVolumeChosen);
    connect(m_file, &QPushButton::clicked, this, &TfrmRestore_DriveImage::OnChooseFile);
    connect(m_recover, &QPushButton::clicked, this, &TfrmRestore_DriveImage::OnRecoverClicked);
    // Disabled at once so the click is not repeated before the job's status moves on.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        m_stop->setEnabled(false);
        m_job.Cancel();
    });
    connect(m_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_command->text()); });
    connect(m_reboot, &QPushButton::clicked, this, &TfrmRestore_DriveImage::OnReboot);
    // Keeps Recover now disabled while the target text is blank.
    connect(m_target, &QComboBox::currentTextChanged, this, &TfrmRestore_DriveImage::UpdateButtons);
    m_watch->setInterval(WatchIntervalMs);
    connect(m_watch, &QTimer::timeout, this, &TfrmRestore_DriveImage::Watch);
    Retranslate();
}

TfrmRestore_DriveImage::~TfrmRestore_DriveImage() {
    // The workers touch the job and this dialog: they must have ended before it goes.
    if (m_worker) {
        // Blocks the GUI thread until the body returns, because the body captures this and writes
        // its members.
        m_worker->wait();
        delete m_worker;
    }
    // Without this, a dialog deleted without going through Finish would leave the job marked
    // running.
    if (!m_finished) {
        m_job.JobStatus = jsNone;
        m_job.RequestRepaint();
    }
}

void TfrmRestore_DriveImage::Retranslate() {
    setWindowTitle(u' ' + Tr(u"Restore Drive Image"));
    m_versionsCaption->setText(Tr(u"Versions:"));
    m_volumesCaption->setText(Tr(u"Volumes of the version:"));
    m_targetLabel->setText(Tr(u"Write the volume to (a file or a block device that is not mounted):"));
    m_file->setText(Tr(u"File..."));
    m_recover->setText(Tr(u"Recover now"));
    m_stop->setText(Tr(u"Cancel"));
    m_copy->setText(Tr(u"Copy"));
    m_reboot->setText(Tr(u"Restart into the boot menu..."));
    m_close->setText(Tr(u"Close"));
}

int TfrmRestore_DriveImage::VolumePage() const {
    return m_volumePages->currentIndex();
}

// With version v1, target /mnt/backup, volume and device /dev/sda2 and no user, the text is the
// tool's name followed by start recovery -version:v1 -backupTarget:/mnt/backup
// -itemSource:/dev/sda2 -recoveryTarget:/dev/sda2. A user name adds -user:NAME -password:- after
// the target.
QString TfrmRestore_DriveImage::RecoveryCommand(const QString& version, const QString& imageTarget,
                                                const QString& volume, const QString& device, const QString& user) {
    // A share's password is typed when the tool asks for it, never put on the command line.
    const QString login =
        user.isEmpty() ? QString() : QStringLiteral(" -user:") + ShellValue(user) + QStringLiteral(" -password:-");
    return QStringLiteral("vaultora-imagetool start recovery -version:") + ShellValue(version) +
           QStringLiteral(" -backupTarget:") + ShellValue(imageTarget) + login + QStringLiteral(" -itemSource:") +
           ShellValue(volume) + QStringLiteral(" -recoveryTarget:") + ShellValue(device);
}

// Expects m_worker to be empty and stores the new thread there; the then slot must wait for it and
// delete it before another call. Returns true when the thread runs or has already ended, and false
// when start failed.
bool TfrmRestore_DriveImage::RunOnWorker(std::function<void()> body, void (TfrmRestore_DriveImage::*then)()) {
    m_worker = QThread::create([this, body = std::move(body)] {
        // Nothing may leave a thread as an exception.
        try {
            body();
        } catch (const std::exception& error) {
            m_workerOk = false;
            // what() gives a narrow string, so it is decoded with the local 8-bit encoding.
            m_error = QString::fromLocal8Bit(error.what());
        } catch (...) {
            m_workerOk = false;
            m_error = Tr(u"Unexpected error.");
        }
    });
    // finished is emitted from the worker thread; the queued connection makes then run on this
    // dialog's thread after the worker's run has returned.
    connect(m_worker, &QThread::finished, this, then, Qt::QueuedConnection);
    m_worker->start();
    return m_worker->isRunning() || m_worker->isFinished();
}

void TfrmRestore_DriveImage::Start() {
    // The job is busy from here on: the scheduler leaves it alone and the card says so.
    m_job.JobOperation = joReadRestorePoints;
    m_job.JobStatus = jsRunning;
    m_job.RequestRepaint();
    // In Checking, reject ignores a close, and Watch does nothing until OnChecked changes the
    // phase.
    m_phase = TPhase::Checking;
    m_watch->start();
    // When no thread starts, the dialog is finished without ever having been shown.
    if (!RunOnWorker([this] { m_workerOk = m_job.CheckRestoreTarget(m_imageTarget, m_error); },
                     &TfrmRestore_DriveImage::OnChecked)) {
        m_phase = TPhase::Idle;
        Finish();
    }
}

void TfrmRestore_DriveImage::OnChecked() {
    // Waiting first makes sure the thread object has fully stopped before it is deleted.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    m_phase = TPhase::Idle;
    // The error box opens over the parent window because the dialog itself has not been shown yet.
    if (!m_workerOk) {
        TMessageBox::Error(parentWidget(),
                           m_error + u'\n' + TrFormat(u"\"%s\" restore is cancelled.", {m_job.stJobName}));
        Finish();
        return;
    }
    // Cancelled from the window, or the program quits.
    if (m_job.JobStatus == jsCancelling || App().IsQuitting) {
        Finish();
        return;
    }
    m_status->setText(Tr(u"Reading the versions..."));
    m_panels->setCurrentIndex(MessagePanel);
    // The wait cursor stays until OnRead unsets it.
    setCursor(Qt::WaitCursor);
    m_phase = TPhase::Reading;
    UpdateButtons();
    // The dialog appears only here, once the check has passed; show keeps it non-modal.
    show();
    if (!RunOnWorker(
            [this] {
                m_workerOk = m_job.ReadImageVersions(m_versions, m_error);
                // Asked on the worker as well; the answer later decides whether the in-use page
                // shows the reboot button.
                m_rebootSupported = m_rebootToBootMenu.Supported();
            },
            &TfrmRestore_DriveImage::OnRead)) {
        m_phase = TPhase::Idle;
        Finish();
    }
}

void TfrmRestore_DriveImage::OnRead() {
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    unsetCursor();
    m_phase = TPhase::Choosing;
    // m_closeWhenDone means the user closed the dialog during reading, which cannot be
    // interrupted, so the dialog goes now.
    if (m_closeWhenDone || m_job.JobStatus == jsCancelling || App().IsQuitting) {
        Finish();
        return;
    }
    // With no versions the lists stay behind the message panel; m_workerOk tells an empty
    // destination apart from a read error.
    if (m_versions.isEmpty()) {
        m_status->setText(m_workerOk ? Tr(u"No image versions were found at the destination.")
                                     : Tr(u"Unable to read the image versions:") + u'\n' + m_error);
        UpdateButtons();
        return;
    }
    // Versions read in part are still listed, with the read error shown above them.
    m_status->setText(m_workerOk ? Tr(u"Choose a version and the volume to restore:")
                                 : Tr(u"Unable to read the image versions:") + u'\n' + m_error);
    m_panels->setCurrentIndex(ListPanel);
    // The newest first: the one usually wanted.
    {
        // Signals are blocked while filling so OnVersionChosen is not called once per item;
        // setCurrentRow(0) afterwards moves the row from -1 and fires it once.
        const QSignalBlocker quiet(m_versionList);
        m_versionList->clear();
        // m_versions is walked backwards, so its last entry lands in row 0: versions A, B, C are
        // listed as C, B, A.
        for (qsizetype i = m_versions.size() - 1; i >= 0; --i) {
            auto* item = new QListWidgetItem(VersionText(m_versions.at(i).Id), m_versionList);
            // The raw identifier is kept in UserRole because the shown text may be the local-time
            // form.
            item->setData(Qt::UserRole, m_versions.at(i).Id);
        }
    }
    m_versionList->setCurrentRow(0);
    UpdateButtons();
}

QString TfrmRestore_DriveImage::ChosenVersion() const {
    const QListWidgetItem* item = m_versionList->currentItem();
    // Empty when no row is current, which the callers treat as nothing chosen.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString TfrmRestore_DriveImage::ChosenVolume() const {
    const QListWidgetItem* item = m_volumeList->currentItem();
    return item ? item->text() : QString();
}

void TfrmRestore_DriveImage::OnVersionChosen() {
    const QString id = ChosenVersion();
    {
        const QSignalBlocker quiet(m_volumeList);
        m_volumeList->clear();
        // Every version whose identifier matches adds its volumes.
        for (const TImageVersion& version : std::as_const(m_versions))
            if (version.Id == id)
                m_volumeList->addItems(version.Volumes);
    }
    m_result->clear();
    // Row 0 changes the row from -1 and fires currentRowChanged, which reaches OnVolumeChosen;
    // with no volumes nothing fires, so it is called directly.
    if (m_volumeList->count() > 0)
        m_volumeList->setCurrentRow(0);
    else
        OnVolumeChosen();
}

void TfrmRestore_DriveImage::OnVolumeChosen() {
    const QString name = ChosenVolume();
    m_result->clear();
    m_progress->setValue(0);
    if (name.isEmpty()) {
        m_volumePages->setCurrentIndex(NoVolumePage);
        UpdateButtons();
        return;
    }
    TImageVolume volume;
    QString error;
    // When found is false, the name is not resolved here; the recover page is still shown, but
    // with an empty target.
    const bool found = ResolveImageVolume(name, volume, error);
    if (found && volume.Mounted) {
        // In use by the running system: it can only be written from another system.
        m_inUse->setText(TrFormat(u"The volume %s is in use (mounted at %s) and cannot be overwritten while the "
                                  u"computer runs from it.",
                                  {name, volume.MountPoint}) +
                         u' ' +
                         Tr(u"Start the computer from a live system (a USB stick), connect the backup drive and run "
                            u"this command as root. Where the live system mounts the backup drive at another place, "
                            u"change the path after -backupTarget: to it."));
        m_command->setText(
            RecoveryCommand(ChosenVersion(), m_imageTarget, name, volume.Device,
                            m_job.ShareWithUser() ? m_job.DestinationSettings.Network.Username : QString()));
        m_command->setCursorPosition(0);
        m_reboot->setVisible(m_rebootSupported);
        m_volumePages->setCurrentIndex(InUsePage);
    } else {
        // Written back where it came from unless the user chooses another place.
        const QSignalBlocker quiet(m_target);
        m_target->clear();
        // The volume's own device is unmounted here, so UnmountedBlockDevices also returns it; the
        // loop skips it to list it only once, first.
        if (found)
            m_target->addItem(volume.Device);
        for (const QString& device : UnmountedBlockDevices())
            if (!found || device != volume.Device)
                m_target->addItem(device);
        // When the device was found, row 0 (the volume's own device) is chosen; otherwise no row
        // is chosen and the text is blanked, so Recover now stays disabled until a target is typed
        // or picked.
        m_target->setCurrentIndex(found ? 0 : -1);
        if (!found)
            m_target->setEditText(QString());
        m_volumePages->setCurrentIndex(RecoverPage);
    }
    UpdateButtons();
}

void TfrmRestore_DriveImage::OnChooseFile() {
    // The save dialog starts at the current target text; a cancelled dialog returns an empty
    // string and leaves the target as it was.
    const QString chosen =
        TFileDialog::GetSaveFileName(this, Tr(u"Write the volume to a file"), m_target->currentText(), QString());
    if (!chosen.isEmpty())
        m_target->setEditText(chosen);
}

void TfrmRestore_DriveImage::OnRecoverClicked() {
    const QString target = m_target->currentText().trimmed();
    const QString version = ChosenVersion();
    const QString volume = ChosenVolume();
    // The button's enabling conditions are checked again at the moment of the click.
    if (m_phase != TPhase::Choosing || target.isEmpty() || volume.isEmpty())
        return;
    if (!TMessageBox::AskYesNo(this,
                               TrFormat(u"Everything on %s will be overwritten with the volume %s. Do you want to "
                                        u"continue?",
                                        {Quoted(target), volume}),
                               TMessageBox::qtDestructive))
        return;
    // Cancelled from the window while the question was open.
    if (m_job.JobStatus != jsRunning) {
        Finish();
        return;
    }
    m_phase = TPhase::Recovering;
    // Kept for OnRecovered's message.
    m_recoveredTarget = target;
    m_error.clear();
    m_result->clear();
    m_progress->setValue(0);
    UpdateButtons();
    if (!RunOnWorker(
            [this, version, volume, target] { m_workerOk = m_job.RecoverVolume(version, volume, target, true); },
            &TfrmRestore_DriveImage::OnRecovered)) {
        // If no thread starts, the dialog goes back to the choice.
        m_phase = TPhase::Choosing;
        UpdateButtons();
    }
}

void TfrmRestore_DriveImage::OnRecovered() {
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    m_phase = TPhase::Choosing;
    m_job.RequestRepaint();
    // m_closeWhenDone means reject asked the job to cancel during the run; the dialog then goes
    // without a report.
    if (m_closeWhenDone || App().IsQuitting) {
        Finish();
        return;
    }
    const TJobResult& result = m_job.LastJobResult;
    // Cancelled is checked before m_workerOk, so a cancelled run never shows the error box.
    if (result.Cancelled) {
        m_progress->setValue(0);
        m_result->setText(Tr(u"The recovery is cancelled."));
    } else if (m_workerOk) {
        m_progress->setValue(100);
        m_result->setText(TrFormat(u"The volume is written to %s.", {Quoted(m_recoveredTarget)}));
    } else {
        m_result->setText(Tr(u"The recovery failed."));
        // The reason: the first error of the run.
        const QString errorMark = m_job.Tr(QStringLiteral("ERROR:"));
        QString reason = m_error; // an exception's text, if one ended the worker
        // The first log line holding the marker replaces any exception text. For example, a line
        // ending in ERROR: - disk full gives the reason disk full.
        for (const QString& line : result.Log) {
            const qsizetype at = line.indexOf(errorMark);
            if (at >= 0) {
                reason = line.mid(at + errorMark.size()).trimmed();
                // The tool's "ERROR - text".
                if (reason.startsWith(u'-'))
                    reason = reason.mid(1).trimmed();
                break;
            }
        }
        QString text = TrFormat(u"The restore of %s ended with errors.", {Quoted(m_job.stJobName)});
        // With no marker line and no exception text, the box shows only the heading.
        if (!reason.isEmpty())
            text += QStringLiteral("\n\n") + reason;
        TMessageBox::Error(this, text);
    }
    UpdateButtons();
}

void TfrmRestore_DriveImage::OnReboot() {
    if (!TMessageBox::AskYesNo(this,
                               Tr(u"The computer restarts now and shows its boot menu, where you can start the live "
                                  u"system. Save your work in other programs first. Do you want to restart now?"),
                               TMessageBox::qtDestructive))
        return;
    // As the power-off after the last job: the program quits without questions while the system
    // goes down.
    App().IsQuitting = true;
    QString error;
    if (!m_rebootToBootMenu.Reboot(&error)) {
        App().IsQuitting = false;
        TMessageBox::Error(this, Tr(u"Unable to restart the computer.") + QStringLiteral("\n\n") + error);
        return;
    }
    // The main window is looked up before Finish; closing it is how the program quits here.
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    Finish();
    if (window)
        window->close();
}

void TfrmRestore_DriveImage::Watch() {
    if (m_phase == TPhase::Recovering) {
        // Clamped to the bar's range, so a progress of 130 shows as 100 and -1 shows as 0.
        m_progress->setValue(std::clamp<int>(m_job.CurrentFileOperationProgress, 0, 100));
        // Only once the run has begun: a cancel before would be overwritten by its start.
        m_stop->setEnabled(m_job.JobOperation == joRestore && m_job.JobStatus == jsRunning);
        return;
    }
    // Cancelled from the window (Cancel, the quit) while the dialog only shows the choice.
    if (m_phase == TPhase::Choosing && (m_job.JobStatus == jsCancelling || App().IsQuitting))
        Finish();
}

void TfrmRestore_DriveImage::UpdateButtons() {
    const bool choosing = m_phase == TPhase::Choosing;
    const bool recovering = m_phase == TPhase::Recovering;
    m_versionList->setEnabled(choosing);
    m_volumeList->setEnabled(choosing);
    m_target->setEnabled(choosing);
    m_file->setEnabled(choosing);
    // Recover now needs the Choosing phase, a target that is not blank and a chosen volume.
    m_recover->setEnabled(choosing && !m_target->currentText().trimmed().isEmpty() && !ChosenVolume().isEmpty());
    m_stop->setVisible(recovering);
    // The Stop button always starts disabled here; only Watch enables it, once the run has begun.
    m_stop->setEnabled(false);
    // The bar stays visible after a run has moved it, so a finished run keeps showing 100 until
    // another volume is chosen.
    m_progress->setVisible(recovering || m_progress->value() > 0);
    // Close is disabled during a run, but Esc and the window's close still reach reject.
    m_close->setEnabled(!recovering);
}

void TfrmRestore_DriveImage::reject() {
    if (m_phase == TPhase::Reading || m_phase == TPhase::Recovering) {
        // A worker cannot be dropped half-way: a recovery is asked to stop, and the dialog closes
        // once the worker has ended.
        m_closeWhenDone = true;
        // Reading cannot be stopped, so it only waits; a recovery is asked to cancel as well.
        if (m_phase == TPhase::Recovering)
            m_job.Cancel();
        return;
    }
    // A close during Checking is ignored; OnChecked follows and either ends the restore or shows
    // the dialog.
    if (m_phase == TPhase::Checking)
        return;
    Finish();
}

void TfrmRestore_DriveImage::Finish() {
    // Guarded so that a second call, for example Watch firing after an earlier exit, does nothing.
    if (m_finished)
        return;
    m_finished = true;
    m_watch->stop();
    m_job.JobStatus = jsNone;
    m_job.RequestRepaint();
    // QDialog::done hides the dialog directly, without going back through the overridden reject.
    QDialog::done(QDialog::Rejected);
    Q_EMIT Finished();
    // The deletion waits until control returns to the event loop, so callers further up the stack
    // still hold a live object.
    deleteLater();
}
