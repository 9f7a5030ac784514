// Keyboard letters given to shown windows and menus: the picking rule, unique letters within what
// is visible together, labels that lead to their fields, and texts that must stay as they are.

#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

QChar Letter(const QString& text) {
    const int index = TMnemonics::MnemonicIndex(text);
    return index < 0 ? QChar() : text.at(index).toLower();
}

} // namespace

class tst_mnemonics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TMnemonics::Install(); }

    void picking_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("usedAfter");
        QTest::newRow("first letter") << u"Backup"_s << QString() << u"&Backup"_s << u"b"_s;
        QTest::newRow("case-blind") << u"Backup"_s << u"b"_s << u"B&ackup"_s << u"ba"_s;
        QTest::newRow("word starts first") << u"Save to file..."_s << u"s"_s << u"Save &to file..."_s << u"st"_s;
        QTest::newRow("plain ampersand kept") << u"Save && Run"_s << QString() << u"Save && Run"_s << QString();
        QTest::newRow("non-ASCII letter") << u"Überprüfen"_s << QString() << u"&Überprüfen"_s << u"ü"_s;
        QTest::newRow("digit") << u"7-Zip"_s << QString() << u"&7-Zip"_s << u"7"_s;
        QTest::newRow("nothing free") << u"Ab"_s << u"ab"_s << u"Ab"_s << u"ab"_s;
        QTest::newRow("no letters") << u"..."_s << QString() << u"..."_s << QString();
    }
    void picking() {
        QFETCH(QString, text);
        QFETCH(QString, used);
        QFETCH(QString, expected);
        QFETCH(QString, usedAfter);
        QCOMPARE(TMnemonics::WithMnemonic(text, used), expected);
        QCOMPARE(used, usedAfter);
        QCOMPARE(TMnemonics::MnemonicIndex(u"Save && &Run"_s), 9);
        QCOMPARE(TMnemonics::MnemonicIndex(u"Save && Run"_s), -1);
        QCOMPARE(TMnemonics::MnemonicIndex(u"Trailing &"_s), -1);
    }

    // A dialog with a form, two pages of a stacked widget and buttons under them: letters are
    // unique among what is seen together, a page may reuse another page's letters, a clash with a
    // letter set in the code moves the later text, and Alt with a label's letter reaches its field.
    void dialog() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* form = new QFormLayout;
        auto* nameLabel = new QLabel(u"Name:"_s);
        auto* name = new QLineEdit;
        auto* hostLabel = new QLabel(u"Host:"_s);
        auto* host = new QLineEdit;
        form->addRow(nameLabel, name);
        form->addRow(hostLabel, host);
        layout->addLayout(form);
        auto* stack = new QStackedWidget;
        QList<QPushButton*> pageButtons;
        for (const QStringList& texts :
             {QStringList{u"Add"_s, u"Edit"_s, u"Remove"_s}, QStringList{u"Rename"_s, u"Exclude"_s}}) {
            auto* page = new QWidget;
            auto* pageLayout = new QVBoxLayout(page);
            for (const QString& text : texts) {
                pageButtons.append(new QPushButton(text));
                pageLayout->addWidget(pageButtons.last());
            }
            stack->addWidget(page);
        }
        layout->addWidget(stack);
        auto* fixed = new QCheckBox(u"&Encrypt"_s);
        auto* clash = new QPushButton(u"&Next"_s);
        auto* save = new QPushButton(u"Save && Run"_s);
        layout->addWidget(fixed);
        layout->addWidget(clash);
        layout->addWidget(save);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCOMPARE(fixed->text(), u"&Encrypt"_s);
        QCOMPARE(save->text(), u"Save && Run"_s);
        QVERIFY(nameLabel->buddy() == name);
        const QStringList shared{nameLabel->text(), hostLabel->text(), fixed->text(), clash->text()};
        QCOMPARE(Letter(clash->text()), u'n'); // "&Next" was first: the label "Name:" moves
        QStringList first = shared;
        QStringList second = shared;
        for (int i = 0; i < pageButtons.size(); ++i)
            (i < 3 ? first : second).append(pageButtons.at(i)->text());
        QVERIFY2(UiTest::MnemonicClash(first).isEmpty(), qPrintable(UiTest::MnemonicClash(first)));
        QVERIFY2(UiTest::MnemonicClash(second).isEmpty(), qPrintable(UiTest::MnemonicClash(second)));
        QCOMPARE(Letter(pageButtons.at(2)->text()), Letter(pageButtons.at(3)->text())); // "Remove", "Rename"

        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        name->setFocus();
        const QChar hostLetter = Letter(hostLabel->text());
        QTest::keyClick(&dialog, Qt::Key(Qt::Key_A + (hostLetter.unicode() - u'a')), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), host);
    }

    // A menu gets its letters when it opens, after its texts changed as well.
    void menu() {
        QMenu menu;
        QAction* pause = menu.addAction(u"Pause"_s);
        menu.addAction(u"Pause All"_s);
        menu.addSeparator();
        menu.addAction(u"Cancel"_s);
        menu.addAction(u"Cancel All"_s);
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QStringList texts;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator())
                texts.append(action->text());
        }
        QVERIFY2(UiTest::MnemonicClash(texts).isEmpty(), qPrintable(UiTest::MnemonicClash(texts)));
        menu.hide();
        pause->setText(u"Resume"_s);
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QCOMPARE(pause->text(), u"&Resume"_s);
        menu.hide();
    }
};

QTEST_MAIN(tst_mnemonics)
#include "tst_mnemonics.moc"
