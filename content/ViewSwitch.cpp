/*
 * Switches the content area between the web view and the text editor: it sets webFlag, shows the
 * progress gauge only for the web, hides find-in-document there, swaps the font button's menu, and
 * brings forward the stack's CppWebBrowser child or the editor.
 */
#include "content/ViewSwitch.h"

#include "common/MainState.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>

namespace tallowmere {

void viewSwitch(MainState& state, bool showWeb)
{
    state.webFlag = showWeb;
    if (state.gauge)
        state.gauge->setVisible(showWeb);
    if (state.findDocAction)
        state.findDocAction->setVisible(!showWeb);
    if (state.fontButton)
        state.fontButton->setMenu(showWeb ? state.fontMenu : state.fontTxtMenu);
    if (!state.contentStack)
        return;
    QWidget* page = showWeb
        ? state.contentStack->findChild<QWidget*>(QStringLiteral("CppWebBrowser"), Qt::FindDirectChildrenOnly)
        : state.memo;
    if (page)
        state.contentStack->setCurrentWidget(page);
}

} // namespace tallowmere
