/*
 * Builds the frame of a page-by-page wizard and moves between its pages. The constructor lays out
 * the heading, the stacked pages and the button row, and wires Back, Next, the split Save button
 * and Cancel. ShowPage is where the page, the heading and the enabled state of Back, Next and Save
 * change. Next and Save first ask the subclass's ValidatePage. Save and Cancel leave the outcome
 * in m_tag before closing the dialog.
 */
#include "ui/TWizardDialog.h"

#include "ui/UiTr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TWizardDialog::TWizardDialog(QWidget* parent)
    : QDialog(parent)
    , m_pages(new QStackedWidget(this))
    , m_heading(new QLabel(this))
    , m_back(new QPushButton(this))
    , m_next(new QPushButton(this))
    , m_save(new QToolButton(this))
    , m_cancel(new QPushButton(this)) {
    QFont headingFont = m_heading->font();
    // The heading is 1.5 times the dialog's font, so a 10 pt font gives a 15 pt heading.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    m_heading->setFont(headingFont);

    // Clicking the button itself saves; its arrow opens the menu with Save and Save && Run.
    m_save->setPopupMode(QToolButton::MenuButtonPopup);
    auto* saveMenu = new QMenu(m_save);
    m_saveAction = saveMenu->addAction(QString());
    m_saveAndRunAction = saveMenu->addAction(QString());
    m_save->setMenu(saveMenu);
    connect(m_back, &QPushButton::clicked, this, &TWizardDialog::Back);
    connect(m_next, &QPushButton::clicked, this, &TWizardDialog::Next);
    connect(m_save, &QToolButton::clicked, this, [this] { Save(false); });
    connect(m_saveAction, &QAction::triggered, this, [this] { Save(false); });
    connect(m_saveAndRunAction, &QAction::triggered, this, [this] { Save(true); });
    connect(m_cancel, &QPushButton::clicked, this, &TWizardDialog::Cancel);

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
}

void TWizardDialog::AddPage(QWidget* page, const char16_t* heading) {
    m_pages->addWidget(page);
    // Headings are kept untranslated, so RetranslateFrame and ShowPage can translate them again in
    // the current language.
    m_headings.push_back(heading);
    // The first page is shown at once to set the heading and buttons. Each later page only enables
    // Next, because the shown page is no longer the last one.
    if (m_pages->count() == 1)
        ShowPage(0);
    else
        m_next->setEnabled(true);
}

void TWizardDialog::RetranslateFrame() {
    if (!m_headings.empty())
        m_heading->setText(Tr(m_headings[size_t(qMax(0, m_pages->currentIndex()))]));
    m_back->setText(Tr(u"Back"));
    m_next->setText(Tr(u"Next"));
    m_save->setText(Tr(u"Save"));
    m_saveAction->setText(Tr(u"Save"));
    // "&&" shows as a plain ampersand in the menu entry.
    m_saveAndRunAction->setText(Tr(u"Save && Run"));
    m_cancel->setText(Tr(u"Cancel"));
}

void TWizardDialog::Restart() {
    // The tag goes back to wtClosed, so a dialog closed without Save, for example by its title-bar
    // button, reads as cancelled.
    m_tag = wtClosed;
    ShowPage(0);
}

int TWizardDialog::PageIndex() const {
    return m_pages->currentIndex();
}

int TWizardDialog::LastPage() const {
    return m_pages->count() - 1;
}

void TWizardDialog::ShowPage(int index) {
    m_pages->setCurrentIndex(index);
    m_heading->setText(Tr(m_headings[size_t(index)]));
    m_back->setEnabled(index > 0);
    // On a single page, Back and Next are both disabled and Save is enabled.
    m_next->setEnabled(index < LastPage());
    m_save->setEnabled(index == LastPage());
}

void TWizardDialog::Next() {
    const int index = m_pages->currentIndex();
    // Next does nothing on the last page or when the subclass refuses the page.
    if (index >= LastPage() || !ValidatePage(index))
        return;
    ShowPage(index + 1);
}

void TWizardDialog::Back() {
    if (m_pages->currentIndex() > 0)
        ShowPage(m_pages->currentIndex() - 1);
}

void TWizardDialog::Save(bool andRun) {
    // Save checks only the last page, and only while it is shown.
    if (m_pages->currentIndex() != LastPage() || !ValidatePage(LastPage()))
        return;
    // The tag is set before accept(), so the caller of exec() can already read it.
    m_tag = andRun ? wtSaveAndRun : wtSave;
    accept();
}

void TWizardDialog::Cancel() {
    m_tag = wtClosed;
    reject();
}
