/*
 * A modal dialog that offers three ways to make a new item: a blank text document, one file, or a
 * directory. The checked radio button decides which path controls show and how large the dialog
 * is. OK checks the path through newItemFromPath and stores the type code, extension and size in
 * members that result() reads after exec returns. newItemFromPath also serves newItemOf for paths
 * given without the dialog, and Cancel stores kTypeNone.
 */
#include "transfer/GiveContent.h"

#include "common/Prompter.h"
#include "common/UserSettings.h"
#include "store/TypeCode.h"
#include "transfer/FileTypeRule.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallowmere {

TForm_GiveContent::TForm_GiveContent(Prompter& prompter, QWidget* parent) : QDialog(parent), m_prompter(prompter)
{
    setObjectName(QStringLiteral("Form_GiveContent"));
    setWindowTitle(QStringLiteral("New Item"));

    m_group = new QGroupBox(QStringLiteral("Method"), this);
    RadioGroup1 = new QButtonGroup(this);
    auto* groupLayout = new QVBoxLayout(m_group);
    const char* items[] = {"New Text Document", "Create From a File", "Create From a Directory"};
    // The button ids 0 to 2 follow this order and double as Method values, through the cast in
    // method() and through button(NewTextDocument), so the order and the method values must stay
    // in step.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(items[i]), m_group);
        RadioGroup1->addButton(b, i);
        groupLayout->addWidget(b);
    }
    RadioGroup1->button(NewTextDocument)->setChecked(true);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Path of the file or directory"));
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setToolTip(QStringLiteral("Browser..."));
    SpeedButton1->setAccessibleName(SpeedButton1->toolTip());
    CheckBox1 = new QCheckBox(QStringLiteral("Include all subdirectories"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(Edit1);
    pathRow->addWidget(SpeedButton1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(m_group);
    layout->addLayout(pathRow);
    layout->addWidget(CheckBox1);
    layout->addLayout(buttons);

    connect(RadioGroup1, &QButtonGroup::idClicked, this, &TForm_GiveContent::RadioGroup1Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm_GiveContent::SpeedButton1Click);
    connect(Button_OK, &QPushButton::clicked, this, &TForm_GiveContent::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TForm_GiveContent::Button_CancelClick);
    // Called once directly so that the controls shown and the fixed size match the first method
    // before any click.
    RadioGroup1Click();
}

TForm_GiveContent::Method TForm_GiveContent::method() const
{
    return static_cast<Method>(RadioGroup1->checkedId());
}

void TForm_GiveContent::selectMethod(Method m)
{
    // click() is used rather than setChecked so that idClicked fires and RadioGroup1Click updates
    // the controls.
    RadioGroup1->button(m)->click();
}

void TForm_GiveContent::RadioGroup1Click()
{
    // Each method shows only the controls it needs; the path text is kept.
    const Method m = method();
    Edit1->setVisible(m != NewTextDocument);
    SpeedButton1->setVisible(m != NewTextDocument);
    CheckBox1->setVisible(m == FromDirectory);
    const int height = m == NewTextDocument ? 120 : m == FromFile ? 145 : 170;
    // Never smaller than the controls need, so a larger font cuts no text.
    layout()->activate();
    const QSize need = layout()->totalMinimumSize();
    // For the file method, a need of 300×130 gives 320×145, while a need of 400×160 gives 400×160.
    setFixedSize(qMax(320, need.width()), qMax(height, need.height()));
}

void TForm_GiveContent::SpeedButton1Click()
{
    QString chosen;
    if (method() == FromFile) {
        chosen = QFileDialog::getOpenFileName(
            this, QString(), lastFolder(QStringLiteral("add")),
            QStringLiteral("Supported files(*.htm;*.mht;*.txt) (*.htm *.html *.mht *.mhtml *.txt *.md *.markdown *.csv "
                           "*.log *.json *.xml *.ini *.conf);;All files(*.*) (*)"));
        rememberFolder(QStringLiteral("add"), chosen, true);
    } else if (method() == FromDirectory) {
        const QString last = lastFolder(QStringLiteral("import"));
        chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select a directory"),
                                                   last.isEmpty() ? QDir::homePath() : last);
        rememberFolder(QStringLiteral("import"), chosen, false);
    }
    // A cancelled browse leaves the typed path as it was.
    if (!chosen.isEmpty())
        Edit1->setText(QDir::toNativeSeparators(chosen));
}

// Checks the path as a file or a directory and fills in the result. On failure it writes a message
// to *refusal, which must not be null, and returns with only the path filled in, so the caller has
// to test refusal.
NewItemResult newItemFromPath(const QString& path, bool directory, QString* refusal)
{
    NewItemResult r;
    r.path = path;
    if (!directory) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists() || info.isDir()) {
            *refusal = QStringLiteral("Inexistent file!");
            return r;
        }
        const FileType t = fileTypeOf(path);
        QFile f(path);
        // A file that exists but cannot be opened gets size -1 rather than a refusal.
        r.size = f.open(QIODevice::ReadOnly) ? f.size() : -1;
        r.typeCode = t.typeCode;
        r.extension = t.extension;
        return r;
    }
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        *refusal = QStringLiteral("Inexistent directory!");
        return r;
    }
    r.typeCode = kTypeDirectory;
    r.extension = QStringLiteral(".txt");
    return r;
}

void TForm_GiveContent::Button_OKClick()
{
    const QString path = Edit1->text(); // checked unchanged, blanks included
    if (method() == NewTextDocument) {
        m_typeCode = kTypeNewText;
        m_extension = QStringLiteral(".txt");
        m_size = 0;
        accept();
        return;
    }
    QString refusal;
    const NewItemResult chosen = newItemFromPath(path, method() == FromDirectory, &refusal);
    // A refused path keeps the dialog open so the user can correct it.
    if (!refusal.isEmpty()) {
        m_prompter.error(this, refusal);
        return;
    }
    // A path typed or pasted counts as much as one chosen by browsing.
    if (method() == FromDirectory)
        rememberFolder(QStringLiteral("import"), path, false);
    else
        rememberFolder(QStringLiteral("add"), path, true);
    m_typeCode = chosen.typeCode;
    m_extension = chosen.extension;
    m_size = chosen.size;
    accept();
}

void TForm_GiveContent::Button_CancelClick()
{
    // kTypeNone is what tells callers of result() that the dialog was cancelled; the path text is
    // still returned.
    m_typeCode = kTypeNone;
    m_extension.clear();
    m_size = 0;
    reject();
}

NewItemResult TForm_GiveContent::result() const
{
    NewItemResult r;
    r.typeCode = m_typeCode;
    // The path is read from the edit box at call time, not from a copy taken at OK.
    r.path = Edit1->text();
    r.extension = m_extension;
    r.size = m_size;
    // The check box state is read whatever method was chosen; it only has a meaning alongside
    // kTypeDirectory.
    r.includeSubdirectories = CheckBox1->isChecked();
    return r;
}

NewItemResult newItemOf(const QString& path)
{
    QString refusal;
    // Unlike the dialog, the method comes from what is on disk and the refusal text is dropped: a
    // missing path is checked as a file and comes back with only its path set.
    NewItemResult r = newItemFromPath(path, QFileInfo(path).isDir(), &refusal);
    // Subdirectories are always included for a directory here, since there is no check box to ask.
    r.includeSubdirectories = r.typeCode == kTypeDirectory;
    return r;
}

NewItemResult showNewItemDialog(Prompter& prompter, QWidget* parent)
{
    TForm_GiveContent dialog(prompter, parent);
    dialog.exec(); // the type code alone tells whether the user cancelled
    return dialog.result();
}

} // namespace tallowmere
