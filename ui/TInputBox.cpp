/*
 * Asks for one line of text through a QInputDialog, or, when headless, answers from a queue of
 * scripted replies instead. A headless call also records each prompt so that tests can read them
 * back. All of this state is one function-local static that every call shares. SetHeadless resets
 * it, SetNextAnswer queues replies, and TakePrompts empties the record.
 */
#include "ui/TInputBox.h"

#include "ui/UiTr.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QList>

namespace {

struct TAnswer {
    QString Text;
    bool Accepted = true;
};

struct TSeam {
    bool Headless = false;
    QList<TAnswer> Answers;
    QStringList Prompts;
};

TSeam& Seam() {
    static TSeam seam;
    return seam;
}

} // namespace

bool TInputBox::GetText(QWidget* parent, const QString& caption, const QString& prompt, QString& value, bool password) {
    TSeam& seam = Seam();
    if (seam.Headless) {
        seam.Prompts.append(prompt);
        // With no reply queued, a headless call acts like Cancel and leaves value untouched.
        if (seam.Answers.isEmpty())
            return false;
        const TAnswer answer = seam.Answers.takeFirst();
        if (answer.Accepted)
            value = answer.Text;
        return answer.Accepted;
    }
    QInputDialog box(parent);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    // A password field always starts empty; the current value is shown only for plain text.
    box.setTextValue(password ? QString() : value);
    box.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    box.setOkButtonText(Tr(u"OK"));
    box.setCancelButtonText(Tr(u"Cancel"));
    // Room for a long job name or path without scrolling inside the field.
    if (auto* edit = box.findChild<QLineEdit*>())
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 48);
    if (box.exec() != QDialog::Accepted)
        return false;
    value = box.textValue();
    return true;
}

void TInputBox::SetHeadless(bool on) {
    // The whole seam is replaced, which drops queued answers and recorded prompts left from an
    // earlier run.
    Seam() = TSeam();
    Seam().Headless = on;
}

void TInputBox::SetNextAnswer(const QString& text, bool accepted) {
    Seam().Answers.append({text, accepted});
}

QStringList TInputBox::TakePrompts() {
    return std::exchange(Seam().Prompts, {});
}
