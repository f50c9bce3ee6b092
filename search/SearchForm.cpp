/*
 * Builds the Search dialog and turns its checked criteria into statement text. Each criterion's
 * check box shows or hides its fields. Search, or Enter in a text field, builds the statement into
 * m_statement and accepts the dialog, and the caller reads searchStatement() afterwards. Building
 * the statement also adds the typed title and body to their combo-box histories. The two size
 * fields only take digits, through a key filter plus a validator. forget() empties the histories
 * and the statement.
 */
#include "search/SearchForm.h"

#include "catalog/NodeData.h"
#include "store/Statements.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace tallowmere {

namespace {

// The time of day each kind of picker stands for.
QString fromValue(const QDateEdit* picker)
{
    // Midnight of the chosen day, so a lower bound takes in the whole first day.
    return picker->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString toValue(const QDateEdit* picker)
{
    // The day's last second, so an upper bound takes in the whole last day; with both bounds on
    // the same day, every time stamp of that day matches.
    return picker->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}

// Only digits go into the size bounds: the field may have been filled by a
// paste, which the key filter never sees.
QString digitsOnly(const QString& text)
{
    // The validator on these fields rejects non-digits already; this filter still runs when
    // building the statement, so text such as " 12a" gives "12".
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

// Only grow() adds to a history, since the combo boxes use NoInsert. Blank text is skipped, and
// text already in the history is added again.
void grow(QComboBox* box)
{
    const QString text = box->currentText();
    if (!text.trimmed().isEmpty())
        box->addItem(text);
}

} // namespace

// Runs while the archive locks: an open dialog is closed as cancelled, so exec() returns Rejected,
// and then nothing typed earlier stays in the histories, the fields or the last statement.
void TForm_Search::forget()
{
    if (isVisible())
        reject();
    for (QComboBox* box : {ComboBox_Title, ComboBox_Body}) {
        box->clear();
        if (box->lineEdit())
            box->lineEdit()->setText(QString()); // leaves nothing to undo
    }
    m_statement.clear();
}

// today sets the date pickers' defaults: the "to" pickers show today and the "from" pickers show
// seven days before it.
TForm_Search::TForm_Search(QTreeWidget* tree, QDate today, QWidget* parent) : QDialog(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("Form_Search"));
    setWindowTitle(QStringLiteral("Search"));
    // Widgets are placed at fixed pixel positions, so any change to this size means moving them
    // too.
    setFixedSize(403, 184); // fixed dialog border

    // Each criterion check box is wired to its handler, which shows or hides that criterion's
    // fields.
    auto check = [this](const char* name, const QString& caption, int y, void (TForm_Search::*slot)()) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(8, y, 112, 21);
        connect(box, &QCheckBox::clicked, this, slot);
        return box;
    };
    auto label = [this](const char* name, const QString& caption, int x, int y, int w) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, 21);
        return l;
    };
    // An editable combo box that keeps a history of past entries.
    auto combo = [this](const char* name, int y) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert); // the histories grow only on Search
        c->setGeometry(124, y, 271, 21);
        return c;
    };
    auto picker = [this](const char* name, int x, int y, QDate date) {
        auto* p = new QDateEdit(date, this);
        p->setObjectName(QLatin1String(name));
        p->setCalendarPopup(true);
        // The short date format, but with the whole year: a two-digit year
        // typed in would be read as one of the 1900s.
        QString format = QLocale().dateFormat(QLocale::ShortFormat);
        // For example, "dd/MM/yy" becomes "dd/MM/yyyy", while a format that already has "yyyy" is
        // left as it is.
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        p->setDisplayFormat(format);
        p->setGeometry(x, y, 112, 21);
        return p;
    };
    // The extension boxes share one row, and only *.htm starts checked.
    auto extension = [this](const char* name, const QString& caption, int x, bool checked) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(x, 128, 66, 21);
        box->setChecked(checked);
        return box;
    };

    const QDate weekAgo = today.addDays(-7);
    CheckBox_Title = check("CheckBox_Title", QStringLiteral("Title :"), 8, &TForm_Search::CheckBox_TitleClick);
    ComboBox_Title = combo("ComboBox_Title", 8);
    CheckBox_Body = check("CheckBox_Body", QStringLiteral("Body :"), 32, &TForm_Search::CheckBox_BodyClick);
    ComboBox_Body = combo("ComboBox_Body", 32);
    CheckBox_CrtDateTime = check("CheckBox_CrtDateTime", QStringLiteral("Created time :"), 56,
                                 &TForm_Search::CheckBox_CrtDateTimeClick);
    Label1 = label("Label1", QStringLiteral("from"), 124, 56, 28);
    DTP_CrtDateBegin = picker("DTP_CrtDateBegin", 154, 56, weekAgo);
    Label2 = label("Label2", QStringLiteral("to"), 268, 56, 14);
    DTP_CrtDateEnd = picker("DTP_CrtDateEnd", 283, 56, today);
    CheckBox_MdfDateTime = check("CheckBox_MdfDateTime", QStringLiteral("Modified time :"), 80,
                                 &TForm_Search::CheckBox_MdfDateTimeClick);
    Label6 = label("Label6", QStringLiteral("from"), 124, 80, 28);
    DTP_MdfDateBegin = picker("DTP_MdfDateBegin", 154, 80, weekAgo);
    Label7 = label("Label7", QStringLiteral("to"), 268, 80, 14);
    DTP_MdfDateEnd = picker("DTP_MdfDateEnd", 283, 80, today);
    CheckBox_Size = check("CheckBox_Size", QStringLiteral("Size :"), 104, &TForm_Search::CheckBox_SizeClick);
    Label3 = label("Label3", QStringLiteral("between"), 124, 104, 48);
    Edit_BeginKb = new QLineEdit(QStringLiteral("0"), this);
    Edit_BeginKb->setObjectName(QStringLiteral("Edit_BeginKb"));
    Edit_BeginKb->setGeometry(174, 104, 64, 21);
    Label4 = label("Label4", QStringLiteral("kb  and"), 242, 104, 44);
    Edit_EndKb = new QLineEdit(QStringLiteral("1024"), this);
    Edit_EndKb->setObjectName(QStringLiteral("Edit_EndKb"));
    Edit_EndKb->setGeometry(288, 104, 64, 21);
    Label5 = label("Label5", QStringLiteral("kb"), 356, 104, 20);
    // Both size fields route key presses through eventFilter below.
    for (QLineEdit* kb : {Edit_BeginKb, Edit_EndKb}) {
        kb->installEventFilter(this);
        // A paste is not typed, so the key filter never sees it.
        kb->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), kb));
    }
    CheckBox_Type = check("CheckBox_Type", QStringLiteral("Type :"), 128, &TForm_Search::CheckBox_TypeClick);
    CheckBox_Htm = extension("CheckBox_Htm", QStringLiteral("*.htm"), 124, true);
    CheckBox_Mht = extension("CheckBox_Mht", QStringLiteral("*.mht "), 192, false);
    CheckBox_Txt = extension("CheckBox_Txt", QStringLiteral("*.txt "), 260, false);
    CheckBox_Others = extension("CheckBox_Others", QStringLiteral("others"), 328, false);

    // Screen readers name each field by its caption.
    ComboBox_Title->setAccessibleName(QStringLiteral("Title"));
    ComboBox_Body->setAccessibleName(QStringLiteral("Body"));
    DTP_CrtDateBegin->setAccessibleName(QStringLiteral("Created time from"));
    DTP_CrtDateEnd->setAccessibleName(QStringLiteral("Created time to"));
    DTP_MdfDateBegin->setAccessibleName(QStringLiteral("Modified time from"));
    DTP_MdfDateEnd->setAccessibleName(QStringLiteral("Modified time to"));
    Edit_BeginKb->setAccessibleName(QStringLiteral("Size from, kb"));
    Edit_EndKb->setAccessibleName(QStringLiteral("Size to, kb"));

    // As the default button, Search is what Enter presses unless keyPressEvent handles the key
    // first.
    Button1 = new QPushButton(QStringLiteral("Search"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(232, 154, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm_Search::Button1Click);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(316, 154, 75, 25);
    // Cancel is kept from becoming the default button when it has focus.
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // setChecked does not emit clicked, so each handler is called once by hand. This makes the
    // shown fields match the starting boxes: only the title field shows.
    CheckBox_Title->setChecked(true);
    CheckBox_TitleClick();
    CheckBox_BodyClick();
    CheckBox_CrtDateTimeClick();
    CheckBox_MdfDateTimeClick();
    CheckBox_SizeClick();
    CheckBox_TypeClick();
}

void TForm_Search::CheckBox_TitleClick()
{
    ComboBox_Title->setVisible(CheckBox_Title->isChecked());
}

void TForm_Search::CheckBox_BodyClick()
{
    ComboBox_Body->setVisible(CheckBox_Body->isChecked());
}

void TForm_Search::CheckBox_CrtDateTimeClick()
{
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(DTP_CrtDateBegin),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(DTP_CrtDateEnd)})
        w->setVisible(CheckBox_CrtDateTime->isChecked());
}

void TForm_Search::CheckBox_MdfDateTimeClick()
{
    for (QWidget* w : {static_cast<QWidget*>(Label6), static_cast<QWidget*>(DTP_MdfDateBegin),
                       static_cast<QWidget*>(Label7), static_cast<QWidget*>(DTP_MdfDateEnd)})
        w->setVisible(CheckBox_MdfDateTime->isChecked());
}

void TForm_Search::CheckBox_SizeClick()
{
    for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit_BeginKb),
                       static_cast<QWidget*>(Label4), static_cast<QWidget*>(Edit_EndKb), static_cast<QWidget*>(Label5)})
        w->setVisible(CheckBox_Size->isChecked());
}

void TForm_Search::CheckBox_TypeClick()
{
    for (QCheckBox* w : {CheckBox_Htm, CheckBox_Mht, CheckBox_Txt, CheckBox_Others})
        w->setVisible(CheckBox_Type->isChecked());
}

// The statement must be built before accept(), because the caller reads it as soon as exec()
// returns.
void TForm_Search::Button1Click()
{
    buildStatement();
    accept();
}

void TForm_Search::buildStatement()
{
    // Pieces are added in a fixed order, and each piece after the scope starts with "and". A piece
    // either ends in a blank or starts with one, so pieces never run together.
    QString s = stmt::searchHead();

    if (searchScope == kScopeBranch) {
        s += stmt::searchIdsIn(branchIds(m_tree ? m_tree->currentItem() : nullptr));
    } else {
        // "1=1" is always true, so it gives the "and" pieces that follow something to attach to
        // when no branch limits the search.
        s += QStringLiteral(" where 1=1 ");
    }

    if (CheckBox_CrtDateTime->isChecked())
        s += QStringLiteral("and CreateTime >= '") + fromValue(DTP_CrtDateBegin) + QStringLiteral("' ")
            + QStringLiteral("and CreateTime <= '") + toValue(DTP_CrtDateEnd) + QStringLiteral("' ");
    if (CheckBox_MdfDateTime->isChecked())
        s += QStringLiteral("and ModifyTime >= '") + fromValue(DTP_MdfDateBegin) + QStringLiteral("' ")
            + QStringLiteral("and ModifyTime <= '") + toValue(DTP_MdfDateEnd) + QStringLiteral("' ");

    // With the Type box unchecked, or with all four extension boxes checked, no extension piece is
    // added, so every type matches.
    if (CheckBox_Type->isChecked()
        && !(CheckBox_Htm->isChecked() && CheckBox_Mht->isChecked() && CheckBox_Txt->isChecked()
             && CheckBox_Others->isChecked())) {
        // Without "others" the list names the extensions wanted, with it those not wanted.
        const bool others = CheckBox_Others->isChecked();
        // The fixed first entry lets each entry after it begin with a comma. For example, with
        // others and *.htm checked but *.mht and *.txt not, the piece is "not in
        // ('&@$9','.mht','.txt')", which keeps htm, html and every other extension.
        s += others ? QStringLiteral("and ExtName not in ('&@$9'") : QStringLiteral("and ExtName in('&@$9'");
        if (CheckBox_Htm->isChecked() != others)
            s += QStringLiteral(",'.htm','.html'");
        if (CheckBox_Mht->isChecked() != others)
            s += QStringLiteral(",'.mht'");
        if (CheckBox_Txt->isChecked() != others)
            s += QStringLiteral(",'.txt'");
        s += QStringLiteral(") ");
    }

    // Sizes are typed in kb and multiplied into bytes in the statement. For example, 12 gives "
    // and SizeByte >= 12*1024 ". An empty bound adds no piece, so that side stays open.
    if (CheckBox_Size->isChecked()) {
        const QString b = digitsOnly(Edit_BeginKb->text().trimmed());
        const QString e = digitsOnly(Edit_EndKb->text().trimmed());
        // The trailing blank keeps the number apart from the next piece's "and".
        if (!b.isEmpty())
            s += QStringLiteral(" and SizeByte >= ") + b + QStringLiteral("*1024 ");
        if (!e.isEmpty())
            s += QStringLiteral(" and SizeByte <= ") + e + QStringLiteral("*1024 ");
    }

    if (CheckBox_Title->isChecked()) {
        const QString t = ComboBox_Title->currentText();
        // An empty title only matches items whose title is empty, not every item.
        s += t.isEmpty() ? QStringLiteral("and Title = '' ") : stmt::titleLike(t);
    }
    if (CheckBox_Body->isChecked()) {
        const QString t = ComboBox_Body->currentText();
        // An empty body only matches items that have no plain text.
        s += t.isEmpty() ? QStringLiteral("and PlainText is null") : stmt::plaintextLike(t);
    }

    // The histories grow after the statement has been built from the current text.
    grow(ComboBox_Title);
    grow(ComboBox_Body);
    m_statement = s;
}

bool TForm_Search::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses in the two size fields are filtered. Every other event, and every other
    // widget, goes on to QDialog.
    if ((watched == Edit_BeginKb || watched == Edit_EndKb) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Enter goes on to the dialog, which starts the search.
        if (!text.isEmpty() && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            const QChar c = text.at(0);
            // Only the first character of the key's text is checked. Digits and character 8 pass,
            // and anything else is swallowed before the field sees it.
            if (!((c >= u'0' && c <= u'9') || c == QChar(8)))
                return true; // dropped
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm_Search::showEvent(QShowEvent* event)
{
    // Called after the base class so that the dialog is already shown when focus moves.
    // isVisibleTo is used because it depends on the check boxes rather than on the dialog's own
    // state. When neither text field is shown, focus is left alone.
    QDialog::showEvent(event);
    // The dialog is opened to be typed into: the first text criterion shown
    // takes the keys, its last text selected to be typed over.
    for (QComboBox* field : {ComboBox_Title, ComboBox_Body}) {
        if (field->isVisibleTo(this)) {
            field->setFocus(Qt::OtherFocusReason);
            field->lineEdit()->selectAll();
            break;
        }
    }
}

void TForm_Search::keyPressEvent(QKeyEvent* event)
{
    // Enter in a text field starts the search, as Search does; elsewhere it
    // only builds the statement, and the dialog closes through its buttons.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The combo boxes' focus usually sits in their inner line edit, so both the box itself and
        // its children count as the text field.
        QWidget* focus = focusWidget();
        const bool inTextField = focus
            && (ComboBox_Title->isAncestorOf(focus) || focus == ComboBox_Title || ComboBox_Body->isAncestorOf(focus)
                || focus == ComboBox_Body || focus == Edit_BeginKb || focus == Edit_EndKb);
        if (inTextField)
            Button1Click();
        else
            buildStatement();
        // The key is accepted here, so Enter never falls through to the default button as well.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tallowmere
