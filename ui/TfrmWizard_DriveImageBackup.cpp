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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const char16_t* const Headings[] = {u"What do you want to backup?", u"Where to store your backup?",
                                    u"When to start backup?"};

constexpr int PathRole = Qt::UserRole;

// A volume as the image tool records it: devices keep their name (a /dev/disk/by-uuid link stays
// stable), files and mount points their absolute path.
QString VolumeEntry(const QString& path) {
    if (path.startsWith(QStringLiteral("/dev/")))
        return path;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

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
    if (!info.isFile())
        return;
    item->setText(TfrmWizard_DriveImageBackup::vcDevice, Tr(u"Image file"));
    if (info.size() > 0)
        item->setText(TfrmWizard_DriveImageBackup::vcSize, QLocale().formattedDataSize(info.size()));
}

} // namespace

TfrmWizard_DriveImageBackup::TfrmWizard_DriveImageBackup(QWidget* parent)
    : QDialog(parent)
    , m_pages(new QStackedWidget(this))
    , m_heading(new QLabel(this))
    , m_schedule(new TSchedulePage(this))
    , m_back(new QPushButton(this))
    , m_next(new QPushButton(this))
    , m_save(new QToolButton(this))
    , m_cancel(new QPushButton(this)) {
    setObjectName(QStringLiteral("frmWizard_DriveImageBackup"));
    setWindowIcon(QIcon(TJobIcons::Job(QStringLiteral("job-driveimage"), 32)));
    QFont headingFont = m_heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    m_heading->setFont(headingFont);
    m_pages->addWidget(VolumesPage());
    m_pages->addWidget(TargetPage());
    m_pages->addWidget(m_schedule);

    m_save->setPopupMode(QToolButton::MenuButtonPopup);
    auto* saveMenu = new QMenu(m_save);
    m_saveAction = saveMenu->addAction(QString());
    m_saveAndRunAction = saveMenu->addAction(QString());
    m_save->setMenu(saveMenu);
    connect(m_back, &QPushButton::clicked, this, &TfrmWizard_DriveImageBackup::Back);
    connect(m_next, &QPushButton::clicked, this, &TfrmWizard_DriveImageBackup::Next);
    connect(m_save, &QToolButton::clicked, this, [this] { Save(false); });
    connect(m_saveAction, &QAction::triggered, this, [this] { Save(false); });
    connect(m_saveAndRunAction, &QAction::triggered, this, [this] { Save(true); });
    connect(m_cancel, &QPushButton::clicked, this, &TfrmWizard_DriveImageBackup::Cancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QWidget* button : {static_cast<QWidget*>(m_back), static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_save),
                            static_cast<QWidget*>(m_cancel)})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    resize(760, 520);
    Retranslate();
    ShowPage(wpVolumes);
}

QWidget* TfrmWizard_DriveImageBackup::VolumesPage() {
    auto* page = new QWidget(this);
    JamDriveList1 = new QTreeWidget(page);
    JamDriveList1->setObjectName(QStringLiteral("JamDriveList1"));
    JamDriveList1->setRootIsDecorated(false);
    JamDriveList1->setColumnCount(4);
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
    m_heading->setText(Tr(Headings[m_pages->currentIndex() < 0 ? 0 : m_pages->currentIndex()]));
    JamDriveList1->setHeaderLabels({Tr(u"Volume"), Tr(u"Device"), Tr(u"Size"), Tr(u"Label")});
    m_addVolume->setText(Tr(u"Add image file or device..."));
    chKeepBackupVersions->setText(Tr(u"Keep the following number of backup versions:"));
    m_back->setText(Tr(u"Back"));
    m_next->setText(Tr(u"Next"));
    m_save->setText(Tr(u"Save"));
    m_saveAction->setText(Tr(u"Save"));
    m_saveAndRunAction->setText(Tr(u"Save && Run"));
    m_cancel->setText(Tr(u"Cancel"));
}

void TfrmWizard_DriveImageBackup::RefillVolumes(const QStringList& checked) {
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
        if (volume.Name != volume.Device)
            item->setText(vcLabel, volume.Name);
    }
    for (const QString& path : checked) {
        QTreeWidgetItem* item = VolumeItem(path);
        if (!item) {
            item = NewVolumeItem(JamDriveList1, path);
            DescribeOtherVolume(item, path);
        }
        item->setCheckState(vcVolume, Qt::Checked);
    }
    for (int column = vcDevice; column <= vcLabel; ++column)
        JamDriveList1->resizeColumnToContents(column);
}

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

void TfrmWizard_DriveImageBackup::AddImageFileOrDevice() {
    const QString chosen =
        TFileDialog::GetOpenFileName(this, Tr(u"Add image file or device..."), QStringLiteral("/dev"));
    if (!chosen.isEmpty())
        AddVolume(chosen);
}

bool TfrmWizard_DriveImageBackup::AddVolume(const QString& path) {
    TImageVolume volume;
    QString error;
    if (!ResolveImageVolume(path, volume, error)) {
        TMessageBox::Warning(this, Tr(u"This is neither a mount point, a block device nor an image file:") +
                                       QStringLiteral("\r\n") + path);
        return false;
    }
    const QString entry = VolumeEntry(path);
    QTreeWidgetItem* item = VolumeItem(entry);
    if (!item) {
        item = NewVolumeItem(JamDriveList1, entry);
        DescribeOtherVolume(item, entry);
    }
    item->setCheckState(vcVolume, Qt::Checked);
    JamDriveList1->setCurrentItem(item);
    return true;
}

void TfrmWizard_DriveImageBackup::ClearControls() {
    m_tag = wtClosed;
    m_schedule->Clear();
    m_destination->Clear();
    m_destination->UncEdit()->setText(TNetworkDestination().UNCPath);
    RefillVolumes({});
    chKeepBackupVersions->setChecked(false);
    edKeepBackupVersions->setText(QStringLiteral("3"));
    edKeepBackupVersions->setEnabled(false);
    ShowPage(wpVolumes);
}

void TfrmWizard_DriveImageBackup::JobToControls(const TJob_DriveImage& job) {
    m_tag = wtClosed;
    RefillVolumes(job.Settings.SourceDrivesList);
    // The job keeps its whole target folder as the disk; the page shows no subfolder then.
    TDestinationSettings destination = job.DestinationSettings;
    if (destination.LocalOrExternalDrive.Subfolder.isEmpty())
        destination.LocalOrExternalDrive.Subfolder = QStringLiteral("/");
    m_destination->Load(destination);
    chKeepBackupVersions->setChecked(job.Settings.AutocleanOldBackups);
    edKeepBackupVersions->setText(job.Settings.NumberOfBackupVersionsToKeep);
    edKeepBackupVersions->setEnabled(job.Settings.AutocleanOldBackups);
    m_schedule->Load(job.SchedulingSettings);
    ShowPage(wpVolumes);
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

int TfrmWizard_DriveImageBackup::PageIndex() const {
    return m_pages->currentIndex();
}

void TfrmWizard_DriveImageBackup::ShowPage(int index) {
    m_pages->setCurrentIndex(index);
    m_heading->setText(Tr(Headings[index]));
    m_back->setEnabled(index > wpVolumes);
    m_next->setEnabled(index < wpSchedule);
    m_save->setEnabled(index == wpSchedule);
}

bool TfrmWizard_DriveImageBackup::ValidateVolumes() {
    if (!CheckedVolumes().isEmpty())
        return true;
    TMessageBox::Warning(this, Tr(u"Please add one or more sources to the list"));
    return false;
}

void TfrmWizard_DriveImageBackup::Next() {
    switch (m_pages->currentIndex()) {
    case wpVolumes:
        if (!ValidateVolumes())
            return;
        break;
    case wpDestination:
        if (!m_destination->Validate())
            return;
        break;
    default:
        return;
    }
    ShowPage(m_pages->currentIndex() + 1);
}

void TfrmWizard_DriveImageBackup::Back() {
    if (m_pages->currentIndex() > wpVolumes)
        ShowPage(m_pages->currentIndex() - 1);
}

void TfrmWizard_DriveImageBackup::Save(bool andRun) {
    if (m_pages->currentIndex() != wpSchedule || !m_schedule->Validate())
        return;
    m_tag = andRun ? wtSaveAndRun : wtSave;
    accept();
}

void TfrmWizard_DriveImageBackup::Cancel() {
    m_tag = wtClosed;
    reject();
}

TJobWizard::TResult TDriveImageWizard::Run(QWidget* parent, TMode mode, const QString& title, TJob& job,
                                           const TJob* source) {
    auto* image = dynamic_cast<TJob_DriveImage*>(&job);
    if (!image)
        return wrCancelled;
    if (!m_form)
        m_form = new TfrmWizard_DriveImageBackup(parent);
    TfrmWizard_DriveImageBackup& form = *m_form;
    const auto* from = dynamic_cast<const TJob_DriveImage*>(source);
    if (from) {
        job.CopySettingsFrom(*from);
        form.JobToControls(*from);
    } else {
        form.ClearControls();
    }
    Q_UNUSED(mode);
    form.setWindowTitle(title);
    if (DialogRunner)
        DialogRunner(form);
    else
        form.exec();
    if (form.Tag() == TfrmWizard_DriveImageBackup::wtClosed)
        return wrCancelled;
    form.ControlsToJob(*image);
    return form.Tag() == TfrmWizard_DriveImageBackup::wtSaveAndRun ? wrDoneAndRun : wrDone;
}
