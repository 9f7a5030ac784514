#pragma once

#include <QObject>
#include <QString>

class QAction;
class QWidget;

// Gives menus, buttons, labelled fields, check boxes and tabs keyboard mnemonics (Alt+letter)
// at the moment they are shown, from their current texts. The texts stay as translated: the
// letters are picked per language, unique within what is visible together (a menu, or a window
// with each page of its stacked widgets and tab widgets counted apart).
class TMnemonics : public QObject {
    Q_OBJECT
public:
    // Installs the filter that assigns mnemonics to every window and menu when it is shown.
    static void Install();

    // Assigns mnemonics to one window's buttons, labelled fields, tabs and menu bar titles.
    static void AssignWindow(QWidget* window);
    // Assigns mnemonics to a menu's or menu bar's entries.
    static void AssignActions(const QList<QAction*>& actions);

    // The index of the mnemonic letter in text, or -1 (a "&&" is a plain ampersand).
    static int MnemonicIndex(const QString& text);
    // text with a mnemonic at the first free letter, word starts first; used holds the taken
    // letters in lower case and receives the new one. Texts that keep an ampersand as a plain
    // character are returned unchanged.
    static QString WithMnemonic(const QString& text, QString& used);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
