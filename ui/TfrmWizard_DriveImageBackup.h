#pragma once

#include "ui/TWizardDialog.h"

#include "jobs/driveimage/TJob_DriveImage.h"

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDestinationPage;
class TSchedulePage;

// The three-page dialog of a drive image job: which volumes, where to store the images and how
// many versions to keep, when to run. It checks each page on Next and copies its controls from
// and to a job.
class TfrmWizard_DriveImageBackup : public TWizardDialog {
    Q_OBJECT
public:
    enum TPage { wpVolumes, wpDestination, wpSchedule };
    // The columns of the volume list.
    enum TColumn { vcVolume, vcDevice, vcSize, vcLabel };

    explicit TfrmWizard_DriveImageBackup(QWidget* parent = nullptr);

    // A new job: the volumes listed with none ticked, a disk (none chosen yet), no pruning of old
    // versions, no schedule.
    void ClearControls();
    void JobToControls(const TJob_DriveImage& job);
    void ControlsToJob(TJob_DriveImage& job) const;

    // Lists the mounted volumes and, after them, each of checked that is none of them (an image
    // file, a device, a volume not mounted now), so that editing a job never drops a volume.
    void RefillVolumes(const QStringList& checked);
    // The ticked volumes, in list order, as the job stores them.
    QStringList CheckedVolumes() const;
    // The list's item of a volume; null when it is not listed.
    QTreeWidgetItem* VolumeItem(const QString& path) const;
    // "Add image file or device...": a file holding a file-system image or a block device, ticked.
    void AddImageFileOrDevice();
    // Adds (or finds) path's item and ticks it; false after the message when the tool could not
    // image it.
    bool AddVolume(const QString& path);

    QTreeWidget* DriveList() const { return JamDriveList1; }
    QPushButton* AddVolumeButton() const { return m_addVolume; }
    TDestinationPage* DestinationPage() const { return m_destination; }
    QCheckBox* KeepVersionsBox() const { return chKeepBackupVersions; }
    QLineEdit* KeepVersionsEdit() const { return edKeepBackupVersions; }
    TSchedulePage* SchedulePage() const { return m_schedule; }

protected:
    bool ValidatePage(int index) override;

private:
    QWidget* VolumesPage();
    QWidget* TargetPage();
    void Retranslate();
    bool ValidateVolumes();

    QTreeWidget* JamDriveList1 = nullptr;
    QPushButton* m_addVolume = nullptr;
    TDestinationPage* m_destination = nullptr;
    QCheckBox* chKeepBackupVersions = nullptr;
    QLineEdit* edKeepBackupVersions = nullptr;
    TSchedulePage* m_schedule;
};

// The drive image kind's wizard as the main window runs it (New, Duplicate, Properties).
class TDriveImageWizard : public TJobWizard {
public:
    TResult Run(QWidget* parent, TMode mode, const QString& title, TJob& job, const TJob* source) override;

    // Runs the wizard instead of exec() (tests drive it; they call Save or Cancel).
    std::function<int(TfrmWizard_DriveImageBackup&)> DialogRunner;

private:
    QPointer<TfrmWizard_DriveImageBackup> m_form;
};
