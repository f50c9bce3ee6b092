/*
 * Builds the archive-password dialog and takes password text out of its fields. takePasswordField
 * overwrites a field's own buffer, empties the field and returns the text as UTF-8;
 * discardPasswordField also zeroes that UTF-8 copy. The dialog shows a current-password field only
 * when the archive has its own password. It updates the strength label as the new password changes
 * and watches key presses in every field for Caps Lock. accept() keeps the dialog open until both
 * new passwords match, and the destructor scrubs whatever the take methods left behind.
 */
#include "common/PasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace tallowmere {

namespace {

QLineEdit* passwordField(const char* name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

QByteArray takePasswordField(QLineEdit* field)
{
    if (!field)
        return {};
    // text() shares the field's own buffer: overwriting it here overwrites
    // the field's copy, which setText then lets go of with its undo history.
    // A text set from a literal lies in read-only memory and was never typed.
    const QString text = field->text();
    QByteArray utf8 = text.toUtf8();
    if (!text.isEmpty() && text.data_ptr().isMutable())
        std::fill_n(const_cast<QChar*>(text.constData()), text.size(), QChar(u' '));
    field->setText(QString());
    return utf8;
}

void discardPasswordField(QLineEdit* field)
{
    QByteArray text = takePasswordField(field);
    // explicit_bzero is kept even though text is freed right after, so the UTF-8 bytes are zeroed
    // before their memory is let go.
    if (!text.isEmpty())
        ::explicit_bzero(text.data(), std::size_t(text.size()));
}

PasswordDialog::~PasswordDialog()
{
    // m_current stays null without an own password; takePasswordField returns empty for null, so
    // the loop needs no check.
    for (QLineEdit* field : {m_current, m_new, m_again})
        discardPasswordField(field);
}

PasswordDialog::PasswordDialog(bool hasOwnPassword, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Archive password"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(hasOwnPassword
                                 ? QStringLiteral("Change the archive's password; leave the new one empty to remove it "
                                                  "(the built-in password keys the archive again).")
                                 : QStringLiteral("Give the archive a password of its own: only it opens the file "
                                                  "then. Nobody can recover a forgotten password."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    // Without this field takeCurrent returns an empty array.
    if (hasOwnPassword) {
        m_current = passwordField("current", this);
        form->addRow(QStringLiteral("Current password:"), m_current);
    }
    m_new = passwordField("new", this);
    m_again = passwordField("again", this);
    form->addRow(QStringLiteral("New password:"), m_new);
    form->addRow(QStringLiteral("New password again:"), m_again);
    layout->addLayout(form);
    m_strength = new QLabel(this);
    m_strength->setObjectName(QStringLiteral("strength"));
    layout->addWidget(m_strength);
    m_capsLock = new QLabel(QStringLiteral("Caps Lock seems to be on."), this);
    m_capsLock->setObjectName(QStringLiteral("capsLock"));
    m_capsLock->hide();
    layout->addWidget(m_capsLock);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    layout->addWidget(m_problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Only the first new field drives the hint; the call below shows the empty-password message
    // before anything is typed.
    connect(m_new, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_strength->setText(strengthHint(text)); });
    m_strength->setText(strengthHint(QString()));
    // Each existing field routes its key presses through eventFilter, so the Caps Lock notice
    // works in any of them.
    for (QLineEdit* field : {m_current, m_new, m_again})
        if (field)
            field->installEventFilter(this);
    setMinimumWidth(440);
}

QString PasswordDialog::strengthHint(const QString& password)
{
    if (password.isEmpty())
        return QStringLiteral("Empty: no password of its own.");
    int kinds = 0;
    bool lower = false, upper = false, digit = false, other = false;
    for (const QChar c : password) {
        lower |= c.isLower();
        upper |= c.isUpper();
        digit |= c.isDigit();
        // Spaces and punctuation count as the fourth kind.
        other |= !c.isLetterOrNumber();
    }
    kinds = int(lower) + int(upper) + int(digit) + int(other);
    const qsizetype length = password.size();
    // For example, "abcDEF12" has 8 characters and 3 kinds: it is neither 16 long nor 12 with 3
    // kinds, so it gets "Fair: longer is stronger". Twelve characters with 3 kinds, or any 16,
    // give "Strong."
    if (length < 8)
        return QStringLiteral("Weak: shorter than 8 characters.");
    if (length >= 16 || (length >= 12 && kinds >= 3))
        return QStringLiteral("Strong.");
    return kinds >= 3 ? QStringLiteral("Fair: longer is stronger.")
                      : QStringLiteral("Fair: a longer password, or more kinds of characters, is stronger.");
}

bool PasswordDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A letter whose case disagrees with Shift: Caps Lock is on.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Letters without case have isUpper and isLower both false, so they say nothing about Caps
        // Lock and leave the notice as it is.
        if (text.size() == 1 && text.at(0).isLetter() && text.at(0).isUpper() != text.at(0).isLower()) {
            const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
            // 'A' without Shift or 'a' with Shift shows the notice; 'a' without Shift hides it.
            m_capsLock->setVisible(text.at(0).isUpper() != shift);
        }
    }
    // The event is never consumed, so typing reaches the field.
    return QDialog::eventFilter(watched, event);
}

void PasswordDialog::accept()
{
    // On a mismatch only the repeat field is scrubbed; the new one is kept and focus moves to the
    // repeat.
    if (m_new->text() != m_again->text()) {
        tell(QStringLiteral("The two new passwords differ."));
        discardPasswordField(m_again);
        m_again->setFocus();
        return;
    }
    QDialog::accept();
}

void PasswordDialog::tell(const QString& text)
{
    m_problem->setText(text);
    m_problem->show();
}

QByteArray PasswordDialog::takeCurrent()
{
    return takePasswordField(m_current);
}

QByteArray PasswordDialog::takeNew()
{
    QByteArray text = takePasswordField(m_new);
    // The repeat holds the same text as the new field, so it is scrubbed here too rather than left
    // for the destructor.
    discardPasswordField(m_again);
    return text;
}

} // namespace tallowmere
