#pragma once
// The dialog that asks for the archive's own password: the archive's path, the
// password field, a line for why the last try failed, OK and Cancel.

#include <QDialog>

class QLineEdit;

namespace tallowmere {

class UnlockDialog : public QDialog {
    Q_OBJECT
public:
    // problem: why the last try failed, empty on the first.
    UnlockDialog(const QString& path, const QString& problem, QWidget* parent = nullptr);
    // Whatever is still typed in the field is overwritten.
    ~UnlockDialog() override;
    // What was typed, as UTF-8; the field is overwritten and emptied.
    QByteArray takePassword();

private:
    QLineEdit* m_password = nullptr;
};

} // namespace tallowmere
