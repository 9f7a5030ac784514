#pragma once

#include "jobs/driveimage/TJob_DriveImage.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QThread;
class QTimer;
class TRebootToBootMenu;

// The restore of a drive image job from the main window. It checks the destination first (on a
// thread of its own) and tells a connect error in a box; otherwise it shows itself (not modal),
// reads the image versions on a thread and lets the user pick a version and one of its volumes.
// A volume that is not in use is written back here, to a file or a block device, with progress
// and a Cancel that asks the tool to stop. The running system's volumes (mounted ones) cannot be
// overwritten while in use: the dialog shows the command to run in a live system and offers a
// restart into the boot loader's menu.
//
// From Start until the dialog closes the job is busy (jsRunning; joReadRestorePoints while no
// recovery runs), so that the scheduler leaves it alone and the card offers no links that would
// do nothing. The dialog deletes itself when it closes.
class TfrmRestore_DriveImage : public QDialog {
    Q_OBJECT
public:
    TfrmRestore_DriveImage(TJob_DriveImage& job, TRebootToBootMenu& reboot, QWidget* parent);
    ~TfrmRestore_DriveImage() override;

    void Start();

    // The command that writes volume of version back to device, as it is typed in a live system.
    // user: a share's user name, or empty.
    static QString RecoveryCommand(const QString& version, const QString& imageTarget, const QString& volume,
                                   const QString& device, const QString& user = QString());

    bool IsChecking() const { return m_phase == TPhase::Checking; }
    bool IsReading() const { return m_phase == TPhase::Reading; }
    bool IsRecovering() const { return m_phase == TPhase::Recovering; }
    TJob_DriveImage& Job() const { return m_job; }
    QLabel* StatusLabel() const { return m_status; }
    QListWidget* VersionList() const { return m_versionList; }
    QListWidget* VolumeList() const { return m_volumeList; }
    QComboBox* TargetCombo() const { return m_target; }
    QPushButton* FileButton() const { return m_file; }
    QPushButton* RecoverButton() const { return m_recover; }
    QPushButton* StopButton() const { return m_stop; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* ResultLabel() const { return m_result; }
    QLineEdit* CommandLine() const { return m_command; }
    QPushButton* CopyButton() const { return m_copy; }
    QPushButton* RebootButton() const { return m_reboot; }
    QPushButton* CloseButton() const { return m_close; }
    // The page shown for the chosen volume: 0 none, 1 recover now, 2 in use.
    int VolumePage() const;

    void reject() override;

Q_SIGNALS:
    // The job is idle again and the dialog is going.
    void Finished();

private:
    enum class TPhase { Idle, Checking, Reading, Choosing, Recovering };

    void Retranslate();
    void OnChecked();
    void OnRead();
    void OnVersionChosen();
    void OnVolumeChosen();
    void OnRecoverClicked();
    void OnRecovered();
    void OnChooseFile();
    void OnReboot();
    void Watch();
    void UpdateButtons();
    // Sets the job idle, closes and deletes the dialog.
    void Finish();
    // Runs body on a new thread and then then on this one; false when no thread could start.
    bool RunOnWorker(std::function<void()> body, void (TfrmRestore_DriveImage::*then)());
    QString ChosenVersion() const;
    QString ChosenVolume() const;

    TJob_DriveImage& m_job;
    TRebootToBootMenu& m_rebootToBootMenu;
    QThread* m_worker = nullptr;
    QTimer* m_watch;
    TPhase m_phase = TPhase::Idle;
    bool m_closeWhenDone = false;
    bool m_finished = false;

    // What the workers found; read on this thread once they ended.
    bool m_workerOk = false;
    QString m_imageTarget;
    QString m_error;
    QList<TImageVersion> m_versions;
    bool m_rebootSupported = false;
    QString m_recoveredTarget;

    QLabel* m_status;
    QStackedWidget* m_panels;
    QListWidget* m_versionList;
    QListWidget* m_volumeList;
    QStackedWidget* m_volumePages;
    QLabel* m_targetLabel;
    QComboBox* m_target;
    QPushButton* m_file;
    QPushButton* m_recover;
    QPushButton* m_stop;
    QProgressBar* m_progress;
    QLabel* m_result;
    QLabel* m_inUse;
    QLineEdit* m_command;
    QPushButton* m_copy;
    QPushButton* m_reboot;
    QPushButton* m_close;
    QLabel* m_versionsCaption;
    QLabel* m_volumesCaption;
};
