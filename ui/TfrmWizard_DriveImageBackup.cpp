/*
 * Builds the drive image job's wizard: a volume list with a button to add image files or devices,
 * a destination page limited to local folders and shares plus a count of versions to keep, and a
 * schedule page. RefillVolumes fills the list from the mounted volumes and then the job's ticked
 * entries, and each item carries its entry in PathRole, which CheckedVolumes and VolumeItem read
 * back. JobToControls and ControlsToJob copy between a job and the controls, and ControlsToJob
 * folds a local subfolder into the disk path. ValidatePage checks each page on Next, and
 * TDriveImageWizard::Run passes the form to RunWizardDialog.
 */
#include "ui/TfrmWizard_DriveImageBackup.h"

#include "ui/TDestinationPage.h"
#include "ui/TDriveCombo.h"
#include "ui/TFileDialog.h"
#include "ui/TJobIcons.h"
#include "ui/TMessageBox.h"
#include "ui/TSchedulePage.h"
#include "ui/UiTr.h"

#include "jobs/driveimage/ImageVolumes.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Indexed by TPage, so the order must stay wpVolumes, wpDestination, wpSchedule.
const char16_t* const Headings[] = {u"What do you want to backup?", u"Where to store your backup?",
                                    u"When to start backup?"};

// Lookups and CheckedVolumes compare this role, not the shown text, so the stored entry is what
// the job gets back.
constexpr int PathRole = Qt::UserRole;

// A volume as the image tool records it: devices keep their name (a /dev/disk/by-uuid link stays
// stable), files and mount points their absolute path.
QString VolumeEntry(const QString& path) {
    // For example "/dev/sdb1" is kept as given, while "/mnt/../mnt/data/" becomes "/mnt/data"; a
    // relative path is made absolute against the working directory.
    if (path.startsWith(QStringLiteral("/dev/")))
        return path;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Text and PathRole both hold path; the item starts unticked, and callers tick it.
QTreeWidgetItem* NewVolumeItem(QTreeWidget* list, const QString& path) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(TfrmWizard_DriveImageBackup::vcVolume, path);
    item->setData(TfrmWizard_DriveImageBackup::vcVolume, PathRole, path);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(TfrmWizard_DriveImageBackup::vcVolume, Qt::Unchecked);
    return item;
}

// What the list says of a volume that is no mounted file system: an image file with its size.
void DescribeOtherVolume(QTreeWidgetItem* item, const QString& path) {
    const QFileInfo info(path);
    // Anything that is not a file, such as a directory that is not mounted now, keeps empty Device
    // and Size columns.
    if (!info.isFile())
        return;
    item->setText(TfrmWizard_DriveImageBackup::vcDevice, Tr(u"Image file"));
    // A zero-byte file gets no size text, the same as a mounted volume whose BytesTotal is 0.
    if (info.size() > 0)
        item->setText(TfrmWizard_DriveImageBackup::vcSize, QLocale().formattedDataSize(info.size()));
}

} // namespace

// Only m_schedule is built here; VolumesPage and TargetPage create the other controls, and they
// must run before Retranslate, which uses the list, the add button and the check box.
TfrmWizard_DriveImageBackup::TfrmWizard_DriveImageBackup(QWidget* parent)
    : TWizardDialog(parent)
    , m_schedule(new TSchedulePage(this)) {
    setObjectName(QStringLiteral("frmWizard_DriveImageBackup"));
    setWindowIcon(QIcon(TJobIcons::Job(QStringLiteral("job-driveimage"), 32)));
    AddPage(VolumesPage(), Headings[wpVolumes]);
    AddPage(TargetPage(), Headings[wpDestination]);
    AddPage(m_schedule, Headings[wpSchedule]);
    Retranslate();
}

QWidget* TfrmWizard_DriveImageBackup::VolumesPage() {
    auto* page = new QWidget(this);
    JamDriveList1 = new QTreeWidget(page);
    JamDriveList1->setObjectName(QStringLiteral("JamDriveList1"));
    JamDriveList1->setRootIsDecorated(false);
    JamDriveList1->setColumnCount(4);
    // The Volume column takes the spare width; the last section's stretch is turned off so Label
    // sizes to its contents instead.
    JamDriveList1->header()->setSectionResizeMode(vcVolume, QHeaderView::Stretch);
    JamDriveList1->header()->setStretchLastSection(false);
    for (int column : {vcDevice, vcSize, vcLabel})
        JamDriveList1->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_addVolume = new QPushButton(page);
    m_addVolume->setObjectName(QStringLiteral("btnAddVolume"));
    connect(m_addVolume, &QPushButton::clicked, this, &TfrmWizard_DriveImageBackup::AddImageFileOrDevice);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addVolume);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(JamDriveList1, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* TfrmWizard_DriveImageBackup::TargetPage() {
    auto* page = new QWidget(this);
    m_destination = new TDestinationPage(page);
    // The image tool writes to a folder of this computer or to a share.
    m_destination->SetDestinationTypes({dtLocalOrExternalDrive, dtNetwork});
    chKeepBackupVersions = new QCheckBox(page);
    chKeepBackupVersions->setObjectName(QStringLiteral("chKeepBackupVersions"));
    edKeepBackupVersions = new QLineEdit(page);
    edKeepBackupVersions->setObjectName(QStringLiteral("edKeepBackupVersions"));
    edKeepBackupVersions->setMaximumWidth(80);
    // The edit follows the box only when toggled fires, which setChecked does only on a change, so
    // ClearControls and JobToControls also set the enabled state directly.
    connect(chKeepBackupVersions, &QCheckBox::toggled, edKeepBackupVersions, &QLineEdit::setEnabled);
    auto* keep = new QHBoxLayout;
    keep->addWidget(chKeepBackupVersions);
    keep->addWidget(edKeepBackupVersions);
    keep->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_destination, 1);
    layout->addLayout(keep);
    return page;
}

void TfrmWizard_DriveImageBackup::Retranslate() {
    RetranslateFrame();
    JamDriveList1->setHeaderLabels({Tr(u"Volume"), Tr(u"Device"), Tr(u"Size"), Tr(u"Label")});
    m_addVolume->setText(Tr(u"Add image file or device..."));
    chKeepBackupVersions->setText(Tr(u"Keep the following number of backup versions:"));
}

void TfrmWizard_DriveImageBackup::RefillVolumes(const QStringList& checked) {
    // Clearing also drops rows added through AddVolume; only the entries in checked come back.
    JamDriveList1->clear();
    const QLocale locale;
    for (const TVolume& volume : MountedVolumes()) {
        // The tool reads a mount point's block device: shares and virtual file systems cannot be imaged.
        if (!volume.Device.startsWith(QStringLiteral("/dev/")))
            continue;
        QTreeWidgetItem* item = NewVolumeItem(JamDriveList1, volume.RootPath);
        item->setText(vcDevice, volume.Device);
        if (volume.BytesTotal > 0)
            item->setText(vcSize, locale.formattedDataSize(volume.BytesTotal));
        // A label is shown only when the name differs from the device, so an unlabelled volume
        // does not repeat its device path.
        if (volume.Name != volume.Device)
            item->setText(vcLabel, volume.Name);
    }
    // Entries are matched by exact string against each item's PathRole: a job's "/mnt/data" ticks
    // the mounted row, while an unmounted one is appended at the end; a repeated entry finds the
    // row already added and adds none.
    for (const QString& path : checked) {
        QTreeWidgetItem* item = VolumeItem(path);
        if (!item) {
            item = NewVolumeItem(JamDriveList1, path);
            DescribeOtherVolume(item, path);
        }
        item->setCheckState(vcVolume, Qt::Checked);
    }
    // Run after all rows exist, so the widths also cover the appended entries.
    for (int column = vcDevice; column <= vcLabel; ++column)
        JamDriveList1->resizeColumnToContents(column);
}

// The result follows list order, mounted volumes first, so it can differ from the order the job
// stored.
QStringList TfrmWizard_DriveImageBackup::CheckedVolumes() const {
    QStringList volumes;
    for (int i = 0; i < JamDriveList1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = JamDriveList1->topLevelItem(i);
        if (item->checkState(vcVolume) == Qt::Checked)
            volumes.append(item->data(vcVolume, PathRole).toString());
    }
    return volumes;
}

QTreeWidgetItem* TfrmWizard_DriveImageBackup::VolumeItem(const QString& path) const {
    for (int i = 0; i < JamDriveList1->topLevelItemCount(); ++i)
        if (JamDriveList1->topLevelItem(i)->data(vcVolume, PathRole).toString() == path)
            return JamDriveList1->topLevelItem(i);
    return nullptr;
}

// The dialog opens in /dev so a device can be picked; cancelling gives an empty string and changes
// nothing.
void TfrmWizard_DriveImageBackup::AddImageFileOrDevice() {
    const QString chosen =
        TFileDialog::GetOpenFileName(this, Tr(u"Add image file or device..."), QStringLiteral("/dev"));
    if (!chosen.isEmpty())
        AddVolume(chosen);
}

bool TfrmWizard_DriveImageBackup::AddVolume(const QString& path) {
    TImageVolume volume;
    QString error;
    // ResolveImageVolume decides what can be imaged; on failure the warning shows the path on its
    // own line and the list stays as it was.
    if (!ResolveImageVolume(path, volume, error)) {
        TMessageBox::Warning(this, Tr(u"This is neither a mount point, a block device nor an image file:") +
                                       QStringLiteral("\r\n") + path);
        return false;
    }
    // Looking up the normalised entry means adding "/mnt/data/" while "/mnt/data" is listed ticks
    // the existing row instead of adding a second.
    const QString entry = VolumeEntry(path);
    QTreeWidgetItem* item = VolumeItem(entry);
    if (!item) {
        item = NewVolumeItem(JamDriveList1, entry);
        DescribeOtherVolume(item, entry);
    }
    item->setCheckState(vcVolume, Qt::Checked);
    // Selecting the item brings the added or found row into view.
    JamDriveList1->setCurrentItem(item);
    return true;
}

void TfrmWizard_DriveImageBackup::ClearControls() {
    m_schedule->Clear();
    m_destination->Clear();
    // After Clear, the share path edit shows a default-constructed network destination's path.
    m_destination->UncEdit()->setText(TNetworkDestination().UNCPath);
    RefillVolumes({});
    chKeepBackupVersions->setChecked(false);
    // The count shown while the box is unticked and the edit disabled.
    edKeepBackupVersions->setText(QStringLiteral("3"));
    edKeepBackupVersions->setEnabled(false);
    Restart();
}

void TfrmWizard_DriveImageBackup::JobToControls(const TJob_DriveImage& job) {
    RefillVolumes(job.Settings.SourceDrivesList);
    // The job keeps its whole target folder as the disk; the page shows no subfolder then.
    TDestinationSettings destination = job.DestinationSettings;
    // A "/" subfolder round-trips: ControlsToJob strips leading slashes, leaving it empty, so the
    // disk is kept unchanged.
    if (destination.LocalOrExternalDrive.Subfolder.isEmpty())
        destination.LocalOrExternalDrive.Subfolder = QStringLiteral("/");
    m_destination->Load(destination);
    chKeepBackupVersions->setChecked(job.Settings.AutocleanOldBackups);
    edKeepBackupVersions->setText(job.Settings.NumberOfBackupVersionsToKeep);
    edKeepBackupVersions->setEnabled(job.Settings.AutocleanOldBackups);
    m_schedule->Load(job.SchedulingSettings);
    Restart();
}

void TfrmWizard_DriveImageBackup::ControlsToJob(TJob_DriveImage& job) const {
    job.Settings.SourceDrivesList = CheckedVolumes();
    job.Settings.AutocleanOldBackups = chKeepBackupVersions->isChecked();
    // Handed to the image tool as typed.
    job.Settings.NumberOfBackupVersionsToKeep = edKeepBackupVersions->text();
    TDestinationSettings& destination = job.DestinationSettings;
    m_destination->Store(destination);
    if (destination.DestinationType == dtLocalOrExternalDrive) {
        // The images go below one folder, the disk; a chosen subfolder becomes part of it.
        QString subfolder = destination.LocalOrExternalDrive.Subfolder;
        // For example disk "/media/backup" with subfolder "/images/" gives "images/", then
        // cleanPath makes the disk "/media/backup/images" and the subfolder is cleared.
        while (subfolder.startsWith(u'/'))
            subfolder.remove(0, 1);
        QString& disk = destination.LocalOrExternalDrive.Disk;
        disk = QDir::cleanPath(subfolder.isEmpty() ? disk : disk + u'/' + subfolder);
        destination.LocalOrExternalDrive.Subfolder.clear();
    }
    // A share typed before choosing a disk stays with the job, as the page shows it again.
    destination.Network.Username = m_destination->UserEdit()->text();
    destination.Network.Password = m_destination->NetworkPassword();
    destination.Network.UNCPath = m_destination->UncEdit()->text().trimmed();
    m_schedule->Store(job.SchedulingSettings);
}

bool TfrmWizard_DriveImageBackup::ValidateVolumes() {
    // At least one ticked row is enough; the entries themselves are not checked again here.
    if (!CheckedVolumes().isEmpty())
        return true;
    TMessageBox::Warning(this, Tr(u"Please add one or more sources to the list"));
    return false;
}

bool TfrmWizard_DriveImageBackup::ValidatePage(int index) {
    switch (index) {
    case wpVolumes:
        return ValidateVolumes();
    case wpDestination:
        return m_destination->Validate();
    // Also covers any index outside the three pages.
    default:
        return m_schedule->Validate();
    }
}

// mode is not used here; the shared helper gets the form pointer, the test runner, the title, the
// job and the source job.
TJobWizard::TResult TDriveImageWizard::Run(QWidget* parent, TMode /*mode*/, const QString& title, TJob& job,
                                           const TJob* source) {
    return RunWizardDialog<TfrmWizard_DriveImageBackup, TJob_DriveImage>(m_form, DialogRunner, parent, title, job,
                                                                         source);
}
