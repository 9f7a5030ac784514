#pragma once

#include "ui/TWizardDialog.h"

#include "jobs/appdata/TJob_AppsData.h"

#include <functional>

class TAppsSourcePage;
class TDestinationPage;
class TSchedulePage;

// The three-page dialog of an application-data job: which applications, where to store their
// data, when to run. It checks each page on Next and copies its controls from and to a job.
class TfrmWizard_AppsDataBackup : public TWizardDialog {
    Q_OBJECT
public:
    enum TPage { wpApplications, wpDestination, wpSchedule };

    explicit TfrmWizard_AppsDataBackup(QWidget* parent = nullptr);

    // A new job: nothing ticked, the destination and schedule pages cleared, the tree built from
    // the definitions (loaded first when they are not).
    void ClearControls();
    void JobToControls(const TJob_AppsData& job);
    void ControlsToJob(TJob_AppsData& job) const;

    TAppsSourcePage* ApplicationsPage() const { return m_apps; }
    TDestinationPage* DestinationPage() const { return m_destination; }
    TSchedulePage* SchedulePage() const { return m_schedule; }

protected:
    bool ValidatePage(int index) override;

private:
    void BuildTree();

    TAppsSourcePage* m_apps;
    TDestinationPage* m_destination;
    TSchedulePage* m_schedule;
};

// The application-data kind's wizard as the main window runs it (New, Duplicate, Properties).
class TAppsDataWizard : public TJobWizard {
public:
    TResult Run(QWidget* parent, TMode mode, const QString& title, TJob& job, const TJob* source) override;

    // Runs the wizard instead of exec() (tests drive it; they call Save or Cancel).
    std::function<int(TfrmWizard_AppsDataBackup&)> DialogRunner;

private:
    QPointer<TfrmWizard_AppsDataBackup> m_form;
};
