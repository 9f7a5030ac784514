#pragma once

#include "ui/TJobWizard.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The frame of the job wizards that show their pages one at a time: a heading over the pages,
// and Back, Next, the split Save (Save, Save && Run) and Cancel under them. A subclass adds its
// pages and checks each one on Next; the last one is checked on Save.
class TWizardDialog : public QDialog {
    Q_OBJECT
public:
    enum TTag { wtClosed = 0, wtSave = 1, wtSaveAndRun = 2 };

    int Tag() const { return m_tag; }
    int PageIndex() const;

    void Next();
    void Back();
    void Save(bool andRun);
    void Cancel();

    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QToolButton* SaveButton() const { return m_save; }
    QAction* SaveAndRunAction() const { return m_saveAndRunAction; }

protected:
    explicit TWizardDialog(QWidget* parent);

    // Adds the next page with its heading (the untranslated text).
    void AddPage(QWidget* page, const char16_t* heading);
    // Back on the first page, with nothing chosen yet (the controls were just filled).
    void Restart();
    // Whether the page may be left with Next, or saved when it is the last; says why not.
    virtual bool ValidatePage(int index) = 0;
    // The frame's texts, for the subclass's own Retranslate.
    void RetranslateFrame();

private:
    void ShowPage(int index);
    int LastPage() const;

    QStackedWidget* m_pages;
    QLabel* m_heading;
    std::vector<const char16_t*> m_headings;
    QPushButton* m_back;
    QPushButton* m_next;
    QToolButton* m_save;
    QAction* m_saveAction;
    QAction* m_saveAndRunAction;
    QPushButton* m_cancel;
    int m_tag = wtClosed;
};

// A kind's wizard as the main window runs it: the form (made once, over parent) is filled from
// source or cleared, run modally (or by runner, in tests) and, unless cancelled, copied into job.
template <class TForm, class TKindJob>
TJobWizard::TResult RunWizardDialog(QPointer<TForm>& form, const std::function<int(TForm&)>& runner, QWidget* parent,
                                    const QString& title, TJob& job, const TJob* source) {
    auto* target = dynamic_cast<TKindJob*>(&job);
    if (!target)
        return TJobWizard::wrCancelled;
    if (!form)
        form = new TForm(parent);
    if (const auto* from = dynamic_cast<const TKindJob*>(source)) {
        target->CopySettingsFrom(*from);
        form->JobToControls(*from);
    } else {
        form->ClearControls();
    }
    form->setWindowTitle(title);
    if (runner)
        runner(*form);
    else
        form->exec();
    if (form->Tag() == TWizardDialog::wtClosed)
        return TJobWizard::wrCancelled;
    form->ControlsToJob(*target);
    return form->Tag() == TWizardDialog::wtSaveAndRun ? TJobWizard::wrDoneAndRun : TJobWizard::wrDone;
}
