/*
 * Gives keyboard mnemonics, the letter after '&', to the texts of windows and menus when they are
 * shown, through an application-wide event filter installed once by Install. On a Show event a
 * menu's visible actions form one group, and a window's buttons, buddied labels, checkable group
 * boxes and tab texts are grouped by the stacked-widget page that holds them. Within a group
 * AssignGroup keeps existing letters that are still free, strips duplicates and gives the rest a
 * letter through WithMnemonic, which prefers the start of a word. Letters of the menu bar and of
 * widgets seen with every page count as used for each page.
 */
#include "ui/TMnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

// One text that can carry a mnemonic, read and written through its owner.
struct TMnemonicItem {
    std::function<QString()> Get;
    std::function<void(const QString&)> Set;
};

QString Stripped(const QString& text) {
    const int index = TMnemonics::MnemonicIndex(text);
    // -1 means no mnemonic; MnemonicIndex never returns 0. The '&' sits just before the letter, so
    // "&Open" (index 1) becomes "Open".
    if (index < 1)
        return text;
    QString result = text;
    result.remove(index - 1, 1);
    return result;
}

// Items that already carry a letter keep it when it is free; the others get the first free one.
void AssignGroup(const std::vector<TMnemonicItem>& items, QString used) {
    std::vector<const TMnemonicItem*> open;
    for (const TMnemonicItem& item : items) {
        const QString text = item.Get();
        const int index = TMnemonics::MnemonicIndex(text);
        // Texts without a letter wait until every existing letter has been collected, so a kept
        // letter wins over a new one whatever the order.
        if (index < 0) {
            open.push_back(&item);
            continue;
        }
        // Compared in lower case, so 'S' and 's' clash.
        const QChar letter = text.at(index).toLower();
        // A clashing item loses its '&' and is given another letter: with "&Save" first, "&Send"
        // is stripped and becomes "S&end".
        if (used.contains(letter)) {
            item.Set(Stripped(text));
            open.push_back(&item);
        } else {
            used.append(letter);
        }
    }
    for (const TMnemonicItem* item : open) {
        const QString text = item->Get();
        const QString marked = TMnemonics::WithMnemonic(text, used);
        // Set only when the text changed, so unchanged owners get no setText.
        if (marked != text)
            item->Set(marked);
    }
}

// The page of a stacked widget (tab pages included) that holds widget, below window; null when
// the widget is visible with every page.
QWidget* PageOf(QWidget* widget, QWidget* window) {
    for (QWidget* current = widget; current != nullptr && current != window; current = current->parentWidget()) {
        // The first widget on the way up whose parent is a stacked widget is the page; reaching
        // window first means no page.
        if (qobject_cast<QStackedWidget*>(current->parentWidget()) != nullptr)
            return current;
    }
    return nullptr;
}

// The form layout, at any depth below layout, that holds label in the label column of row.
QFormLayout* FormOf(QLabel* label, QLayout* layout, int& row) {
    if (layout == nullptr)
        return nullptr;
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        QFormLayout::ItemRole role = QFormLayout::FieldRole;
        // getWidgetPosition leaves row at -1 when the label is not in this form; a label in the
        // field column does not count.
        form->getWidgetPosition(label, &row, &role);
        if (row >= 0 && role == QFormLayout::LabelRole)
            return form;
        // A miss here starts the nested search at -1 again.
        row = -1;
    }
    for (int i = 0; i < layout->count(); ++i) {
        // Widget items have no layout, so the recursion returns null for them at once.
        if (QFormLayout* found = FormOf(label, layout->itemAt(i)->layout(), row))
            return found;
    }
    return nullptr;
}

// A form's label names its field: give it the field as its buddy so the letter reaches it.
void LinkFormLabel(QLabel* label) {
    // An existing buddy is kept; a label without a parent has no layout to search.
    if (label->buddy() != nullptr || label->parentWidget() == nullptr)
        return;
    int row = -1;
    QFormLayout* form = FormOf(label, label->parentWidget()->layout(), row);
    if (form == nullptr)
        return;
    QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
    if (field == nullptr)
        return;
    QWidget* target = field->widget();
    if (target == nullptr && field->layout() != nullptr) {
        // A row of several widgets: the first one that takes focus.
        for (int i = 0; i < field->layout()->count() && target == nullptr; ++i) {
            QWidget* candidate = field->layout()->itemAt(i)->widget();
            if (candidate != nullptr && candidate->focusPolicy() != Qt::NoFocus)
                target = candidate;
        }
    }
    // The buddy must take focus, which also covers a field that is a single widget.
    if (target != nullptr && target->focusPolicy() != Qt::NoFocus)
        label->setBuddy(target);
}

} // namespace

void TMnemonics::Install() {
    static bool installed = false;
    // std::exchange returns the old value: the first call goes on, every later one returns.
    if (std::exchange(installed, true))
        return;
    QCoreApplication* application = QCoreApplication::instance();
    // The filter is a child of the application and lives as long as it does.
    application->installEventFilter(new TMnemonics(application));
}

bool TMnemonics::eventFilter(QObject* watched, QEvent* event) {
    // Each show is handled again, so texts changed or added since the last show get letters too.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (auto* menu = qobject_cast<QMenu*>(widget))
            AssignActions(menu->actions());
        else if (widget->isWindow())
            AssignWindow(widget);
    }
    // Events are never consumed; the filter only edits texts.
    return QObject::eventFilter(watched, event);
}

int TMnemonics::MnemonicIndex(const QString& text) {
    // "&&" is a literal ampersand and is skipped, and a trailing '&' has no letter; in "Save &&
    // &Run" the result is 9, the index of 'R', not of the '&'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'&')
            continue;
        if (text.at(i + 1) == u'&') {
            ++i;
            continue;
        }
        return static_cast<int>(i + 1);
    }
    return -1;
}

QString TMnemonics::WithMnemonic(const QString& text, QString& used) {
    // Any '&', even a literal "&&", leaves the text as it is.
    if (text.contains(u'&'))
        return text;
    const auto pick = [&](bool wordStartsOnly) -> qsizetype {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (!c.isLetterOrNumber() || used.contains(c.toLower()))
                continue;
            // A word start is the first character or one after a non-letter or digit; "Open file"
            // with 'o' used becomes "Open &file".
            if (wordStartsOnly && i > 0 && text.at(i - 1).isLetterOrNumber())
                continue;
            return i;
        }
        return -1;
    };
    qsizetype index = pick(true);
    if (index < 0)
        index = pick(false);
    // When every letter and digit is taken, the text stays without a mnemonic.
    if (index < 0)
        return text;
    // used is updated through the reference, so the caller's later texts avoid this letter.
    used.append(text.at(index).toLower());
    QString result = text;
    result.insert(index, u'&');
    return result;
}

namespace {

QString LettersOf(const std::vector<TMnemonicItem>& items) {
    QString letters;
    for (const TMnemonicItem& item : items) {
        const QString text = item.Get();
        const int index = TMnemonics::MnemonicIndex(text);
        if (index >= 0)
            letters.append(text.at(index).toLower());
    }
    return letters;
}

std::vector<TMnemonicItem> ActionItems(const QList<QAction*>& actions) {
    std::vector<TMnemonicItem> items;
    for (QAction* action : actions) {
        // Separators, hidden and empty actions neither take nor block a letter.
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty())
            continue;
        items.push_back(
            {[action] { return action->text(); }, [action](const QString& text) { action->setText(text); }});
    }
    return items;
}

} // namespace

void TMnemonics::AssignWindow(QWidget* window) {
    // The menu bar's letters are the window's too: its buttons keep clear of them.
    QString shared;
    // Menu bar titles are assigned first, as a group of their own starting with no letters used.
    if (auto* main = qobject_cast<QMainWindow*>(window); main != nullptr && main->menuWidget() != nullptr) {
        if (auto* bar = qobject_cast<QMenuBar*>(main->menuWidget())) {
            const std::vector<TMnemonicItem> titles = ActionItems(bar->actions());
            AssignGroup(titles, QString());
            shared = LettersOf(titles);
        }
    }
    // Pages in the order met, the widgets seen with every page under the null key.
    std::map<QWidget*, std::vector<TMnemonicItem>> groups;
    const auto add = [&](QWidget* widget, TMnemonicItem item) {
        // Empty texts are left out, so they take no letter.
        if (item.Get().isEmpty())
            return;
        groups[PageOf(widget, window)].push_back(std::move(item));
    };
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Widgets of a nested window are left for that window's own Show event.
        if (widget->window() != window)
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Tool buttons show icons or "..." and are reached by Tab.
            if (qobject_cast<QToolButton*>(button) != nullptr)
                continue;
            add(widget,
                {[button] { return button->text(); }, [button](const QString& text) { button->setText(text); }});
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Rich text is skipped, and so is any text holding '<', since it may be markup.
            if (label->textFormat() == Qt::RichText || label->text().contains(u'<'))
                continue;
            // Linking the buddy first lets a form label that had none take part.
            LinkFormLabel(label);
            if (label->buddy() == nullptr)
                continue;
            add(widget, {[label] { return label->text(); }, [label](const QString& text) { label->setText(text); }});
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            // Only a checkable group box can be reached through its title; plain ones are skipped.
            if (!group->isCheckable())
                continue;
            add(widget, {[group] { return group->title(); }, [group](const QString& text) { group->setTitle(text); }});
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(widget, {[tabs, i] { return tabs->tabText(i); },
                             [tabs, i](const QString& text) { tabs->setTabText(i, text); }});
            }
        }
    }
    // The common group is assigned against the menu bar's letters, then its own letters join
    // shared and it is removed, so the loop below sees pages only.
    if (const auto common = groups.find(nullptr); common != groups.end()) {
        AssignGroup(common->second, shared);
        shared += LettersOf(common->second);
        groups.erase(common);
    }
    // Each page is assigned against shared alone, so different pages may repeat a letter; a stack
    // shows one page at a time.
    for (auto& [page, items] : groups)
        AssignGroup(items, shared);
}

void TMnemonics::AssignActions(const QList<QAction*>& actions) {
    // A menu's actions start with no letters used.
    AssignGroup(ActionItems(actions), QString());
}
