/*
 * Builds a three-page wizard for an application-data backup job: applications, destination and
 * schedule. ValidatePage routes each page to that page's own Validate. JobToControls and
 * ClearControls rebuild the application tree from the definitions and the paths found on this
 * system before setting the names, then call Restart. ControlsToJob writes the pages back into the
 * job, and TAppsDataWizard::Run hands the form and the job to RunWizardDialog.
 */
#include "ui/TfrmWizard_AppsDataBackup.h"

#include "ui/TAppsSourcePage.h"
#include "ui/TDestinationPage.h"
#include "ui/TSchedulePage.h"
#include "ui/UiTr.h"

#include "jobs/appdata/AppDefinitions.h"
#include "jobs/appdata/TAppPathResolver.h"
#include "jobs/appdata/TAppRegistry.h"

namespace {

// Indexed by the wp page numbers, so the order must stay wpApplications, wpDestination,
// wpSchedule.
const char16_t* const Headings[] = {u"What do you want to backup?", u"Where to store your backup?",
                                    u"When to start backup?"};

} // namespace

TfrmWizard_AppsDataBackup::TfrmWizard_AppsDataBackup(QWidget* parent)
    : TWizardDialog(parent)
    , m_apps(new TAppsSourcePage(this))
    , m_destination(new TDestinationPage(this))
    , m_schedule(new TSchedulePage(this)) {
    setObjectName(QStringLiteral("frmWizard_AppsDataBackup"));
    AddPage(m_apps, Headings[wpApplications]);
    AddPage(m_destination, Headings[wpDestination]);
    AddPage(m_schedule, Headings[wpSchedule]);
    RetranslateFrame();
}

void TfrmWizard_AppsDataBackup::BuildTree() {
    // The definitions are loaded on first need and reused after that.
    if (!AppDefinitions::Loaded())
        AppDefinitions::Load();
    // Paths are resolved against this process's environment and the system app registry.
    const TAppPathResolver resolver(QProcessEnvironment::systemEnvironment(), &SystemAppRegistry());
    m_apps->Build(AppDefinitions::List(), resolver);
}

void TfrmWizard_AppsDataBackup::ClearControls() {
    m_schedule->Clear();
    m_destination->Clear();
    BuildTree();
    m_apps->SetAppNames({});
    Restart();
}

void TfrmWizard_AppsDataBackup::JobToControls(const TJob_AppsData& job) {
    BuildTree();
    m_apps->SetAppNames(job.Settings.AppNames);
    m_destination->Load(job.DestinationSettings);
    m_schedule->Load(job.SchedulingSettings);
    Restart();
}

void TfrmWizard_AppsDataBackup::ControlsToJob(TJob_AppsData& job) const {
    job.Settings.AppNames = m_apps->AppNames();
    m_destination->Store(job.DestinationSettings);
    // Always off for this kind of job, whatever the job held before.
    job.NewSubfolderIsCreatedForEachBackup = false;
    m_schedule->Store(job.SchedulingSettings);
}

bool TfrmWizard_AppsDataBackup::ValidatePage(int index) {
    switch (index) {
    case wpApplications:
        return m_apps->Validate();
    case wpDestination:
        return m_destination->Validate();
    // Any index other than the first two goes to the schedule page.
    default:
        return m_schedule->Validate();
    }
}

TJobWizard::TResult TAppsDataWizard::Run(QWidget* parent, TMode /*mode*/, const QString& title, TJob& job,
                                         const TJob* source) {
    return RunWizardDialog<TfrmWizard_AppsDataBackup, TJob_AppsData>(m_form, DialogRunner, parent, title, job, source);
}
