/*
 * Builds the archive-password dialog: a label with the archive's path in native form, a password
 * field, an optional line giving the problem, and OK and Cancel wired to accept and reject. The
 * typed text leaves only through takePassword, which passes the field to takePasswordField; the
 * destructor passes it to discardPasswordField.
 */
#include "common/UnlockDialog.h"

#include "common/PasswordDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tallowmere {

UnlockDialog::~UnlockDialog()
{
    discardPasswordField(m_password);
}

UnlockDialog::UnlockDialog(const QString& path, const QString& problem, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UnlockDialog"));
    setWindowTitle(QStringLiteral("Tallowmere: archive password"));
    auto* layout = new QVBoxLayout(this);
    // A file that the built-in password does not open may also be damaged or
    // no archive at all: encrypted pages look alike.
    auto* intro = new QLabel(QStringLiteral("Enter the password of the archive \"%1\" to open it.\n(The built-in "
                                            "password does not open it: it has a password of its own, or it is "
                                            "damaged, or it is no archive.)")
                                 .arg(QDir::toNativeSeparators(path)),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_password = new QLineEdit(this);
    // The object names "password" and "problem" let the widgets be found with findChild.
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_password);
    // On a first try problem is empty and no line is added.
    if (!problem.isEmpty()) {
        auto* told = new QLabel(problem, this);
        told->setObjectName(QStringLiteral("problem"));
        told->setWordWrap(true);
        layout->addWidget(told);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(460);
    // The focus starts in the field, so typing goes straight into it.
    m_password->setFocus();
}

QByteArray UnlockDialog::takePassword()
{
    return takePasswordField(m_password);
}

} // namespace tallowmere
