#pragma once

#include "ui/TJobWizard.h"

#include "jobs/driveimage/TJob_DriveImage.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDestinationPage;
class TSchedulePage;

// The three-page dialog of a drive image job: which volumes, where to store the images and how
// many versions to keep, when to run. It checks each page on Next and copies its controls from
// and to a job.
class TfrmWizard_DriveImageBackup : public QDialog {
    Q_OBJECT
public:
    enum TPage { wpVolumes, wpDestination, wpSchedule };
    enum TTag { wtClosed = 0, wtSave = 1, wtSaveAndRun = 2 };
    // The columns of the volume list.
    enum TColumn { vcVolume, vcDevice, vcSize, vcLabel };

    explicit TfrmWizard_DriveImageBackup(QWidget* parent = nullptr);

    // A new job: the volumes listed with none ticked, a disk (none chosen yet), no pruning of old
    // versions, no schedule.
    void ClearControls();
    void JobToControls(const TJob_DriveImage& job);
    void ControlsToJob(TJob_DriveImage& job) const;

    int Tag() const { return m_tag; }
    int PageIndex() const;

    void Next();
    void Back();
    void Save(bool andRun);
    void Cancel();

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
    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QToolButton* SaveButton() const { return m_save; }
    QAction* SaveAndRunAction() const { return m_saveAndRunAction; }

private:
    QWidget* VolumesPage();
    QWidget* TargetPage();
    void ShowPage(int index);
    void Retranslate();
    bool ValidateVolumes();

    QStackedWidget* m_pages;
    QLabel* m_heading;
    QTreeWidget* JamDriveList1 = nullptr;
    QPushButton* m_addVolume = nullptr;
    TDestinationPage* m_destination = nullptr;
    QCheckBox* chKeepBackupVersions = nullptr;
    QLineEdit* edKeepBackupVersions = nullptr;
    TSchedulePage* m_schedule;
    QPushButton* m_back;
    QPushButton* m_next;
    QToolButton* m_save;
    QAction* m_saveAction;
    QAction* m_saveAndRunAction;
    QPushButton* m_cancel;
    int m_tag = wtClosed;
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
