#pragma once

#include "store/TypeCode.h"

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tallowmere {

class Prompter;

// What the New Item dialog hands back. A type code of -1 means cancelled,
// however the dialog was closed.
struct NewItemResult {
    int typeCode = kTypeNone;
    QString path;
    QString extension;
    qint64 size = 0;
    bool includeSubdirectories = false;
};

// The New Item dialog: choose a new text document, one file, or a directory.
class TForm_GiveContent : public QDialog {
    Q_OBJECT
public:
    enum Method { NewTextDocument = 0, FromFile = 1, FromDirectory = 2 };

    TForm_GiveContent(Prompter& prompter, QWidget* parent = nullptr);

    NewItemResult result() const;

    // The controls, named as the form names them, so tests can drive the dialog.
    QButtonGroup* RadioGroup1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;

    void selectMethod(Method m); // as a click in the method group

public slots:
    void RadioGroup1Click();
    void SpeedButton1Click();
    void Button_OKClick();
    void Button_CancelClick();

private:
    Method method() const;

    Prompter& m_prompter;
    QGroupBox* m_group = nullptr;
    int m_typeCode = kTypeNone;
    QString m_extension;
    qint64 m_size = 0;
};

// What OK makes of path under "Create From a File" (directory false) or
// "Create From a Directory": the type code, extension and size the add
// operation takes. A path the dialog refuses gives the refusal's text in
// refusal and a type code of -1.
NewItemResult newItemFromPath(const QString& path, bool directory, QString* refusal);

// What the dialog hands back for a path chosen as "one file" (a folder: as
// "a directory" with its sub-directories), without asking.
NewItemResult newItemOf(const QString& path);

// Shows a fresh New Item dialog modally and returns what the user chose.
NewItemResult showNewItemDialog(Prompter& prompter, QWidget* parent);

} // namespace tallowmere
