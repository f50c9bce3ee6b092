#pragma once
// The dialog that sets, changes or removes the archive's own password: the
// current password when there is one, the new one twice, a hint of its
// strength and a notice while Caps Lock seems to be on. An empty new password
// removes it.

#include <QDialog>

class QLabel;
class QLineEdit;

namespace tallowmere {

// A password field's text as UTF-8; the field's own copy of it is overwritten
// in place (not merely let go, which would leave it in freed memory) and the
// field emptied, its undo history with it.
QByteArray takePasswordField(QLineEdit* field);
// The same for a text nobody needs: its UTF-8 copy is overwritten too.
void discardPasswordField(QLineEdit* field);

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    PasswordDialog(bool hasOwnPassword, QWidget* parent = nullptr);
    // Whatever is still typed in the fields is overwritten.
    ~PasswordDialog() override;
    // Says why the last try was not taken.
    void tell(const QString& text);
    // The fields' texts as UTF-8; each field is overwritten and emptied.
    QByteArray takeCurrent();
    QByteArray takeNew();

    // In words: how hard the password is to guess, from its length and kinds
    // of characters.
    static QString strengthHint(const QString& password);

    // Takes the dialog's answer only when the new password was typed the same twice.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_current = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_again = nullptr;
    QLabel* m_strength = nullptr;
    QLabel* m_capsLock = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace tallowmere
